// Ownership of output scripts and whether the manager can provide solving data.

#include <wallet/scriptpubkeyman/legacy.h>

namespace wallet {

isminetype LegacyScriptPubKeyMan::IsMine(const CScript& script) const { return ISMINE_NO; }

bool LegacyScriptPubKeyMan::CanProvide(const CScript& script, SignatureData& sigdata) { return false; }

} // namespace wallet
