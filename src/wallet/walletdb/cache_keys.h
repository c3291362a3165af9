#ifndef ZELNO_WALLET_WALLETDB_CACHE_KEYS_H
#define ZELNO_WALLET_WALLETDB_CACHE_KEYS_H

// The record types of the descriptor caches, which only the record layer uses.

#include <string>

namespace wallet::DBKeys {
extern const std::string WALLETDESCRIPTORCACHE;
extern const std::string WALLETDESCRIPTORLHCACHE;
} // namespace wallet::DBKeys

#endif // ZELNO_WALLET_WALLETDB_CACHE_KEYS_H
