// The record type strings and the stored key-manager types' out-of-line parts.

#include <wallet/walletdb.h>
#include <wallet/walletdb/cache_keys.h>

#include <key_io.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <algorithm>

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
const std::string PQRESCANFROM{"pqrescanfrom"};
const std::string PURPOSE{"purpose"};
const std::string REWRITE_PENDING{"rewritepending"};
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

namespace {

/** The addr() descriptor of stored text whose address today's decoder refuses
 *  but an earlier version imported (a witness version 2 or 3 program of another
 *  length than 32 bytes): the unknown witness program it names, under its own
 *  text. Null for any other text. */
std::unique_ptr<Descriptor> StoredAddressDescriptor(const std::string& text)
{
    Span<const char> sp(text);
    std::string error;
    if (!CheckChecksum(sp, /*require_checksum=*/true, error)) return nullptr;
    const std::string body(sp.begin(), sp.end());
    const std::string prefix{"addr("};
    if (body.size() <= prefix.size() + 1 || body.compare(0, prefix.size(), prefix) != 0 || body.back() != ')') {
        return nullptr;
    }
    const std::string address = body.substr(prefix.size(), body.size() - prefix.size() - 1);
    const CTxDestination dest = DecodeStoredDestination(address);
    if (!std::holds_alternative<WitnessUnknown>(dest) || EncodeDestination(dest) != address) return nullptr;
    std::unique_ptr<Descriptor> desc = InferDescriptor(GetScriptForDestination(dest), FlatSigningProvider());
    return desc && desc->ToString() == text ? std::move(desc) : nullptr;
}

} // namespace

void WalletDescriptor::DeserializeDescriptor(const std::string& text)
{
    std::string error;
    FlatSigningProvider keys;
    descriptor = Parse(text, keys, error, /*require_checksum=*/true, DescriptorSource::STORED);
    if (!descriptor) descriptor = StoredAddressDescriptor(text);
    if (!descriptor) throw std::ios_base::failure("Invalid descriptor: " + error);
}

std::string WalletDescriptor::RangeError() const
{
    // Shown as the unsigned numbers they are on disk: 2^31 and above read negative.
    if (range_start < 0) return strprintf("descriptor range start out of range (%u)", static_cast<uint32_t>(range_start));
    if (range_end < 0) return strprintf("descriptor range end out of range (%u)", static_cast<uint32_t>(range_end));
    if (range_start > range_end) return strprintf("descriptor range starts at %d, after its end %d", range_start, range_end);
    if (next_index < range_start || next_index > range_end) {
        return strprintf("descriptor next index %d outside its range [%d, %d)", next_index, range_start, range_end);
    }
    // A range grows to at most MAX_RANGE_SIZE positions and an address is handed
    // out only inside it: a next index further on was never reached, and every
    // position below it would be derived at load.
    if (int64_t{next_index} - range_start > MAX_RANGE_SIZE) {
        return strprintf("descriptor range too large (%d positions from %d, at most %d)", int64_t{range_end} - range_start,
                         range_start, MAX_RANGE_SIZE);
    }
    return {};
}

bool WalletDescriptor::LimitLoadedRange(int32_t look_ahead)
{
    if (int64_t{range_end} - range_start <= MAX_RANGE_SIZE) return false;
    const int64_t end = std::max<int64_t>(next_index, range_start) + std::max<int32_t>(look_ahead, 1);
    if (end >= range_end) return false;
    range_end = static_cast<int32_t>(end);
    return true;
}

} // namespace wallet
