// The link through which the core's callbacks reach a GUI model: cutting it waits
// for a callback running on another thread and turns later ones away; and the
// wallet models go while a wallet thread keeps raising every notification they
// subscribe to, through real signals whose disconnect does not wait.

#include <qt/modellink.h>
#include <qt/walletmodel.h>

#include <interfaces/handler.h>
#include <uint256.h>

#include <test/qt/stub_wallet_fixture.h>

#include <QCoreApplication>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace qt_tests {
namespace {

TEST(ModelLink, CutWaitsForARunningCallbackAndTurnsAwayLaterOnes)
{
    int calls = 0;
    auto link = std::make_shared<ModelLink<int>>(calls);
    std::promise<void> entered;
    std::promise<void> release;
    std::thread callback([&] {
        link->Call([&](int& n) {
            ++n;
            entered.set_value();
            release.get_future().wait();
        });
    });
    entered.get_future().wait();
    std::atomic<bool> cut{false};
    std::thread cutter([&] {
        link->Cut();
        cut = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    EXPECT_FALSE(cut); // the callback still runs
    release.set_value();
    cutter.join();
    callback.join();
    EXPECT_TRUE(cut);
    link->Call([](int& n) { ++n; });
    EXPECT_EQ(calls, 1);

    // A callback on the model's thread that ends in the model's going: no deadlock.
    int again = 0;
    auto own = std::make_shared<ModelLink<int>>(again);
    own->Call([&](int& n) {
        ++n;
        own->Cut();
    });
    own->Call([](int& n) { ++n; });
    EXPECT_EQ(again, 1);
}

/** The wallet's notifications as the real wallet raises them: boost signals, each
 *  handler a connection whose disconnect lets a running callback go on. */
struct WalletSignals {
    boost::signals2::signal<void()> unload;
    boost::signals2::signal<void()> status;
    boost::signals2::signal<void(const CTxDestination&, const std::string&, bool, const std::string&,
                                 wallet::ChangeType)>
        address_book;
    boost::signals2::signal<void(const uint256&, wallet::ChangeType)> transaction;
    boost::signals2::signal<void(const std::string&, int)> progress;
    boost::signals2::signal<void(bool)> watch_only;
    boost::signals2::signal<void()> can_get_addresses;
};

class SignallingWallet : public StubWallet
{
public:
    explicit SignallingWallet(std::shared_ptr<WalletSignals> hub) : m_hub(std::move(hub)) {}

    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn fn) override
    {
        return interfaces::MakeHandler(m_hub->unload.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn fn) override
    {
        return interfaces::MakeHandler(m_hub->status.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn fn) override
    {
        return interfaces::MakeHandler(m_hub->address_book.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        return interfaces::MakeHandler(m_hub->transaction.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return interfaces::MakeHandler(m_hub->progress.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) override
    {
        return interfaces::MakeHandler(m_hub->watch_only.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) override
    {
        return interfaces::MakeHandler(m_hub->can_get_addresses.connect(fn));
    }

private:
    const std::shared_ptr<WalletSignals> m_hub;
};

using ModelLinkModels = StubWalletTest;

TEST_F(ModelLinkModels, WalletModelsGoWhileTheWalletThreadNotifies)
{
    const auto hub = std::make_shared<WalletSignals>();
    std::atomic<bool> stop{false};
    std::atomic<long> raised{0};
    std::thread wallet_thread([&] {
        while (!stop) {
            hub->transaction(uint256::ONE, wallet::CT_UPDATED);
            hub->progress("", 100);
            hub->status();
            hub->address_book(CNoDestination{}, "", false, "receive", wallet::CT_UPDATED);
            hub->watch_only(false);
            hub->can_get_addresses();
            hub->unload();
            ++raised;
        }
    });
    while (raised == 0) std::this_thread::yield();
    // Each model goes at once, and again after its queued calls were delivered.
    for (int i = 0; i < 400; ++i) {
        auto model = Model(std::make_unique<SignallingWallet>(hub));
        if (i % 2) QCoreApplication::processEvents();
        model.reset();
    }
    stop = true;
    wallet_thread.join();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace qt_tests
