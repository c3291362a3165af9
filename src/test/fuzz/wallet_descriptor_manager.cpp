// A descriptor record as a wallet file may hold it (any text, range, next index
// and cache entries) loaded into a descriptor key manager and topped up: every
// outcome is a refusal or an error, never a crash or a failed assertion.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <logging.h>
#include <script/descriptor.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/sqlite.h>
#include <wallet/walletutil.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/** A descriptor wallet, unencrypted, over an in-memory database. */
class FuzzStorage : public wallet::WalletStorage
{
public:
    FuzzStorage() : m_db(wallet::CreateMockWalletDatabase()) {}
    std::string GetDisplayName() const override { return "[fuzz]"; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    // True just for a flag that shares a bit with WALLET_FLAG_DESCRIPTORS. Others, such as the one
    // that disables private keys, read as unset, so the manager may be given keys.
    bool IsWalletFlagSet(uint64_t flag) const override { return (wallet::WALLET_FLAG_DESCRIPTORS & flag) != 0; }
    void UnsetBlankWalletFlag(wallet::WalletBatch&) override {}
    bool CanSupportFeature(enum wallet::WalletFeature) const override { return true; }
    void SetMinVersion(enum wallet::WalletFeature, wallet::WalletBatch*) override {}
    const SecureBytes& GetEncryptionKey() const override { return m_no_key; }
    bool HasEncryptionKeys() const override { return false; }
    bool IsLocked() const override { return false; }

private:
    std::unique_ptr<wallet::WalletDatabase> m_db;
    SecureBytes m_no_key;
};

// Public keys only: secure memory is gone by the time globals are destroyed.
std::vector<CExtPubKey> g_xpubs;
// Some of these texts hold a private key, but as plain strings they do not depend on secure memory
// and can be globals.
std::vector<std::string> g_templates;

CExtKey KeyOfSeed(unsigned char n)
{
    // One byte repeated 32 times: each n gives a fixed key, the same in every run.
    const std::vector<unsigned char> seed(32, n);
    CExtKey key;
    key.SetSeed(seed.data(), seed.size());
    return key;
}

void Init()
{
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("regtest");
    BCLog::Logger& logger = LogInstance();
    // Both outputs are off before logging starts. Starting it still matters, because the logger
    // keeps messages in memory until then and they would pile up over the inputs.
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
    const std::string xprv = EncodeExtKey(KeyOfSeed(1));
    // g_xpubs[0] comes from the same seed as xprv, so a cached key can belong to the key in a
    // template.
    for (unsigned char n = 1; n <= 3; ++n) g_xpubs.push_back(KeyOfSeed(n).Neuter());
    const std::string xpub = EncodeExtPubKey(g_xpubs[0]);
    const std::string xpub2 = EncodeExtPubKey(g_xpubs[1]);
    const std::string pub = HexStr(g_xpubs[2].pubkey);
    // Ranged and fixed descriptors, with public and private keys. A hardened last step on an xpub
    // parses but cannot be derived from the public key alone, which gives expansion a way to fail.
    g_templates = {
        "wpkh(" + xpub + "/0/*)",
        "pkh(" + xprv + "/44'/1'/0'/0/*)",
        "sh(wpkh(" + xprv + "/49'/1'/0'/1/*))",
        "wpkh(" + xprv + "/*')",
        "wpkh(" + xpub + "/*')",
        "combo(" + xpub + "/*)",
        "wsh(multi(1," + xpub + "/0/*," + xpub2 + "/1/*))",
        "pk(" + xpub + "/2/*)",
        "tr(" + xpub + "/0/*)",
        "wpkh(" + pub + ")",
        "pkh(" + xprv + "/7')",
        "raw(51)",
    };
}

CExtPubKey FuzzedXpub(FuzzedDataProvider& provider)
{
    if (provider.ConsumeBool()) {
        const CExtPubKey& xpub = g_xpubs[provider.ConsumeIntegralInRange<size_t>(0, g_xpubs.size() - 1)];
        CExtPubKey child;
        // The index stops at 0x7fffffff because public derivation exists only for unhardened
        // children. If it fails, the parent key stands in.
        if (!xpub.Derive(child, provider.ConsumeIntegralInRange<uint32_t>(0, 0x7fffffff))) child = xpub;
        return child;
    }
    std::vector<unsigned char> code = provider.ConsumeBytes(ZLP32_EXTKEY_SIZE);
    // Fewer bytes may be left than asked for; Decode reads the full size, so the rest is padded
    // with zeros. The decoded key is returned without a validity check, so the cache may hold an
    // unusable one.
    code.resize(ZLP32_EXTKEY_SIZE);
    CExtPubKey xpub;
    xpub.Decode(code.data());
    return xpub;
}

} // namespace

FUZZ_TARGET_INIT(wallet_descriptor_manager, Init)
{
    FuzzedDataProvider provider(buffer);
    std::string text = provider.PickValueInArray(std::span<const std::string>(g_templates));
    if (provider.ConsumeBool()) {
        text = provider.ConsumeRandomLengthString(200);
    } else if (provider.ConsumeBool() && !text.empty()) {
        // A byte changed somewhere in a template.
        text[provider.ConsumeIntegralInRange<size_t>(0, text.size() - 1)] = provider.ConsumeIntegral<char>();
    }
    FlatSigningProvider keys;
    std::string error;
    // Private keys found in the text land in keys; they reach the manager only through the AddKey
    // loop below.
    std::shared_ptr<Descriptor> desc = Parse(text, keys, error);
    if (!desc) return;

    // Small numbers, negative ones included: a loop over the range runs per input.
    const int32_t range_start = provider.ConsumeIntegralInRange<int32_t>(-4, 24);
    // The three numbers are drawn independently, so the end may lie below the start (24 and -4)
    // and the next index outside both.
    const int32_t range_end = provider.ConsumeIntegralInRange<int32_t>(-4, 32);
    const int32_t next_index = provider.ConsumeIntegralInRange<int32_t>(-4, 32);
    DescriptorCache cache;
    const int entries = provider.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < entries; ++i) {
        // The position of a key expression in the descriptor. An unchanged template has at most
        // two, at 0 and 1, so 2 is an entry that matches none of them.
        const uint32_t pos = provider.ConsumeIntegralInRange<uint32_t>(0, 2);
        switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: cache.CacheParentExtPubKey(pos, FuzzedXpub(provider)); break;
        case 1: cache.CacheDerivedExtPubKey(pos, provider.ConsumeIntegralInRange<uint32_t>(0, 64), FuzzedXpub(provider)); break;
        case 2: cache.CacheLastHardenedExtPubKey(pos, FuzzedXpub(provider)); break;
        }
    }

    // Declared before the manager, so it is destroyed after it and the database outlives its user.
    FuzzStorage storage;
    wallet::DescriptorScriptPubKeyMan man(storage, wallet::WalletDescriptor(desc, 0, range_start, range_end, next_index));
    if (provider.ConsumeBool()) {
        // Optional, so a descriptor with private keys is also tried while its keys are absent.
        for (const auto& [id, key] : keys.keys) man.AddKey(id, key);
    }
    try {
        // A refused cache does not end the run: the top-up below works on whatever state the call
        // left.
        man.SetCache(cache);
    } catch (const std::runtime_error&) {
    }
    try {
        // Never 0: that is -keypool's 1,000 positions.
        man.TopUp(provider.ConsumeIntegralInRange<unsigned int>(1, 20));
        // Asks for less than or as much as the call before, so it meets a pool that may be large
        // enough already. It is skipped if the first call throws.
        man.TopUp(1);
    } catch (const std::runtime_error&) {
    }
    // From here on nothing is caught: after a failed load or top-up these queries must still
    // return normally, even if there are no scripts to loop over.
    for (const CScript& script : man.GetScriptPubKeys()) {
        man.IsMine(script);
        man.GetSolvingProvider(script);
    }
    man.GetKeyPoolSize();
    man.CanGetAddresses();
    std::string normalized;
    man.GetDescriptorString(normalized);
}
