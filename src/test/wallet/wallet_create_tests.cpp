// Creating and loading a wallet: the wallet options with their errors and
// warnings, a new descriptor wallet's file, the load results of damaged files,
// the set-up of an external signer's wallet and of a blank legacy one, an old
// file whose rewrite fails, and creation and encryption killed at random points.

#include <test/wallet/descriptor_keyman_test_util.h>
#include <test/wallet/keyman_test_storage.h>
#include <test/wallet/wallet_by_name_setup.h>
#include <test/wallet/wallet_test_setup.h>
#include <test/lib_node/validation_fixture.h>

#include <key_io.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <wallet/external_signer_scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/sqlite.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace test {
namespace {

// Runs wallet creation and loading end to end and checks the outcome on both sides: the object,
// error and warnings returned, and the records read back from the file. The tests with a chain
// share the fixture's status, error and warning members, so a stale value there would spoil a
// later comparison. Where file contents are checked, the wallet is let go first and its records
// are then counted by type. The last two tests use a second fixture without a chain: a forked
// child does the work and gets killed, and the parent then inspects and reloads whatever file is
// left.
class WalletCreate : public WalletByNameTest
{
protected:
    /** CWallet::Create of a new blank descriptor wallet name (quick: no keys). */
    std::shared_ptr<CWallet> CreateBlank(const std::string& name, interfaces::Chain* chain)
    {
        // The error is emptied here and the warnings below, because the option table compares both
        // in full after each creation; text left from an earlier row would count against the next
        // one.
        DatabaseOptions options;
        options.must_be_new = true;
        m_error = {};
        auto db = MakeWalletDatabase(name, options, m_status, m_error);
        if (!db) {
            ADD_FAILURE() << static_cast<int>(m_status) << " " << m_error.original;
            return nullptr;
        }
        m_warnings.clear();
        return CWallet::Create(chain, name, std::move(db), WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET,
                               m_error, m_warnings);
    }
};

// Runs each row as a wallet creation of its own under that row's options. An expected error also
// means that no wallet comes back, and an empty error means that one must.
TEST_F(WalletCreate, OptionTable)
{
    // Taken from the chain rather than written out, so the expected messages follow the minimum
    // relay fee this node runs with.
    const std::string relay = m_chain->relayMinFee().ToString();
    const std::string high = " is set very high! ";
    // One creation: the options set for it, whether it gets a chain, the exact error (empty when
    // it succeeds), the full list of warnings in order, and an optional check that runs only when
    // a wallet was made.
    struct Row {
        std::vector<std::pair<std::string, std::string>> args;
        bool with_chain;
        std::string error;
        std::vector<std::string> warnings;
        std::function<void(const CWallet&)> check;
    };
    // Some rows come in pairs around a limit. A -paytxfee of 0 or a -maxtxfee of 0.00000001 is
    // refused with a chain, whose relay fee sets the floor, and accepted without one. A -maxapsfee
    // of 0.00000001 (1 unit) passes silently while 0.00000002 (2 units) warns. Amounts are given
    // in whole coins, so a -mintxfee of 1.5 becomes a rate of 150000000.
    const std::vector<Row> rows{
        {{}, true, "", {}, [](const CWallet& w) {
             // The values with no option set. The change type stays unset instead of copying the
             // address type; the row with -changetype bech32 shows it filled.
             EXPECT_EQ(w.m_default_address_type, OutputType::BECH32);
             EXPECT_FALSE(w.m_default_change_type);
             EXPECT_EQ(w.m_confirm_target, 6U);
             EXPECT_TRUE(w.m_spend_zero_conf_change);
             EXPECT_FALSE(w.m_signal_rbf);
             EXPECT_TRUE(w.m_allow_fallback_fee);
         }},
        {{{"-addresstype", "mldsa"}}, true, "Post-quantum address types cannot be used as the default wallet address type", {}, {}},
        {{{"-addresstype", "slhdsa"}}, true, "Post-quantum address types cannot be used as the default wallet address type", {}, {}},
        {{{"-addresstype", "p2sh"}}, true, "Unknown address type 'p2sh'", {}, {}},
        {{{"-addresstype", "legacy"}, {"-changetype", "bech32"}}, true, "", {}, [](const CWallet& w) {
             EXPECT_EQ(w.m_default_address_type, OutputType::LEGACY);
             EXPECT_EQ(w.m_default_change_type, OutputType::BECH32);
         }},
        {{{"-changetype", "mldsa"}}, true, "Post-quantum address types cannot be used for change addresses", {}, {}},
        {{{"-changetype", "slhdsa"}}, true, "Post-quantum address types cannot be used for change addresses", {}, {}},
        {{{"-changetype", "x"}}, true, "Unknown change type 'x'", {}, {}},
        {{{"-mintxfee", "0"}}, true, "Invalid amount for -mintxfee=<amount>: '0'", {}, {}},
        {{{"-mintxfee", "abc"}}, true, "Invalid amount for -mintxfee=<amount>: 'abc'", {}, {}},
        {{{"-mintxfee", "1.5"}}, true, "", {"-mintxfee" + high + "This is the minimum transaction fee you pay on every transaction."},
         [](const CWallet& w) { EXPECT_EQ(w.m_min_fee, CFeeRate(150000000)); }},
        {{{"-maxapsfee", "-1"}}, true, "", {}, [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, -1); }},
        {{{"-maxapsfee", "0.00000001"}}, true, "", {}, [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, 1); }},
        {{{"-maxapsfee", "0.00000002"}}, true, "",
         {"-maxapsfee" + high + "This is the maximum transaction fee you pay (in addition to the normal fee) to prioritize partial spend avoidance over regular coin selection."},
         [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, 2); }},
        {{{"-maxapsfee", "-2"}}, true, "Invalid amount for -maxapsfee=<amount>: '-2'", {}, {}},
        {{{"-fallbackfee", "0"}}, true, "", {}, [](const CWallet& w) { EXPECT_FALSE(w.m_allow_fallback_fee); }},
        {{{"-fallbackfee", "x"}}, true, "Invalid amount for -fallbackfee=<amount>: 'x'", {}, {}},
        {{{"-fallbackfee", "2"}}, true, "", {"-fallbackfee" + high + "This is the transaction fee you may pay when fee estimates are not available."}, {}},
        {{{"-discardfee", "x"}}, true, "Invalid amount for -discardfee=<amount>: 'x'", {}, {}},
        {{{"-discardfee", "2"}}, true, "", {"-discardfee" + high + "This is the transaction fee you may discard if change is smaller than dust at this level"},
         [](const CWallet& w) { EXPECT_EQ(w.m_discard_rate, CFeeRate(2 * COIN)); }},
        {{{"-paytxfee", "0"}}, true, "Invalid amount for -paytxfee=<amount>: '0' (must be at least " + relay + ")", {}, {}},
        {{{"-paytxfee", "0"}}, false, "", {}, [](const CWallet& w) { EXPECT_EQ(w.m_pay_tx_fee, CFeeRate(0)); }},
        {{{"-paytxfee", "x"}}, true, "Invalid amount for -paytxfee=<amount>: 'x'", {}, {}},
        {{{"-paytxfee", "2"}}, true, "", {"-paytxfee" + high + "This is the transaction fee you will pay if you send a transaction."}, {}},
        {{{"-maxtxfee", "1001"}}, true, "", {"-maxtxfee is set very high! Fees this large could be paid on a single transaction."},
         [](const CWallet& w) { EXPECT_EQ(w.m_default_max_tx_fee, 1001 * COIN); }},
        {{{"-maxtxfee", "0.00000001"}}, true,
         "Invalid amount for -maxtxfee=<amount>: '0.00000001' (must be at least the minrelay fee of " + relay + " to prevent stuck transactions)", {}, {}},
        {{{"-maxtxfee", "0.00000001"}}, false, "", {}, [](const CWallet& w) { EXPECT_EQ(w.m_default_max_tx_fee, 1); }},
        {{{"-maxtxfee", "x"}}, true, "Invalid amount for -maxtxfee=<amount>: 'x'", {}, {}},
        // Warnings come in the order of the options.
        {{{"-mintxfee", "2"}, {"-paytxfee", "2"}, {"-maxapsfee", "1"}}, true, "",
         {"-mintxfee" + high + "This is the minimum transaction fee you pay on every transaction.",
          "-maxapsfee" + high + "This is the maximum transaction fee you pay (in addition to the normal fee) to prioritize partial spend avoidance over regular coin selection.",
          "-paytxfee" + high + "This is the transaction fee you will pay if you send a transaction."}, {}},
        {{{"-txconfirmtarget", "3"}, {"-spendzeroconfchange", "0"}, {"-walletrbf", "1"}}, true, "", {}, [](const CWallet& w) {
             EXPECT_EQ(w.m_confirm_target, 3U);
             EXPECT_FALSE(w.m_spend_zero_conf_change);
             EXPECT_TRUE(w.m_signal_rbf);
         }},
        {{{"-walletbroadcast", "0"}}, true, "", {}, [](const CWallet& w) { EXPECT_FALSE(w.GetBroadcastTransactions()); }},
    };
    // Numbers the wallets opt0, opt1 and so on. Each row needs a fresh name, since CreateBlank
    // asks for a database that must be new.
    int n = 0;
    for (const Row& row : rows) {
        const std::string name = "opt" + std::to_string(n++);
        SCOPED_TRACE(name);
        // Kept in a vector so that the options stay set through the creation below and go at the
        // end of the round, before the next row sets its own.
        std::vector<std::unique_ptr<ScopedArg>> args;
        for (const auto& [option, value] : row.args) args.push_back(std::make_unique<ScopedArg>(option, value));
        std::shared_ptr<CWallet> w = CreateBlank(name, row.with_chain ? m_chain.get() : nullptr);
        // Compared for succeeding rows too, where the text has to be empty: a wallet that is
        // returned along with an error message fails here.
        EXPECT_EQ(m_error.original, row.error);
        EXPECT_EQ(Warnings(), row.warnings);
        EXPECT_EQ(static_cast<bool>(w), row.error.empty());
        if (w) {
            if (row.check) row.check(*w);
            // Only the row without options can check this default here, as another row turns
            // broadcasting off.
            if (row.args.empty()) { EXPECT_TRUE(w->GetBroadcastTransactions()); }
            // Never listed: its chain registration holds a share of its own,
            // taken back first as a caller's rollback does, so this releases it.
            w->m_chain_notifications_handler.reset();
            w.reset();
        }
    }
}

// Makes a full descriptor wallet, with keys, and checks what was written by counting the record
// types in its file.
TEST_F(WalletCreate, NewDescriptorWalletFile)
{
    // The tip is noted before the creation and no block is mined afterwards, so the locator in the
    // file has to start with exactly this hash.
    Mine(3);
    const uint256 tip = Tip()->GetBlockHash();
    std::shared_ptr<CWallet> w = Create("d", WALLET_FLAG_DESCRIPTORS);
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_EQ(m_status, DatabaseStatus::OK);
    // Copied out while the wallet is still there, because Unload below takes the pointer; the
    // value is compared with the flags record of the file later.
    const uint64_t flags = w->m_wallet_flags;
    EXPECT_EQ(flags & WALLET_FLAG_DESCRIPTORS, WALLET_FLAG_DESCRIPTORS);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("[d] Wallet completed loading in"), std::string::npos);
    EXPECT_NE(log.find("[d] mapWallet.size() = 0"), std::string::npos);
    Unload(std::move(w));

    const std::vector<UniValue> records = Records(File("d"));
    const std::map<std::string, int> counts = Counts(records);
    // A record is an array with its type at index 0 and its value at index 2. These checks run
    // only for records that exist, so a missing type would slip through here; the counts after the
    // loop catch that.
    for (const UniValue& r : records) {
        // This is the highest version a load accepts here: LoadResults writes 169901, one more,
        // and expects the file to be refused as too new.
        if (r[0].get_str() == "minversion") { EXPECT_EQ(r[2].get_int64(), 169900); }
        if (r[0].get_str() == "flags") { EXPECT_EQ(static_cast<uint64_t>(r[2].get_int64()), flags); }
        // The locator starts at the tip the wallet was made at: no rescan later.
        if (r[0].get_str() == "bestblock_nomerkle") { EXPECT_EQ(r[2][0].get_str(), HexStr(Span<const unsigned char>(tip.begin(), tip.end()))); }
    }
    // The lookups with at() throw when a type is absent, so a missing record ends the test as a
    // failure instead of reading as zero.
    EXPECT_EQ(counts.at("bestblock_nomerkle"), 1);
    EXPECT_EQ(counts.at("minversion"), 1);
    EXPECT_EQ(counts.at("flags"), 1);
    // Six descriptors (legacy, p2sh-segwit, bech32 on both chains), each with its
    // key, and the post-quantum manager with its window of keys.
    EXPECT_EQ(counts.at("walletdescriptor"), 6);
    EXPECT_EQ(counts.at("walletdescriptorkey"), 6);
    // The six descriptors account for three external and three internal entries. The other two
    // external ones have no internal counterpart, in line with the option table, where both
    // post-quantum types are refused for change.
    EXPECT_EQ(counts.at("activeexternalspk"), 5);
    EXPECT_EQ(counts.at("activeinternalspk"), 3);
    EXPECT_EQ(counts.at("pqhdchain"), 1);
    EXPECT_GT(counts.at("pqkey"), 0);
    // The post-quantum seed is a key record of its own.
    EXPECT_EQ(counts.at("key"), 1);
    // The wallet was made without a passphrase, so there is no master key record. Absence is asked
    // with count(), as at() would throw.
    EXPECT_EQ(counts.count("mkey"), 0U);
}

// Builds a file of a given kind with the record codec, damages it while no wallet has it open, and
// then loads it, checking the result, error, status and warnings.
TEST_F(WalletCreate, LoadResults)
{
    // One file to load. The kind is handed to the codec's --make, and an empty damage function
    // leaves the file as it was made.
    struct Case {
        std::string name;
        std::string kind;
        std::function<void(const fs::path&)> damage;
        std::string error;   // %s: the file; empty: loads
        std::string warning; // %s: the file
    };
    // Returns a damage function that writes the given records into a file. The lines are captured
    // by value because the function runs later, from the case table, when the argument of put is
    // long gone.
    const auto put = [](const std::vector<std::string>& lines) {
        return [lines](const fs::path& file) { RunRecordCodec("--write '" + file.string() + "'", lines); };
    };
    // The corrupt case sets bits 36 and 34: 0x1000000000 plus 0x400000000 gives the 0x1400000000
    // in the message, so both unknown flags are reported together. The rewrite case needs an
    // encrypted file, since it is the old version on such a file that asks for the rewrite.
    const std::vector<Case> cases{
        {"plain", "descriptor", {}, "", ""},
        {"corrupt", "descriptor", put({"[\"flags\", null, " + std::to_string((1ULL << 36) | (1ULL << 34)) + "]"}),
         "Wallet loading failed. Error loading %s: Wallet corrupted: the flags record (\"flags\") holds flags this "
         "version does not know (0x1400000000)", ""},
        {"toonew", "legacy", put({"[\"minversion\", null, 169901]"}),
         "Wallet loading failed. Error loading %s: Wallet requires newer version of Zelno Core", ""},
        {"rewrite", "legacy-encrypted", put({"[\"version\", null, 50000]"}),
         "Wallet loading failed. Wallet needed to be rewritten: restart Zelno Core to complete", ""},
        {"noncritical", "legacy",
         [](const fs::path& file) {
             // The codec is used only to get the key of the record: the hex before the first
             // space. The value is then set directly in SQL, which lets it be bytes the codec did
             // not produce. The assertion leaves only this lambda, so the load below would still
             // run after a failure.
             const auto out = RunRecordCodec("--encode", {"[\"name\", \"x\", \"label\"]"});
             ASSERT_EQ(out.size(), 1U);
             Sqlite3(file, "INSERT OR REPLACE INTO main VALUES(x'" + out[0].substr(0, out[0].find(' ')) + "', x'05AB')");
         },
         "", "Error reading %s! All keys read correctly, but transaction data or address book entries might be missing or incorrect."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory comes first, as the codec is given the path of a file inside it.
        fs::create_directories(WalletDir() / c.name);
        RunRecordCodec("--make " + c.kind + " '" + File(c.name).string() + "'");
        if (c.damage) c.damage(File(c.name));
        std::shared_ptr<CWallet> w = Load(c.name);
        const std::string file = File(c.name).string();
        EXPECT_EQ(static_cast<bool>(w), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(m_error.original, strprintf(c.error, file));
            EXPECT_EQ(m_status, DatabaseStatus::LOAD_FAILED);
            // A wallet that failed to load must not stay behind in the list of loaded wallets.
            EXPECT_FALSE(GetWallet(c.name));
        }
        // The case's own warning comes first and the one about legacy wallets after it. The
        // noncritical case is a legacy file that loads, so it expects both; a failed load has no
        // wallet to ask and expects neither.
        std::vector<std::string> expected;
        if (!c.warning.empty()) expected.push_back(strprintf(c.warning, file));
        if (w && !w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
            expected.push_back("The legacy wallet type is being deprecated and support for opening legacy wallets will be removed in the future.");
        }
        EXPECT_EQ(Warnings(), expected);
        if (w) Unload(std::move(w));
    }
}

// Asks for a creation flag on a wallet that already exists: the load is refused, and a plain load
// afterwards shows that the refusal did not spoil the file.
TEST_F(WalletCreate, ExistingWalletKeepsItsFlags)
{
    std::shared_ptr<CWallet> w = Create("e", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    ASSERT_TRUE(w) << m_error.original;
    Unload(std::move(w));
    // The flag is passed as a creation flag although the file is already there, and this wallet
    // was made without it. That mismatch is what the load has to reject.
    DatabaseOptions options;
    options.creation_flags = WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    w = LoadWallet(*m_chain, "e", std::nullopt, options, m_status, m_error, m_warnings);
    EXPECT_FALSE(w);
    EXPECT_EQ(m_error.original, "Wallet loading failed. Error loading " + File("e").string() +
                                    ": Private keys can only be disabled during creation");
    w = Load("e");
    ASSERT_TRUE(w) << m_error.original;
    // The flag was given only at creation, so it can come only from the file. With no keys made
    // then or on this load, there is no manager for any address type asked for, bech32 included.
    EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
}

// Covers a legacy wallet made without keys: the file has to record the current tip all the same,
// and a second load must not fill in the keys left out by the first.
TEST_F(WalletCreate, BlankLegacyWalletHasTheTipAsBestBlock)
{
    Mine(2);
    const uint256 tip = Tip()->GetBlockHash();
    fs::create_directories(WalletDir() / "blank");
    // The directory already exists at this point; must_be_new concerns the wallet in it, so the
    // creation still goes ahead.
    DatabaseOptions options;
    options.must_be_new = true;
    std::shared_ptr<CWallet> w = CWallet::Create(m_chain.get(), "blank", MakeWalletDatabase("blank", options, m_status, m_error),
                                                 WALLET_FLAG_BLANK_WALLET, m_error, m_warnings);
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_FALSE(w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    Unload(std::move(w));

    const std::vector<UniValue> records = Records(File("blank"));
    const std::map<std::string, int> counts = Counts(records);
    for (const UniValue& r : records) {
        if (r[0].get_str() == "bestblock_nomerkle") {
            EXPECT_EQ(r[2][0].get_str(), HexStr(Span<const unsigned char>(tip.begin(), tip.end())));
        }
        // The whole value is compared, not just one bit: any further flag, such as the descriptor
        // one, would fail here.
        if (r[0].get_str() == "flags") {
            EXPECT_EQ(static_cast<uint64_t>(r[2].get_int64()), WALLET_FLAG_BLANK_WALLET);
        }
    }
    EXPECT_EQ(counts.at("bestblock_nomerkle"), 1);
    EXPECT_EQ(counts.at("minversion"), 1);
    // Blank: no seed, no key, no pool.
    for (const char* type : {"hdchain", "key", "pool", "walletdescriptor"}) EXPECT_EQ(counts.count(type), 0U) << type;

    // Loaded again it is still blank and gets no keys.
    w = CWallet::Create(m_chain.get(), "blank", MakeWalletDatabase("blank", DatabaseOptions{}, m_status, m_error), 0,
                        m_error, m_warnings);
    // The reload passed 0 as its flags, so the blank flag checked next was read from the file.
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->GetKeyPoolSize(), 0U);
    // Nothing was mined since the creation, so the block stored then is still the tip.
    EXPECT_EQ(w->GetLastBlockHash(), tip);
    // This wallet does not go through Unload, so its chain registration is taken back by hand
    // before the pointer goes, as in OptionTable.
    w->m_chain_notifications_handler.reset();
}

// Loads the same old file with a database whose rewrite can be made to fail, and checks that the
// key pool in memory is dropped only when the rewrite worked.
TEST_F(WalletCreate, NeedsRewriteWhoseRewriteFails)
{
    // An encrypted file of an old client (version 50000), with a key pool of three.
    fs::create_directories(WalletDir() / "old");
    RunRecordCodec("--make legacy-encrypted '" + File("old").string() + "'");
    RunRecordCodec("--write '" + File("old").string() + "'", {"[\"version\", null, 50000]"});
    // Opens the file anew on each call. The failure switch has to be set here, before the database
    // is handed over, as the wallet owns it from then on.
    const auto open = [&](bool rewrite_fails) {
        auto db = std::make_unique<CountingDatabase>(MakeSQLiteDatabase(WalletDir() / "old", DatabaseOptions{}, m_status, m_error));
        db->fail_rewrite = rewrite_fails;
        return db;
    };
    for (const bool rewrite_fails : {true, false}) {
        SCOPED_TRACE(rewrite_fails ? "rewrite fails" : "rewrite succeeds");
        // Lives for one pass only, so its database is closed before the next pass opens the same
        // file.
        CWallet w(nullptr, "old", open(rewrite_fails));
        bilingual_str error;
        // The result is the same whether or not the rewrite worked, so it cannot tell the two
        // apart; the pool size below does.
        EXPECT_EQ(w.LoadWallet(error), DBLoadResult::NEEDS_REWRITE);
        LOCK(w.m_wallet_lock);
        // The pool goes only with a rewrite that happened.
        EXPECT_EQ(w.GetKeyPoolSize(), rewrite_fails ? 3U : 0U);
    }
    // Called directly, Create gives the bare message; the same condition reached through Load in
    // LoadResults carries the prefix "Wallet loading failed."
    std::shared_ptr<CWallet> w = CWallet::Create(nullptr, "old", open(true), 0, m_error, m_warnings);
    EXPECT_FALSE(w);
    EXPECT_EQ(m_error.original, "Wallet needed to be rewritten: restart Zelno Core to complete");
    // The three pool records are still in the file, even after the pass above whose rewrite
    // succeeded: what was emptied there was the pool in memory.
    EXPECT_EQ(Counts(Records(File("old"))).at("pool"), 3);
}

// Sets up a wallet whose descriptors come from a signing device, played by a Python script, and
// compares the wallet's managers and its file with what the device answers.
TEST_F(WalletCreate, ExternalSignerWallet)
{
    // The signing device's state, beside the wallets.
    const fs::path state = WalletDir() / "device";
    fs::create_directories(state);
    {
        UniValue device(UniValue::VOBJ);
        device.pushKV("xprv", EncodeExtKey(TestMaster(11)));
        device.pushKV("model", "one");
        UniValue devices(UniValue::VARR);
        devices.push_back(device);
        UniValue content(UniValue::VOBJ);
        content.pushKV("devices", devices);
        content.pushKV("signtx", "sign");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, well before the script is started with this directory as its state.
        std::ofstream((state / "signer.json").string()) << content.write();
    }
    // The device holds the keys, so the wallet is made with private keys disabled in addition to
    // the descriptor and signer flags.
    const uint64_t flags = WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    {
        // No signing device configured: the creation fails and leaves nothing.
        EXPECT_THROW(Create("nosigner", flags), std::runtime_error);
        EXPECT_FALSE(fs::exists(WalletDir() / "nosigner"));
    }
    // Set only after the case without a device, which depends on the option being absent. It stays
    // until the end of the test because GetExternalSigner below is called while it is in force.
    const ScopedArg signer("-signer", Python3() + " " + (SourceDir() / "test" / "functional" / "test_framework" / "signer.py").string() +
                                          " --state " + state.string());
    std::shared_ptr<CWallet> w = Create("signer", flags);
    ASSERT_TRUE(w) << m_error.original;
    // One manager per descriptor the device gives for account 0, and nothing of the
    // wallet's own: no seed, no key, no post-quantum manager.
    const UniValue answer = ExternalSignerScriptPubKeyMan::GetExternalSigner().GetDescriptors(0);
    // Receive and internal descriptors go into one set, since the checks below ask only whether a
    // descriptor is the device's and how many there are.
    std::set<std::string> device_descriptors;
    for (const char* list : {"receive", "internal"}) {
        for (const UniValue& d : answer[list].getValues()) device_descriptors.insert(d.get_str());
    }
    {
        LOCK(w->m_wallet_lock);
        EXPECT_EQ(w->GetDescriptorPQScriptPubKeyMan(), nullptr);
        // This shows that no manager has a descriptor the device did not give. The opposite, that
        // none is missing, follows from comparing the record count in the file with the size of
        // the set further down.
        for (const auto& [id, spk_manager] : w->m_spk_managers) {
            const auto* man = dynamic_cast<const ExternalSignerScriptPubKeyMan*>(spk_manager.get());
            ASSERT_NE(man, nullptr);
            EXPECT_FALSE(man->HavePrivateKeys());
            // The device answers without checksums.
            const std::string text = man->GetWalletDescriptor().descriptor->ToString();
            // Cuts the text at the '#' that starts the checksum. Without a '#', find gives npos
            // and substr keeps the whole text, so the lookup works either way.
            EXPECT_EQ(device_descriptors.count(text.substr(0, text.find('#'))), 1U) << text;
        }
        EXPECT_NE(w->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
        EXPECT_NE(w->GetScriptPubKeyMan(OutputType::BECH32, true), nullptr);
    }
    Unload(std::move(w));
    const std::map<std::string, int> counts = Counts(Records(File("signer")));
    EXPECT_EQ(static_cast<size_t>(counts.at("walletdescriptor")), device_descriptors.size());
    for (const char* type : {"walletdescriptorkey", "key", "pqkey", "pqhdchain", "mkey"}) EXPECT_EQ(counts.count(type), 0U) << type;
}

/** The record types of file and how many of each (through the record codec). */
std::map<std::string, int> RecordCounts(const fs::path& file)
{
    // A line that cannot be parsed is reported as a failure and the count goes on. Types that do
    // not occur are absent from the map, so callers choose between count(), at() and operator[]
    // for a missing one.
    std::map<std::string, int> counts;
    for (const std::string& line : RunRecordCodec("--decode '" + file.string() + "'")) {
        UniValue v;
        EXPECT_TRUE(v.read(line)) << line;
        if (v.isArray() && !v.empty()) ++counts[v[0].get_str()];
    }
    return counts;
}

// Without a chain: the child processes run nothing but the creation.
class WalletCreateKilled : public WalletStorageTest
{
protected:
    // Done once for the suite, before any test forks, so that the children inherit the finished
    // set-up and need not repeat it.
    static void SetUpTestSuite() { InitValidationOnce(); }
    std::shared_ptr<CWallet> Make(const std::string& name, uint64_t flags, bilingual_str& error)
    {
        // The options are left at their defaults, neither demanding a new wallet nor an existing
        // one. The same helper therefore creates a wallet when given flags and loads one when
        // called with 0.
        DatabaseOptions options;
        DatabaseStatus status;
        std::vector<bilingual_str> warnings;
        auto db = MakeWalletDatabase(name, options, status, error);
        if (!db) return nullptr;
        return CWallet::Create(nullptr, name, std::move(db), flags, error, warnings);
    }
};

// Kills a child at a random moment of its creation, round after round. Each file left behind must
// either hold no wallet at all or a complete one that loads.
TEST_F(WalletCreateKilled, NeverLeavesAPartialWallet)
{
    const ScopedArg walletdir("-walletdir", Dir().string());
    // Syncing to disk can be skipped because SIGKILL ends the process and not the system: what the
    // child had already written stays visible to the parent. This and the small key pool keep the
    // rounds short.
    const ScopedArg no_sync("-unsafesqlitesync", "1");
    const ScopedArg small_pool("-keypool", "1");
    bilingual_str error;
    // The first creation of a process costs far more than later ones (files
    // opened, code paged in): the rounds' delays come from one made as theirs
    // are, in a child forked from this process once it has made one.
    ASSERT_TRUE(Make("reference", WALLET_FLAG_DESCRIPTORS, error)) << error.original;
    const auto start = std::chrono::steady_clock::now();
    const pid_t timed = ::fork();
    ASSERT_GE(timed, 0);
    if (timed == 0) {
        // The child leaves through _exit, so it does not run the exit handlers or flush the output
        // buffers it copied from the test process. Its exit code is the only report it gives.
        bilingual_str child_error;
        ::_exit(Make("timed", WALLET_FLAG_DESCRIPTORS, child_error) ? 0 : 1);
    }
    int timed_status = 0;
    ::waitpid(timed, &timed_status, 0);
    ASSERT_TRUE(WIFEXITED(timed_status) && WEXITSTATUS(timed_status) == 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // The seed is fixed, so the random numbers repeat from run to run. The delays still differ, as
    // they are taken modulo a window that was measured.
    std::mt19937 rng(70);
    int killed = 0, empty = 0, rounds = 0;
    // Up to twice the time one creation took here, so that a loaded machine
    // still sees some creations end before the kill. That time is a guess under
    // load: when no kill has landed yet, or no kill came late enough to find a
    // wallet, the next delays are shrunk (or stretched), with at most twenty
    // rounds more.
    std::int64_t window = 2 * took.count() + 1;
    // Twenty rounds are run in any case. Up to twenty more follow only while no child was killed,
    // or while every file so far was without a wallet.
    for (int round = 0; round < 20 || (round < 40 && (killed == 0 || empty == round)); ++round) {
        // Four rounds are given a chance first, then the window changes on each round that is
        // still one-sided. With 16001 us and no kill it goes to 4000, then 1000; with only empty
        // files it goes to 48003. The floor of 1 keeps the modulo below from dividing by zero.
        if (round >= 4 && killed == 0) window = std::max<std::int64_t>(1, window / 4);
        if (round >= 4 && empty == round) window *= 3;
        rounds = round + 1;
        const std::string name = "k" + std::to_string(round);
        SCOPED_TRACE(name);
        const auto delay = std::chrono::microseconds(rng() % window);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bilingual_str child_error;
            ::_exit(Make(name, WALLET_FLAG_DESCRIPTORS, child_error) ? 0 : 1);
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        // A child that ended before the kill stays a zombie until this wait, so its pid cannot
        // have passed to another process. Its status then shows a normal exit, and the round is
        // not counted as killed.
        int status = 0;
        ::waitpid(child, &status, 0);
        killed += WIFSIGNALED(status);

        const fs::path file = Dir() / name / "wallet.dat";
        // Asked in steps, as the row count below would fail on a file whose table was never
        // committed. The tool's answer ends in a newline, hence the "1\n".
        const bool has_table = fs::exists(file) &&
                               Sqlite3(file, "SELECT count(*) FROM sqlite_master WHERE name = 'main'") == "1\n";
        if (!has_table || Sqlite3(file, "SELECT count(*) FROM main") == "0\n") {
            ++empty; // no wallet in it: nothing a load would take as one
            continue;
        }
        // Left non-const for operator[], which gives 0 for a missing type, so a partial wallet
        // shows up as a failed comparison and the remaining checks still run.
        std::map<std::string, int> counts = RecordCounts(file);
        EXPECT_EQ(counts["minversion"], 1);
        EXPECT_EQ(counts["flags"], 1);
        EXPECT_EQ(counts["walletdescriptor"], 6);
        EXPECT_EQ(counts["pqhdchain"], 1);
        // Loaded with flags 0, so the descriptor flag checked below has to come from the file the
        // killed child left.
        std::shared_ptr<CWallet> w = Make(name, 0, error);
        ASSERT_TRUE(w) << error.original;
        EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
        LOCK(w->m_wallet_lock);
        EXPECT_NE(w->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
    }
    std::cout << "creation killed " << killed << " times, " << empty << " files without a wallet; one took "
              << took.count() << " us\n";
    // The rounds prove something only if at least one kill landed and at least one file held a
    // wallet to check.
    EXPECT_GT(killed, 0);
    EXPECT_LT(empty, rounds);
}

// A child encrypting a descriptor wallet is killed at random points of its work:
// the file is then wholly plain or wholly encrypted, and it loads (and unlocks).
TEST_F(WalletCreateKilled, EncryptionLeavesAPlainOrAnEncryptedFile)
{
    const ScopedArg walletdir("-walletdir", Dir().string());
    const ScopedArg no_sync("-unsafesqlitesync", "1");
    const ScopedArg small_pool("-keypool", "1");
    const SecureString passphrase("killed halfway");
    // Loads the named wallet in a child and encrypts it there, exiting with 0 only if both worked.
    // A failed fork returns a negative pid, which the callers check.
    const auto encrypt_in_child = [&](const std::string& name) {
        const pid_t child = ::fork();
        if (child == 0) {
            bilingual_str error;
            std::shared_ptr<CWallet> w = Make(name, 0, error);
            ::_exit(w && w->EncryptWallet(passphrase, error) ? 0 : 1);
        }
        return child;
    };
    // The calibration writes nothing: the writes begin when the file or its journal
    // changes. Waits for that (or the child's end); true when the child ended.
    const auto snapshot = [](const fs::path& dir) {
        // Existence, size and modification time of both files. A difference in one of them is
        // enough to show that writing began, even when a size stays the same.
        std::vector<std::tuple<bool, uintmax_t, std::filesystem::file_time_type>> out;
        for (const char* name : {"wallet.dat", "wallet.dat-journal"}) {
            const std::filesystem::path path{(dir / name).string()};
            // The error code versions do not throw: the journal may vanish between the check and
            // the size query, and the odd value returned then merely counts as a change.
            std::error_code ec;
            const bool exists = std::filesystem::exists(path, ec);
            out.emplace_back(exists, exists ? std::filesystem::file_size(path, ec) : 0,
                             exists ? std::filesystem::last_write_time(path, ec) : std::filesystem::file_time_type{});
        }
        return out;
    };
    // Needs a snapshot taken before the fork, or an early write could be missed. When it returns
    // true the child has already been reaped and its status stored, so the caller must neither
    // wait for that pid again nor signal it.
    const auto writes_begin = [&](const fs::path& dir, const auto& before, pid_t child, int& status) {
        while (snapshot(dir) == before) {
            if (::waitpid(child, &status, WNOHANG) == child) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };

    // A whole encryption, to learn how long its writes take here.
    bilingual_str error;
    ASSERT_TRUE(Make("reference", WALLET_FLAG_DESCRIPTORS, error)) << error.original;
    int status = 0;
    const auto reference_files = snapshot(Dir() / "reference");
    const auto forked = std::chrono::steady_clock::now();
    const pid_t reference = encrypt_in_child("reference");
    ASSERT_GE(reference, 0);
    const bool reference_ended = writes_begin(Dir() / "reference", reference_files, reference, status);
    const auto began = std::chrono::steady_clock::now();
    // Waits only if the poll above has not reaped the child already; either way the status is
    // filled for the check that follows.
    if (!reference_ended) ::waitpid(reference, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto writes = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    std::cout << "encryption: writes began after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(began - forked).count() << " ms, took "
              << writes.count() / 1000 << " ms\n";
    // Confirms that the timed run really encrypted the file, as the window of the rounds below is
    // derived from it.
    EXPECT_EQ(RecordCounts(Dir() / "reference" / "wallet.dat").count("mkey"), 1U);

    // Ten rounds rather than twenty: each costs a third of a CPU-second (the
    // calibration, and the unlock of an encrypted result), and the CI budget is
    // small. Every round encrypts a copy of one plain wallet.
    ASSERT_TRUE(Make("plain", WALLET_FLAG_DESCRIPTORS, error)) << error.original;
    // Gives the value of one record as hex text. Encryption is expected to replace it, so
    // comparing it with the plain wallet's tells which state a file is in without relying on the
    // record counts.
    const auto pq_chain = [&](const std::string& name) {
        return Sqlite3(Dir() / name / "wallet.dat", "SELECT hex(value) FROM main WHERE hex(key) = '0970716864636861696E'");
    };
    const std::string plain_chain = pq_chain("plain");
    // Guards the comparisons below: if the query found nothing, two empty answers would compare as
    // equal and prove nothing.
    ASSERT_GT(plain_chain.size(), 40U);
    std::mt19937 rng(7070);
    int plain = 0, encrypted = 0;
    // The reference timing is a guess under load: when every kill so far landed
    // on one side, the next delays are stretched (or shrunk) until both show,
    // with at most ten rounds more.
    std::int64_t window = writes.count() * 5 / 4 + 1;
    // At least ten rounds, and up to twenty while one of the two outcomes has not been seen.
    for (int round = 0; round < 20 && (round < 10 || plain == 0 || encrypted == 0); ++round) {
        // Every finished round adds to one of the two counts, so after four rounds at most one of
        // these lines applies. With writes of 40000 us the window starts at 50001; it grows to
        // 150003 if nothing was encrypted yet, or shrinks to 12500 if nothing stayed plain.
        if (round >= 4 && encrypted == 0) window *= 3;
        if (round >= 4 && plain == 0) window = std::max<std::int64_t>(1, window / 4);
        const std::string name = "e" + std::to_string(round);
        SCOPED_TRACE(name);
        fs::create_directories(Dir() / name);
        fs::copy_file(Dir() / "plain" / "wallet.dat", Dir() / name / "wallet.dat");
        // Taken after the copy and before the fork, so that the only later changes to the files
        // are the child's.
        const auto files = snapshot(Dir() / name);
        const pid_t child = encrypt_in_child(name);
        ASSERT_GE(child, 0);
        bool ended = writes_begin(Dir() / name, files, child, status);
        // Up to a little more than the writes took, so that some encryptions end.
        const auto kill_at = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % window);
        // Polls instead of sleeping through, so that a child that finishes early is noticed and
        // reaped here and is not signalled afterwards.
        while (!ended && std::chrono::steady_clock::now() < kill_at) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }

        // The wallet's own load first: it rolls back what the kill left in the journal.
        bool is_encrypted = false;
        {
            // The inner scope closes the wallet again before the records are read from its file.
            // Loading with flags 0 leaves it to the file whether the wallet is plain or encrypted.
            std::shared_ptr<CWallet> w = Make(name, 0, error);
            ASSERT_TRUE(w) << error.original;
            is_encrypted = w->IsCrypted();
            if (is_encrypted) {
                // Unlocking with the child's passphrase shows that the stored keys can be used,
                // beyond the file merely being marked as encrypted.
                EXPECT_TRUE(w->Unlock(passphrase));
            }
        }
        const std::map<std::string, int> counts = RecordCounts(Dir() / name / "wallet.dat");
        EXPECT_EQ(counts.count("mkey") > 0, is_encrypted);
        (is_encrypted ? encrypted : plain)++;
        if (is_encrypted) {
            EXPECT_EQ(counts.at("mkey"), 1);
            // No key may remain in its plain form beside the encrypted ones; a leftover of any of
            // these types would mean that the change was written only in part.
            for (const char* type : {"key", "walletdescriptorkey", "pqkey"}) EXPECT_EQ(counts.count(type), 0U) << type;
            // On a map count() is 0 or 1, so this asks whether the type is present and not how
            // many records there are.
            EXPECT_GT(counts.count("walletdescriptorckey"), 0U);
            // With its new seeds, the post-quantum one among them.
            EXPECT_EQ(counts.at("walletdescriptor"), 12);
            // One encrypted seed for the old post-quantum chain and one for the new. The
            // descriptors double in the same way: six old and six new make the twelve above.
            EXPECT_EQ(counts.at("ckey"), 2);
            EXPECT_NE(pq_chain(name), plain_chain);
        } else {
            // Here the kill came before the change took hold, so the file must hold the plain
            // wallet's records and no encrypted type at all.
            EXPECT_EQ(counts.at("walletdescriptorkey"), 6);
            EXPECT_EQ(counts.at("key"), 1);
            EXPECT_GT(counts.count("pqkey"), 0U);
            EXPECT_EQ(pq_chain(name), plain_chain);
            for (const char* type : {"ckey", "walletdescriptorckey", "cpqkey"}) EXPECT_EQ(counts.count(type), 0U) << type;
        }
    }
    std::cout << "encryption killed: " << plain << " files left plain, " << encrypted << " encrypted\n";
    // Both outcomes must have occurred, otherwise one branch of the checks above never ran.
    EXPECT_GT(plain, 0);
    EXPECT_GT(encrypted, 0);
}

} // namespace
} // namespace test
