// keypoolrefill called in process on wallets over real SQLite files: a size that
// would leave the wallet more keys than a wallet holds is refused before anything
// is derived, a valid size fills every pool as documented, and a large refill
// lets the wallet lock go between its steps, so that a call arriving during it
// is answered before it ends and an address handed out in between leaves the
// pools, the addresses and the file consistent.

#include <test/wallet/legacy_rpc_setup.h>

#include <key_io.h>
#include <rpc/protocol.h>
#include <test/lib/latch.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** The process's resident memory in bytes, or 0 when it cannot be read. */
uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

class KeypoolRefill : public LegacyRpcTest
{
protected:
    /** The pool sizes of the wallet's active descriptors. */
    static std::vector<unsigned int> DescriptorPools(const CWallet& w)
    {
        LOCK(w.m_wallet_lock);
        std::vector<unsigned int> pools;
        for (const ScriptPubKeyMan* m : w.GetActiveScriptPubKeyMans()) {
            if (const auto* desc = dynamic_cast<const DescriptorScriptPubKeyMan*>(m)) pools.push_back(desc->GetKeyPoolSize());
        }
        return pools;
    }

    static const DescriptorScriptPubKeyMan& Bech32Receiving(const CWallet& w)
    {
        LOCK(w.m_wallet_lock);
        return dynamic_cast<const DescriptorScriptPubKeyMan&>(*w.GetScriptPubKeyMan(OutputType::BECH32, false));
    }
};

// A size that would leave the wallet more than 2,000,000 keys in all (its six
// descriptors' ranges, with the addresses handed out from them) is refused with
// the limit and the largest size this wallet takes, before anything is derived:
// the pools and the process's memory stay as they were. The incident's size,
// computed from the summed keypoolsize of a wallet like this, is one of them.
TEST_F(KeypoolRefill, ASizeBeyondWhatTheWalletHoldsIsRefusedBeforeAnythingIsDerived)
{
    const std::shared_ptr<CWallet> w = AddTestWallet("w");
    const std::string uri = WalletUri("w");
    ASSERT_EQ(DescriptorPools(*w), std::vector<unsigned int>(6, 10));
    struct Row {
        const char* name;
        int handed_out;  // bech32 receiving addresses given out first
        long long size;
        unsigned int most;
    };
    // Six ranges of the size, plus what was handed out, fit in 2,000,000.
    const std::vector<Row> rows{
        {"one past the most", 0, 333334, 333333},
        {"the incident's size", 0, 364138, 333333},
        {"one descriptor's most plus one", 0, 2000001, 333333},
        {"the largest number", 0, INT_MAX, 333333},
        {"after five addresses", 5, 333333, 333332},
    };
    int handed_out = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (; handed_out < row.handed_out; ++handed_out) CallOk("getnewaddress", "[]", uri);
        const UniValue before = CallOk("getwalletinfo", "[]", uri);
        const std::vector<unsigned int> pools = DescriptorPools(*w);
        const uint64_t resident = ResidentBytes();
        const WalletRpcOutcome refused = Call("keypoolrefill", "[" + std::to_string(row.size) + "]", uri);
        EXPECT_EQ(refused.code, RPC_INVALID_PARAMETER);
        EXPECT_EQ(refused.message, "Invalid parameter, newsize " + std::to_string(row.size) +
                                       " is too large: a wallet holds at most 2000000 keys in all, so this wallet's "
                                       "key pools can be refilled to at most " +
                                       std::to_string(row.most) + ".");
        EXPECT_EQ(DescriptorPools(*w), pools);
        const UniValue after = CallOk("getwalletinfo", "[]", uri);
        EXPECT_EQ(after["keypoolsize"].write(), before["keypoolsize"].write());
        EXPECT_EQ(after["keypoolsize_hd_internal"].write(), before["keypoolsize_hd_internal"].write());
        // Nothing was derived: no sizeable allocation happened.
        EXPECT_LT(ResidentBytes(), resident + 16 * 1024 * 1024);
    }
    // Valid sizes keep their documented meaning: each pool filled to the size.
    for (const auto& [size, pool] : std::vector<std::pair<std::string, unsigned int>>{{"0", 10}, {"", 10}, {"25", 25}}) {
        SCOPED_TRACE("size " + size);
        EXPECT_TRUE(CallOk("keypoolrefill", "[" + size + "]", uri).isNull());
        const std::vector<unsigned int> pools = DescriptorPools(*w);
        for (const unsigned int p : pools) EXPECT_GE(p, pool);
        EXPECT_EQ(Bech32Receiving(*w).GetKeyPoolSize(), pool);
    }
    EXPECT_EQ(CallOk("getwalletinfo", "[]", uri)["keypoolsize"].get_int(), 75);
}

// A legacy wallet's two pools (receiving and change) count as two: the most is
// half the limit; the refusal leaves both as they were, and a size within it
// fills both.
TEST_F(KeypoolRefill, ALegacyWalletsTwoPoolsShareTheLimit)
{
    const std::shared_ptr<CWallet> w = Legacy("legacy", /*seeded=*/true);
    const std::string uri = WalletUri("legacy");
    const LegacyScriptPubKeyMan& legacy = *WITH_LOCK(w->m_wallet_lock, return w->GetLegacyScriptPubKeyMan());
    ASSERT_EQ(legacy.GetKeyPoolSize(), 20U);
    const WalletRpcOutcome refused = Call("keypoolrefill", "[1000001]", uri);
    EXPECT_EQ(refused.code, RPC_INVALID_PARAMETER);
    EXPECT_EQ(refused.message, "Invalid parameter, newsize 1000001 is too large: a wallet holds at most 2000000 keys "
                               "in all, so this wallet's key pools can be refilled to at most 1000000.");
    EXPECT_EQ(legacy.GetKeyPoolSize(), 20U);
    EXPECT_TRUE(CallOk("keypoolrefill", "[1500]", uri).isNull());
    EXPECT_EQ(legacy.ExternalKeyPool().size(), 1500U);
    EXPECT_EQ(legacy.InternalKeyPool().size(), 1500U);
}

// A call made while a refill holds the wallet lock is answered before the refill
// ends: the refill lets the lock go after each step and waits for the call to
// take it. Whether it was answered is judged by the refill's own later steps
// (their notifications, under the lock), not by a clock. A getnewaddress
// answered in between leaves every pool at the size, the addresses unique and
// the file holding the same.
TEST_F(KeypoolRefill, ACallDuringALargeRefillIsAnsweredBetweenItsSteps)
{
    constexpr unsigned int SIZE = 2500; // three steps
    struct Row {
        const char* method;
        bool hands_out;
    };
    int row_number = 0;
    for (const Row& row : {Row{"getnewaddress", true}, Row{"getbalances", false}}) {
        SCOPED_TRACE(row.method);
        const std::string name = "w" + std::to_string(++row_number);
        const std::string uri = WalletUri(name);
        std::shared_ptr<CWallet> w = AddTestWallet(name);
        const std::thread::id refiller = std::this_thread::get_id();
        std::thread caller;
        WalletRpcOutcome answer;
        Latch answered;
        std::atomic<bool> answer_given{false};
        bool caller_waited = false;
        bool answered_during_refill = false;
        int notices = 0;
        {
            const boost::signals2::scoped_connection watch = w->NotifyCanGetAddressesChanged.connect([&] {
                if (std::this_thread::get_id() != refiller) return;
                ++notices;
                if (!caller.joinable()) {
                    // The refill holds the wallet lock: the call waits for it.
                    caller = std::thread([&] {
                        answer = Call(row.method, "[]", uri);
                        answer_given = true;
                        answered.Open();
                    });
                    const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
                    while (w->m_wallet_lock.Waiting() < 1 && std::chrono::steady_clock::now() < give_up) {
                        std::this_thread::yield();
                    }
                    caller_waited = w->m_wallet_lock.Waiting() >= 1;
                    return;
                }
                // A caller no longer waiting for the lock has had it; its answer follows.
                if (!answered_during_refill && w->m_wallet_lock.Waiting() == 0) answered.Wait();
                if (answer_given) answered_during_refill = true;
            });
            const WalletRpcOutcome refill = Call("keypoolrefill", "[" + std::to_string(SIZE) + "]", uri);
            EXPECT_EQ(refill.code, 0) << refill.message;
        }
        ASSERT_TRUE(caller.joinable());
        caller.join();
        EXPECT_TRUE(caller_waited) << "the call never waited for the refill";
        EXPECT_TRUE(answered_during_refill) << "answered only after the refill's " << notices << " notifications";
        EXPECT_EQ(answer.code, 0) << answer.message;

        // Every pool is at the size, the hand-out counted as a later top-up counts it.
        EXPECT_EQ(DescriptorPools(*w), std::vector<unsigned int>(6, SIZE));
        const WalletDescriptor desc = Bech32Receiving(*w).GetWalletDescriptor();
        const int handed = row.hands_out ? 1 : 0;
        EXPECT_EQ(desc.next_index, handed);
        EXPECT_EQ(desc.range_end, static_cast<int>(SIZE) + handed);
        const std::vector<CScript> scripts = Bech32Receiving(*w).GetScriptPubKeys();
        EXPECT_EQ(std::set<CScript>(scripts.begin(), scripts.end()).size(), SIZE + handed);
        std::set<std::string> addresses;
        if (row.hands_out) addresses.insert(answer.result.get_str());
        for (int i = 0; i < 3; ++i) addresses.insert(CallOk("getnewaddress", "[]", uri).get_str());
        EXPECT_EQ(addresses.size(), 3U + handed) << "an address was handed out twice";

        // The file holds what memory does: each step was committed.
        w.reset();
        UnloadAll();
        EXPECT_EQ(CallOk("loadwallet", "[\"" + name + "\"]")["name"].get_str(), name);
        w = GetWallet(name);
        ASSERT_TRUE(w);
        const WalletDescriptor loaded = Bech32Receiving(*w).GetWalletDescriptor();
        EXPECT_EQ(loaded.next_index, handed + 3);
        EXPECT_EQ(loaded.range_end, static_cast<int>(SIZE) + handed);
        EXPECT_EQ(addresses.count(CallOk("getnewaddress", "[]", uri).get_str()), 0U);
        const std::vector<unsigned int> pools = DescriptorPools(*w);
        EXPECT_EQ(std::count(pools.begin(), pools.end(), SIZE), 5);
        w.reset();
        UnloadAll();
    }
}

// A wallet locked between two steps of a refill (walletlock, or the passphrase's
// timeout) cannot derive the keys that need its secrets: the refill is refused as
// any call needing the passphrase is, -13 with the same text, not as a failed
// write of the file; the steps done before stay, and unlocked it completes.
TEST_F(KeypoolRefill, AWalletLockedBetweenItsStepsAnswersThatItNeedsThePassphrase)
{
    constexpr unsigned int SIZE = 2500; // three steps
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "descriptors");
        const std::string name = legacy ? "locked-legacy" : "locked-descriptors";
        const std::string uri = WalletUri(name);
        std::shared_ptr<CWallet> w = legacy ? Legacy(name, /*seeded=*/true) : AddTestWallet(name);
        CallOk("encryptwallet", "[\"refill pass\"]", uri);
        const SecureString passphrase{"refill pass"};
        ASSERT_TRUE(w->Unlock(passphrase));
        const unsigned int before = WITH_LOCK(w->m_wallet_lock, return w->GetKeyPoolSize());
        // Between two steps the refill gives the lock to a waiting caller: this
        // one locks the wallet as soon as a step has grown the pools.
        std::thread locker([&] {
            while (true) {
                LOCK(w->m_wallet_lock);
                if (w->GetKeyPoolSize() > before) {
                    w->Lock();
                    return;
                }
            }
        });
        const WalletRpcOutcome refill = Call("keypoolrefill", "[" + std::to_string(SIZE) + "]", uri);
        locker.join();
        ASSERT_TRUE(w->IsLocked());
        const unsigned int stepped = WITH_LOCK(w->m_wallet_lock, return w->GetKeyPoolSize());
        EXPECT_EQ(refill.code, RPC_WALLET_UNLOCK_NEEDED) << refill.message;
        EXPECT_EQ(refill.message, WALLET_LOCKED_ERROR);
        EXPECT_GT(stepped, before);
        ASSERT_TRUE(w->Unlock(passphrase));
        CallOk("keypoolrefill", "[" + std::to_string(SIZE) + "]", uri);
        EXPECT_GE(WITH_LOCK(w->m_wallet_lock, return w->GetKeyPoolSize()), SIZE);
        w.reset();
        UnloadAll();
    }
}

} // namespace
} // namespace test
