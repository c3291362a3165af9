// Each import call's records are one commit, counted by SQLite itself, made
// before it answers; a commit that fails answers an error and leaves the file as
// it was, read back with the sqlite3 tool, and the wallet loaded again from it
// knows nothing of the import.

#include <test/wallet/rpc_address_setup.h>

#include <extkey.h>
#include <key.h>
#include <script/descriptor.h>
#include <test/lib/paths.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

// Runs the import commands on SQLite wallets and checks that each one is stored as a single commit
// or not at all. The fixture supplies keys, request texts and two views of the storage: a commit
// hook on the wallet's own connection, and the raw rows read from outside once that connection is
// closed. The first test counts commits around each successful import. The second makes the commit
// fail, then unloads the wallet, compares the file's rows and loads it again to compare what it
// knows.
std::string Checksummed(const std::string& text) { return text + "#" + GetDescriptorChecksum(text); }

class WalletRpcImportCommit : public WalletRpcAddressTest
{
protected:
    void SetUp() override
    {
        WalletRpcAddressTest::SetUp();
        CExtKey master;
        // The seed is fixed, so the descriptors are the same in every run, while the single key
        // below is newly made for each test.
        const std::vector<unsigned char> seed(32, 0x5a);
        master.SetSeed(seed.data(), seed.size());
        m_xprv = EncodeExtKey(master);
        m_key.MakeNewKey(true);
    }
    /** A batch of importdescriptors: ranged, active, and a single key with a label. */
    std::string Descriptors(const std::string& path) const
    {
        const auto desc = [&](const std::string& text) { return Quoted(Checksummed(text)); };
        return "[[{\"desc\": " + desc("wpkh(" + m_xprv + "/" + path + "/0/*)") +
               ", \"range\": [0, 4], \"timestamp\": \"now\"}, {\"desc\": " + desc("pkh(" + m_xprv + "/" + path + "/1/*)") +
               ", \"range\": [0, 4], \"active\": true, \"timestamp\": \"now\"}, {\"desc\": " +
               desc("sh(wpkh(" + m_xprv + "/" + path + "/2/7))") + ", \"label\": \"one\", \"timestamp\": \"now\"}]]";
    }
    // The address under which the second test asks for the key after a failed importprivkey.
    std::string KeyAddress() const { return EncodeDestination(PKHash(m_key.GetPubKey())); }
    std::string Foreign(unsigned char fill) const
    {
        // One byte repeated over a 20-byte hash; different fill values give different addresses.
        return EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, fill))));
    }
    /** Every row of a wallet file no connection holds, read with the sqlite3 tool. */
    static std::string Rows(const std::string& file)
    {
        int status = -1;
        // Hex keeps binary keys and values printable, and the ordering by key makes two dumps of
        // the same rows equal as text. Standard error is joined to the output so that a failing
        // tool explains itself in the message.
        const std::string out = RunCommand(
            "sqlite3 '" + file + "' \"SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key;\" 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    /** The rows of a loaded wallet's file, its connection closed meanwhile (it
     *  holds the file's lock). */
    std::string LoadedRows(const std::string& name)
    {
        // The wallet lock is held from the close to the reopen, so that code which takes it cannot
        // reach the database while its connection is closed.
        LOCK(GetWallet(name)->m_wallet_lock);
        Db(name).Close();
        const std::string rows = Rows(Db(name).Filename());
        Db(name).Open();
        return rows;
    }
    /** Counts the commits SQLite makes on name's file. */
    void CountCommits(const std::string& name, int& commits)
    {
        // The cast to a reference throws if the inner database is not SQLite, instead of yielding
        // a null pointer.
        sqlite3* db = dynamic_cast<SQLiteDatabase&>(Db(name).Inner()).m_db;
        // Returning 0 lets the commit go ahead; any other value would make SQLite roll it back.
        // SQLite keeps the address of commits, so the counter must outlive the hook, and
        // StopCounting has to run before it goes out of scope.
        sqlite3_commit_hook(db, [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    }
    void StopCounting(const std::string& name)
    {
        sqlite3_commit_hook(dynamic_cast<SQLiteDatabase&>(Db(name).Inner()).m_db, nullptr, nullptr);
    }

    std::string m_xprv;
    CKey m_key;
};

TEST_F(WalletRpcImportCommit, EachImportIsOneCommit)
{
    // importdescriptors works on a descriptor wallet, the four older commands on a legacy one.
    NewWallet("w", Kind::DESCRIPTOR);
    NewWallet("legacy", Kind::LEGACY);
    const struct {
        const char* wallet;
        const char* method;
        std::string params;
    } calls[]{
        {"w", "importdescriptors", Descriptors("0")},
        {"legacy", "importmulti",
         "[[{\"scriptPubKey\": {\"address\": " + Quoted(Foreign(0x21)) +
             "}, \"timestamp\": \"now\", \"watchonly\": true, \"label\": \"a\"}, {\"scriptPubKey\": {\"address\": " +
             Quoted(Foreign(0x22)) + "}, \"timestamp\": \"now\", \"watchonly\": true}], {\"rescan\": false}]"},
        {"legacy", "importprivkey", "[" + Quoted(EncodeSecret(m_key)) + ", \"key\", false]"},
        {"legacy", "importpubkey", "[" + Quoted(HexStr(m_key.GetPubKey())) + ", \"pub\", false]"},
        {"legacy", "importaddress", "[" + Quoted(Foreign(0x23)) + ", \"watched\", false]"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.method) + " " + call.params);
        int commits = 0;
        CountCommits(call.wallet, commits);
        const RpcOutcome out = RunOn(call.method, call.params, call.wallet);
        StopCounting(call.wallet);
        EXPECT_EQ(out.code, 0) << out.message;
        if (out.result.isArray()) {
            // The batch commands answer with one result per request, and a request can fail while
            // the call itself returns code 0.
            for (size_t i = 0; i < out.result.size(); ++i) EXPECT_TRUE(out.result[i]["success"].get_bool()) << out.result.write();
        }
        // Independent of the batch size: the three descriptors together count one commit, just
        // like a single address.
        EXPECT_EQ(commits, 1);
    }
}

TEST_F(WalletRpcImportCommit, AFailedCommitImportsNothing)
{
    const struct {
        const char* wallet;
        Kind kind;
        const char* method;
        std::string params;
        const char* check; // afterwards, on the wallet loaded again
    } calls[]{
        {"w", Kind::DESCRIPTOR, "importdescriptors", Descriptors("1"), "listdescriptors"},
        {"multi", Kind::LEGACY, "importmulti",
         "[[{\"scriptPubKey\": {\"address\": " + Quoted(Foreign(0x31)) +
             "}, \"timestamp\": \"now\", \"watchonly\": true, \"label\": \"a\"}], {\"rescan\": false}]",
         "getaddressinfo"},
        {"priv", Kind::LEGACY, "importprivkey", "[" + Quoted(EncodeSecret(m_key)) + ", \"key\", false]", "getaddressinfo"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.method);
        // Each case needs its own wallet, because a failed commit stops all further writes until
        // the wallet is reloaded.
        NewWallet(call.wallet, call.kind);
        // listdescriptors takes no arguments; getaddressinfo asks about the very address the case
        // tries to import. Wrapping one side in std::string makes the comparisons go by text and
        // not by pointer.
        const std::string check_params = std::string(call.check) == "listdescriptors"
                                             ? "[]"
                                             : "[" + Quoted(call.method == std::string("importmulti") ? Foreign(0x31)
                                                                                                       : KeyAddress()) +
                                                   "]";
        // What the wallet knows, in an order of its own (the managers' order may
        // change with a reload).
        const auto known = [&] {
            const UniValue answer = OkOn(call.check, check_params, call.wallet);
            // An answer without a descriptors list comes from getaddressinfo and is compared
            // whole, as a single entry.
            if (!answer.exists("descriptors")) return std::vector<std::string>{answer.write()};
            std::vector<std::string> entries;
            for (const UniValue& d : answer["descriptors"].getValues()) entries.push_back(d.write());
            std::sort(entries.begin(), entries.end());
            return entries;
        };
        const std::vector<std::string> known_before = known();
        const std::string file = Db(call.wallet).Filename();
        // Both snapshots are taken before the failure is switched on; this one closes and reopens
        // the wallet's connection.
        const std::string rows_before = LoadedRows(call.wallet);

        Db(call.wallet).fail_commit = true;
        const RpcOutcome out = RunOn(call.method, call.params, call.wallet);
        // The failure is on for the import alone. Switching it off does not make the wallet
        // writable again, as the expected message says.
        Db(call.wallet).fail_commit = false;
        EXPECT_EQ(out.code, -4);
        EXPECT_EQ(out.message, "Error: The import could not be stored in the wallet file; the wallet takes no writes "
                               "since a transaction could not be committed, until it is unloaded and loaded again "
                               "(unloadwallet, then loadwallet)");

        // Rows needs a file that no connection holds, so the unload comes first.
        Unload(call.wallet);
        const std::string rows_after = Rows(file);
        // Compared inside EXPECT_TRUE so that a failure prints the two row counts and not both hex
        // dumps.
        EXPECT_TRUE(rows_after == rows_before) << "the file changed: " << std::count(rows_before.begin(), rows_before.end(), '\n')
                                               << " rows before, " << std::count(rows_after.begin(), rows_after.end(), '\n') << " after";
        LoadWallet(call.wallet);
        // After the reload the answer is built from the file, so it cannot reflect anything the
        // failed import left in memory.
        EXPECT_EQ(known(), known_before);
    }
}

} // namespace
} // namespace test
