// The record type strings and the stored key-manager types' out-of-line parts.

#include <wallet/walletdb.h>
#include <wallet/walletdb/cache_keys.h>

#include <script/signingprovider.h>
#include <util/time.h>

namespace wallet {

namespace DBKeys {
const std::string ACENTRY{"acentry"};
const std::string ACTIVEEXTERNALSPK{"activeexternalspk"};
const std::string ACTIVEINTERNALSPK{"activeinternalspk"};
const std::string BESTBLOCK{"bestblock"};
const std::string BESTBLOCK_NOMERKLE{"bestblock_nomerkle"};
const std::string CRYPTED_KEY{"ckey"};
const std::string CRYPTED_PQKEY{"cpqkey"};
const std::string CSCRIPT{"cscript"};
const std::string DEFAULTKEY{"defaultkey"};
const std::string DESTDATA{"destdata"};
const std::string FLAGS{"flags"};
const std::string HDCHAIN{"hdchain"};
const std::string KEYMETA{"keymeta"};
const std::string KEY{"key"};
const std::string MASTER_KEY{"mkey"};
const std::string MINVERSION{"minversion"};
const std::string NAME{"name"};
const std::string OLD_KEY{"wkey"};
const std::string ORDERPOSNEXT{"orderposnext"};
const std::string POOL{"pool"};
const std::string PQHDCHAIN{"pqhdchain"};
const std::string PQKEY{"pqkey"};
const std::string PQKEYMETA{"pqkeymeta"};
const std::string PURPOSE{"purpose"};
const std::string SETTINGS{"settings"};
const std::string TX{"tx"};
const std::string VERSION{"version"};
const std::string WALLETDESCRIPTOR{"walletdescriptor"};
const std::string WALLETDESCRIPTORCACHE{"walletdescriptorcache"};
const std::string WALLETDESCRIPTORLHCACHE{"walletdescriptorlhcache"};
const std::string WALLETDESCRIPTORCKEY{"walletdescriptorckey"};
const std::string WALLETDESCRIPTORKEY{"walletdescriptorkey"};
const std::string WATCHMETA{"watchmeta"};
const std::string WATCHS{"watchs"};
} // namespace DBKeys

CKeyPool::CKeyPool() : nTime(GetTime()) {}

CKeyPool::CKeyPool(const CPubKey& pubkey, bool internal) : nTime(GetTime()), vchPubKey(pubkey), fInternal(internal) {}

void WalletDescriptor::DeserializeDescriptor(const std::string& text)
{
    std::string error;
    FlatSigningProvider keys;
    descriptor = Parse(text, keys, error, /*require_checksum=*/true);
    if (!descriptor) throw std::ios_base::failure("Invalid descriptor: " + error);
}

} // namespace wallet
