// dumpwallet, importwallet and the single-key commands through the wallet command
// table on legacy wallets over real SQLite files: what the dump holds (read back
// by the independent model test/functional/test_framework/wallet_dump.py), what an
// import restores, its progress reports, and what a failed write answers.

#include <test/wallet/legacy_rpc_setup.h>

#include <key_io.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <outputtype.h>
#include <test/lib/log_capture.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/walletbatch_test_util.h>
#include <util/strencodings.h>
#include <wallet/rpcwallet/dump_format.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace test {
namespace {

using namespace wallet;

// Runs dump and import commands on wallets made by the Legacy helper and checks the answers, the
// files and the wallets afterwards. The fixture listens to the global progress signal and keeps
// each report under a mutex until ImportProgress takes them. A test puts a file into m_files, by
// hand or through dumpwallet, sends a command with Call or CallOk, and compares lines found by
// KeyLines and LineOf with keys that Held fetches from the wallet. Failures are brought about by a
// database that refuses a chosen write and by the global pruning flag.
class WalletDumpCommands : public LegacyRpcTest
{
protected:
    void SetUp() override
    {
        LegacyRpcTest::SetUp();
        Mine(3);
        // The signal outlives the fixture and the handler captures this, so the connection is kept
        // for TearDown to cut. The mutex allows reports from another thread.
        m_progress_connection = uiInterface.ShowProgress_connect([this](const std::string& title, int percent, bool) {
            std::lock_guard<std::mutex> lock(m_progress_mutex);
            m_progress.emplace_back(title, percent);
        });
    }
    void TearDown() override
    {
        m_progress_connection.disconnect();
        LegacyRpcTest::TearDown();
    }

    // Nothing is escaped, so text must not hold a quote or a backslash.
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
    std::string Path(const std::string& name) const { return (m_files.path() / name).string(); }
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    /** The lines of text that begin with a private key. */
    static std::vector<std::string> KeyLines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream ss(text);
        for (std::string line; std::getline(ss, line);) {
            // The node's reader decides what is a key line, so comments and scripts drop out; the
            // line is kept as written for checks on its text.
            if (std::holds_alternative<DumpKeyEntry>(ReadDumpLine(line))) lines.push_back(line);
        }
        return lines;
    }
    /** The dump line of key. */
    static std::string LineOf(const std::vector<std::string>& lines, const CKey& key)
    {
        const std::string wif = EncodeSecret(key);
        for (const std::string& line : lines) {
            if (line.rfind(wif + " ", 0) == 0) return line;
        }
        // A find in an empty string gives npos, so a missing line fails a check for its flag.
        return "";
    }
    static CKey Held(const CWallet& w, const CKeyID& id)
    {
        CKey key;
        // The loop that collects wallet_secrets calls this with the lock already held, which works
        // because the lock is recursive.
        LOCK(w.m_wallet_lock);
        EXPECT_TRUE(w.GetLegacyScriptPubKeyMan()->GetKey(id, key));
        return key;
    }
    /** The progress values of an import of entries entries (the ones between the
     *  read phase and the final two 100s), then forgets every report. */
    std::vector<int> ImportProgress(size_t entries)
    {
        std::lock_guard<std::mutex> lock(m_progress_mutex);
        std::vector<int> values;
        for (const auto& [title, percent] : m_progress) values.push_back(percent);
        m_progress.clear();
        // Too few reports give an empty list, which fails the comparison. The reports are dropped
        // either way, so each call covers those since the one before.
        if (values.size() < entries + 2) return {};
        // For 4 entries this is end - 6 up to end - 2.
        return std::vector<int>(values.end() - 2 - entries, values.end() - 2);
    }

    TempDir m_files;
    // Declared after m_files because it is built from that directory, and members are initialised
    // in order of declaration.
    LogCapture m_log_capture{m_files.path()};
    std::mutex m_progress_mutex;
    std::vector<std::pair<std::string, int>> m_progress;
    boost::signals2::connection m_progress_connection;
};

TEST_F(WalletDumpCommands, DumpHoldsEveryKeyWithItsFlagAndAnImportRestoresThem)
{
    const auto src = Legacy("src", true);
    CKeyID seed_id;
    CKeyID pool_id;
    CTxDestination labelled;
    std::vector<CKey> loose;
    {
        LOCK(src->m_wallet_lock);
        LegacyScriptPubKeyMan* legacy = src->GetLegacyScriptPubKeyMan();
        seed_id = legacy->GetHDChain().seed_id;
        std::string error;
        ASSERT_TRUE(src->GetNewDestination(OutputType::BECH32, "pay me", labelled, error));
        // Read after the new address was taken, so this key is still in the pool and its line must
        // say reserve=1.
        pool_id = legacy->KeyPoolKeys().begin()->first;
        // Three keys of one birth time, and a redeem script without a time.
        for (int i = 0; i < 3; ++i) {
            CKey key;
            // The second key is uncompressed, so dump and import have to carry that form too.
            key.MakeNewKey(i != 1);
            loose.push_back(key);
            ASSERT_TRUE(src->ImportPrivKeys({{key.GetPubKey().GetID(), key}}, 1600000000));
        }
        ASSERT_TRUE(src->ImportScripts({GetScriptForDestination(WitnessV0KeyHash(loose[0].GetPubKey()))}, 0));
    }
    const UniValue answer = CallOk("dumpwallet", "[" + Quoted(Path("dump.txt")) + "]", WalletUri("src"));
    EXPECT_EQ(answer["filename"].get_str(), Path("dump.txt"));
    struct stat st;
    ASSERT_EQ(::stat(Path("dump.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string text = ReadAll(Path("dump.txt"));
    const std::vector<std::string> lines = KeyLines(text);
    EXPECT_NE(text.find("\n# extended private masterkey: tprv"), std::string::npos);
    EXPECT_NE(LineOf(lines, Held(*src, seed_id)).find(" hdseed=1 # addr="), std::string::npos);
    EXPECT_NE(LineOf(lines, Held(*src, pool_id)).find(" reserve=1 # addr="), std::string::npos);
    // A WitnessV0KeyHash of a key holds the same hash as its key id, so the address leads back to
    // the key.
    const std::string labelled_line = LineOf(lines, Held(*src, CKeyID(std::get<WitnessV0KeyHash>(labelled))));
    EXPECT_NE(labelled_line.find(" label=pay%20me # addr=" + EncodeDestination(labelled) + " hdkeypath=m/0'/0'/"),
              std::string::npos)
        << labelled_line;
    // Unlabelled: the address of the default type, bech32 here.
    EXPECT_NE(LineOf(lines, loose[0]).find(" 2020-09-13T12:26:40Z change=1 # addr=" +
                                           EncodeDestination(WitnessV0KeyHash(loose[0].GetPubKey()))),
              std::string::npos);
    // Equal birth times in key-id order.
    std::vector<std::pair<CKeyID, size_t>> order;
    for (const CKey& key : loose) {
        const std::string line = LineOf(lines, key);
        // After sorting by id the line numbers must rise, which shows that equal times are ordered
        // by id and not by import.
        order.emplace_back(key.GetPubKey().GetID(), std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    std::sort(order.begin(), order.end());
    EXPECT_TRUE(order[0].second < order[1].second && order[1].second < order[2].second);
    EXPECT_NE(text.find(" 0 script=1 # addr="), std::string::npos);

    // The model reads every private key of the wallet back.
    std::set<std::string> model_secrets;
    {
        int status = -1;
        const std::string out = RunCommand(Python3() + " '" +
                                               (SourceDir() / "test/functional/test_framework/wallet_dump.py").string() +
                                               "' --read < '" + Path("dump.txt") + "'",
                                           &status);
        ASSERT_EQ(status, 0);
        std::istringstream ss(out);
        for (std::string line; std::getline(ss, line);) {
            UniValue v;
            ASSERT_TRUE(v.read(line));
            if (v["kind"].get_str() == "key") model_secrets.insert(v["secret"].get_str());
        }
    }
    std::set<std::string> wallet_secrets;
    {
        LOCK(src->m_wallet_lock);
        for (const CKeyID& id : src->GetLegacyScriptPubKeyMan()->GetKeys()) wallet_secrets.insert(HexStr(Held(*src, id)));
    }
    // Equal sets rule out a missing key as well as an extra one.
    EXPECT_EQ(model_secrets, wallet_secrets);

    // An existing path is refused and kept.
    const WalletRpcOutcome again = Call("dumpwallet", "[" + Quoted(Path("dump.txt")) + "]", WalletUri("src"));
    EXPECT_EQ(again.code, RPC_INVALID_PARAMETER);
    EXPECT_EQ(again.message,
              Path("dump.txt") + " already exists. If you are sure this is what you want, move it out of the way first");
    EXPECT_EQ(ReadAll(Path("dump.txt")), text);

    // A default type without a single-key form shows the key-hash address; a
    // labelled seed gets its label.
    {
        LOCK(src->m_wallet_lock);
        src->m_default_address_type = OutputType::BECH32M;
        // Done after the first dump, so dump.txt still says hdseed=1 and the import below gives
        // the seed an empty label.
        ASSERT_TRUE(src->SetAddressBook(PKHash(seed_id), "seed", "receive"));
    }
    CallOk("dumpwallet", "[" + Quoted(Path("second.txt")) + "]", WalletUri("src"));
    const std::vector<std::string> second = KeyLines(ReadAll(Path("second.txt")));
    EXPECT_NE(LineOf(second, loose[0]).find(" change=1 # addr=" + EncodeDestination(PKHash(loose[0].GetPubKey()))),
              std::string::npos);
    EXPECT_NE(LineOf(second, Held(*src, seed_id)).find(" label=seed # addr="), std::string::npos);

    // Into a second legacy wallet: the same keys, labels on key-hash addresses of
    // labelled and seed lines only, its own seed kept.
    const auto dst = Legacy("dst", true);
    CKeyID dst_seed;
    {
        LOCK(dst->m_wallet_lock);
        // Kept from before the import, so that a seed taken over from the file would show.
        dst_seed = dst->GetLegacyScriptPubKeyMan()->GetHDChain().seed_id;
    }
    EXPECT_TRUE(CallOk("importwallet", "[" + Quoted(Path("dump.txt")) + "]", WalletUri("dst")).isNull());
    // The third key is the uncompressed one; a key-hash address serves it too, which a segwit
    // address does not.
    for (const CKeyID& id : {seed_id, pool_id, loose[1].GetPubKey().GetID()}) {
        const std::string address = EncodeDestination(PKHash(id));
        EXPECT_EQ(CallOk("dumpprivkey", "[" + Quoted(address) + "]", WalletUri("dst")).get_str(),
                  CallOk("dumpprivkey", "[" + Quoted(address) + "]", WalletUri("src")).get_str());
    }
    // Held to the end, because the entries found below are pointers into the wallet's address
    // book.
    LOCK(dst->m_wallet_lock);
    EXPECT_EQ(dst->GetLegacyScriptPubKeyMan()->GetHDChain().seed_id, dst_seed);
    const CAddressBookData* seed_entry = dst->FindAddressBookEntry(PKHash(seed_id));
    ASSERT_TRUE(seed_entry);
    EXPECT_EQ(seed_entry->label, "");
    EXPECT_FALSE(dst->FindAddressBookEntry(PKHash(pool_id)));
    const CAddressBookData* pay_entry = dst->FindAddressBookEntry(PKHash(CKeyID(std::get<WitnessV0KeyHash>(labelled))));
    ASSERT_TRUE(pay_entry);
    EXPECT_EQ(pay_entry->label, "pay me");
}

TEST_F(WalletDumpCommands, ADumpLargerThanOneLockedArenaIsWritten)
{
    // 3,000 key lines take far more than the 256 KiB one secure allocation holds.
    const ScopedArg no_sync("-unsafesqlitesync", "1");
    // The argument is set before the wallet opens, as the database connection takes it up at that
    // point. Without syncs the 3,000 inserts stay quick.
    const auto w = Legacy("large", false);
    std::set<std::string> written;
    {
        LOCK(w->m_wallet_lock);
        LegacyScriptPubKeyMan* legacy = w->GetLegacyScriptPubKeyMan();
        for (int i = 0; i < 3000; ++i) {
            CKey key;
            key.MakeNewKey(true);
            ASSERT_TRUE(legacy->AddKeyPubKey(key, key.GetPubKey()));
            written.insert(EncodeSecret(key));
        }
    }
    CallOk("dumpwallet", "[" + Quoted(Path("large.txt")) + "]", WalletUri("large"));
    const std::string text = ReadAll(Path("large.txt"));
    // Confirms the premise: 3,000 lines pass 262,144 bytes once they average 88 characters.
    EXPECT_GT(text.size(), 256U * 1024);
    std::set<std::string> dumped;
    for (const std::string& line : KeyLines(text)) dumped.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(dumped, written);
    // "# End of dump" and its line end are 14 bytes; finding them last shows the text was not cut
    // off.
    EXPECT_TRUE(text.size() > 14 && text.compare(text.size() - 14, 14, "# End of dump\n") == 0);
}

TEST_F(WalletDumpCommands, ImportProgressAndFailedWrites)
{
    SecureString text;
    for (int i = 0; i < 4; ++i) {
        CKey key;
        key.MakeNewKey(true);
        // Bare key lines without header or footer, which the import does not need.
        AppendDumpKeyLine(text, key, 1600000000, "label=k", "x", "");
    }
    const std::string path = Path("four.txt");
    std::ofstream(path) << std::string(text.begin(), text.end());

    FaultyDatabase* db = nullptr;
    const auto w = Legacy("faulty", false, &db);
    // Throws away reports made while the wallet was set up.
    ImportProgress(0);
    // Makes the next write fail, which is the first one the import does.
    db->fail_write = db->writes + 1;
    const WalletRpcOutcome failed = Call("importwallet", "[" + Quoted(path) + "]", WalletUri("faulty"));
    EXPECT_EQ(failed.code, RPC_WALLET_ERROR);
    EXPECT_EQ(failed.message, "Error adding some keys/scripts to wallet");
    // The import goes on after the failed first key, but that key does not move the progress: the
    // second report is 50 again, where the run without a failure is at 75.
    EXPECT_EQ(ImportProgress(4), (std::vector<int>{50, 50, 75, 75}));
    db->fail_write = 0;
    EXPECT_TRUE(CallOk("importwallet", "[" + Quoted(path) + "]", WalletUri("faulty")).isNull());
    EXPECT_EQ(ImportProgress(4), (std::vector<int>{50, 75, 75, 75}));
    EXPECT_TRUE(m_log_capture.Has("Importing "));
    // The first 20 characters of the text lie inside the first private key, which the log must not
    // show. The check before it proves that the capture sees import messages at all.
    EXPECT_FALSE(m_log_capture.Has(std::string(text.begin(), text.begin() + 20)));
}

TEST_F(WalletDumpCommands, SingleKeyImportsReportAFailedWrite)
{
    FaultyDatabase* db = nullptr;
    const auto w = Legacy("faulty", false, &db);
    const auto fresh = [] {
        CKey key;
        key.MakeNewKey(true);
        return key;
    };
    // The key's write fails: no labels.
    {
        const CKey key = fresh();
        // The fault hits one write, so it is set again before each command.
        db->fail_write = db->writes + 1;
        const WalletRpcOutcome out =
            Call("importprivkey", "[" + Quoted(EncodeSecret(key)) + ", \"lbl\", false]", WalletUri("faulty"));
        EXPECT_EQ(out.code, RPC_WALLET_ERROR);
        EXPECT_EQ(out.message, "Error adding key to wallet");
        // A label left here would name an address whose key the wallet does not have.
        LOCK(w->m_wallet_lock);
        EXPECT_TRUE(w->m_address_book.empty());
    }
    const CKey watched = fresh();
    db->fail_write = db->writes + 1;
    const WalletRpcOutcome pub =
        Call("importpubkey", "[" + Quoted(HexStr(watched.GetPubKey())) + ", \"\", false]", WalletUri("faulty"));
    EXPECT_EQ(pub.code, RPC_WALLET_ERROR);
    EXPECT_EQ(pub.message, "Error adding public key to wallet");
    db->fail_write = db->writes + 1;
    const WalletRpcOutcome addr = Call(
        "importaddress", "[" + Quoted(EncodeDestination(PKHash(fresh().GetPubKey()))) + ", \"\", false]", WalletUri("faulty"));
    EXPECT_EQ(addr.code, RPC_WALLET_ERROR);
    EXPECT_EQ(addr.message, "Error adding address to wallet");
    db->fail_write = 0;
}

TEST_F(WalletDumpCommands, PrunedBlockFilesRefuseEveryRescanBeforeAnythingIsRead)
{
    const auto w = Legacy("w", false);
    // The file exists, so a refusal cannot come from failing to open it.
    std::ofstream(Path("empty.txt")).close();
    const bool was_pruned = node::fHavePruned;
    node::fHavePruned = true;
    const WalletRpcOutcome import = Call("importwallet", "[" + Quoted(Path("empty.txt")) + "]", WalletUri("w"));
    // nokey is no valid key, yet the answer is about pruning, so that check comes before the key
    // is decoded. Rescan is left out and defaults to true.
    const WalletRpcOutcome malformed = Call("importprivkey", "[\"nokey\"]", WalletUri("w"));
    const WalletRpcOutcome watch = Call("importaddress", "[\"51\", \"\", true]", WalletUri("w"));
    CKey key;
    key.MakeNewKey(true);
    // Rescan is off here, and the import is let through despite the pruned state.
    const WalletRpcOutcome without = Call("importprivkey", "[" + Quoted(EncodeSecret(key)) + ", \"\", false]", WalletUri("w"));
    // Put back before the checks, so that the global flag does not leak into later tests whatever
    // they find.
    node::fHavePruned = was_pruned;
    EXPECT_EQ(import.code, RPC_WALLET_ERROR);
    EXPECT_EQ(import.message, "Importing wallets is disabled when blocks are pruned");
    EXPECT_EQ(malformed.code, RPC_WALLET_ERROR);
    EXPECT_EQ(malformed.message, "Rescan is disabled when blocks are pruned");
    EXPECT_EQ(watch.message, "Rescan is disabled when blocks are pruned");
    EXPECT_EQ(without.code, 0) << without.message;
    LOCK(w->m_wallet_lock);
    EXPECT_TRUE(w->GetLegacyScriptPubKeyMan()->HaveKey(key.GetPubKey().GetID()));
    // The script of the refused importaddress call must not have been added.
    EXPECT_EQ(w->IsMine(CScript() << OP_1), ISMINE_NO);
}

} // namespace
} // namespace test
