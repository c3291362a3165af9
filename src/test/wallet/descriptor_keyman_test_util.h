#ifndef ZELNO_TEST_WALLET_DESCRIPTOR_KEYMAN_TEST_UTIL_H
#define ZELNO_TEST_WALLET_DESCRIPTOR_KEYMAN_TEST_UTIL_H

// Shared helpers of the descriptor and external-signer key manager tests: a test
// master key, parsing and expanding, the descriptor records read back from the
// wallet file, and a script-engine check of a signed input.

#include <extkey.h>
#include <key_io.h>
#include <policy/policy.h>
#include <psbt.h>
#include <script/descriptor.h>
#include <script/verify_script.h>
#include <streams.h>
#include <test/lib/python_oracle.h>
#include <test/wallet/keyman_test_storage.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

/** The master key of a fixed seed. */
inline CExtKey TestMaster(uint32_t seed = 7)
{
    const std::vector<unsigned char> bytes = TestBytes(32, seed);
    CExtKey master;
    master.SetSeed(bytes.data(), bytes.size());
    return master;
}

/** Parses text (private keys into keys) or fails the test. */
inline std::shared_ptr<Descriptor> ParseOrFail(const std::string& text, FlatSigningProvider& keys)
{
    std::string error;
    std::shared_ptr<Descriptor> desc = Parse(text, keys, error);
    EXPECT_TRUE(desc) << text << ": " << error;
    return desc;
}

/** The first script of desc at pos, derived with keys. */
inline CScript ScriptAt(const Descriptor& desc, int pos, const SigningProvider& keys = DUMMY_SIGNING_PROVIDER)
{
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    EXPECT_TRUE(desc.Expand(pos, keys, scripts, out));
    return scripts.empty() ? CScript() : scripts[0];
}

/** The descriptor records of a wallet file, as the loader will read them. */
struct DescriptorRecords {
    std::map<uint256, wallet::WalletDescriptor> descriptors;
    std::map<uint256, DescriptorCache> caches;
    std::map<uint256, int> cache_items;
};

inline DescriptorRecords ReadDescriptorRecords(wallet::WalletDatabase& db)
{
    DescriptorRecords out;
    std::unique_ptr<wallet::DatabaseBatch> batch = db.MakeBatch(false);
    EXPECT_TRUE(batch->StartCursor());
    while (true) {
        CDataStream key(SER_STORAGE, CLIENT_VERSION);
        CDataStream value(SER_STORAGE, CLIENT_VERSION);
        bool complete = false;
        EXPECT_TRUE(batch->ReadAtCursor(key, value, complete));
        if (complete) break;
        std::string type;
        uint256 id;
        key >> type;
        if (type == wallet::DBKeys::WALLETDESCRIPTOR) {
            key >> id;
            value >> out.descriptors[id];
        } else if (type == "walletdescriptorcache" || type == "walletdescriptorlhcache") {
            uint32_t exp_index;
            key >> id >> exp_index;
            std::vector<unsigned char> code;
            value >> code;
            EXPECT_EQ(code.size(), ZLP32_EXTKEY_SIZE);
            CExtPubKey xpub;
            xpub.Decode(code.data());
            ++out.cache_items[id];
            if (type == "walletdescriptorlhcache") {
                out.caches[id].CacheLastHardenedExtPubKey(exp_index, xpub);
            } else if (key.empty()) {
                out.caches[id].CacheParentExtPubKey(exp_index, xpub);
            } else {
                uint32_t der_index;
                key >> der_index;
                out.caches[id].CacheDerivedExtPubKey(exp_index, der_index, xpub);
            }
        }
    }
    batch->CloseCursor();
    return out;
}

/** Whether input in of tx satisfies the script it spends under the standard flags. */
inline bool InputVerifies(const CMutableTransaction& tx, unsigned int in, const CTxOut& spent, std::string* why = nullptr)
{
    ScriptError error;
    const bool ok = VerifyScript(tx.vin[in].scriptSig, spent.scriptPubKey, &tx.vin[in].scriptWitness,
                                 STANDARD_SCRIPT_VERIFY_FLAGS,
                                 MutableTransactionSignatureChecker(&tx, in, spent.nValue, MissingDataBehavior::FAIL),
                                 &error);
    if (why) *why = ScriptErrorString(error);
    return ok;
}

/** A transaction spending one output of each given script (amounts 1000, 2000,
 *  ...) to one output of the last script, with those coins. */
inline CMutableTransaction SpendingTx(const std::vector<CScript>& scripts, std::map<COutPoint, Coin>& coins)
{
    CMutableTransaction tx;
    for (size_t i = 0; i < scripts.size(); ++i) {
        const COutPoint prevout(uint256S(std::string(63, '0').append(1, char('1' + i))), static_cast<uint32_t>(i));
        tx.vin.emplace_back(prevout);
        coins[prevout] = Coin(CTxOut(1000 * (i + 1), scripts[i]), 1, false);
    }
    tx.vout.emplace_back(500, scripts.back());
    return tx;
}

/** The PSBT's bytes in hex. */
inline std::string PsbtHex(const PartiallySignedTransaction& psbt)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << psbt;
    return HexStr(MakeUCharSpan(ss));
}

/** The script of a new address of man, or the test fails. */
inline CScript NewScript(wallet::DescriptorScriptPubKeyMan& man, OutputType type)
{
    CTxDestination dest;
    std::string error;
    EXPECT_TRUE(man.GetNewDestination(type, dest, error)) << error;
    return GetScriptForDestination(dest);
}

/** Regtest, a wallet file ("w") of a descriptor wallet, and short forms of
 *  making managers over it. */
class DescriptorKeymanTest : public KeymanTest
{
protected:
    DescriptorKeymanTest() { m_storage = NewStorage("w"); }

    /** A descriptor wallet's storage over its own file in the directory name. */
    std::unique_ptr<KeymanTestStorage> NewStorage(const std::string& name)
    {
        fs::create_directories(Dir() / name);
        auto storage = std::make_unique<KeymanTestStorage>(Dir() / name, name);
        storage->flags = wallet::WALLET_FLAG_DESCRIPTORS;
        return storage;
    }
    KeymanTestStorage& S() { return *m_storage; }

    static std::unique_ptr<wallet::DescriptorScriptPubKeyMan> Generated(KeymanTestStorage& storage, OutputType type,
                                                                        bool internal = false)
    {
        auto man = std::make_unique<wallet::DescriptorScriptPubKeyMan>(storage);
        EXPECT_TRUE(man->SetupDescriptorGeneration(TestMaster(), type, internal));
        return man;
    }
    /** A manager over text in [start, end) at next, holding the text's private keys. */
    static std::unique_ptr<wallet::DescriptorScriptPubKeyMan> Imported(KeymanTestStorage& storage,
                                                                       const std::string& text, int32_t start = 0,
                                                                       int32_t end = 0, int32_t next = 0)
    {
        FlatSigningProvider keys;
        auto man = std::make_unique<wallet::DescriptorScriptPubKeyMan>(
            storage, wallet::WalletDescriptor(ParseOrFail(text, keys), 100, start, end, next));
        for (const auto& [id, key] : keys.keys) man->AddDescriptorKey(key, key.GetPubKey());
        return man;
    }
    static std::string Xpub() { return EncodeExtPubKey(TestMaster().Neuter()); }
    static std::string Xprv() { return EncodeExtKey(TestMaster()); }

    std::unique_ptr<KeymanTestStorage> m_storage;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_DESCRIPTOR_KEYMAN_TEST_UTIL_H
