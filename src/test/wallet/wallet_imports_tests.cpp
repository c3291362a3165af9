// The wallet's import entry points and the birth times of a legacy wallet's keys,
// on wallets over the chain-state fixture. Birth times are checked against the
// block times of the fixture's own block index.

#include <test/wallet/chain_wallet_setup.h>

#include <key.h>
#include <key_io.h>
#include <rpc/check.h>
#include <script/descriptor.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace test {
namespace {

using namespace wallet;

// These tests put keys, scripts and descriptors into wallets through the import calls and then ask
// the wallet what it holds. For birth times, a chain is mined, a legacy wallet is pointed at its
// tip, keys are added with or without a creation time, and transactions are recorded by hand in a
// chosen confirmation state. Mining has to come first, because the wallet takes its last processed
// block from the tip when it is made. The import and descriptor tests also make the calls on the
// wrong kind of wallet and check that a refusal leaves no label or script behind.
CKey NewKey(bool compressed = true)
{
    CKey key;
    key.MakeNewKey(compressed);
    return key;
}

// The cases show the rule for a date: a known creation time stands; otherwise the earliest
// confirmed payment deeper than the margin counts; otherwise the block 144 below the last
// processed one, or genesis on a chain shorter than that.
class KeyBirthTimes : public ChainWalletTest
{
protected:
    /** A legacy wallet whose last processed block is the tip. */
    std::shared_ptr<CWallet> LegacyAtTip()
    {
        auto wallet = MakeWallet("w", false);
        LOCK(wallet->m_wallet_lock);
        wallet->SetupLegacyScriptPubKeyMan();
        // GetKeyBirthTimes counts its margin back from this block and finds it by hash, so height
        // and hash must name the same block of the chain.
        wallet->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        return wallet;
    }
    /** Stores a key with the given creation time (0: none). */
    static void AddKey(CWallet& wallet, const CKey& key, int64_t time = 0)
    {
        // A fatal assertion needs a function returning void and leaves just this helper: the
        // calling test runs on, with the failure recorded.
        ASSERT_TRUE(wallet.ImportPrivKeys({{key.GetPubKey().GetID(), key}}, time));
    }
    /** Records a transaction paying key's P2WPKH script with the given state. */
    void Record(CWallet& wallet, const CKey& key, CWalletTx::Status status, int height)
    {
        CMutableTransaction mtx;
        // The counter gives each transaction its own input. Without it, two payments to the same
        // key would be identical, share a txid and end up as one wallet entry.
        mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(++m_inputs))), 0));
        // This puts the key's payment at output index 1, so a scan that looked at the first output
        // alone would miss it.
        mtx.vout.emplace_back(1000, CScript() << OP_RETURN);
        mtx.vout.emplace_back(50000, GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey())));
        // An unconfirmed transaction keeps these empty values, and the height argument is ignored
        // for it.
        CWalletTx::Confirmation confirm{status, 0, uint256{}, 0};
        if (status == CWalletTx::CONFIRMED || status == CWalletTx::CONFLICTED) {
            confirm.block_height = height;
            confirm.hashBlock = At(height)->GetBlockHash();
            confirm.nIndex = status == CWalletTx::CONFIRMED ? 1 : 0;
        }
        ASSERT_TRUE(wallet.AddToWallet(MakeTransactionRef(mtx), confirm));
    }
    std::map<CKeyID, int64_t> Births(const CWallet& wallet)
    {
        LOCK(wallet.m_wallet_lock);
        std::map<CKeyID, int64_t> births;
        wallet.GetKeyBirthTimes(births);
        return births;
    }
    int64_t BlockTime(int height) { return At(height)->GetBlockTime(); }

    int m_inputs{0};
};

TEST_F(KeyBirthTimes, FirstConfirmedUseAboveTheSafetyMarginDatesAKey)
{
    Mine(1000);
    const auto wallet = LegacyAtTip();
    // Each key: how it is used, and the height whose block time less the
    // window is its birth (-1: its creation time stands).
    struct Case {
        const char* what;
        CKey key;
        int64_t created;
        int birth_height;
    };
    // With the tip at 1000 the margin ends at 1000 - 144 = 856. A payment at 500 lies below that
    // and dates its key; one at 950 lies above it, so the key falls back to block 856. The
    // uncompressed key is the one that gets no payment, since Record builds a P2WPKH script and
    // those take compressed keys.
    std::vector<Case> cases{
        {"paid at 500 and 950", NewKey(), 0, 500},
        {"paid only at 950, inside the margin", NewKey(), 0, 856},
        {"never paid", NewKey(false), 0, 856},
        {"created at a known time, paid at 500", NewKey(), 1234567, -1},
        {"paid only unconfirmed", NewKey(), 0, 856},
        {"paid only by a conflicted transaction at 400", NewKey(), 0, 856},
        {"paid only by an abandoned transaction", NewKey(), 0, 856},
    };
    for (const Case& c : cases) AddKey(*wallet, c.key, c.created);
    // The later payment is recorded first, so the date has to come from the lowest height and not
    // from the order of recording.
    Record(*wallet, cases[0].key, CWalletTx::CONFIRMED, 950);
    Record(*wallet, cases[0].key, CWalletTx::CONFIRMED, 500);
    Record(*wallet, cases[1].key, CWalletTx::CONFIRMED, 950);
    Record(*wallet, cases[3].key, CWalletTx::CONFIRMED, 500);
    Record(*wallet, cases[4].key, CWalletTx::UNCONFIRMED, 0);
    // This record carries the real height and hash of block 400, so its status alone keeps it from
    // dating the key; if it counted, the birth would come from block 400 instead of 856.
    Record(*wallet, cases[5].key, CWalletTx::CONFLICTED, 400);
    Record(*wallet, cases[6].key, CWalletTx::CONFIRMED, 300);
    {
        LOCK(wallet->m_wallet_lock);
        for (auto& [txid, wtx] : wallet->mapWallet) {
            // Height 300 belongs to one record, which makes it enough to pick out the transaction
            // to abandon. It is recorded as confirmed first because Record fills in a block just
            // for confirmed and conflicted states.
            if (wtx.m_confirm.block_height == 300) wtx.setAbandoned();
        }
    }

    const std::map<CKeyID, int64_t> births = Births(*wallet);
    // Together with the lookups below, the equal size rules out entries for keys that were not
    // added.
    EXPECT_EQ(births.size(), cases.size());
    for (const Case& c : cases) {
        const auto it = births.find(c.key.GetPubKey().GetID());
        ASSERT_NE(it, births.end()) << c.what;
        // The window is taken off block times but not off a known creation time: the fourth key
        // must come back as exactly 1234567.
        const int64_t expected = c.birth_height < 0 ? c.created : BlockTime(c.birth_height) - TIMESTAMP_WINDOW;
        EXPECT_EQ(it->second, expected) << c.what;
    }
}

TEST_F(KeyBirthTimes, ShortChainDatesUnusedKeysFromGenesisAndCreationTimesStand)
{
    Mine(100);
    const auto wallet = LegacyAtTip();
    const CKey unused = NewKey();
    const CKey dated = NewKey();
    AddKey(*wallet, dated, 42);
    // With no undated key in the wallet, the result is just the stored creation time.
    EXPECT_EQ(Births(*wallet), (std::map<CKeyID, int64_t>{{dated.GetPubKey().GetID(), 42}}));
    AddKey(*wallet, unused);
    // 100 blocks are fewer than the margin of 144, so the fallback stops at height 0 instead of
    // going negative.
    EXPECT_EQ(Births(*wallet), (std::map<CKeyID, int64_t>{{dated.GetPubKey().GetID(), 42},
                                                          {unused.GetPubKey().GetID(), BlockTime(0) - TIMESTAMP_WINDOW}}));
}

TEST_F(KeyBirthTimes, ABlockTheChainDoesNotKnowIsAnInternalBug)
{
    Mine(10);
    const auto wallet = LegacyAtTip();
    AddKey(*wallet, NewKey());
    LOCK(wallet->m_wallet_lock);
    // The height is right but the hash belongs to no block, so the lookup by hash fails while the
    // wallet still looks synced to the tip.
    wallet->SetLastBlockProcessed(10, uint256::ONE);
    std::map<CKeyID, int64_t> births;
    try {
        wallet->GetKeyBirthTimes(births);
        // FAIL records the failure and returns; it does not throw, so the handler below sees
        // nothing but the wallet's own error.
        FAIL() << "no error";
    } catch (const NonFatalCheckError& e) {
        EXPECT_NE(std::string(e.what()).find("Internal bug detected"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("GetKeyBirthTimes"), std::string::npos);
    }
}

class WalletImports : public ChainWalletTest
{
};

TEST_F(WalletImports, LabelsOnlyScriptsWithADestinationAndDescriptorWalletsRefuse)
{
    const auto legacy = MakeWallet("legacy", false);
    {
        LOCK(legacy->m_wallet_lock);
        legacy->SetupLegacyScriptPubKeyMan();
    }
    const CKey a = NewKey();
    const CKey b = NewKey();
    const CScript p2pkh = GetScriptForDestination(PKHash(a.GetPubKey()));
    // A bare 1-of-2 multisig has no single address, so there is nothing the address book could
    // file it under.
    const CScript bare_multisig = GetScriptForMultisig(1, {a.GetPubKey(), b.GetPubKey()});
    ASSERT_TRUE(legacy->ImportScriptPubKeys("lbl", {p2pkh, bare_multisig}, false, true, 100));
    {
        LOCK(legacy->m_wallet_lock);
        EXPECT_EQ(legacy->m_address_book.size(), 1u);
        const CAddressBookData* entry = legacy->FindAddressBookEntry(PKHash(a.GetPubKey()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->label, "lbl");
        EXPECT_EQ(entry->purpose, "receive");
        // The script is still imported although it got no label, and it is watch-only because
        // neither private key was given to the wallet.
        EXPECT_EQ(legacy->IsMine(bare_multisig), ISMINE_WATCH_ONLY);
    }
    // Without the flag nothing is labelled.
    const CScript other = GetScriptForDestination(WitnessV0KeyHash(b.GetPubKey()));
    ASSERT_TRUE(legacy->ImportScriptPubKeys("x", {other}, false, false, 100));
    EXPECT_FALSE(legacy->FindAddressBookEntry(WitnessV0KeyHash(b.GetPubKey())));

    const auto desc = MakeWallet("desc", false);
    ASSERT_TRUE(desc->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
    EXPECT_FALSE(desc->ImportScripts({p2pkh}, 1));
    EXPECT_FALSE(desc->ImportPrivKeys({{a.GetPubKey().GetID(), a}}, 1));
    EXPECT_FALSE(desc->ImportPubKeys({a.GetPubKey().GetID()}, {{a.GetPubKey().GetID(), a.GetPubKey()}}, {}, false,
                                     false, 1));
    // Labelling is requested here, so the empty address book below shows that the refusal comes
    // before a label is written.
    EXPECT_FALSE(desc->ImportScriptPubKeys("lbl", {p2pkh}, false, true, 1));
    LOCK(desc->m_wallet_lock);
    EXPECT_TRUE(desc->m_address_book.empty());
    EXPECT_EQ(desc->IsMine(p2pkh), ISMINE_NO);
}

class AddWalletDescriptor : public ChainWalletTest
{
protected:
    std::shared_ptr<CWallet> DescriptorWallet()
    {
        auto wallet = MakeWallet("desc", false);
        EXPECT_TRUE(wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        return wallet;
    }
    /** A single-script descriptor covers [0, 1); a ranged one the first end positions. */
    static WalletDescriptor Describe(const std::string& text, FlatSigningProvider& keys, int32_t end = 1)
    {
        std::string error;
        // Parse puts the private keys it finds in the text into the provider; a text with public
        // keys alone leaves it without them.
        std::shared_ptr<Descriptor> desc = Parse(text, keys, error);
        EXPECT_TRUE(desc) << error;
        return WalletDescriptor(desc, 100, 0, end, 0);
    }
};

TEST_F(AddWalletDescriptor, StoresKeysLabelsSingleScriptsAndUpdatesWhatItHolds)
{
    const auto wallet = DescriptorWallet();
    const CKey key = NewKey();
    FlatSigningProvider keys;
    WalletDescriptor single = Describe("wpkh(" + EncodeSecret(key) + ")", keys);
    DescriptorScriptPubKeyMan* spk_man = wallet->AddWalletDescriptor(single, keys, "single", false);
    ASSERT_TRUE(spk_man);
    const WitnessV0KeyHash dest(key.GetPubKey());
    EXPECT_TRUE(spk_man->HavePrivateKeys());
    {
        LOCK(wallet->m_wallet_lock);
        EXPECT_EQ(wallet->GetScriptPubKeyMan(spk_man->GetID()), spk_man);
        EXPECT_EQ(wallet->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE);
        const CAddressBookData* entry = wallet->FindAddressBookEntry(dest);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->label, "single");
        EXPECT_EQ(entry->purpose, "receive");
        // Neither activated nor connected.
        EXPECT_TRUE(wallet->GetActiveScriptPubKeyMans().empty());
    }

    // The same descriptor again: the holder takes it over.
    FlatSigningProvider no_keys;
    // Written with the public key this time, the text still describes the same script, so it must
    // lead to the manager that already exists.
    WalletDescriptor again = Describe("wpkh(" + HexStr(key.GetPubKey()) + ")", no_keys);
    EXPECT_EQ(wallet->AddWalletDescriptor(again, no_keys, "single", false), spk_man);
    EXPECT_TRUE(m_log.Has("Update existing descriptor: "));

    // Internal, and ranged: no label.
    const CKey internal_key = NewKey();
    FlatSigningProvider internal_keys;
    WalletDescriptor internal = Describe("pkh(" + EncodeSecret(internal_key) + ")", internal_keys);
    ASSERT_TRUE(wallet->AddWalletDescriptor(internal, internal_keys, "internal", true));
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x21);
    master.SetSeed(seed.data(), seed.size());
    FlatSigningProvider ranged_keys;
    // An end of 5 covers positions 0 to 4. A range has no one address to label, so the label
    // passed with it is dropped.
    WalletDescriptor ranged = Describe("wpkh(" + EncodeExtKey(master) + "/0/*)", ranged_keys, 5);
    DescriptorScriptPubKeyMan* ranged_man = wallet->AddWalletDescriptor(ranged, ranged_keys, "ranged", false);
    ASSERT_TRUE(ranged_man);
    EXPECT_GT(ranged_man->GetScriptPubKeys().size(), 1u);
    LOCK(wallet->m_wallet_lock);
    // After four calls the one entry is still that of the first descriptor: the repeat reused it,
    // and the internal and ranged ones added none.
    EXPECT_EQ(wallet->m_address_book.size(), 1u);
    EXPECT_EQ(wallet->IsMine(ranged_man->GetScriptPubKeys().front()), ISMINE_SPENDABLE);
}

TEST_F(AddWalletDescriptor, ALegacyWalletGetsNone)
{
    const auto wallet = MakeWallet("legacy", false);
    {
        LOCK(wallet->m_wallet_lock);
        wallet->SetupLegacyScriptPubKeyMan();
    }
    const CKey key = NewKey();
    FlatSigningProvider keys;
    WalletDescriptor desc = Describe("wpkh(" + EncodeSecret(key) + ")", keys);
    EXPECT_EQ(wallet->AddWalletDescriptor(desc, keys, "l", false), nullptr);
    EXPECT_TRUE(m_log.Has("Cannot add WalletDescriptor to a non-descriptor wallet"));
    LOCK(wallet->m_wallet_lock);
    EXPECT_TRUE(wallet->m_address_book.empty());
    // The private key was in the provider, yet the refused call must not have passed it to the
    // legacy manager.
    EXPECT_EQ(wallet->IsMine(GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()))), ISMINE_NO);
}

} // namespace
} // namespace test
