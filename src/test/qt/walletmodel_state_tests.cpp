#include <qt/rpcconsole/executor.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <sync.h>
#include <wallet/wallet.h>

#include <test/lib/on_exit.h>
#include <test/qt/forwarding_wallet.h>
#include <test/qt/wallet_fixture.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace qt_tests {
namespace {

/** Counts the polls and relocks that reach the wallet, and can report a
 *  changed watch-only flag with unchanged amounts. */
class CountingWallet : public ForwardingWallet
{
public:
    using ForwardingWallet::ForwardingWallet;

    bool tryGetBalances(interfaces::WalletBalances& balances, uint256& block_hash) override
    {
        ++tries;
        const bool got = m_inner.tryGetBalances(balances, block_hash);
        if (got) ++computed;
        if (flip_watch_only) balances.have_watch_only = !balances.have_watch_only;
        return got;
    }
    bool lock() override
    {
        ++locks;
        return m_inner.lock();
    }
    std::string getWalletName() override { return unnamed ? std::string() : m_inner.getWalletName(); }

    std::atomic<int> tries{0}, computed{0}, locks{0};
    std::atomic<bool> flip_watch_only{false}, unnamed{false};
};

class WalletModelState : public WalletTest
{
};

/** Spins the event loop for ms milliseconds. */
void Spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST_F(WalletModelState, FollowsBalancesAndEncryptionWithoutWaiting)
{
    ZELNO_START_NODE();
    // The payer: a funded wallet; the model watches a fresh one.
    const std::unique_ptr<::WalletModel> payer = MakeWalletModel(CreateWallet("payer"));
    ASSERT_TRUE(payer);
    EXPECT_FALSE(payer->isMultiwallet());
    Fund("payer");
    auto counting = std::make_unique<CountingWallet>(CreateWallet("watched"));
    CountingWallet& cw = *counting;
    ::WalletModel model(std::move(counting), clientModel(), platformStyle());
    EXPECT_TRUE(model.isMultiwallet());
    EXPECT_TRUE(payer->isMultiwallet());
    EXPECT_EQ(model.getDisplayName(), "watched");
    cw.unnamed = true;
    EXPECT_EQ(model.getDisplayName(), "[default wallet]");
    cw.unnamed = false;

    bool off_gui_thread = false;
    const auto on_gui = [&] { off_gui_thread |= QThread::currentThread() != qApp->thread(); };
    QSignalSpy balance(&model, &::WalletModel::balanceChanged);
    QSignalSpy status(&model, &::WalletModel::encryptionStatusChanged);
    QObject::connect(&model, &::WalletModel::balanceChanged, on_gui);
    QObject::connect(&model, &::WalletModel::encryptionStatusChanged, on_gui);
    QMetaObject::invokeMethod(&model, "startPollBalance");

    // The first poll reads the (zero) balances; afterwards an unchanged tip costs no wallet call.
    ASSERT_TRUE(WaitFor([&] { return cw.computed >= 1; }));
    Spin(300);
    const int idle_tries = cw.tries;
    Spin(700);
    EXPECT_EQ(cw.tries, idle_tries);
    EXPECT_EQ(balance.count(), 0);

    // A payment from the other party, sent by an RPC thread: one recompute, one signal.
    const std::string address = WalletRpc("watched", "getnewaddress", {}).get_str();
    std::thread([&] { WalletRpc("payer", "sendtoaddress", {"\"" + address + "\"", "1.5"}); }).join();
    ASSERT_TRUE(WaitFor([&] { return balance.count() == 1; }));
    Spin(600);
    EXPECT_EQ(balance.count(), 1);
    EXPECT_EQ(qvariant_cast<interfaces::WalletBalances>(balance[0][0]).unconfirmed_balance, 150'000'000);

    // A second payment arrives while another thread holds the wallet's lock: the
    // poll gives up at once and keeps its force flag, so the recompute comes once
    // the lock is free, with the tip unchanged. The holder lets go by itself (the
    // transaction table may wait for the lock on this thread meanwhile).
    std::promise<void> locked;
    std::thread holder([&] {
        const std::string txid =
            WalletRpc("payer", "sendtoaddress", {"\"" + address + "\"", "0.25"}).get_str();
        // Until the watched wallet has the transaction, its notification is not queued yet.
        while (true) {
            try {
                WalletRpc("watched", "gettransaction", {"\"" + txid + "\""});
                break;
            } catch (...) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        LOCK(cw.wallet()->m_wallet_lock);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    });
    locked.get_future().wait(); // no event processed meanwhile: the notification waits in the queue
    holder.join();
    ASSERT_TRUE(WaitFor([&] { return balance.count() == 2; }));
    EXPECT_EQ(qvariant_cast<interfaces::WalletBalances>(balance[1][0]).unconfirmed_balance, 175'000'000);

    // Amounts unchanged, only the watch-only flag differs: no signal.
    cw.flip_watch_only = true;
    const int computed_before = cw.computed;
    QMetaObject::invokeMethod(&model, "updateTransaction", Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return cw.computed > computed_before; }));
    Spin(300);
    EXPECT_EQ(balance.count(), 2);
    cw.flip_watch_only = false;

    // Unlock contexts of an unencrypted wallet are valid and never lock it.
    int asked = 0;
    enum class Answer { Refuse, Unlock } answer = Answer::Refuse;
    QObject::connect(&model, &::WalletModel::requireUnlock, [&] {
        ++asked;
        if (answer == Answer::Unlock) model.setWalletLocked(false, SecureString("pw"));
    });
    {
        const ::WalletModel::UnlockContext ctx = model.requestUnlock();
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(cw.locks, 0);

    // Status changes over RPC; a repeated notification with the same status emits nothing.
    QMetaObject::invokeMethod(&model, "updateStatus", Qt::QueuedConnection);
    Spin(100);
    EXPECT_EQ(status.count(), 0);
    struct Step {
        const char* method;
        std::vector<std::string> params;
        ::WalletModel::EncryptionStatus expected;
    };
    QtRPCTimerInterface timers;
    m_node->node().rpcSetTimerInterfaceIfUnset(&timers);
    // The node keeps it for the process: unset before it goes, on a failed step's return too.
    const test::OnExit unset_timers([&] { m_node->node().rpcUnsetTimerInterface(&timers); });
    int emitted = 0;
    for (const Step& step : std::vector<Step>{{"encryptwallet", {"\"pw\""}, ::WalletModel::Locked},
                                              {"walletpassphrase", {"\"pw\"", "600"}, ::WalletModel::Unlocked},
                                              {"walletlock", {}, ::WalletModel::Locked}}) {
        SCOPED_TRACE(step.method);
        std::string error;
        const auto call = [&] {
            try {
                WalletRpc("watched", step.method, step.params);
            } catch (const UniValue& e) {
                error = e.write();
            }
        };
        // The unlock's relock timer is a Qt timer: that call runs on this thread.
        if (std::string(step.method) == "walletpassphrase") {
            call();
        } else {
            std::thread(call).join();
        }
        ASSERT_EQ(error, "");
        ASSERT_TRUE(WaitFor([&] { return status.count() == emitted + 1; }));
        ++emitted;
        EXPECT_EQ(model.getEncryptionStatus(), step.expected);
    }
    QMetaObject::invokeMethod(&model, "updateStatus", Qt::QueuedConnection);
    Spin(100);
    EXPECT_EQ(status.count(), emitted);

    // A cancelled unlock gives an invalid context that locks nothing.
    const int locks_before = cw.locks;
    {
        const ::WalletModel::UnlockContext ctx = model.requestUnlock();
        EXPECT_FALSE(ctx.isValid());
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cw.locks, locks_before);

    // An unlock made for one operation, handed on by moving: locked once, at the end.
    answer = Answer::Unlock;
    {
        ::WalletModel::UnlockContext outer = model.requestUnlock();
        EXPECT_TRUE(outer.isValid());
        EXPECT_EQ(model.getEncryptionStatus(), ::WalletModel::Unlocked);
        {
            ::WalletModel::UnlockContext moved(std::move(outer));
            EXPECT_TRUE(moved.isValid());
        }
        EXPECT_EQ(cw.locks, locks_before + 1);
        EXPECT_EQ(model.getEncryptionStatus(), ::WalletModel::Locked);
    }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cw.locks, locks_before + 1);
    EXPECT_FALSE(off_gui_thread);
}

} // namespace qt_tests
