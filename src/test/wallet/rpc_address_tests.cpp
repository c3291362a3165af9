// getnewaddress, getrawchangeaddress and setlabel on real regtest wallets: every
// address type decoded by an independent model, the post-quantum gate, the
// refusals with their exact codes and texts, and the address book they write.

#include <test/wallet/rpc_address_setup.h>

#include <key.h>
#include <script/standard.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <set>

namespace test {
namespace {

using namespace wallet;

// Adds nothing to its base: it gives the tests below their suite name and the default chain
// arguments. The fixture for the chain without "pqr" passes an argument of its own instead.
class WalletRpcAddress : public WalletRpcAddressTest
{
};

TEST_F(WalletRpcAddress, EveryTypeIsHandedOutAndDecodesIndependently)
{
    NewWallet("w", Kind::DESCRIPTOR);
    NewWallet("legacy", Kind::LEGACY);
    struct Row {
        const char* wallet;
        const char* type; // "" = the wallet's default
        const char* kind;
        int version;
        size_t program_size;
        const char* prefix;
        const char* other_prefix = nullptr; // version 0x7E over 20 bytes begins "s" or "t"
    };
    // The fourth row leaves the type out and must come back as bech32, the same kind as the
    // explicit row above it. The legacy wallet is asked for both post-quantum types too, and must
    // give the same versions and prefixes as the descriptor wallet.
    const Row rows[] = {
        {"w", "legacy", "base58-pkh", 0, 20, "s", "t"},
        {"w", "p2sh-segwit", "base58-sh", 0, 20, "y"},
        {"w", "bech32", "bech32", 0, 20, "zlnrt1q"},
        {"w", "", "bech32", 0, 20, "zlnrt1q"},
        {"w", "mldsa", "bech32m", 2, 32, "zlnrt1z"},
        {"w", "slhdsa", "bech32m", 3, 32, "zlnrt1r"},
        {"legacy", "legacy", "base58-pkh", 0, 20, "s", "t"},
        {"legacy", "p2sh-segwit", "base58-sh", 0, 20, "y"},
        {"legacy", "bech32", "bech32", 0, 20, "zlnrt1q"},
        {"legacy", "mldsa", "bech32m", 2, 32, "zlnrt1z"},
        {"legacy", "slhdsa", "bech32m", 3, 32, "zlnrt1r"},
    };
    // The addresses are gathered first so that the Python model runs once for the whole table.
    // From here on, the index i ties together a row, its address and its decoding, so the order of
    // the two loops must stay the same.
    std::vector<std::string> addresses;
    for (const Row& r : rows) {
        const std::string label = std::string("lbl-") + r.wallet + "-" + r.type;
        // An empty type drops the second parameter instead of sending an empty string: the fourth
        // row sends ["lbl-w-"], the fifth ["lbl-w-mldsa", "mldsa"].
        const std::string params = *r.type ? "[" + Quoted(label) + ", " + Quoted(r.type) + "]" : "[" + Quoted(label) + "]";
        addresses.push_back(OkOn("getnewaddress", params, r.wallet).get_str());
    }
    const auto decoded = Decode(addresses);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::string(r.wallet) + " " + r.type + " " + addresses[i]);
        // Stops the test here because the lines below index fields 0 to 3. The message prints a
        // second field just when there is one, as Decode gives at least one field per line but no
        // more than the model wrote.
        ASSERT_EQ(decoded[i].size(), 4u) << decoded[i][0] << " " << (decoded[i].size() > 1 ? decoded[i][1] : "");
        EXPECT_EQ(decoded[i][0], r.kind);
        EXPECT_EQ(decoded[i][1], std::to_string(r.version));
        // The model writes the program in hex, two digits to a byte, so a program of 32 bytes must
        // be 64 characters long and one of 20 bytes 40.
        EXPECT_EQ(decoded[i][2].size(), 2 * r.program_size);
        EXPECT_TRUE(addresses[i].rfind(r.prefix, 0) == 0 ||
                    (r.other_prefix && addresses[i].rfind(r.other_prefix, 0) == 0));

        const UniValue info = OkOn("getaddressinfo", "[" + Quoted(addresses[i]) + "]", r.wallet);
        // Compares two separate derivations of the output script: the wallet's own, and the one
        // the model makes from the address text alone.
        EXPECT_EQ(info["scriptPubKey"].get_str(), decoded[i][3]);
        EXPECT_TRUE(info["ismine"].get_bool());
        // Entered with its label and the purpose "receive".
        auto w = GetWallet(r.wallet);
        // Taken after the commands have returned and released at the end of the iteration, so the
        // test never holds the wallet lock while it runs a command. The entry is a pointer
        // obtained from the wallet, hence the lock stays held while it is read.
        LOCK(w->m_wallet_lock);
        const CAddressBookData* entry = w->FindAddressBookEntry(DecodeDestination(addresses[i]));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->label, std::string("lbl-") + r.wallet + "-" + r.type);
        EXPECT_EQ(entry->purpose, "receive");
    }
    // Uniqueness is checked over both wallets together. It also shows that the two bech32 requests
    // on "w", one by default and one by name, gave different addresses.
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
}

TEST_F(WalletRpcAddress, RefusalsHaveTheirCodesAndTexts)
{
    NewWallet("w", Kind::DESCRIPTOR);
    NewWallet("legacy", Kind::LEGACY);
    NewWallet("nokeys", Kind::NO_KEYS);
    struct Row {
        const char* command;
        const char* wallet;
        const char* params;
        int code;
        const char* message;
    };
    // Some rows carry more than one fault, and the expected answer fixes which check comes first.
    // On "nokeys" both the label "*" and the type "Bech32" would be refused on another wallet, yet
    // the missing keys are what is reported. "Bech32" and "Legacy" also show that type names are
    // matched with their case.
    const Row rows[] = {
        // The label is read before the type.
        {"getnewaddress", "w", R"(["*", "nonsense"])", -11, "Invalid label name"},
        {"getnewaddress", "w", R"(["", "Bech32"])", -5, "Unknown address type 'Bech32'"},
        {"getnewaddress", "w", R"([7])", -1, "JSON value is not a string as expected"},
        {"getnewaddress", "legacy", R"(["", "bech32m"])", -8, "Legacy wallets cannot provide bech32m addresses"},
        // A descriptor wallet of its own making has no bech32m manager.
        {"getnewaddress", "w", R"(["", "bech32m"])", -12, "Error: No bech32m addresses available."},
        {"getnewaddress", "nokeys", R"(["*", "Bech32"])", -4, "Error: This wallet has no available keys"},
        {"getrawchangeaddress", "nokeys", R"(["Bech32"])", -4, "Error: This wallet has no available keys"},
        {"getrawchangeaddress", "w", R"(["mldsa"])", -8, "Post-quantum address types cannot be used for change addresses"},
        {"getrawchangeaddress", "w", R"(["slhdsa"])", -8, "Post-quantum address types cannot be used for change addresses"},
        {"getrawchangeaddress", "legacy", R"(["slhdsa"])", -8, "Post-quantum address types cannot be used for change addresses"},
        {"getrawchangeaddress", "legacy", R"(["bech32m"])", -8, "Legacy wallets cannot provide bech32m addresses"},
        {"getrawchangeaddress", "w", R"(["Legacy"])", -5, "Unknown address type 'Legacy'"},
        {"setlabel", "w", R"(["zlnrt1qnotanaddress", "x"])", -5, "Invalid Zelno address"},
        {"setlabel", "w", R"(["FOREIGN", "*"])", -11, "Invalid label name"},
        {"getnewaddress", "absent", R"([])", -18, "Requested wallet does not exist or is not loaded"},
    };
    // A well-formed address of this chain, encoded at run time. With it the setlabel row gets past
    // the address check, so that the label "*" is what is refused.
    const std::string foreign = EncodeDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x11))));
    for (const Row& r : rows) {
        std::string params = r.params;
        // The table holds string literals, so the address is put in here. The quotes around the 7
        // characters of FOREIGN are already in the row, which is why the address goes in without
        // Quoted.
        if (const size_t at = params.find("FOREIGN"); at != std::string::npos) params.replace(at, 7, foreign);
        SCOPED_TRACE(std::string(r.wallet) + " " + params);
        const RpcOutcome out = RunOn(r.command, params, r.wallet);
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
    }
    // A refused request writes nothing.
    for (const char* name : {"w", "legacy", "nokeys"}) {
        // This has to stay ahead of the successful getnewaddress below, which puts an entry into
        // the book of "w".
        auto w = GetWallet(name);
        LOCK(w->m_wallet_lock);
        EXPECT_TRUE(w->m_address_book.empty()) << name;
    }

    // A null label is the empty one.
    const std::string a = OkOn("getnewaddress", R"([null, "slhdsa"])").get_str();
    // One empty label means that an entry exists and its label is empty. An address without an
    // entry gives [] instead, as the change address test expects.
    EXPECT_EQ(OkOn("getaddressinfo", "[" + Quoted(a) + "]")["labels"].write(), R"([""])");
}

TEST_F(WalletRpcAddress, ChangeAddressesTakeTheChangeTypeAndNoEntry)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    struct Row {
        const char* params;
        std::optional<OutputType> change_type;
        const char* kind;
    };
    // The rows set the parameter against the wallet's change type. With neither, the result is
    // bech32; "p2sh-segwit" wins over a LEGACY setting; and [null] counts as no parameter, so the
    // P2SH_SEGWIT setting applies.
    const Row rows[] = {
        {"[]", std::nullopt, "bech32"},
        {"[]", OutputType::LEGACY, "base58-pkh"},
        {R"(["p2sh-segwit"])", OutputType::LEGACY, "base58-sh"},
        {"[null]", OutputType::P2SH_SEGWIT, "base58-sh"},
    };
    std::vector<std::string> addresses;
    for (const Row& r : rows) {
        w->m_default_change_type = r.change_type;
        addresses.push_back(OkOn("getrawchangeaddress", r.params).get_str());
    }
    const auto decoded = Decode(addresses);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(addresses[i]);
        EXPECT_EQ(decoded[i][0], rows[i].kind);
        const UniValue info = OkOn("getaddressinfo", "[" + Quoted(addresses[i]) + "]");
        EXPECT_TRUE(info["ischange"].get_bool());
        EXPECT_TRUE(info["ismine"].get_bool());
        // No label at all, not an empty one: handing out a change address must leave the address
        // book alone, which the check after the loop confirms for the whole book.
        EXPECT_EQ(info["labels"].write(), "[]");
    }
    LOCK(w->m_wallet_lock);
    EXPECT_TRUE(w->m_address_book.empty());
}

// The argument goes through the base constructor, so it is in place before a test body runs. That
// is why these conditions need a fixture of their own and not a line in a test.
class WalletRpcAddressPqrInactive : public WalletRpcAddressTest
{
protected:
    // "pqr" activates by height alone; this chain never reaches the height.
    WalletRpcAddressPqrInactive() : WalletRpcAddressTest({{"-vbparams", "pqr:0:9999999999:100000"}}) {}
};

TEST_F(WalletRpcAddressPqrInactive, PostQuantumTypesAreRefusedBeforeActivation)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    // A precondition: were the deployment active, the requests below would succeed and the
    // refusals would say nothing about the gate.
    ASSERT_FALSE(m_chain->isDeploymentActive(Consensus::DEPLOYMENT_PQR));
    for (const char* params : {R"(["", "mldsa"])", R"(["x", "slhdsa"])"}) {
        const RpcOutcome out = RunOn("getnewaddress", params);
        EXPECT_EQ(out.code, -8) << params;
        EXPECT_EQ(out.message, "Post-quantum addresses are not available before PQR activation");
    }
    // The gate holds for a post-quantum default as well.
    w->m_default_address_type = OutputType::MLDSA;
    // The request names no type, so the refusal shows that the gate looks at the type finally
    // chosen and not just at the parameter.
    EXPECT_EQ(RunOn("getnewaddress", "[]").code, -8);
    w->m_default_address_type = OutputType::BECH32;
    // The same request succeeds once the default is an ordinary type, so the refusal above came
    // from the type and not from the state of the wallet.
    EXPECT_EQ(Decode({OkOn("getnewaddress", "[]").get_str()})[0][0], "bech32");
    LOCK(w->m_wallet_lock);
    // Three requests were refused and one was answered, so a single entry proves that the refused
    // ones left nothing behind, the one labelled "x" included.
    EXPECT_EQ(w->m_address_book.size(), 1u);
}

TEST_F(WalletRpcAddress, LockedWalletGivesOrdinaryButNoPostQuantumAddresses)
{
    // NewWallet runs this callback under the wallet lock and before it sets up the key managers,
    // so their keys are created in a wallet that already has a master key. The record in
    // m_master_keys is a default one with no passphrase behind it, so the test locks and unlocks
    // by clearing and restoring m_master_key itself.
    auto w = NewWallet("w", Kind::DESCRIPTOR, [](CWallet& wallet) {
        wallet.m_master_keys[1] = CMasterKey();
        // The assign gives the buffer its 32 bytes first, because GetStrongRandBytes writes
        // through a bare pointer and cannot make it grow.
        wallet.m_master_key.assign(32, 0);
        GetStrongRandBytes(wallet.m_master_key.data(), 32);
    });
    // Declared outside the block because the copy has to outlive it: putting the same bytes back
    // is the unlock further down. Both blocks end before a command is run, which releases the
    // wallet lock.
    SecureBytes key;
    {
        LOCK(w->m_wallet_lock);
        key = w->m_master_key;
        w->m_master_key.clear();
    }
    ASSERT_TRUE(w->IsLocked());
    for (const char* params : {R"(["", "mldsa"])", R"(["", "slhdsa"])"}) {
        const RpcOutcome out = RunOn("getnewaddress", params);
        EXPECT_EQ(out.code, -12) << params;
        EXPECT_EQ(out.message, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    }
    EXPECT_EQ(Decode({OkOn("getnewaddress", R"(["", "bech32"])").get_str()})[0][0], "bech32");
    {
        LOCK(w->m_wallet_lock);
        w->m_master_key = key;
    }
    // Field 1 is the witness version, 2 for ML-DSA. The request refused above now succeeds on the
    // same wallet object, so the missing master key was the sole obstacle.
    EXPECT_EQ(Decode({OkOn("getnewaddress", R"(["", "mldsa"])").get_str()})[0][1], "2");
}

TEST_F(WalletRpcAddress, PostQuantumHandOutGoesPastTheWindowAndContinuesAfterReload)
{
    // The returned pointer is not kept. Unload waits until the wallet is destroyed, so a share
    // held in this test would keep it waiting.
    NewWallet("w", Kind::DESCRIPTOR);
    // The look-ahead window is 3 keys (-keypool=3): ten addresses need top-ups.
    std::vector<std::string> handed;
    for (int i = 0; i < 10; ++i) handed.push_back(OkOn("getnewaddress", R"(["", "mldsa"])").get_str());
    handed.push_back(OkOn("getnewaddress", R"(["", "slhdsa"])").get_str());
    EXPECT_EQ(std::set<std::string>(handed.begin(), handed.end()).size(), handed.size());

    Unload("w");
    LoadWallet("w");
    std::vector<std::string> after;
    // Four requests are one more than the window of 3, so the reloaded wallet must also top up
    // again and not just use up keys it had stored.
    for (int i = 0; i < 4; ++i) after.push_back(OkOn("getnewaddress", R"(["", "mldsa"])").get_str());
    after.push_back(OkOn("getnewaddress", R"(["", "slhdsa"])").get_str());
    for (const std::string& a : after) {
        EXPECT_EQ(std::count(handed.begin(), handed.end(), a), 0) << a << " handed out again after the reload";
    }
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()).size(), after.size());
    for (const auto& d : Decode(after)) EXPECT_EQ(d[2].size(), 64u);
}

TEST_F(WalletRpcAddress, SetLabelPurposesAndAFailedWrite)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    const std::string own = OkOn("getnewaddress", R"(["first"])").get_str();
    const std::string foreign = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x42))));
    const std::string pq_foreign = EncodeDestination(WitnessV2MLDSA(uint256::ONE));

    EXPECT_TRUE(OkOn("setlabel", "[" + Quoted(foreign) + ", \"shop\"]").isNull());
    // An empty label still makes an entry: the block below finds one for this address and reads
    // its purpose.
    EXPECT_TRUE(OkOn("setlabel", "[" + Quoted(pq_foreign) + ", \"\"]").isNull());
    EXPECT_TRUE(OkOn("setlabel", "[" + Quoted(own) + ", \"renamed\"]").isNull());
    {
        // The purpose follows ownership and not the command: setlabel enters addresses that are
        // not the wallet's as "send", while its own address stays "receive" when it is renamed.
        LOCK(w->m_wallet_lock);
        EXPECT_EQ(w->FindAddressBookEntry(DecodeDestination(foreign))->purpose, "send");
        EXPECT_EQ(w->FindAddressBookEntry(DecodeDestination(pq_foreign))->purpose, "send");
        EXPECT_EQ(w->FindAddressBookEntry(DecodeDestination(own))->purpose, "receive");
        EXPECT_EQ(w->FindAddressBookEntry(DecodeDestination(own))->label, "renamed");
    }

    // The "name" record cannot be written: an error, and the entry as it was.
    Db("w").FailWrites("name");
    const RpcOutcome out = RunOn("setlabel", "[" + Quoted(own) + ", \"lost\"]");
    EXPECT_EQ(out.code, -4);
    EXPECT_EQ(out.message, "Error: Failed to update the address book");
    Db("w").FailWrites("");
    LOCK(w->m_wallet_lock);
    // The entry is read from memory, so a label changed before the write was known to have worked
    // would show up here as "lost".
    EXPECT_EQ(w->FindAddressBookEntry(DecodeDestination(own))->label, "renamed");
}

// Each hand-out, with its top-up and label, is one commit counted by SQLite itself,
// made before the answer. A commit that fails answers an error, and the wallet
// then takes no write on top of what was rolled back.
TEST_F(WalletRpcAddress, AHandOutIsOneCommitAndAFailedCommitHandsNothingOut)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    // Goes through the counting wrapper to the raw SQLite handle. The cast is to a reference, so
    // it throws if the inner database is of another kind instead of leaving a null pointer.
    sqlite3* db = dynamic_cast<wallet::SQLiteDatabase&>(Db("w").Inner()).m_db;
    int commits = 0;
    // SQLite calls the hook as a transaction is about to commit. Returning 0 lets the commit go
    // on; any other value would turn it into a rollback. It is installed after NewWallet, so the
    // writes of the setup are not counted.
    sqlite3_commit_hook(db, [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    const struct {
        const char* method;
        const char* params;
    } calls[]{
        {"getnewaddress", R"(["one"])"},          {"getnewaddress", R"(["two", "p2sh-segwit"])"},
        {"getnewaddress", R"(["", "legacy"])"},   {"getnewaddress", R"(["pq", "mldsa"])"},
        {"getrawchangeaddress", "[]"},            {"getrawchangeaddress", R"(["legacy"])"},
    };
    std::set<std::string> handed_out;
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.method) + " " + call.params);
        commits = 0;
        // The second member of the insert result is false for an address already in the set, so
        // this line checks both that the command succeeded and that the address is new.
        EXPECT_TRUE(handed_out.insert(OkOn(call.method, call.params).get_str()).second);
        EXPECT_EQ(commits, 1);
    }
    commits = 0;
    // The set is sorted by text, so its first address may be a receiving or a change one. Either
    // belongs to the wallet, and relabelling it must also take one commit.
    EXPECT_TRUE(OkOn("setlabel", "[" + Quoted(*handed_out.begin()) + ", \"renamed\"]").isNull());
    EXPECT_EQ(commits, 1);

    Db("w").fail_commit = true;
    const RpcOutcome failed = RunOn("getnewaddress", R"(["lost"])");
    // Switched off before the next request, so that what fails below is the wallet's own refusal
    // to write and not the injected failure once more.
    Db("w").fail_commit = false;
    EXPECT_NE(failed.code, 0);
    // The failed commit leaves the wallet taking no writes, and says so.
    EXPECT_EQ(failed.message, "Error: The new address could not be stored in the wallet file " + Db("w").Filename() +
                                  ": the write failed (see debug.log); the wallet takes no writes since a transaction "
                                  "could not be committed, until it is unloaded and loaded again (unloadwallet, then "
                                  "loadwallet)");
    commits = 0;
    EXPECT_NE(RunOn("getnewaddress", "[]").code, 0);
    // The refused request did not even reach a commit in SQLite, so nothing was written on top of
    // the transaction that was rolled back.
    EXPECT_EQ(commits, 0);
    // The hook holds the address of the local counter, while the wallet and its database live on
    // until TearDown. Left in place, it would write to a variable that no longer exists on a later
    // commit.
    sqlite3_commit_hook(db, nullptr, nullptr);
}

// A hand-out whose use of the address could not be stored (the descriptor's next
// position, the legacy pool entry's removal, the entry that records a
// post-quantum address as given) answers an error instead of the address: a
// restart would give that address again. What is handed out once the write
// works is never handed out again after a reload.
TEST_F(WalletRpcAddress, AnAddressWhoseUseCannotBeStoredIsNotHandedOut)
{
    const struct {
        const char* wallet;
        Kind kind;
        const char* method;
        const char* params;
        const char* failed_write;
        const char* failed_erase;
    } calls[]{
        {"d-receive", Kind::DESCRIPTOR, "getnewaddress", "[]", "walletdescriptor", ""},
        {"d-change", Kind::DESCRIPTOR, "getrawchangeaddress", "[]", "walletdescriptor", ""},
        {"d-mldsa", Kind::DESCRIPTOR, "getnewaddress", R"(["", "mldsa"])", "name", ""},
        {"l-receive", Kind::LEGACY, "getnewaddress", "[]", "", "pool"},
        {"l-change", Kind::LEGACY, "getrawchangeaddress", "[]", "", "pool"},
        {"l-slhdsa", Kind::LEGACY, "getnewaddress", R"(["", "slhdsa"])", "name", ""},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.wallet);
        // A fresh wallet for each row keeps one injected failure from affecting the next. The
        // failure is set after the setup, whose own writes have to succeed.
        NewWallet(call.wallet, call.kind);
        Db(call.wallet).FailWrites(call.failed_write);
        Db(call.wallet).fail_erase_record = call.failed_erase;
        const RpcOutcome failed = RunOn(call.method, call.params, call.wallet);
        Db(call.wallet).FailWrites("");
        Db(call.wallet).fail_erase_record.clear();
        EXPECT_NE(failed.code, 0) << failed.result.write();
        // The text ends here, without the part about taking no writes that follows a failed
        // commit. A single failed write leaves the wallet usable, so the same request below must
        // succeed without a reload.
        EXPECT_EQ(failed.message, "Error: The new address could not be stored in the wallet file " +
                                      Db(call.wallet).Filename() + ": the write failed (see debug.log)");

        const std::string handed = OkOn(call.method, call.params, call.wallet).get_str();
        Unload(call.wallet);
        LoadWallet(call.wallet);
        // Had the use of the address not been stored, the reloaded wallet would start from the old
        // position and give it again. Three requests are made so that a repeat shortly after the
        // first one is caught too.
        for (int i = 0; i < 3; ++i) EXPECT_NE(OkOn(call.method, call.params, call.wallet).get_str(), handed);
    }
}

} // namespace
} // namespace test
