// The key-manager base: what a manager that provides nothing answers, and the
// wallet-prefixed log lines.

#include <psbt.h>
#include <test/wallet/keyman_test_storage.h>
#include <util/time.h>
#include <wallet/scriptpubkeyman.h>

#include <gtest/gtest.h>

#include <regex>

#include <functional>

using namespace wallet;

namespace {

using KeyManagerInterface = test::KeymanTest;

// The rows call a ScriptPubKeyMan built straight from the base class, so no override can answer
// for it. A lambda returns true when the base gives the expected default, and the text beside it
// names the row in a failure.
TEST_F(KeyManagerInterface, BaseBodiesAnswerNothing)
{
    test::KeymanTestStorage storage(WalletDir());
    ScriptPubKeyMan spk(storage);
    const CScript script = CScript() << OP_1;
    const CTxDestination dest = PKHash(uint160());

    struct Row {
        const char* what;
        std::function<bool()> holds;
    };
    // The lambdas capture spk, script and dest by reference, so they may run only while these
    // locals live, as the loop below does.
    const Row rows[] = {
        {"GetNewDestination false", [&] { CTxDestination d; std::string e; return !spk.GetNewDestination(OutputType::BECH32, d, e); }},
        {"IsMine no", [&] { return spk.IsMine(script) == ISMINE_NO; }},
        {"CheckDecryptionKey false", [&] { return !spk.CheckDecryptionKey(SecureBytes(32, 1), true); }},
        {"Encrypt false", [&] { return !spk.Encrypt(SecureBytes(32, 1), nullptr); }},
        {"GetReservedDestination false", [&] {
             CTxDestination d; int64_t i = 0; CKeyPool k; std::string e;
             return !spk.GetReservedDestination(OutputType::LEGACY, false, d, i, k, e);
         }},
        {"TopUp false", [&] { return !spk.TopUp(); }},
        {"SetupGeneration false", [&] { return !spk.SetupGeneration(true); }},
        {"IsHDEnabled false", [&] { return !spk.IsHDEnabled(); }},
        {"CanGetAddresses false", [&] { return !spk.CanGetAddresses(false) && !spk.CanGetAddresses(true); }},
        {"Upgrade true", [&] { bilingual_str e; return spk.Upgrade(10500, 169900, e) && e.empty(); }},
        {"HavePrivateKeys false", [&] { return !spk.HavePrivateKeys(); }},
        {"oldest key-pool time is now", [&] { const int64_t before = GetTime(); const int64_t t = spk.GetOldestKeyPoolTime(); return t >= before && t <= GetTime(); }},
        {"key-pool size 0", [&] { return spk.GetKeyPoolSize() == 0; }},
        {"first-key time 0", [&] { return spk.GetTimeFirstKey() == 0; }},
        {"no metadata", [&] { return spk.GetMetadata(dest) == nullptr; }},
        {"no solving provider", [&] { return spk.GetSolvingProvider(script) == nullptr; }},
        {"CanProvide false", [&] { SignatureData s; return !spk.CanProvide(script, s); }},
        {"SignTransaction false", [&] { CMutableTransaction tx; std::map<int, std::string> errors; return !spk.SignTransaction(tx, {}, 1, errors); }},
        {"SignMessage 2", [&] { std::string sig; return spk.SignMessage("m", PKHash(uint160()), sig) == SigningResult::SIGN_FAILED && sig.empty(); }},
        {"FillPSBT 6", [&] {
             PartiallySignedTransaction psbt;
             // Both the code and its text are pinned: a renumbered error or a changed message
             // fails this row.
             return spk.FillPSBT(psbt, PrecomputedTransactionData()) == TransactionError::PSBT_MALFORMED &&
                    TransactionErrorString(TransactionError::PSBT_MALFORMED).original == "PSBT is not well-formed";
         }},
        {"GetID all zero", [&] { return spk.GetID() == uint256(); }},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide those after it.
    for (const Row& row : rows) EXPECT_TRUE(row.holds()) << row.what;

    // The do-nothing slots leave the database untouched.
    storage.db().ResetCounts();
    spk.KeepDestination(1, OutputType::LEGACY);
    spk.ReturnDestination(1, false, dest);
    spk.MarkUnusedAddresses(script);
    spk.RewriteDB();
    // The counter rises on successful erases as well as writes, so zero rules out both kinds of
    // change.
    EXPECT_EQ(storage.db().writes, 0);
}

TEST_F(KeyManagerInterface, LogLinesCarryTheWalletName)
{
    for (const auto& [name, prefix] : {std::pair<std::string, std::string>{"w1", "[w1]"}, {"", "[default wallet]"}}) {
        // The empty name needs a directory of its own, so "unnamed" stands in for it in the path
        // only. The storage still gets the empty name, which GetDisplayName turns into "[default
        // wallet]".
        test::KeymanTestStorage storage(WalletDir() / (name.empty() ? "unnamed" : name), name);
        ScriptPubKeyMan spk(storage);
        spk.WalletLogPrintf("keypool keep %d\n", int64_t{7});
        spk.WalletLogPrintf("no arguments\n");
        spk.WalletLogPrintf("%s: %d\n", std::string("text"), int64_t{3});
        // The name comes first on the line, after the time stamp when the logger
        // writes one (another test of this process may have turned them off).
        // An init-capture: a lambda may not name a structured binding in clang 14.
        const auto line = [&, &prefix = prefix](const std::string& text) {
            // Escaping makes the prefix literal: "[w1] keypool keep 7" becomes "\[w1\] keypool
            // keep 7". Unescaped, [w1] would be a character class matching a single w or 1.
            std::string quoted;
            for (char c : prefix + " " + text) {
                if (std::string("[]().*+?^$\\|{}").find(c) != std::string::npos) quoted += '\\';
                quoted += c;
            }
            // The match must start at a line start, with at most one token ending in Z before the
            // prefix, and must end at a newline. So "text: 3" is not satisfied by a line "text:
            // 30".
            return std::regex_search(m_log.Text(), std::regex("(^|\n)(\\S+Z )?" + quoted + "\n"));
        };
        EXPECT_TRUE(line("keypool keep 7")) << m_log.Text();
        EXPECT_TRUE(line("no arguments"));
        EXPECT_TRUE(line("text: 3"));
    }
}

TEST_F(KeyManagerInterface, SignalsReachEverySubscriber)
{
    test::KeymanTestStorage storage(WalletDir());
    // Held by pointer so that the test can destroy the manager early and look at the connection
    // afterwards.
    auto spk = std::make_unique<ScriptPubKeyMan>(storage);
    int watch_true = 0, watch_false = 0, can_get = 0;
    // Two equal subscribers share the counters, so one emission must add 2. A signal that kept
    // only its last subscriber would give 1.
    spk->NotifyWatchonlyChanged.connect([&](bool have) { ++(have ? watch_true : watch_false); });
    spk->NotifyWatchonlyChanged.connect([&](bool have) { ++(have ? watch_true : watch_false); });
    const auto connection = spk->NotifyCanGetAddressesChanged.connect([&] { ++can_get; });
    spk->NotifyWatchonlyChanged(true);
    spk->NotifyWatchonlyChanged(false);
    spk->NotifyCanGetAddressesChanged();
    EXPECT_EQ(watch_true, 2);
    EXPECT_EQ(watch_false, 2);
    EXPECT_EQ(can_get, 1);
    // Destroying the manager destroys its signals, which disconnects their slots. The connection
    // object does not own the signal, so it can still be asked.
    spk.reset();
    EXPECT_FALSE(connection.connected());
}

} // namespace
