// The main window's wallets: selector, wallet actions, lock and HD icons, the
// Open Wallet submenu, Mask values and the unit selector, on the real wallets
// of the in-process node.

#include <qt/modaloverlay.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/unitdisplaystatusbarcontrol.h>
#include <qt/walletframe.h>
#include <qt/walletview.h>
#include <qt/zelnounits.h>
#include <wallet/walletutil.h>

#include <test/qt/zelnogui_wallet_fixture.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include <string>
#include <utility>
#include <vector>

namespace qt_tests {

// Helpers that read the window's widgets through Child and Action. Both of these go through
// Window(), so the first helper a test uses also makes the window; the node must be started before
// that.
class ZelnoGUIWallets : public WalletWindowTest
{
protected:
    // Found by object name, and null if no widget bears it, which is why the first test asserts
    // both pointers before it reads them.
    QComboBox* Selector() { return Child<QComboBox>("walletSelector"); }
    QLabel* SelectorLabel() { return Child<QLabel>("walletSelectorLabel"); }
    /** Whether the tool bar shows the widget's action. */
    bool InToolBar(QWidget* widget)
    {
        // A tool bar shows and hides an added widget through the action that wraps it. The
        // action's isVisible() is right even while the window itself has not been shown, when the
        // widget's own isVisible() would be false.
        auto* bar = Window().findChild<QToolBar*>();
        for (QAction* a : bar->actions()) {
            if (bar->widgetForAction(a) == widget) return a->isVisible();
        }
        // Recorded as a failure besides returning false: otherwise a test that expects the
        // selector to be hidden would also pass if it had never been put in the tool bar.
        ADD_FAILURE() << "not in the tool bar";
        return false;
    }
    /** Whether the tool bar shows the selector and its label (both or neither). */
    bool SelectorShown()
    {
        const bool selector = InToolBar(Selector());
        EXPECT_EQ(InToolBar(SelectorLabel()), selector);
        return selector;
    }
    /** Picks the wallet in the tool-bar selector with the keyboard, as a user would. */
    void Pick(int index)
    {
        // Each key press moves the box by one entry, and unlike setCurrentIndex() it also emits
        // activated. The index must be one the box holds: at either end further presses change
        // nothing, so an index out of range would keep a loop going for good.
        QComboBox* selector = Selector();
        while (selector->currentIndex() < index) QTest::keyClick(selector, Qt::Key_Down);
        while (selector->currentIndex() > index) QTest::keyClick(selector, Qt::Key_Up);
    }
    /** The label's picture is the tinted icon at that path. */
    bool Shows(QLabel* label, const char* icon)
    {
        // Compared as images, pixel by pixel, because pixmaps have no equality of their own. The
        // null check comes first since two null images compare equal, so an empty label could
        // otherwise pass for an icon that yields no picture.
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        return !shown.isNull() && shown.toImage() == platformStyle()->SingleColorIcon(icon).pixmap(16, 16).toImage();
    }
    /** The entries of the Open Wallet submenu as it is about to show. */
    QList<QAction*> OpenWalletEntries()
    {
        QMenu* submenu = Action("Open Wallet")->menu();
        EXPECT_TRUE(submenu);
        if (!submenu) return {};
        // Emitting the signal by hand runs what is connected to it without popping the menu up, so
        // the test goes on at once. Tests call this helper again after wallets change instead of
        // keeping an earlier list.
        Q_EMIT submenu->aboutToShow();
        return submenu->actions();
    }

    // Action compares whole strings, so the ampersands and ellipses must match exactly. "&Change
    // Passphrase…" is not listed because it is disabled for a plain wallet. "&Encrypt Wallet…" is
    // disabled for an encrypted one, so "all enabled" can hold only while the current wallet is
    // unencrypted.
    const std::vector<const char*> m_wallet_actions{"&Overview", "&Transactions", "&Encrypt Wallet…",
                                                    "&Backup Wallet…", "Sign &message…", "&Verify message…",
                                                    "&Sending addresses", "&Receiving addresses",
                                                    "Close Wallet…", "Close All Wallets…"};
    // Goes through the whole list instead of stopping at the first mismatch, so that a failure
    // names each action in the wrong state. A missing action fails on its own and does not change
    // the returned value.
    bool WalletActionsEnabled(bool enabled)
    {
        bool all = true;
        for (const char* text : m_wallet_actions) {
            // Action also compares the shortcut, so the two page tabs need theirs, while the
            // others are looked up with an empty one. Wrapping the literal in std::string makes
            // the comparison one of contents, not of pointers.
            QAction* a = Action(text, text == std::string("&Overview") ? QKeySequence("Alt+1")
                                      : text == std::string("&Transactions") ? QKeySequence("Alt+4")
                                                                             : QKeySequence());
            EXPECT_TRUE(a) << text;
            if (a && a->isEnabled() != enabled) {
                ADD_FAILURE() << text << (enabled ? " disabled" : " enabled");
                all = false;
            }
        }
        return all;
    }
};

// Takes one window from no wallet to one, to two and back to none, checking at each step that
// selector, title, frame and node window agree.
TEST_F(ZelnoGUIWallets, SelectorShowsFromTheSecondWalletAndTheLastRemovalDisablesTheActions)
{
    ZELNO_START_NODE();
    WalletModel* alpha = Model("alpha");
    WalletModel* beta = Model("beta");
    // Fatal, because the pointers are handed to the window and compared with its current model
    // below.
    ASSERT_TRUE(alpha && beta);
    ASSERT_TRUE(Selector() && SelectorLabel());
    EXPECT_EQ(SelectorLabel()->text(), "Wallet: ");
    EXPECT_EQ(SelectorLabel()->buddy(), Selector());
    // The starting state, with a window but no wallet. Without it, the check after the first
    // addWallet would not show that adding the wallet is what enabled the actions.
    EXPECT_TRUE(WalletActionsEnabled(false));

    Window().addWallet(alpha);
    EXPECT_FALSE(SelectorShown());
    EXPECT_TRUE(WalletActionsEnabled(true));
    EXPECT_EQ(Window().walletFrame()->currentWalletModel(), alpha);
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - alpha - [regtest]");
    // The same model again is refused by the frame: still one entry.
    Window().addWallet(alpha);
    EXPECT_EQ(Selector()->count(), 1);

    Window().addWallet(beta);
    EXPECT_TRUE(SelectorShown());
    ASSERT_EQ(Selector()->count(), 2);
    EXPECT_EQ(Selector()->itemText(1), "beta");
    // The node window lists both beside its "(none)" entry.
    EXPECT_EQ(Window().debugWindow()->findChild<QComboBox*>("WalletSelector")->count(), 3);

    // Picking a wallet switches the view and the title, and keeps the page.
    Action("&Send", QKeySequence("Alt+2"))->trigger();
    Pick(1);
    EXPECT_EQ(Window().walletFrame()->currentWalletModel(), beta);
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - beta - [regtest]");
    // Send was triggered while alpha was shown, but the index is read from beta's view: the chosen
    // page belongs to the window and is carried over to the wallet picked.
    EXPECT_EQ(Window().walletFrame()->currentWalletView()->currentIndex(), 3);

    // Removes the wallet that is being shown, so the window has to fall back to the one left. The
    // node window's list drops from 3 entries to 2: "(none)" and alpha.
    Window().removeWallet(beta);
    EXPECT_FALSE(SelectorShown());
    EXPECT_EQ(Window().walletFrame()->currentWalletModel(), alpha);
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - alpha - [regtest]");
    EXPECT_EQ(Window().debugWindow()->findChild<QComboBox*>("WalletSelector")->count(), 2);
    EXPECT_TRUE(Action("&Send", QKeySequence("Alt+2"))->isChecked());

    // With the last wallet gone there is no view to show a page. The tabs return to Overview and
    // the title loses its wallet part, rather than keeping the name of a removed wallet.
    Window().removeWallet(alpha);
    EXPECT_EQ(Selector()->count(), 0);
    EXPECT_TRUE(WalletActionsEnabled(false));
    EXPECT_TRUE(Action("&Overview", QKeySequence("Alt+1"))->isChecked());
    EXPECT_EQ(Window().walletFrame()->currentWalletModel(), nullptr);
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - [regtest]");
    // This test never shows the window, so isVisible() would be false for any of its widgets.
    // isVisibleTo() tells whether the icon would appear if the window were shown, which makes the
    // check mean something.
    EXPECT_FALSE(Child<QLabel>("encryptionIcon")->isVisibleTo(&Window()));
    EXPECT_FALSE(Child<QLabel>("hdStatusIcon")->isVisibleTo(&Window()));
}

// A first start with no wallet while the node catches up: the sync overlay leaves
// the call to create a wallet in sight and speaks of the node only; with a wallet
// loaded it slides over the wallet and warns of its balance; with the wallet
// closed it goes again.
TEST_F(ZelnoGUIWallets, TheSyncOverlayLeavesTheCallToCreateAWalletInSight)
{
    ZELNO_START_NODE();
    WalletModel* alpha = Model("alpha");
    ASSERT_TRUE(alpha);
    // A definite size and a window really on screen are needed here, because the checks below
    // compare widget positions and use isVisible().
    Window().resize(900, 600);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    // Only the window is told that it is behind, with a tip three days old and half the progress.
    // The node underneath has just made a fresh block and stays as it is.
    Window().setNumBlocks(0, QDateTime::currentDateTime().addDays(-3), 0.5, false, SynchronizationState::INIT_DOWNLOAD);
    ModalOverlay* overlay = Window().modalOverlay();
    QPushButton* create = nullptr;
    for (auto* button : Window().walletFrame()->findChildren<QPushButton*>()) {
        if (button->text() == "Create a new wallet") create = button;
    }
    ASSERT_TRUE(overlay && create);
    // The overlay's geometry is in its parent's coordinates, so the button is mapped into the same
    // ones before the two are compared. An overlay moved down to y = 600 in a parent 600 high does
    // not meet a button at y = 300, though it may still count as visible.
    const auto covered = [&] {
        const QRect button(create->mapTo(overlay->parentWidget(), QPoint(0, 0)), create->size());
        return overlay->isVisible() && overlay->geometry().intersects(button);
    };
    // Asked relative to the overlay, so the answer is the label's own state and does not depend on
    // whether the overlay is in sight.
    const auto of_wallet = [&] { return overlay->findChild<QLabel*>("infoText")->isVisibleTo(overlay); };

    EXPECT_TRUE(create->isVisible());
    EXPECT_FALSE(overlay->isLayerVisible());
    EXPECT_FALSE(covered());
    EXPECT_FALSE(of_wallet());
    EXPECT_TRUE(Child<QProgressBar>("progressBar")->isVisible());
    SaveScreen(Window(), "main-syncing-no-wallet");

    Window().addWallet(alpha);
    EXPECT_TRUE(overlay->isLayerVisible());
    EXPECT_TRUE(of_wallet());
    // The overlay's state changes at once and is checked directly above, but it slides into place
    // over some time. The picture is taken only when it has reached the top left corner.
    ASSERT_TRUE(WaitFor([&] { return overlay->pos() == QPoint(0, 0); }));
    SaveScreen(Window(), "main-syncing-wallet");

    Window().removeWallet(alpha);
    EXPECT_FALSE(overlay->isLayerVisible());
    EXPECT_FALSE(of_wallet());
    // Again the state is checked at once and the position is waited for, since the overlay may
    // still be over the button while it slides away.
    EXPECT_TRUE(WaitFor([&] { return !covered(); }));
    EXPECT_TRUE(create->isVisible());
    // Still behind: the next tip leaves the call in sight.
    Window().setNumBlocks(0, QDateTime::currentDateTime().addDays(-3), 0.5, false, SynchronizationState::INIT_DOWNLOAD);
    EXPECT_FALSE(overlay->isLayerVisible());
    EXPECT_FALSE(covered());
    // Asked for with the sync indicator, it shows, of the node only.
    QTest::mouseClick(Child<QLabel>("blocksIcon"), Qt::LeftButton);
    EXPECT_TRUE(overlay->isLayerVisible());
    EXPECT_FALSE(of_wallet());
    ASSERT_TRUE(WaitFor([&] { return overlay->pos() == QPoint(0, 0); }));
    SaveScreen(Window(), "main-syncing-no-wallet-asked");
}

// Runs a table of steps over three wallets: one plain, one encrypted, one without private keys. It
// compares both icons and the two passphrase actions after each step.
TEST_F(ZelnoGUIWallets, LockAndHDIconsFollowTheCurrentWallet)
{
    ZELNO_START_NODE();
    WalletModel* plain = Model("plain");
    WalletModel* secret = Model("secret", "correct horse");
    WalletModel* watch = Model("watch", {}, wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET);
    ASSERT_TRUE(plain && secret && watch);
    // The order of adding gives the selector indexes that the table uses: plain is 0, secret is 1,
    // watch is 2.
    for (WalletModel* model : {plain, secret, watch}) Window().addWallet(model);
    QLabel* lock = Child<QLabel>("encryptionIcon");
    QLabel* hd = Child<QLabel>("hdStatusIcon");
    QAction* encrypt = Action("&Encrypt Wallet…");
    QAction* change = Action("&Change Passphrase…");

    // One step: the RPC to run, if any, then the wallet to pick and what must be seen. With a null
    // lock_icon the lock must be hidden, and lock_tip then serves only the trace.
    struct Row {
        int index;
        const char* rpc; // run on the wallet first, or null
        const char* lock_icon; // null: hidden
        const char* lock_tip;
        const char* hd_icon;
        const char* hd_tip;
        bool hd_enabled;
    };
    const char* locked_tip = "Wallet is <b>encrypted</b> and currently <b>locked</b>";
    const char* unlocked_tip = "Wallet is <b>encrypted</b> and currently <b>unlocked</b>";
    const char* hd_on = "HD key generation is <b>enabled</b>";
    // The rows build on each other, so their order matters: "walletlock" needs the wallet that the
    // row before it unlocked. In these two rows index 1 is already picked, so the lock icon must
    // follow the RPC without any switch of wallet. The last row returns to the plain wallet after
    // the watch-only one, to see that the eye and the dimming are undone.
    const std::vector<Row> rows = {
        {0, nullptr, nullptr, "", ":/icons/hd_enabled", hd_on, true},
        {1, nullptr, ":/icons/lock_closed", locked_tip, ":/icons/hd_enabled", hd_on, true},
        {1, "walletpassphrase", ":/icons/lock_open", unlocked_tip, ":/icons/hd_enabled", hd_on, true},
        {1, "walletlock", ":/icons/lock_closed", locked_tip, ":/icons/hd_enabled", hd_on, true},
        {2, nullptr, nullptr, "", ":/icons/eye", "Private key <b>disabled</b>", false},
        {0, nullptr, nullptr, "", ":/icons/hd_enabled", hd_on, true},
    };
    for (const Row& r : rows) {
        // The null check is needed because a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::to_string(r.index) + " " + (r.rpc ? r.rpc : "") + " " + r.lock_tip + " " + r.hd_tip);
        if (r.rpc && r.rpc == std::string("walletpassphrase")) {
            // Arguments are written as JSON, so the passphrase carries its own quotes and the
            // timeout, in seconds, does not. 600 seconds keep the wallet from locking itself
            // before the "walletlock" row does it.
            WalletRpc("secret", "walletpassphrase", {"\"correct horse\"", "600"});
        } else if (r.rpc) {
            WalletRpc("secret", r.rpc);
        }
        Pick(r.index);
        if (r.lock_icon) {
            // The tool tip is waited for first, since the window may learn of the change only
            // after the RPC has returned. Once it is right, the icon and the actions are checked
            // without waiting.
            EXPECT_TRUE(WaitFor([&] { return lock->toolTip() == r.lock_tip; })) << lock->toolTip().toStdString();
            EXPECT_TRUE(lock->isVisibleTo(&Window()));
            EXPECT_TRUE(Shows(lock, r.lock_icon));
            // An encrypted wallet can have its passphrase changed but cannot be encrypted again,
            // so the two actions are enabled the opposite way round to a plain wallet; the check
            // mark on the first shows the state.
            EXPECT_TRUE(encrypt->isChecked());
            EXPECT_FALSE(encrypt->isEnabled());
            EXPECT_TRUE(change->isEnabled());
        } else {
            EXPECT_TRUE(WaitFor([&] { return !lock->isVisibleTo(&Window()); }));
            EXPECT_FALSE(encrypt->isChecked());
            EXPECT_TRUE(encrypt->isEnabled());
            EXPECT_FALSE(change->isEnabled());
        }
        EXPECT_TRUE(WaitFor([&] { return hd->toolTip() == r.hd_tip; })) << hd->toolTip().toStdString();
        EXPECT_TRUE(Shows(hd, r.hd_icon));
        EXPECT_TRUE(hd->isVisibleTo(&Window()));
        // Dimmed unless HD key generation is on.
        EXPECT_EQ(hd->isEnabled(), r.hd_enabled);
    }
}

// Here wallets are created, unloaded and loaded in the node and reach the window through the
// controller, instead of being added by the test. Whatever happens to other wallets, the icons
// must stay those of the wallet shown.
TEST_F(ZelnoGUIWallets, IconsShowTheShownWalletWhileOthersComeAndGo)
{
    ZELNO_START_NODE();
    // Made before the first wallet, so that the controller and the window are in place when
    // wallets start to come and go.
    Controller();
    QLabel* lock = Child<QLabel>("encryptionIcon");
    QLabel* hd = Child<QLabel>("hdStatusIcon");
    const char* locked_tip = "Wallet is <b>encrypted</b> and currently <b>locked</b>";
    const char* unlocked_tip = "Wallet is <b>encrypted</b> and currently <b>unlocked</b>";
    // What each wallet's icons are: its lock tool tip (empty: no lock icon) and HD tool tip.
    std::map<std::string, std::pair<std::string, std::string>> icons;
    const std::string hd_on = "HD key generation is <b>enabled</b>";
    const std::string eye = "Private key <b>disabled</b>";

    // The calling thread has to keep handling events while the call runs, which it does in
    // WaitFor; a direct call would block the very thread the unload waits for. The name goes
    // between JSON quotes unescaped, so it must hold none itself.
    const auto on_rpc_thread = [&](const char* method, const std::string& name) {
        // unloadwallet waits for the GUI to let go: it runs aside, as a client's call does.
        std::atomic<bool> done{false};
        std::thread rpc([&] {
            m_node->Rpc(method, {"\"" + name + "\""});
            done = true;
        });
        // Joining a call that never returns would hang, and leaving the scope with the thread
        // unjoined would end the program anyway, so the process stops here with a message. After a
        // good wait, join() has next to nothing left to wait for.
        if (!WaitFor([&] { return done.load(); })) {
            std::fprintf(stderr, "%s did not return\n", method);
            std::abort();
        }
        rpc.join();
    };
    // findText gives -1 for a name that is not there, so the waits below read ">= 0" as listed and
    // "< 0" as gone.
    const auto listed = [&](const std::string& name) { return Selector()->findText(QString::fromStdString(name)); };
    // True only if frame, selector and both icons agree on this wallet. icons.at() throws for an
    // unknown name, so each wallet needs its entry before it can be the one shown.
    const auto shows = [&](const std::string& name) {
        const auto& [lock_tip, hd_tip] = icons.at(name);
        WalletModel* current = Window().walletFrame()->currentWalletModel();
        return current && current->getWalletName().toStdString() == name && Selector()->currentText().toStdString() == name &&
               lock->isVisibleTo(&Window()) == !lock_tip.empty() && (lock_tip.empty() || lock->toolTip().toStdString() == lock_tip) &&
               hd->isVisibleTo(&Window()) && hd->toolTip().toStdString() == hd_tip;
    };
    // The name is read once, before the wait, so a switch to another wallet during the wait counts
    // as a failure. The ASSERT leaves only this lambda; the test itself goes on.
    const auto expect_icons_of_current = [&](const char* when) {
        SCOPED_TRACE(when);
        WalletModel* current = Window().walletFrame()->currentWalletModel();
        ASSERT_TRUE(current);
        const std::string name = current->getWalletName().toStdString();
        EXPECT_TRUE(WaitFor([&] { return shows(name); }))
            << name << ": lock " << lock->isVisibleTo(&Window()) << " " << lock->toolTip().toStdString() << ", hd "
            << hd->isVisibleTo(&Window()) << " " << hd->toolTip().toStdString();
    };

    enum class State { Plain, Locked, Unlocked };
    const std::vector<std::pair<State, const char*>> states = {
        {State::Plain, "plain"}, {State::Locked, "locked"}, {State::Unlocked, "unlocked"}};
    // The wallets of earlier rounds stay loaded, hence the names made from the state. In the
    // second round "shown_plain" and "other_plain" are still listed and may take the place of an
    // unloaded wallet, which is why the map of icons is kept across rounds.
    for (const auto& [state, state_name] : states) {
        SCOPED_TRACE(state_name);
        const std::string shown = std::string("shown_") + state_name;
        const std::string other = std::string("other_") + state_name;
        ASSERT_TRUE(CreateWallet(shown, state == State::Plain ? SecureString{} : SecureString{"correct horse"}));
        if (state == State::Unlocked) WalletRpc(shown, "walletpassphrase", {"\"correct horse\"", "600"});
        icons[shown] = {state == State::Plain ? "" : state == State::Locked ? locked_tip : unlocked_tip, hd_on};
        // The wallet appears in the selector some time after the node has made it. Pick needs a
        // real index: it could never reach findText's -1 by key in a filled box.
        ASSERT_TRUE(WaitFor([&] { return listed(shown) >= 0; }));
        Pick(listed(shown));
        expect_icons_of_current("picked");

        // Another wallet, watch-only (other icons), loads, goes and comes back.
        ASSERT_TRUE(CreateWallet(other, {}, wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET));
        // The empty first text stands for no lock icon; the eye tool tip differs from that of the
        // shown wallet, so icons taken from the wrong wallet would be noticed.
        icons[other] = {"", eye};
        ASSERT_TRUE(WaitFor([&] { return listed(other) >= 0; }));
        expect_icons_of_current("another wallet loaded");
        on_rpc_thread("unloadwallet", other);
        ASSERT_TRUE(WaitFor([&] { return listed(other) < 0; }));
        expect_icons_of_current("another wallet unloaded");
        on_rpc_thread("loadwallet", other);
        ASSERT_TRUE(WaitFor([&] { return listed(other) >= 0; }));
        expect_icons_of_current("another wallet loaded again");
        // The checks above compare the icons with whichever wallet is current. This one makes sure
        // that it was still the same wallet after all the coming and going.
        EXPECT_EQ(Window().walletFrame()->currentWalletModel()->getWalletName().toStdString(), shown);

        // The shown wallet itself goes: the icons show the wallet that took its place.
        on_rpc_thread("unloadwallet", shown);
        ASSERT_TRUE(WaitFor([&] { return listed(shown) < 0; }));
        expect_icons_of_current("the shown wallet unloaded");
        // Reloaded, an encrypted wallet is locked again.
        on_rpc_thread("loadwallet", shown);
        // Only this state needs a new expectation: a plain wallet has no lock icon either way, and
        // a locked one is already expected to be locked.
        if (state == State::Unlocked) icons[shown].first = locked_tip;
        ASSERT_TRUE(WaitFor([&] { return listed(shown) >= 0; }));
        // Holds whether or not the reloaded wallet has become the current one; picking it next
        // makes sure that its own icons are checked too.
        expect_icons_of_current("the shown wallet loaded again");
        Pick(listed(shown));
        expect_icons_of_current("the reloaded wallet picked");
    }
}

TEST_F(ZelnoGUIWallets, OpenWalletListsTheDirectoryAndOpensTheChosenOne)
{
    ZELNO_START_NODE();
    Controller();
    EXPECT_TRUE(Action("Open Wallet")->isEnabled());
    EXPECT_TRUE(Action("Create Wallet…")->isEnabled());
    // An empty wallet directory.
    QList<QAction*> entries = OpenWalletEntries();
    // With nothing to open, the submenu holds a single disabled entry that only informs.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "No wallets available");
    EXPECT_FALSE(entries[0]->isEnabled());

    // One wallet open, one closed whose name holds two ampersands.
    ASSERT_TRUE(CreateWallet("a&b&c"));
    ASSERT_TRUE(CreateWallet("open"));
    // From an RPC thread, as a client's call comes: the unload waits for the GUI to let go.
    std::atomic<bool> unloaded{false};
    std::thread rpc([&] {
        m_node->Rpc("unloadwallet", {"\"a&b&c\""});
        unloaded = true;
    });
    if (!WaitFor([&] { return unloaded.load(); })) {
        // A deadlock: the thread will never return, so the test cannot end cleanly.
        std::fprintf(stderr, "unloadwallet did not return: the GUI kept the wallet\n");
        std::abort();
    }
    rpc.join();
    // The controller's list and the selector are waited for separately: that one has dropped the
    // wallet does not prove that the other has.
    ASSERT_TRUE(WaitFor([&] { return Controller().getOpenWallets().size() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Selector()->count() == 1; }));
    entries = OpenWalletEntries();
    ASSERT_EQ(entries.size(), 2);
    // In a menu text a single ampersand marks the shortcut key and a doubled one stands for
    // itself. Here the first is doubled and the second left as it is, so "a&b&c" becomes "a&&b&c".
    EXPECT_EQ(entries[0]->text(), "a&&b&c");
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_EQ(entries[1]->text(), "open");
    // A wallet that is already open stays in the list but cannot be chosen again.
    EXPECT_FALSE(entries[1]->isEnabled());

    // Choosing it opens it behind the busy dialog and makes it current.
    entries[0]->trigger();
    ASSERT_TRUE(WaitFor([&] { return Selector()->count() == 2; }));
    // A second wait, since a selector with two entries does not yet mean that the opened wallet is
    // the current one. Title and selector then show the plain name, without the doubled ampersand
    // of the menu.
    EXPECT_TRUE(WaitFor([&] {
        WalletModel* current = Window().walletFrame()->currentWalletModel();
        return current && current->getWalletName() == "a&b&c";
    }));
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - a&b&c - [regtest]");
    EXPECT_EQ(Selector()->currentText(), "a&b&c");
    EXPECT_FALSE(OpenWalletEntries()[0]->isEnabled());
}

TEST_F(ZelnoGUIWallets, MaskValuesReachesEveryViewAndNewOnes)
{
    ZELNO_START_NODE();
    WalletModel* first = Model("first");
    WalletModel* second = Model("second");
    ASSERT_TRUE(first && second);
    // Looks the view up by its model, so views that are not current can be asked too. isHidden()
    // reads the widget's own flag and not whether it is on screen, so it also works before the
    // window is shown.
    auto masked = [&](WalletModel* model) {
        for (WalletView* view : Window().walletFrame()->findChildren<WalletView*>()) {
            if (view->getWalletModel() == model) return view->findChild<QWidget*>("listTransactions")->isHidden();
        }
        ADD_FAILURE() << "no view";
        return false;
    };
    Window().addWallet(first);
    EXPECT_FALSE(Window().isPrivacyModeActivated());
    EXPECT_FALSE(masked(first));

    // The shortcut works in the active window.
    Window().show();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window(), PATIENCE_MS));
    QTest::keyClick(&Window(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Window().isPrivacyModeActivated());
    EXPECT_TRUE(masked(first));
    Window().addWallet(second);
    EXPECT_TRUE(masked(second)) << "a new view starts masked";

    // Switched off through the action this time, after the shortcut switched it on. Both views
    // must follow, not just the current one.
    Action("&Mask values", QKeySequence("Ctrl+Shift+M"))->trigger();
    EXPECT_FALSE(masked(first));
    EXPECT_FALSE(masked(second));
}

/** Runs action on the next pop-up menu as soon as it is up. */
void OnPopup(std::function<void(QMenu*)> action)
{
    // Must be called before the click that opens the menu: the test reads the result right after
    // that click, so the choice has to be made while the click is still being handled. The timer
    // and the action are captured by value because this function has returned by then.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before the action runs, because the action may handle events itself and a
            // further tick would then run it a second time.
            timer->stop();
            timer->deleteLater();
            action(popup);
        }
    });
    timer->start(10);
}

TEST_F(ZelnoGUIWallets, UnitMenuStoresTheUnitAndThePagesReformat)
{
    ZELNO_START_NODE();
    WalletModel* rich = Model("rich");
    ASSERT_TRUE(rich);
    Fund("rich", 101);
    Window().addWallet(rich);
    // The node's own figure, moved three places for mZLN: "50.00000000" becomes "50000.00000".
    const std::string zln = WalletRpc("rich", "getbalance").getValStr();
    UnitDisplayStatusBarControl* control = Window().unitDisplayControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->toolTip(), "Unit to show amounts in. Click to select another unit.");
    EXPECT_EQ(control->text(), "ZLN");
    // Wide enough for the longest unit name from the start, so that the status bar need not shift
    // when the unit changes; the same width is expected again after the switch.
    const int width = control->minimumWidth();
    for (const int unit : ZelnoUnits::availableUnits()) {
        EXPECT_GE(width, QFontMetrics(control->font()).horizontalAdvance(ZelnoUnits::longName(unit)));
    }
    QLabel* balance = Window().walletFrame()->currentWalletView()->findChild<QLabel*>("labelBalance");
    ASSERT_TRUE(balance);
    // Removes the thin spaces that group the digits, so that the shown figure can be compared with
    // the node's ungrouped one.
    auto plain = [&] { return balance->text().remove(QChar(0x2009)).toStdString(); };
    EXPECT_TRUE(WaitFor([&] { return plain() == zln + " ZLN"; })) << plain() << " vs " << zln;

    OnPopup([](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        EXPECT_EQ(texts, QStringList({"ZLN", "mZLN", QString::fromUtf8("\u00b5ZLN"), "zelnit"}));
        // Clicks the middle of the second entry, mZLN in the list just checked, with the mouse, so
        // the menu closes as it does for a user.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
    });
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(control->text(), "mZLN");
    EXPECT_EQ(control->minimumWidth(), width);
    // The choice is also stored in the settings, as the number of the unit.
    EXPECT_EQ(QSettings().value("nDisplayUnit").toInt(), ZelnoUnits::mZLN);

    const size_t dot = zln.find('.');
    ASSERT_NE(dot, std::string::npos);
    // For "50.00000000" dot is 2: "50", then the three digits "000", a point, and the remaining
    // "00000" give "50000.00000". This holds from 1 ZLN up; a smaller balance would keep its
    // leading zero.
    const std::string mzln = zln.substr(0, dot) + zln.substr(dot + 1, 3) + "." + zln.substr(dot + 4);
    EXPECT_TRUE(WaitFor([&] { return plain() == mzln + " mZLN"; })) << plain() << " vs " << mzln;
}

} // namespace qt_tests
