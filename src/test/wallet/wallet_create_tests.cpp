// Creating and loading a wallet: the wallet options with their errors and
// warnings, a new descriptor wallet's file, the load results of damaged files,
// and creation killed at random points.

#include <test/wallet/wallet_by_name_setup.h>

#include <util/strencodings.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>

#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace test {
namespace {

class WalletCreate : public WalletByNameTest
{
protected:
    /** CWallet::Create of a new blank descriptor wallet name (quick: no keys). */
    std::shared_ptr<CWallet> CreateBlank(const std::string& name, interfaces::Chain* chain)
    {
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

TEST_F(WalletCreate, OptionTable)
{
    const std::string relay = m_chain->relayMinFee().ToString();
    const std::string high = " is set very high! ";
    struct Row {
        std::vector<std::pair<std::string, std::string>> args;
        bool with_chain;
        std::string error;
        std::vector<std::string> warnings;
        std::function<void(const CWallet&)> check;
    };
    const std::vector<Row> rows{
        {{}, true, "", {}, [](const CWallet& w) {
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
    int n = 0;
    for (const Row& row : rows) {
        const std::string name = "opt" + std::to_string(n++);
        SCOPED_TRACE(name);
        std::vector<std::unique_ptr<ScopedArg>> args;
        for (const auto& [option, value] : row.args) args.push_back(std::make_unique<ScopedArg>(option, value));
        std::shared_ptr<CWallet> w = CreateBlank(name, row.with_chain ? m_chain.get() : nullptr);
        EXPECT_EQ(m_error.original, row.error);
        EXPECT_EQ(Warnings(), row.warnings);
        EXPECT_EQ(static_cast<bool>(w), row.error.empty());
        if (w) {
            if (row.check) row.check(*w);
            if (row.args.empty()) EXPECT_TRUE(w->GetBroadcastTransactions());
            // Never listed: the last share releases it.
            w.reset();
        }
    }
}

TEST_F(WalletCreate, NewDescriptorWalletFile)
{
    std::shared_ptr<CWallet> w = Create("d", WALLET_FLAG_DESCRIPTORS);
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_EQ(m_status, DatabaseStatus::OK);
    const uint64_t flags = w->m_wallet_flags;
    EXPECT_EQ(flags & WALLET_FLAG_DESCRIPTORS, WALLET_FLAG_DESCRIPTORS);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("[d] Wallet completed loading in"), std::string::npos);
    EXPECT_NE(log.find("[d] mapWallet.size() = 0"), std::string::npos);
    Unload(std::move(w));

    const std::vector<UniValue> records = Records(File("d"));
    const std::map<std::string, int> counts = Counts(records);
    for (const UniValue& r : records) {
        if (r[0].get_str() == "minversion") EXPECT_EQ(r[2].get_int64(), 169900);
        if (r[0].get_str() == "flags") EXPECT_EQ(static_cast<uint64_t>(r[2].get_int64()), flags);
    }
    EXPECT_EQ(counts.at("minversion"), 1);
    EXPECT_EQ(counts.at("flags"), 1);
    // Six descriptors (legacy, p2sh-segwit, bech32 on both chains), each with its
    // key, and the post-quantum manager with its window of keys.
    EXPECT_EQ(counts.at("walletdescriptor"), 6);
    EXPECT_EQ(counts.at("walletdescriptorkey"), 6);
    EXPECT_EQ(counts.at("activeexternalspk"), 5);
    EXPECT_EQ(counts.at("activeinternalspk"), 3);
    EXPECT_EQ(counts.at("pqhdchain"), 1);
    EXPECT_GT(counts.at("pqkey"), 0);
    // The post-quantum seed is a key record of its own.
    EXPECT_EQ(counts.at("key"), 1);
    EXPECT_EQ(counts.count("mkey"), 0U);
}

TEST_F(WalletCreate, LoadResults)
{
    struct Case {
        std::string name;
        std::string kind;
        std::function<void(const fs::path&)> damage;
        std::string error;   // %s: the file; empty: loads
        std::string warning; // %s: the file
    };
    const auto put = [](const std::vector<std::string>& lines) {
        return [lines](const fs::path& file) { RunRecordCodec("--write '" + file.string() + "'", lines); };
    };
    const std::vector<Case> cases{
        {"plain", "descriptor", {}, "", ""},
        {"corrupt", "descriptor", put({"[\"flags\", null, " + std::to_string((1ULL << 36) | (1ULL << 34)) + "]"}),
         "Wallet loading failed. Error loading %s: Wallet corrupted", ""},
        {"toonew", "legacy", put({"[\"minversion\", null, 169901]"}),
         "Wallet loading failed. Error loading %s: Wallet requires newer version of Zelno Core", ""},
        {"rewrite", "legacy-encrypted", put({"[\"version\", null, 50000]"}),
         "Wallet loading failed. Wallet needed to be rewritten: restart Zelno Core to complete", ""},
        {"noncritical", "legacy",
         [](const fs::path& file) {
             const auto out = RunRecordCodec("--encode", {"[\"name\", \"x\", \"label\"]"});
             ASSERT_EQ(out.size(), 1U);
             Sqlite3(file, "INSERT OR REPLACE INTO main VALUES(x'" + out[0].substr(0, out[0].find(' ')) + "', x'05AB')");
         },
         "", "Error reading %s! All keys read correctly, but transaction data or address book entries might be missing or incorrect."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(WalletDir() / c.name);
        RunRecordCodec("--make " + c.kind + " '" + File(c.name).string() + "'");
        if (c.damage) c.damage(File(c.name));
        std::shared_ptr<CWallet> w = Load(c.name);
        const std::string file = File(c.name).string();
        EXPECT_EQ(static_cast<bool>(w), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(m_error.original, strprintf(c.error, file));
            EXPECT_EQ(m_status, DatabaseStatus::LOAD_FAILED);
            EXPECT_FALSE(GetWallet(c.name));
        }
        std::vector<std::string> expected;
        if (!c.warning.empty()) expected.push_back(strprintf(c.warning, file));
        if (w && !w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
            expected.push_back("The legacy wallet type is being deprecated and support for opening legacy wallets will be removed in the future.");
        }
        EXPECT_EQ(Warnings(), expected);
        if (w) Unload(std::move(w));
    }
}

TEST_F(WalletCreate, ExistingWalletKeepsItsFlags)
{
    std::shared_ptr<CWallet> w = Create("e", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    ASSERT_TRUE(w) << m_error.original;
    Unload(std::move(w));
    DatabaseOptions options;
    options.creation_flags = WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    w = LoadWallet(*m_chain, "e", std::nullopt, options, m_status, m_error, m_warnings);
    EXPECT_FALSE(w);
    EXPECT_EQ(m_error.original, "Wallet loading failed. Error loading " + File("e").string() +
                                    ": Private keys can only be disabled during creation");
    w = Load("e");
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
}

} // namespace
} // namespace test
