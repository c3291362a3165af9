#include <test/fuzz/fuzz.h>
#include <test/fuzz/wallet_memory_storage.h>

#include <chainparams.h>
#include <key.h>
#include <logging.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman/legacy.h>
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

/** A "pqkey" or "cpqkey" value through the key manager's loader as well: what it
 *  accepts is a key of a post-quantum type with the sizes of that type, held
 *  afterwards. */
template <bool crypted>
bool ReadPQKey(DatabaseBatch& batch)
{
    PQKeyRecord record;
    if (!batch.Read(std::string("v"), record)) return false;
    static fuzz_wallet::MemoryStorage storage;
    LegacyScriptPubKeyMan spk(storage);
    const auto type = static_cast<OutputType>(record.type);
    const uint256 id = PQKeyId(record.pubkey);
    const bool loaded = crypted ? spk.LoadCryptedPQKey(id, type, record.pubkey, record.secret)
                                : spk.LoadPQKey(id, type, record.pubkey, SecureBytes(record.secret.begin(), record.secret.end()));
    size_t pubkey_size = 0, secret_size = 0;
    assert(loaded == (PQKeySizes(type, pubkey_size, secret_size) && record.pubkey.size() == pubkey_size &&
                      (crypted ? !record.secret.empty() : record.secret.size() == secret_size)));
    assert(spk.HavePQKey(id) == loaded);
    return true;
}

using Reader = bool (*)(DatabaseBatch&);

// By record type name, in byte order: the value type each record holds.
const std::vector<Reader> READERS{
    ReadAs<uint256>,                                          // activeexternalspk
    ReadAs<uint256>,                                          // activeinternalspk
    ReadAs<CBlockLocator>,                                    // bestblock
    ReadAs<CBlockLocator>,                                    // bestblock_nomerkle
    ReadAs<std::pair<std::vector<unsigned char>, uint256>>,   // ckey
    ReadPQKey<true>,                                          // cpqkey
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
    ReadPQKey<false>,                                         // pqkey
    ReadAs<CKeyMetadata>,                                     // pqkeymeta
    ReadAs<int32_t>,                                          // pqrescanfrom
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
