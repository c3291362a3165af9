#ifndef ZELNO_TEST_WALLET_PQ_KEYMAN_TEST_UTIL_H
#define ZELNO_TEST_WALLET_PQ_KEYMAN_TEST_UTIL_H

// Key managers with post-quantum keys over the test wallet storage: a fixture with
// a small look-ahead window and a deterministic post-quantum random source, and a
// reader that loads a manager from the records of its file as wallet loading
// will (keys, metadata, chains, the address book's hand-out positions, the
// reconciliation), until the wallet's own loader exists.

#include <key_io.h>
#include <script/standard.h>
#include <test/lib/pq_random_source.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/keyman_test_storage.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/** What a load of the file found besides the manager's own state. */
struct LoadedRecords {
    size_t pqkeys{0};
    size_t crypted_pqkeys{0};
    size_t pqkeymeta{0};
    bool reconciled{false};
    std::string reconcile_error;
};

/** Feeds every record of db that spk owns to its loaders, then raises the
 *  hand-out positions from the address book and reconciles the chain. */
inline LoadedRecords LoadManager(wallet::LegacyScriptPubKeyMan& spk, wallet::WalletDatabase& db)
{
    using namespace wallet;
    LoadedRecords found;
    std::vector<CScript> named;
    {
        auto batch = db.MakeBatch();
        EXPECT_TRUE(batch->StartCursor());
        while (true) {
            CDataStream key(SER_STORAGE, CLIENT_VERSION), value(SER_STORAGE, CLIENT_VERSION);
            bool complete = false;
            EXPECT_TRUE(batch->ReadAtCursor(key, value, complete));
            if (complete) break;
            std::string type;
            key >> type;
            if (type == DBKeys::KEY) {
                CPubKey pubkey;
                CPrivKey privkey;
                key >> pubkey;
                value >> privkey;
                CKey secret;
                EXPECT_TRUE(secret.Load(privkey, pubkey, true));
                EXPECT_TRUE(spk.LoadKey(secret, pubkey));
            } else if (type == DBKeys::CRYPTED_KEY) {
                CPubKey pubkey;
                std::vector<unsigned char> crypted;
                key >> pubkey;
                value >> crypted;
                EXPECT_TRUE(spk.LoadCryptedKey(pubkey, crypted, true));
            } else if (type == DBKeys::KEYMETA) {
                CPubKey pubkey;
                CKeyMetadata meta;
                key >> pubkey;
                value >> meta;
                spk.LoadKeyMetadata(pubkey.GetID(), meta);
            } else if (type == DBKeys::HDCHAIN) {
                CHDChain chain;
                value >> chain;
                spk.LoadHDChain(chain);
            } else if (type == DBKeys::PQKEY || type == DBKeys::CRYPTED_PQKEY) {
                uint256 id;
                PQKeyRecord record;
                key >> id;
                value >> record;
                const auto kind = static_cast<OutputType>(record.type);
                if (type == DBKeys::PQKEY) {
                    EXPECT_TRUE(spk.LoadPQKey(id, kind, record.pubkey, SecureBytes(record.secret.begin(), record.secret.end())));
                    ++found.pqkeys;
                } else {
                    EXPECT_TRUE(spk.LoadCryptedPQKey(id, kind, record.pubkey, record.secret));
                    ++found.crypted_pqkeys;
                }
            } else if (type == DBKeys::PQKEYMETA) {
                uint256 id;
                CKeyMetadata meta;
                key >> id;
                value >> meta;
                spk.LoadPQKeyMetadata(id, meta);
                ++found.pqkeymeta;
            } else if (type == DBKeys::PQHDCHAIN) {
                PQHDChain chain;
                value >> chain;
                spk.LoadPQHDChain(chain);
            } else if (type == DBKeys::NAME) {
                std::string address;
                key >> address;
                named.push_back(GetScriptForDestination(DecodeDestination(address)));
            }
        }
        batch->CloseCursor();
    }
    for (const CScript& script : named) spk.LoadPQIssued(script);
    WalletBatch batch(db);
    found.reconciled = spk.ReconcilePQHDChain(batch, found.reconcile_error);
    return found;
}

/** Regtest, a test storage, a look-ahead window of 3 (-keypool=3) and repeatable
 *  post-quantum signing randomness. */
class PQKeymanTest : public KeymanTest
{
public:
    static constexpr uint32_t W = 3;

protected:
    /** A manager with a fresh seed (and its post-quantum chain at 0, 0). */
    template <typename Manager = wallet::LegacyScriptPubKeyMan>
    std::unique_ptr<Manager> SeededManager(KeymanTestStorage& storage)
    {
        auto spk = std::make_unique<Manager>(storage);
        LOCK(spk->cs_KeyStore);
        spk->SetHDSeed(spk->GenerateNewSeed());
        return spk;
    }

    static CScript PQScript(OutputType type, const uint256& id)
    {
        return GetScriptForDestination(wallet::PQDestination(*wallet::GetPQTypeInfo(type), id));
    }
    /** The program of a post-quantum destination. */
    static uint256 ProgramOf(const CTxDestination& dest)
    {
        if (const auto* v2 = std::get_if<WitnessV2MLDSA>(&dest)) return *v2;
        if (const auto* v3 = std::get_if<WitnessV3SLHDSA>(&dest)) return *v3;
        ADD_FAILURE() << "not a post-quantum destination";
        return {};
    }
    /** A new address of type, which must succeed. */
    static CTxDestination NewAddress(wallet::LegacyScriptPubKeyMan& spk, OutputType type)
    {
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(spk.GetNewDestination(type, dest, error)) << error;
        return dest;
    }

    ScopedArg m_keypool{"-keypool", "3"};
    ScopedTestRandomSource m_random{7};
};

} // namespace test

#endif // ZELNO_TEST_WALLET_PQ_KEYMAN_TEST_UTIL_H
