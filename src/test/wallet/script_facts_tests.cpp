// The per-script answers coin listing keeps (wallet/script_facts.h) against
// asking the key managers again: one table of every event that can change what
// a script's owner, solving provider, solvability or signed input size is, on
// real SQLite wallets (descriptors with single-key, multisig, ranged and
// post-quantum scripts; a legacy wallet's keys, watch-only scripts and redeem
// scripts). After each event every kept answer equals a fresh one, and the
// script the event is about did change (the row is not vacuous).

#include <test/wallet/chain_wallet_setup.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/sign.h>
#include <support/allocators/secure.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** What a listing reads of a script: owner, provider found, solvable, sizes. */
using Answer = std::tuple<isminetype, bool, bool, int, int>;

// Reads the answers through m_script_facts, which can hand back what an earlier call stored. The
// test calls it once before an event to fill the store and again afterwards to see whether a stale
// answer survived.
Answer Kept(CWallet& w, const CScript& s)
{
    LOCK(w.m_wallet_lock);
    const int bytes = w.m_script_facts.InputBytes(w, s, false);
    const int max_bytes = w.m_script_facts.InputBytes(w, s, true);
    // Get returns a reference, so it comes after both size lookups, and its fields are copied into
    // the tuple while the lock is still held.
    const ScriptFacts& facts = w.m_script_facts.Get(w, s);
    return {facts.mine, facts.provider != nullptr, facts.solvable, bytes, max_bytes};
}

// Builds the same tuple as Kept, field by field in the same order, but asks the wallet directly
// instead of m_script_facts. The two size calls differ only in their last argument and must pair
// with InputBytes(false) and InputBytes(true), or the comparison would mix two different sizes.
Answer Fresh(CWallet& w, const CScript& s)
{
    LOCK(w.m_wallet_lock);
    const std::unique_ptr<SigningProvider> provider = w.GetSolvingProvider(s);
    const CTxOut out(COIN, s);
    // IsSolvable takes a reference, so a script without a provider has to count as unsolvable
    // before the pointer is dereferenced.
    return {w.IsMine(s), provider != nullptr, provider ? IsSolvable(*provider, s) : false,
            CalculateMaximumSignedInputSize(out, &w, false), CalculateMaximumSignedInputSize(out, &w, true)};
}

CKey NewKey()
{
    // The key is compressed, which the witness scripts and the wpkh and wsh descriptors built from
    // these keys require.
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// Parse puts private keys found in the text into keys, so the caller must pass that same object on
// when it adds the descriptor. The range is [0, end): the default of 1 covers position 0 alone,
// which is what a descriptor without a wildcard needs.
WalletDescriptor Describe(const std::string& text, FlatSigningProvider& keys, int32_t end = 1)
{
    std::string error;
    std::shared_ptr<Descriptor> desc = Parse(text, keys, error);
    EXPECT_TRUE(desc) << error << " " << text;
    return WalletDescriptor(desc, 100, 0, end, 0);
}

/** The script at pos of a ranged descriptor. */
CScript ScriptAt(const std::string& text, int pos)
{
    // A failed parse or expansion fails the test without stopping it. The short circuit keeps a
    // null descriptor from being expanded, and the caller then gets an empty script.
    FlatSigningProvider keys, out;
    std::string error;
    std::shared_ptr<Descriptor> desc = Parse(text, keys, error);
    std::vector<CScript> scripts;
    EXPECT_TRUE(desc && desc->Expand(pos, keys, scripts, out)) << error;
    return scripts.empty() ? CScript() : scripts.front();
}

class ScriptFactsTest : public ChainWalletTest
{
protected:
    // A short look-ahead: an import or a top-up reaches the probes past it.
    ScriptFactsTest() : ChainWalletTest({{"-keypool", "3"}}) {}

    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_desc = MakeWallet("desc", /*with_key=*/false);
        // The flag is set before the key managers are created, so this is already a descriptor
        // wallet when they are set up.
        ASSERT_TRUE(m_desc->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        {
            LOCK(m_desc->m_wallet_lock);
            m_desc->SetupDescriptorScriptPubKeyMans();
        }
        m_legacy = MakeWallet("legacy", /*with_key=*/false);
        {
            LOCK(m_legacy->m_wallet_lock);
            m_legacy->SetupLegacyScriptPubKeyMan();
        }
        // The order matters: the test reads m_probes[3] as the MLDSA script.
        for (const OutputType type : {OutputType::BECH32, OutputType::P2SH_SEGWIT, OutputType::LEGACY,
                                      OutputType::MLDSA, OutputType::SLHDSA}) {
            m_probes.push_back(NewScript(*m_desc, type));
        }
        CExtKey master;
        const std::vector<unsigned char> seed(32, 0x42);
        master.SetSeed(seed.data(), seed.size());
        m_ranged = "wpkh(" + EncodeExtPubKey(master.Neuter()) + "/0/*)";
    }
    void TearDown() override
    {
        m_desc.reset();
        m_legacy.reset();
        ChainWalletTest::TearDown();
    }
    // Each call takes a fresh address from the receiving manager of that type, so it changes the
    // wallet's state. One row of the event table calls it for that effect alone and drops the
    // script.
    static CScript NewScript(CWallet& w, OutputType type)
    {
        CTxDestination dest;
        std::string error;
        auto* spkm = w.GetScriptPubKeyMan(type, false);
        EXPECT_TRUE(spkm && spkm->GetNewDestination(type, dest, error)) << error;
        return GetScriptForDestination(dest);
    }

    std::shared_ptr<CWallet> m_desc, m_legacy;
    std::vector<CScript> m_probes; //!< the descriptor wallet's own scripts of each type
    std::string m_ranged;
};

TEST_F(ScriptFactsTest, EveryKeyEventLeavesKeptAnswersEqualToFreshOnes)
{
    const CKey single = NewKey(), multi_a = NewKey(), multi_b = NewKey(), watched = NewKey(), p2sh_a = NewKey();
    const CScript single_script = GetScriptForDestination(WitnessV0KeyHash(single.GetPubKey()));
    const std::string multi_text = "wsh(multi(1," + HexStr(multi_a.GetPubKey()) + "," + HexStr(multi_b.GetPubKey()) + "))";
    const CScript multi_script = ScriptAt(multi_text, 0);
    // Position 1100 lies outside the first ranged import, which ends at 3, and inside the second,
    // which ends at 1200. Only the wider update can therefore make it the wallet's.
    const CScript ranged_far = ScriptAt(m_ranged, 1100);
    const CScript beyond = [&] {
        // The next receiving script past the look-ahead of the active bech32 descriptor.
        LOCK(m_desc->m_wallet_lock);
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(m_desc->GetScriptPubKeyMan(OutputType::BECH32, false));
        const WalletDescriptor d = spkm->GetWalletDescriptor();
        FlatSigningProvider out;
        std::vector<CScript> scripts;
        // The cache is tried first because hardened steps in the wallet's descriptor cannot be
        // derived from public keys. The fallback uses a provider that holds no keys, so it helps
        // only where public derivation is enough.
        EXPECT_TRUE(d.descriptor->ExpandFromCache(d.range_end + 2, d.cache, scripts, out) ||
                    d.descriptor->Expand(d.range_end + 2, DUMMY_SIGNING_PROVIDER, scripts, out));
        return scripts.empty() ? CScript() : scripts.front();
    }();
    const CScript watched_pkh = GetScriptForDestination(PKHash(watched.GetPubKey()));
    // Watching the P2SH script tells the wallet only a hash. The redeem script, added in a later
    // row, is what reveals how the output is spent, so the same script can change its answers
    // twice.
    const CScript redeem = GetScriptForMultisig(1, {p2sh_a.GetPubKey()});
    const CScript p2sh = GetScriptForDestination(ScriptHash(redeem));
    const CKey legacy_key = NewKey();
    const CScript legacy_pkh = GetScriptForDestination(PKHash(legacy_key.GetPubKey()));

    struct Row {
        std::string event;
        CWallet* wallet;
        CScript about; //!< the script whose answers the event changes (empty: none)
        std::function<void()> run;
    };
    const auto import = [&](const std::string& text, int32_t end) {
        FlatSigningProvider keys;
        WalletDescriptor desc = Describe(text, keys, end);
        // A failed ASSERT leaves only this lambda; the row's comparisons still run afterwards.
        ASSERT_TRUE(m_desc->AddWalletDescriptor(desc, keys, "", false)) << text;
    };
    LegacyScriptPubKeyMan* legacy = m_legacy->GetLegacyScriptPubKeyMan();
    ASSERT_TRUE(legacy);
    const SecureString pass{"facts"};
    // The rows share two wallets and run in order, each on the state the earlier ones left.
    // Encryption must precede unlocking, the narrow ranged import the wide one, and a watch-only
    // script must be added before it is removed.
    const std::vector<Row> rows{
        {"top-up past the look-ahead", m_desc.get(), beyond,
         [&] { m_desc->GetScriptPubKeyMan(OutputType::BECH32, false)->TopUp(static_cast<unsigned int>(gArgs.GetArg("-keypool", DEFAULT_KEYPOOL_SIZE)) + 10); }},
        {"new post-quantum address", m_desc.get(), {}, [&] { NewScript(*m_desc, OutputType::MLDSA); }},
        {"watch-only single key imported", m_desc.get(), single_script,
         [&] { import("wpkh(" + HexStr(single.GetPubKey()) + ")", 1); }},
        {"private key of it imported", m_desc.get(), {}, [&] { import("wpkh(" + EncodeSecret(single) + ")", 1); }},
        {"multisig descriptor imported", m_desc.get(), multi_script, [&] { import(multi_text, 1); }},
        {"ranged descriptor imported", m_desc.get(), {}, [&] { import(m_ranged, 3); }},
        {"ranged descriptor updated wider", m_desc.get(), ranged_far, [&] { import(m_ranged, 1200); }},
        {"label set", m_desc.get(), {},
         [&] { m_desc->SetAddressBook(WitnessV0KeyHash(single.GetPubKey()), "label", "receive"); }},
        {"wallet encrypted", m_desc.get(), {},
         [&] {
             bilingual_str error;
             ASSERT_TRUE(m_desc->EncryptWallet(pass, error)) << error.original;
         }},
        {"wallet unlocked", m_desc.get(), {}, [&] { ASSERT_TRUE(m_desc->Unlock(pass)); }},
        {"wallet locked", m_desc.get(), {}, [&] { ASSERT_TRUE(m_desc->Lock()); }},
        {"legacy watch-only added", m_legacy.get(), watched_pkh, [&] { ASSERT_TRUE(legacy->AddWatchOnly(watched_pkh)); }},
        {"legacy watch-only P2SH added", m_legacy.get(), p2sh, [&] { ASSERT_TRUE(legacy->AddWatchOnly(p2sh)); }},
        {"legacy redeem script added", m_legacy.get(), p2sh, [&] { ASSERT_TRUE(legacy->AddCScript(redeem)); }},
        {"legacy watch-only removed", m_legacy.get(), watched_pkh, [&] { ASSERT_TRUE(legacy->RemoveWatchOnly(watched_pkh)); }},
        {"legacy key added", m_legacy.get(), legacy_pkh,
         [&] { ASSERT_TRUE(legacy->AddKeyPubKey(legacy_key, legacy_key.GetPubKey())); }},
    };
    // The list holds 12 scripts: indexes 0 to 4 are the probes, then 5 single, 6 multisig, 7
    // ranged_far, 8 beyond, 9 watched_pkh, 10 p2sh and 11 legacy_pkh. Both wallets are asked about
    // all of them, so answers for scripts a wallet does not own are checked too.
    std::vector<CScript> scripts = m_probes;
    for (const CScript& s : {single_script, multi_script, ranged_far, beyond, watched_pkh, p2sh, legacy_pkh}) {
        scripts.push_back(s);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        // Without this pass nothing would be stored yet, and an event that failed to drop old
        // answers would go unnoticed.
        for (const CScript& s : scripts) Kept(*row.wallet, s); // every answer kept before
        // Taken from Fresh, so the later check that the event had an effect does not depend on the
        // store under test.
        const Answer before = row.about.empty() ? Answer{} : Fresh(*row.wallet, row.about);
        row.run();
        for (size_t i = 0; i < scripts.size(); ++i) {
            EXPECT_EQ(Kept(*row.wallet, scripts[i]), Fresh(*row.wallet, scripts[i])) << "script " << i;
        }
        if (!row.about.empty()) {
            EXPECT_NE(Fresh(*row.wallet, row.about), before) << "the event changed nothing";
        }
    }
    // The post-quantum and multisig sizes are those of a dummy signature.
    EXPECT_GT(std::get<3>(Kept(*m_desc, m_probes[3])), 1000);
    // The multisig keys were imported as public keys only and the wallet is locked by now, so a
    // positive size shows that no private key is needed to compute it. A size of -1 would mean it
    // could not be worked out.
    EXPECT_GT(std::get<3>(Kept(*m_desc, multi_script)), 0);
}

} // namespace
} // namespace test
