#include <test/fuzz/fuzz.h>

#include <chainparams.h>
#include <key.h>
#include <logging.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <wallet/crypter.h>
#include <wallet/sqlite.h>
#include <wallet/transaction.h>
#include <wallet/walletdb.h>

#include <cassert>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace wallet;

namespace {

SQLiteDatabase& Database()
{
    static const std::unique_ptr<SQLiteDatabase> db = CreateMockWalletDatabase();
    return *db;
}

void Init()
{
    SelectParams("regtest");
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
    // Descriptor texts with keys need the signing context.
    static ECCVerifyHandle handle;
    ECC_Start();
    Database();
}

template <typename T>
bool ReadAs(DatabaseBatch& batch)
{
    T value{};
    return batch.Read(std::string("v"), value);
}

bool ReadTx(DatabaseBatch& batch)
{
    CWalletTx wtx(nullptr);
    return batch.Read(std::string("v"), wtx);
}

using Reader = bool (*)(DatabaseBatch&);

// By record type name, in byte order: the value type each record holds.
const std::vector<Reader> READERS{
    ReadAs<uint256>,                                          // activeexternalspk
    ReadAs<uint256>,                                          // activeinternalspk
    ReadAs<CBlockLocator>,                                    // bestblock
    ReadAs<CBlockLocator>,                                    // bestblock_nomerkle
    ReadAs<std::pair<std::vector<unsigned char>, uint256>>,   // ckey
    ReadAs<PQKeyRecord>,                                      // cpqkey
    ReadAs<CScript>,                                          // cscript
    ReadAs<CPubKey>,                                          // defaultkey
    ReadAs<std::string>,                                      // destdata
    ReadAs<uint64_t>,                                         // flags
    ReadAs<CHDChain>,                                         // hdchain
    ReadAs<std::pair<CPrivKey, uint256>>,                     // key
    ReadAs<CKeyMetadata>,                                     // keymeta
    ReadAs<int32_t>,                                          // minversion
    ReadAs<CMasterKey>,                                       // mkey
    ReadAs<std::string>,                                      // name
    ReadAs<int64_t>,                                          // orderposnext
    ReadAs<CKeyPool>,                                         // pool
    ReadAs<PQHDChain>,                                        // pqhdchain
    ReadAs<PQKeyRecord>,                                      // pqkey
    ReadAs<CKeyMetadata>,                                     // pqkeymeta
    ReadAs<std::string>,                                      // purpose
    ReadTx,                                                   // tx
    ReadAs<int32_t>,                                          // version
    ReadAs<WalletDescriptor>,                                 // walletdescriptor
    ReadAs<std::vector<unsigned char>>,                       // walletdescriptorcache
    ReadAs<std::vector<unsigned char>>,                       // walletdescriptorckey
    ReadAs<std::pair<CPrivKey, uint256>>,                     // walletdescriptorkey
    ReadAs<std::vector<unsigned char>>,                       // walletdescriptorlhcache
    ReadAs<CKeyMetadata>,                                     // watchmeta
    ReadAs<uint8_t>,                                          // watchs
};

} // namespace

// A record value of any shape: the typed read of its type (chosen by the first
// byte) answers true or false and never crashes or reads past the value.
FUZZ_TARGET_INIT(wallet_records, Init)
{
    if (buffer.empty()) return;
    const Reader read = READERS[buffer[0] % READERS.size()];
    auto batch = Database().MakeBatch();
    CDataStream key(SER_STORAGE, CLIENT_VERSION);
    key << std::string("v");
    CDataStream value(SER_STORAGE, CLIENT_VERSION);
    value.write(reinterpret_cast<const char*>(buffer.data() + 1), buffer.size() - 1);
    assert(batch->WriteKey(std::move(key), std::move(value), true));
    (void)read(*batch);
}
