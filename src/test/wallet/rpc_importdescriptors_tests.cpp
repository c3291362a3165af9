// importdescriptors through the wallet command table: on a descriptor wallet over
// a database that fails a chosen write, a batch that ends early on a failed write
// still connects and rescans what it imported before the error is answered; an
// abortrescan asked while the import still prepares its scan stops that scan
// before its first block.

#include <test/wallet/legacy_rpc_setup.h>

#include <test/lib/log_capture.h>
#include <test/lib/scoped_arg.h>

#include <extkey.h>
#include <key_io.h>
#include <rpc/protocol.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

std::string Checksummed(const std::string& text) { return text + "#" + GetDescriptorChecksum(text); }

class ImportDescriptorsEarlyEnd : public LegacyRpcTest
{
protected:
    ScopedArg m_no_sync{"-unsafesqlitesync", "1"};
    // A small look-ahead: the rescan's top-up writes a few records, not thousands.
    ScopedArg m_keypool{"-keypool", "3"};
};

TEST_F(ImportDescriptorsEarlyEnd, AFailedActivationWriteStillRescansTheDescriptorsImportedBefore)
{
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x61);
    master.SetSeed(seed.data(), seed.size());
    const std::string xprv = EncodeExtKey(master);
    const std::string first = Checksummed("wpkh(" + xprv + "/0/*)");
    const std::string second = Checksummed("wpkh(" + xprv + "/1/*)");

    // A payment to the first descriptor's position 1, in a block the wallet never
    // heard of: only a rescan finds it.
    std::vector<Spendable> coins = Mine(101);
    FlatSigningProvider keys;
    std::string error;
    const std::unique_ptr<Descriptor> parsed = Parse(first, keys, error, /*require_checksum=*/true);
    ASSERT_TRUE(parsed) << error;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    ASSERT_TRUE(parsed->Expand(1, keys, scripts, out));
    CMutableTransaction pay = Spend({coins.front()});
    pay.vout[0].scriptPubKey = scripts[0];
    ConnectOrFail(BuildBlock({pay}));
    const uint256 paid = CTransaction(pay).GetHash();

    const std::string params = R"([[{"desc": ")" + first + R"(", "range": [0, 2], "timestamp": 0}, {"desc": ")" +
                               second + R"(", "range": [0, 2], "active": true, "timestamp": 0}]])";
    const uint64_t flags = WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET;

    // The writes of the whole batch, its rescan's included; the activation of the
    // second descriptor is the last one before the rescan.
    FaultyDatabase* dry_db = nullptr;
    Faulty("dry", flags, &dry_db);
    const int before = dry_db->writes;
    CallOk("importdescriptors", params, WalletUri("dry"));
    const int batch_writes = dry_db->writes - before;

    // From the end: the rescan's own writes (the look-ahead it moves) come
    // after the activation.
    const std::string activation_failed = "AddActiveScriptPubKeyMan: writing active ScriptPubKeyMan id failed";
    std::shared_ptr<CWallet> w;
    WalletRpcOutcome failed;
    for (int fail = batch_writes; fail > 0 && failed.message != activation_failed; --fail) {
        FaultyDatabase* db = nullptr;
        w = Faulty("faulty" + std::to_string(fail), flags, &db);
        db->fail_write = db->writes + fail;
        failed = Call("importdescriptors", params, WalletUri(w->GetName()));
        db->fail_write = 0;
    }
    EXPECT_EQ(failed.code, RPC_MISC_ERROR);
    EXPECT_EQ(failed.message, activation_failed);

    // Both descriptors stay imported and the first one's payment was found by the
    // rescan.
    const UniValue listed = CallOk("listdescriptors", "[]", WalletUri(w->GetName()));
    EXPECT_EQ(find_value(listed, "descriptors").size(), 2U);
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->mapWallet.count(paid), 1U);
    EXPECT_EQ(w->IsMine(scripts[0]), ISMINE_SPENDABLE);
}

class ImportDescriptorsAbort : public LegacyRpcTest
{
protected:
    LogCapture m_log{m_wallet_dir.path()};
};

TEST_F(ImportDescriptorsAbort, AnAbortBeforeTheWalkStopsTheImportsScan)
{
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x62);
    master.SetSeed(seed.data(), seed.size());
    const std::string desc = Checksummed("wpkh(" + EncodeExtKey(master) + "/0/7)");
    FlatSigningProvider keys;
    std::string error;
    const std::unique_ptr<Descriptor> parsed = Parse(desc, keys, error, /*require_checksum=*/true);
    ASSERT_TRUE(parsed) << error;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    ASSERT_TRUE(parsed->Expand(0, keys, scripts, out));

    // Paid early in a chain of some length; only a scan from genesis finds it.
    std::vector<Spendable> coins = Mine(101);
    CMutableTransaction pay = Spend({coins.front()});
    pay.vout[0].scriptPubKey = scripts[0];
    ConnectOrFail(BuildBlock({pay}));
    Mine(50);
    const uint256 paid = CTransaction(pay).GetHash();

    const std::shared_ptr<CWallet> w = AddTestWallet("w", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash()));
    // The label is written while the import holds the reservation and has not
    // begun its scan: the abort is asked there, as another connection could.
    std::optional<bool> abort_answer;
    boost::signals2::scoped_connection labelled = w->NotifyAddressBookChanged.connect(
        [&](const CTxDestination&, const std::string& label, bool, const std::string&, ChangeType) {
            if (label == "rent" && !abort_answer) abort_answer = CallOk("abortrescan", "[]", WalletUri("w")).get_bool();
        });
    const std::string params = R"([[{"desc": ")" + desc + R"(", "label": "rent", "timestamp": 0}]])";
    const WalletRpcOutcome aborted = Call("importdescriptors", params, WalletUri("w"));
    EXPECT_TRUE(abort_answer.value_or(false)) << "abortrescan answered false or was not asked";
    EXPECT_EQ(aborted.code, RPC_MISC_ERROR);
    EXPECT_EQ(aborted.message, "Rescan aborted by user.");
    EXPECT_TRUE(m_log.Has("[w] Rescan aborted at block 0. Progress="));
    EXPECT_FALSE(m_log.Has("[w] Rescan progress: "));
    EXPECT_FALSE(m_log.Has("[w] Rescan completed in "));
    EXPECT_EQ(WITH_LOCK(w->m_wallet_lock, return w->mapWallet.count(paid)), 0U);
    // The import itself stays; the next scan is not taken for aborted.
    EXPECT_EQ(WITH_LOCK(w->m_wallet_lock, return w->IsMine(scripts[0])), ISMINE_SPENDABLE);
    CallOk("rescanblockchain", "[]", WalletUri("w"));
    EXPECT_EQ(WITH_LOCK(w->m_wallet_lock, return w->mapWallet.count(paid)), 1U);
}

} // namespace
} // namespace test
