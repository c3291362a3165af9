#include <test/fuzz/fuzz.h>

#include <chainparams.h>
#include <key.h>
#include <logging.h>
#include <streams.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb/cache_keys.h>

#include <cassert>
#include <memory>
#include <string>
#include <vector>

using namespace wallet;

namespace {

void Init()
{
    SelectParams("regtest");
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
    static ECCVerifyHandle handle;
    ECC_Start();
}

/** The record types a selector byte picks, in byte order (make_corpus.py keeps
 *  the same list); a byte past the end picks a type the loader does not know. */
const std::vector<std::string>& Types()
{
    static const std::vector<std::string> types{
        DBKeys::ACENTRY, DBKeys::ACTIVEEXTERNALSPK, DBKeys::ACTIVEINTERNALSPK, DBKeys::BESTBLOCK,
        DBKeys::BESTBLOCK_NOMERKLE, DBKeys::CRYPTED_KEY, DBKeys::CRYPTED_PQKEY, DBKeys::CSCRIPT,
        DBKeys::DEFAULTKEY, DBKeys::DESTDATA, DBKeys::FLAGS, DBKeys::HDCHAIN, DBKeys::KEY, DBKeys::KEYMETA,
        DBKeys::MINVERSION, DBKeys::MASTER_KEY, DBKeys::NAME, DBKeys::ORDERPOSNEXT, DBKeys::POOL,
        DBKeys::PQHDCHAIN, DBKeys::PQKEY, DBKeys::PQKEYMETA, DBKeys::PURPOSE, DBKeys::SETTINGS, DBKeys::TX,
        DBKeys::VERSION, DBKeys::WALLETDESCRIPTOR, DBKeys::WALLETDESCRIPTORCACHE, DBKeys::WALLETDESCRIPTORCKEY,
        DBKeys::WALLETDESCRIPTORKEY, DBKeys::WALLETDESCRIPTORLHCACHE, DBKeys::WATCHMETA, DBKeys::WATCHS,
        DBKeys::OLD_KEY};
    return types;
}

/** Reads a CompactSize length and that many bytes; false at the end. */
bool ReadPart(FuzzBufferType& in, std::vector<unsigned char>& out)
{
    if (in.empty()) return false;
    size_t len = in[0];
    in = in.subspan(1);
    if (len == 0xfd) {
        if (in.size() < 2) return false;
        len = in[0] | size_t{in[1]} << 8;
        in = in.subspan(2);
    }
    len = std::min(len, in.size());
    out.assign(in.begin(), in.begin() + len);
    in = in.subspan(len);
    return true;
}

} // namespace

// A set of records (a selector byte for the type, then the key fields and the
// value, each with a length) in a database of its own, loaded into a wallet
// without a chain: a load result, never a crash, an assertion or an exception.
FUZZ_TARGET_INIT(wallet_load, Init)
{
    std::unique_ptr<SQLiteDatabase> db = CreateMockWalletDatabase();
    {
        auto batch = db->MakeBatch();
        FuzzBufferType in = buffer;
        while (!in.empty()) {
            const uint8_t selector = in[0];
            in = in.subspan(1);
            std::vector<unsigned char> fields, value;
            if (!ReadPart(in, fields)) break;
            ReadPart(in, value);
            CDataStream key(SER_STORAGE, CLIENT_VERSION);
            key << (selector < Types().size() ? Types()[selector] : "unknown" + std::to_string(selector));
            key.write(reinterpret_cast<const char*>(fields.data()), fields.size());
            CDataStream val(SER_STORAGE, CLIENT_VERSION);
            val.write(reinterpret_cast<const char*>(value.data()), value.size());
            batch->WriteKey(std::move(key), std::move(val), true);
        }
    }
    CWallet wallet(nullptr, "fuzz", std::move(db));
    bilingual_str error;
    const DBLoadResult result = wallet.LoadWallet(error);
    assert(static_cast<int>(result) >= 0 && static_cast<int>(result) <= 5);
}
