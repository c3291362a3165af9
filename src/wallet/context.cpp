/*
 * Defines the defaulted constructor and destructor that the header declares.
 */
#include <wallet/context.h>

namespace wallet {

WalletContext::WalletContext() = default;
WalletContext::~WalletContext() = default;

} // namespace wallet
