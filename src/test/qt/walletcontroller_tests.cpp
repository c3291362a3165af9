// The wallet controller and its activities over the in-process node's real
// wallet client: one model per wallet whichever thread loads it, the deferred
// unload, closing, the directory map, and the open and create runs with their
// dialogs and reports (wallet flags read back from the wallet file).
#include <qt/walletcontroller.h>

#include <interfaces/chain.h>
#include <qt/askpassphrasedialog.h>
#include <qt/createwalletdialog.h>
#include <qt/walletmodel.h>
#include <test/lib/on_exit.h>
#include <test/lib/python_oracle.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/modal_answers.h>
#include <test/qt/test_signer.h>
#include <test/qt/wallet_fixture.h>

#include <univalue.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

/** What the controller announced, with whether each came on the GUI thread. */
class Announcements
{
public:
    explicit Announcements(::WalletController& controller)
    {
        QObject::connect(
            &controller, &::WalletController::walletAdded, &m_context,
            [this](WalletModel* model) { record(m_added, model, true); }, Qt::DirectConnection);
        QObject::connect(
            &controller, &::WalletController::walletRemoved, &m_context,
            [this](WalletModel* model) { record(m_removed, model, false); }, Qt::DirectConnection);
        // As the window does: connected first, then the models already there.
        for (WalletModel* model : controller.getOpenWallets()) m_initial.insert(model);
    }
    /** Whether every removal names a model there at the start or added and
     *  not removed since, and no model was added twice before its removal
     *  (addresses are reused). */
    bool paired() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<WalletModel*> live = m_initial;
        for (const auto& [model, added] : m_sequence) {
            if (added ? !live.insert(model).second : live.erase(model) == 0) return false;
        }
        return true;
    }
    struct Seen {
        WalletModel* model;
        std::string name;
        bool on_gui_thread;
    };
    std::vector<Seen> added() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_added;
    }
    std::vector<Seen> removed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_removed;
    }

private:
    void record(std::vector<Seen>& list, WalletModel* model, bool added)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back({model, model->getWalletName().toStdString(), QThread::currentThread() == qApp->thread()});
        m_sequence.emplace_back(model, added);
    }
    QObject m_context;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_added, m_removed;
    std::vector<std::pair<WalletModel*, bool>> m_sequence;
    std::set<WalletModel*> m_initial;
};

std::vector<std::string> Names(const std::vector<WalletModel*>& models)
{
    std::vector<std::string> names;
    for (const WalletModel* model : models) names.push_back(model->getWalletName().toStdString());
    return names;
}

/** Ends the process with a message when the test has not finished in time: a
 *  deadlock would otherwise hang it. The node's directory is removed first. */
class Watchdog
{
public:
    Watchdog(std::filesystem::path dir, const char* what) : m_dir(std::move(dir)), m_what(what)
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::minutes(5), [this] { return m_done; })) return;
            std::fprintf(stderr, "deadlock: %s\n", m_what);
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            std::_Exit(1);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::filesystem::path m_dir;
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done{false};
    std::thread m_thread;
};

class WalletController : public WalletTest
{
protected:
    /** A wallet on disk, not loaded. */
    void Shelved(const std::string& name)
    {
        CreateWallet(name);
        m_node->Rpc("unloadwallet", {Quoted(name)});
    }
    std::vector<std::string> Loaded() const
    {
        std::vector<std::string> names;
        const UniValue loaded = m_node->Rpc("listwallets");
        for (const UniValue& name : loaded.getValues()) names.push_back(name.get_str());
        return names;
    }
    bool IsLoaded(const std::string& name) const
    {
        const auto names = Loaded();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    /** The creation flags stored in the file of a wallet that is not loaded. */
    uint64_t StoredFlags(const std::string& name)
    {
        const auto out = test::RunPython(
            "import sqlite3, sys\n"
            "con = sqlite3.connect('file:' + sys.stdin.read().strip() + '?mode=ro', uri=True)\n"
            "for k, v in con.execute('select key, value from main'):\n"
            "    if k == b'\\x05flags': print(int.from_bytes(v, 'little'))\n",
            {(m_node->netDir() / "wallets" / name / "wallet.dat").string()});
        EXPECT_EQ(out.size(), 1u) << name;
        return out.empty() ? 0 : std::stoull(out[0]);
    }
};

/** A wallet client that hands every call on, adds a chosen error and warnings
 *  to the answer of loadWallet and records the flags createWallet was given. */
class InjectingWalletClient : public interfaces::WalletClient
{
public:
    explicit InjectingWalletClient(interfaces::WalletClient& inner) : m_inner(inner) {}
    void registerRpcs() override { m_inner.registerRpcs(); }
    bool verify() override { return m_inner.verify(); }
    bool load() override { return m_inner.load(); }
    void start(CScheduler& scheduler) override { m_inner.start(scheduler); }
    void flush() override { m_inner.flush(); }
    void stop() override { m_inner.stop(); }
    void setMockTime(int64_t time) override { m_inner.setMockTime(time); }
    std::unique_ptr<interfaces::Wallet> createWallet(const std::string& name, const SecureString& passphrase,
                                                     uint64_t flags, bilingual_str& error,
                                                     std::vector<bilingual_str>& warnings) override
    {
        m_created_flags = flags;
        return m_inner.createWallet(name, passphrase, flags, error, warnings);
    }
    std::unique_ptr<interfaces::Wallet> loadWallet(const std::string& name, bilingual_str& error,
                                                   std::vector<bilingual_str>& warnings) override
    {
        auto wallet = m_inner.loadWallet(name, error, warnings);
        if (!m_error.empty()) error = Untranslated(m_error);
        for (const std::string& warning : m_warnings) warnings.push_back(Untranslated(warning));
        return wallet;
    }
    std::string getWalletDir() override { return m_inner.getWalletDir(); }
    std::vector<std::string> listWalletDir() override
    {
        std::vector<std::string> names = m_inner.listWalletDir();
        std::erase(names, m_unlisted);
        return names;
    }
    std::vector<std::unique_ptr<interfaces::Wallet>> getWallets() override { return m_inner.getWallets(); }
    std::unique_ptr<interfaces::Handler> handleLoadWallet(LoadWalletFn fn) override
    {
        return m_inner.handleLoadWallet(std::move(fn));
    }

    std::string m_error;
    std::vector<std::string> m_warnings;
    std::atomic<uint64_t> m_created_flags{0};
    std::string m_unlisted; // left out of the directory listing

private:
    interfaces::WalletClient& m_inner;
};

class InjectingNode : public ForwardingNode
{
public:
    explicit InjectingNode(interfaces::Node& inner) : ForwardingNode(inner), client(inner.walletClient()) {}
    interfaces::WalletClient& walletClient() override { return client; }
    InjectingWalletClient client;
};

/** The label of the busy dialog, empty when there is none. Qt shows it from
 *  the event loop, so it is looked for among the windows, not the modal ones. */
QString BusyLabel()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(window);
        if (!progress) continue;
        EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(progress->minimum(), progress->maximum()); // busy, no percentage
        return progress->labelText();
    }
    return QString();
}

/** Types into the create-wallet dialog, clicks its boxes (E, D, B, X) and then
 *  Create, or Cancel when cancel is set. */
void FillCreateDialog(QWidget* dialog, const std::string& name, const std::string& clicks, bool cancel)
{
    auto* edit = dialog->findChild<QLineEdit*>("wallet_name_line_edit");
    if (!name.empty()) {
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(name));
    }
    for (char c : clicks) {
        const char* box = c == 'E' ? "encrypt_wallet_checkbox" : c == 'D' ? "disable_privkeys_checkbox"
                        : c == 'B' ? "blank_wallet_checkbox" : "external_signer_checkbox";
        auto* check = dialog->findChild<QCheckBox*>(box);
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QTest::mouseClick(buttons->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

TEST_F(WalletController, EveryWalletGetsOneModelWhicheverThreadLoadsIt)
{
    ZELNO_START_NODE({"-keypool=1"});
    CreateWallet("start1");
    CreateWallet("start2");
    constexpr int ROUNDS = 20;
    for (int i = 0; i < ROUNDS; ++i) {
        Shelved("rpc_loaded" + std::to_string(i));
        Shelved("gui_opened" + std::to_string(i));
    }
    Shelved("shelved");

    ::WalletController controller(clientModel(), platformStyle(), nullptr);
    EXPECT_EQ(Names(controller.getOpenWallets()), (std::vector<std::string>{"start1", "start2"}));
    Announcements seen(controller);
    ModalAnswers answers; // no box is expected; any would be recorded

    std::map<std::string, WalletModel*> opened;
    for (int i = 0; i < ROUNDS; ++i) {
        const std::string n = std::to_string(i);
        std::atomic<int> rpc_done{0};
        std::vector<std::string> failures;
        std::mutex failures_mutex;
        auto rpc = [&](std::string method, std::string name) {
            return std::thread([&, method, name] {
                try {
                    m_node->Rpc(method, {Quoted(name)});
                } catch (const UniValue& e) { // an RPC error
                    std::lock_guard<std::mutex> lock(failures_mutex);
                    failures.push_back(method + " " + name + ": " + e.write());
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(failures_mutex);
                    failures.push_back(method + " " + name + ": " + e.what());
                }
                ++rpc_done;
            });
        };
        std::thread loader = rpc("loadwallet", "rpc_loaded" + n);
        std::thread creator = rpc("createwallet", "rpc_created" + n);
        OpenWalletActivity activity(&controller, nullptr);
        QSignalSpy opened_spy(&activity, &OpenWalletActivity::opened);
        QSignalSpy finished(&activity, &OpenWalletActivity::finished);
        activity.open("gui_opened" + n);
        EXPECT_TRUE(WaitFor([&] { return finished.count() == 1 && rpc_done == 2; }));
        loader.join();
        creator.join();
        EXPECT_TRUE(failures.empty()) << failures.front();
        ASSERT_EQ(opened_spy.count(), 1);
        opened["gui_opened" + n] = opened_spy.at(0).at(0).value<WalletModel*>();
    }
    EXPECT_TRUE(answers.boxes().empty()) << answers.titles().join(", ").toStdString();

    // The queued announcements arrive; then each wallet has exactly one model ...
    EXPECT_TRUE(WaitFor([&] { return seen.added().size() == 3 * ROUNDS; }));
    const std::vector<WalletModel*> open = controller.getOpenWallets();
    std::multiset<std::string> names;
    for (const std::string& name : Names(open)) names.insert(name);
    ASSERT_EQ(open.size(), 2u + 3 * ROUNDS);
    for (const std::string& name : Loaded()) EXPECT_EQ(names.count(name), 1u) << name;
    // ... each announced once, on the GUI thread, and opened hands on that model.
    std::set<WalletModel*> announced;
    EXPECT_TRUE(seen.paired());
    for (const auto& a : seen.added()) {
        EXPECT_TRUE(a.on_gui_thread) << a.name;
        announced.insert(a.model);
        EXPECT_TRUE(std::find(open.begin(), open.end(), a.model) != open.end()) << a.name;
    }
    for (const auto& [name, model] : opened) {
        EXPECT_EQ(model->getWalletName().toStdString(), name);
        EXPECT_TRUE(announced.count(model)) << name;
    }
    // A model is a child of the controller and polls on the GUI thread.
    for (WalletModel* model : open) {
        EXPECT_EQ(model->parent(), &controller);
        EXPECT_EQ(model->thread(), qApp->thread());
    }

    // The directory map: every name in the wallet directory, true where open.
    std::map<std::string, bool> expected{{"start1", true}, {"start2", true}, {"shelved", false}};
    for (int i = 0; i < ROUNDS; ++i) {
        for (const char* kind : {"rpc_loaded", "rpc_created", "gui_opened"}) expected[kind + std::to_string(i)] = true;
    }
    EXPECT_EQ(controller.listWalletDir(), expected);
    EXPECT_TRUE(seen.removed().empty());
}

TEST_F(WalletController, CloseAllWhileAnRpcLoadRunsCompletes)
{
    ZELNO_START_NODE({"-keypool=1"});
    CreateWallet("present");
    Shelved("arriving");
    constexpr int WALLETS = 4;
    for (int i = 0; i < WALLETS; ++i) Shelved("busy" + std::to_string(i));
    Watchdog watchdog(m_node->dataDir(), "Close All against loadwallet");

    // A load notification that, inside the wallet client's list lock, waits
    // until Close All has been answered, and then a little longer so that
    // the closing reaches that lock first. Subscribed before the controller,
    // so it runs before the controller's own.
    std::atomic<bool> inside{false}, answered{false}, hold{true};
    auto holder = walletClient().handleLoadWallet([&](std::unique_ptr<interfaces::Wallet>) {
        if (!hold) return;
        inside = true;
        while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ::WalletController controller(clientModel(), platformStyle(), nullptr);
    Announcements seen(controller);
    ModalAnswers answers([&](QWidget* modal) {
        answered = true;
        return ModalAnswers::Click(modal, QMessageBox::Yes);
    });

    std::atomic<bool> loaded{false};
    std::string failure;
    std::thread arriving([&] {
        try {
            m_node->Rpc("loadwallet", {Quoted("arriving")});
        } catch (const UniValue& e) {
            failure = e.write();
        }
        loaded = true;
    });
    // An assertion's early return lets the held load go and joins it: it uses this frame's locals.
    const test::OnExit join_arriving([&] {
        answered = true;
        if (arriving.joinable()) arriving.join();
    });
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    controller.closeAllWallets(nullptr);
    ASSERT_TRUE(WaitFor([&] { return loaded.load(); }));
    arriving.join();
    EXPECT_EQ(failure, "");
    hold = false;
    // The wallet that arrived meanwhile has its model; the one closed is gone.
    EXPECT_TRUE(WaitFor([&] { return Names(controller.getOpenWallets()) == std::vector<std::string>{"arriving"}; }));
    EXPECT_EQ(Loaded(), std::vector<std::string>{"arriving"});

    // Then many rounds of Close All against a stream of loads.
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        for (int round = 0; round < 10; ++round) {
            for (int i = 0; i < WALLETS; ++i) {
                try {
                    m_node->Rpc("loadwallet", {Quoted("busy" + std::to_string(i))});
                    ++loads;
                } catch (const UniValue&) {
                    // Still loaded, or its file not yet released by a close.
                }
            }
        }
        done = true;
    });
    int closes = 0;
    while (!done) {
        controller.closeAllWallets(nullptr);
        ++closes;
    }
    loader.join();
    EXPECT_GT(loads, 0);
    EXPECT_GT(closes, 0);

    // Whatever is left belongs to a loaded wallet; a last Close All empties the list.
    QCoreApplication::processEvents();
    for (const std::string& name : Names(controller.getOpenWallets())) EXPECT_TRUE(IsLoaded(name)) << name;
    controller.closeAllWallets(nullptr);
    EXPECT_TRUE(controller.getOpenWallets().empty());
    // Each model was announced once and, when it went, removed once.
    EXPECT_TRUE(seen.paired());
    EXPECT_EQ(seen.removed().size(), seen.added().size() + 1); // "present" was there before
    for (const auto& a : seen.added()) EXPECT_TRUE(a.on_gui_thread);
    for (const auto& r : seen.removed()) EXPECT_TRUE(r.on_gui_thread);
}

TEST_F(WalletController, AnUnloadDuringAModalDialogWaitsForTheFocusChange)
{
    ZELNO_START_NODE();
    CreateWallet("held");
    ::WalletController controller(clientModel(), platformStyle(), nullptr);
    Announcements seen(controller);
    ASSERT_EQ(controller.getOpenWallets().size(), 1u);
    WalletModel* model = controller.getOpenWallets()[0];
    QSignalSpy unload(model, &WalletModel::unload);

    QWidget main_window;
    main_window.show();
    QDialog modal(&main_window);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));

    // unloadwallet waits until the model lets the wallet go, so it runs aside.
    std::atomic<bool> unloaded{false};
    std::string failure;
    std::thread rpc([&] {
        try {
            m_node->Rpc("unloadwallet", {Quoted("held")});
        } catch (const UniValue& e) {
            failure = e.write();
        }
        unloaded = true;
    });
    ASSERT_TRUE(WaitFor([&] { return unload.count() == 1; }));
    // The controller's handler is queued behind the signal; a focus change
    // while the dialog is still up removes nothing either.
    QCoreApplication::processEvents();
    QWidget other;
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.getOpenWallets().size(), 1u);
    EXPECT_TRUE(seen.removed().empty());
    EXPECT_FALSE(unloaded);

    // The dialog closes; the next focus change removes the model.
    modal.close();
    main_window.activateWindow();
    EXPECT_TRUE(WaitFor([&] { return seen.removed().size() == 1 && unloaded; }));
    rpc.join();
    EXPECT_EQ(failure, "");
    ASSERT_EQ(seen.removed().size(), 1u);
    EXPECT_EQ(seen.removed()[0].name, "held");
    EXPECT_TRUE(controller.getOpenWallets().empty());
    EXPECT_FALSE(IsLoaded("held"));

    // Loaded again, the wallet gets a model of its own.
    m_node->Rpc("loadwallet", {Quoted("held")});
    ASSERT_TRUE(WaitFor([&] { return seen.added().size() == 1; }));
    EXPECT_EQ(seen.added()[0].name, "held");
    EXPECT_EQ(controller.getOpenWallets(), std::vector<WalletModel*>{seen.added()[0].model});
    EXPECT_TRUE(seen.paired());
}

TEST_F(WalletController, CloseAsksAndClosesOnlyOnYes)
{
    ZELNO_START_NODE();
    CreateWallet("a<b>&c");
    CreateWallet("second");
    ::WalletController controller(clientModel(), platformStyle(), nullptr);
    Announcements seen(controller);
    const std::vector<WalletModel*> open = controller.getOpenWallets();
    ASSERT_EQ(open.size(), 2u);

    // A model's payment is told on under the controller's name.
    QSignalSpy coins_sent(&controller, &::WalletController::coinsSent);
    Q_EMIT open[1]->coinsSent(open[1], SendCoinsRecipient("address", "label", 5, "message"), QByteArray("tx"));
    ASSERT_EQ(coins_sent.count(), 1);
    EXPECT_EQ(coins_sent.at(0).at(0).value<WalletModel*>(), open[1]);
    EXPECT_EQ(coins_sent.at(0).at(1).value<SendCoinsRecipient>().label, "label");
    EXPECT_EQ(coins_sent.at(0).at(2).toByteArray(), "tx");

    struct Question {
        QString title, text, informative;
    };
    std::vector<Question> questions;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    ModalAnswers answers([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        questions.push_back({box->windowTitle(), box->text(), box->informativeText()});
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        return ModalAnswers::Click(modal, answer);
    });

    // Cancel changes nothing; the name is shown escaped.
    controller.closeWallet(open[0], nullptr);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Close wallet");
    EXPECT_EQ(questions[0].text, "Are you sure you wish to close the wallet <i>a&lt;b&gt;&amp;c</i>?");
    EXPECT_EQ(questions[0].informative,
              "Closing the wallet for too long can result in having to resync the entire chain if pruning is enabled.");
    controller.closeAllWallets(nullptr);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].title, "Close all wallets");
    EXPECT_EQ(questions[1].text, "Are you sure you wish to close all wallets?");
    EXPECT_EQ(controller.getOpenWallets().size(), 2u);
    EXPECT_TRUE(seen.removed().empty());

    // Yes closes the one wallet ...
    answer = QMessageBox::Yes;
    controller.closeWallet(open[0], nullptr);
    EXPECT_EQ(Names(controller.getOpenWallets()), std::vector<std::string>{"second"});
    ASSERT_EQ(seen.removed().size(), 1u);
    EXPECT_EQ(seen.removed()[0].name, "a<b>&c");
    EXPECT_EQ(Loaded(), std::vector<std::string>{"second"});
    // ... and then all; with none left Close All still asks and does nothing.
    controller.closeAllWallets(nullptr);
    EXPECT_TRUE(controller.getOpenWallets().empty());
    EXPECT_EQ(seen.removed().size(), 2u);
    EXPECT_TRUE(Loaded().empty());
    controller.closeAllWallets(nullptr);
    EXPECT_EQ(questions.size(), 5u);
    EXPECT_EQ(seen.removed().size(), 2u);
}

TEST_F(WalletController, OpenReportsTheErrorOrElseTheWarnings)
{
    ZELNO_START_NODE();
    for (const char* name : {"quiet", "warned", "both", "a<b>&c"}) Shelved(name);
    CreateWallet("open already");
    InjectingNode node(m_node->node());
    ClientModel client_model(node, nullptr);
    ::WalletController controller(client_model, platformStyle(), nullptr);

    struct Case {
        std::string name;
        std::string error;
        std::vector<std::string> warnings;
        QString label;           // of the busy dialog
        QString title;           // of the box, empty for none
        QMessageBox::Icon icon;
        QString text;            // empty: the wallet client's own message
        bool opened;
    };
    const Case cases[] = {
        {"quiet", "", {}, "Opening Wallet <b>quiet</b>…", "", QMessageBox::NoIcon, "", true},
        {"warned", "", {"first", "second"}, "Opening Wallet <b>warned</b>…", "Open wallet warning",
         QMessageBox::Warning, "first\nsecond", true},
        // An error with warnings shows the error alone; the model that came
        // back all the same is still handed on.
        {"both", "broken", {"hidden"}, "Opening Wallet <b>both</b>…", "Open wallet failed", QMessageBox::Critical,
         "broken", true},
        {"missing", "", {}, "Opening Wallet <b>missing</b>…", "Open wallet failed", QMessageBox::Critical, "", false},
        {"", "", {}, "Opening Wallet <b>[default wallet]</b>…", "Open wallet failed", QMessageBox::Critical, "", false},
        {"a<b>&c", "", {}, "Opening Wallet <b>a&lt;b&gt;&amp;c</b>…", "", QMessageBox::NoIcon, "", true},
        {"open already", "", {}, "Opening Wallet <b>open already</b>…", "Open wallet failed", QMessageBox::Critical,
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.client.m_error = c.error;
        node.client.m_warnings = c.warnings;
        ModalAnswers answers;
        const size_t before = controller.getOpenWallets().size();
        OpenWalletActivity activity(&controller, nullptr);
        QSignalSpy opened(&activity, &OpenWalletActivity::opened);
        QSignalSpy finished(&activity, &OpenWalletActivity::finished);
        activity.open(c.name);
        // The busy dialog is up until the job's report comes back through the event loop.
        EXPECT_EQ(BusyLabel(), c.label);
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
        EXPECT_EQ(BusyLabel(), "");
        if (c.title.isEmpty()) {
            EXPECT_TRUE(answers.boxes().empty()) << answers.titles().join(", ").toStdString();
        } else {
            ASSERT_EQ(answers.boxes().size(), 1u) << answers.titles().join(", ").toStdString();
            EXPECT_EQ(answers.boxes()[0].title, c.title);
            EXPECT_EQ(answers.boxes()[0].icon, c.icon);
            if (c.text.isEmpty()) {
                EXPECT_FALSE(answers.boxes()[0].text.isEmpty());
            } else {
                EXPECT_EQ(answers.boxes()[0].text, c.text);
            }
        }
        ASSERT_EQ(opened.count(), c.opened ? 1 : 0);
        EXPECT_EQ(controller.getOpenWallets().size(), before + (c.opened ? 1 : 0));
        if (c.opened) {
            EXPECT_EQ(opened.at(0).at(0).value<WalletModel*>()->getWalletName().toStdString(), c.name);
        }
        EXPECT_EQ(finished.count(), 1);
    }

    // An open wallet that the directory listing leaves out stays out of the map.
    node.client.m_unlisted = "quiet";
    const std::map<std::string, bool> dir = controller.listWalletDir();
    EXPECT_EQ(dir, (std::map<std::string, bool>{{"warned", true}, {"both", true}, {"a<b>&c", true}, {"open already", true}}));
}

TEST_F(WalletController, AWindowClosedDuringAnOpenTakesTheBusyDialogWithIt)
{
    ZELNO_START_NODE();
    Shelved("later");
    InjectingNode node(m_node->node());
    ClientModel client_model(node, nullptr);
    ::WalletController controller(client_model, platformStyle(), nullptr);
    ModalAnswers answers;
    auto window = std::make_unique<QWidget>();
    OpenWalletActivity activity(&controller, window.get());
    QSignalSpy finished(&activity, &OpenWalletActivity::finished);
    activity.open("later");
    EXPECT_EQ(BusyLabel(), "Opening Wallet <b>later</b>…");
    // The busy dialog is the window's child: it goes with the window, before
    // the run reports and before the activity itself goes.
    window.reset();
    EXPECT_EQ(BusyLabel(), "");
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(controller.getOpenWallets().size(), 1u);
}

TEST_F(WalletController, CreateTakesItsFlagsFromTheDialogBoxes)
{
    TestSigner signer;
    signer.Devices(false);
    ZELNO_START_NODE({"-signer=" + signer.Command(), "-keypool=1"});
    InjectingNode node(m_node->node());
    ClientModel client_model(node, nullptr);
    ::WalletController controller(client_model, platformStyle(), nullptr);

    constexpr uint64_t NO_KEYS = uint64_t{1} << 32, BLANK = uint64_t{1} << 33, DESCRIPTORS = uint64_t{1} << 34,
                       SIGNER = uint64_t{1} << 35;
    enum Signer { NONE, DEVICE, BROKEN };
    struct Case {
        std::string name; // typed; empty leaves the dialog's own
        Signer signer;
        std::string clicks;
        bool cancel_dialog;
        bool cancel_passphrase;
        QStringList boxes; // titles of the message boxes, in order
        std::string created; // the wallet's name, empty when none
        uint64_t flags;      // given to the wallet client
        uint64_t stored;     // bits 32 to 35 of the flags in the wallet file
        bool encrypted;
    };
    const Case cases[] = {
        {"plain", NONE, "", false, false, {}, "plain", DESCRIPTORS, DESCRIPTORS, false},
        {"watch", NONE, "D", false, false, {}, "watch", NO_KEYS | BLANK | DESCRIPTORS, NO_KEYS | BLANK | DESCRIPTORS,
         false},
        {"empty", NONE, "B", false, false, {}, "empty", BLANK | DESCRIPTORS, BLANK | DESCRIPTORS, false},
        {"locked", NONE, "E", false, false, {"Confirm wallet encryption", "Wallet to be encrypted"}, "locked",
         DESCRIPTORS, DESCRIPTORS, true},
        // The wallet is no longer blank once it holds the device's descriptors.
        {"", DEVICE, "", false, false, {}, "stand-in", NO_KEYS | BLANK | DESCRIPTORS | SIGNER,
         NO_KEYS | DESCRIPTORS | SIGNER, false},
        // An existing name is the wallet client's refusal.
        {"plain", NONE, "", false, false, {"Create wallet failed"}, "", 0, 0, false},
        {"never", NONE, "", true, false, {}, "", 0, 0, false},
        {"never", NONE, "E", false, true, {}, "", 0, 0, false},
        {"never", BROKEN, "", true, false, {"Can't list signers"}, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.clicks);
        if (c.signer == BROKEN) {
            signer.Broken();
        } else {
            signer.Devices(c.signer == DEVICE);
        }
        QStringList labels;
        bool signer_box_enabled = true;
        std::string preselected;
        ModalAnswers answers([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<::CreateWalletDialog*>(modal)) {
                signer_box_enabled = modal->findChild<QCheckBox*>("external_signer_checkbox")->isEnabled();
                preselected = std::string(dialog->isExternalSignerChecked() ? "signer " : "") +
                              (dialog->isDisablePrivateKeysChecked() ? "no-keys " : "") +
                              (dialog->isMakeBlankWalletChecked() ? "blank " : "") +
                              (dialog->isEncryptWalletChecked() ? "encrypt " : "") + dialog->walletName().toStdString();
                FillCreateDialog(modal, c.name, c.clicks, c.cancel_dialog);
                if (!BusyLabel().isEmpty()) labels << BusyLabel();
                return true;
            }
            if (qobject_cast<AskPassphraseDialog*>(modal)) {
                // It names the wallet about to be created.
                EXPECT_EQ(modal->windowTitle().toStdString(), "Encrypt wallet - " + c.name);
                EXPECT_TRUE(modal->findChild<QLabel*>("warningLabel")->text().endsWith(
                    QString::fromStdString("Wallet: <b>" + c.name + "</b>")));
                for (const char* field : {"passEdit2", "passEdit3"}) {
                    QTest::keyClicks(modal->findChild<QLineEdit*>(field), "correct horse");
                }
                // Clicked after this answer returns: the confirmation it raises
                // is a modal of its own, answered by the next poll.
                QTimer::singleShot(0, modal, [&, modal] {
                    auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
                    QTest::mouseClick(
                        buttons->button(c.cancel_passphrase ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok),
                        Qt::LeftButton);
                    if (!BusyLabel().isEmpty()) labels << BusyLabel();
                });
                return true;
            }
            const QString title = modal->windowTitle();
            if (title == "Confirm wallet encryption" || title == "Close wallet") {
                return ModalAnswers::Click(modal, QMessageBox::Yes);
            }
            return false;
        });
        node.client.m_created_flags = 0;
        CreateWalletActivity activity(&controller, nullptr);
        QSignalSpy created(&activity, &CreateWalletActivity::created);
        QSignalSpy finished(&activity, &CreateWalletActivity::finished);
        activity.create();
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
        EXPECT_EQ(answers.titles(), c.boxes);
        answers.clear();
        EXPECT_EQ(signer_box_enabled, c.signer == DEVICE);
        // The device found by the signer program preselects its wallet.
        EXPECT_EQ(preselected, c.signer == DEVICE ? "signer no-keys blank stand-in" : "");
        if (c.cancel_dialog || c.cancel_passphrase) {
            // Nothing was created and no busy dialog shown.
            EXPECT_TRUE(labels.isEmpty());
            EXPECT_EQ(node.client.m_created_flags, 0u);
        }
        if (c.created.empty()) {
            EXPECT_EQ(created.count(), 0);
            continue;
        }
        EXPECT_EQ(node.client.m_created_flags, c.flags);
        EXPECT_EQ(labels, QStringList{"Creating Wallet <b>" + QString::fromStdString(c.created) + "</b>…"});
        ASSERT_EQ(created.count(), 1);
        auto* model = created.at(0).at(0).value<WalletModel*>();
        ASSERT_EQ(model->getWalletName().toStdString(), c.created);

        // The node's view of the new wallet ...
        const UniValue info = WalletRpc(c.created, "getwalletinfo");
        EXPECT_TRUE(info["descriptors"].get_bool());
        EXPECT_EQ(info["private_keys_enabled"].get_bool(), !(c.flags & NO_KEYS));
        EXPECT_EQ(info.exists("unlocked_until"), c.encrypted);
        // ... and the flags in its file once it is closed.
        controller.closeWallet(model, nullptr);
        EXPECT_EQ(answers.titles(), QStringList{"Close wallet"});
        EXPECT_FALSE(IsLoaded(c.created));
        EXPECT_EQ(StoredFlags(c.created) & (NO_KEYS | BLANK | DESCRIPTORS | SIGNER), c.stored);
    }
}

// The application deletes the node status model when shutdown begins, while
// an RPC command or an activity may still load a wallet.
TEST_F(WalletController, NoModelIsMadeOverAGoneNodeStatusModel)
{
    ZELNO_START_NODE();
    CreateWallet("before");
    Shelved("after");
    auto client_model = std::make_unique<ClientModel>(m_node->node(), nullptr);
    ::WalletController controller(*client_model, platformStyle(), nullptr);
    const std::vector<WalletModel*> open = controller.getOpenWallets();
    ASSERT_EQ(Names(open), (std::vector<std::string>{"before"}));
    const std::string tip = m_node->Rpc("getbestblockhash").get_str();
    EXPECT_EQ(open.front()->getLastBlockProcessed().GetHex(), tip);
    Announcements seen(controller);

    client_model.reset();
    // The model made before no longer reads it ...
    EXPECT_TRUE(open.front()->getLastBlockProcessed().IsNull());
    // ... and a wallet loaded afterwards gets none.
    m_node->Rpc("loadwallet", {Quoted("after")});
    EXPECT_TRUE(IsLoaded("after"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.added().empty());
    EXPECT_EQ(Names(controller.getOpenWallets()), (std::vector<std::string>{"before"}));
}

} // namespace qt_tests
