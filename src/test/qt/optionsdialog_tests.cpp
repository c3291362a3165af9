/*
 * Drives the real options dialog with simulated mouse and keyboard input and compares its widgets,
 * its status line and the settings store with what is expected. A test usually fills the store or
 * the options first, then builds a Rig, whose model reads them and whose dialog shows them, then
 * acts through Click, Type and Leave. The node behind the dialog is wrapped so that port mapping
 * is only noted down. Message boxes block the click that opens them, so their answers are arranged
 * with OnModal beforehand. Two tests at the end run against a started node instead of an idle one.
 */
#include <qt/optionsdialog.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/qvaluecombobox.h>

#include <interfaces/node.h>
#include <node/context.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/node_fixture.h>
#include <test/qt/options_fixture.h>
#include <test/qt/url_recorder.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <test/lib/scoped_arg.h>

#include <filesystem>

namespace qt_tests {

// Within this namespace the fixture hides the dialog class of the same name, which is why the
// tests write ::OptionsDialog for the widget.
class OptionsDialog : public OptionsTest
{
};
/** The proxy boxes against a node started with proxy options. */
class OptionsDialogOnNode : public NodeTest
{
};

namespace {


// These texts are compared whole with the status label, and the reset question begins with this
// one, so a change of wording in the dialog has to be made here as well.
const QString PERSISTENT = "Client restart required to activate changes.";
const QString TRANSIENT = "This change would require a client restart.";
const QString INVALID_PROXY = "The supplied proxy address is invalid.";

/** Records port mapping instead of starting it: no test talks to a router. */
class RecordingNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    // The call is not passed on to the wrapped node. The pair is (UPnP, NAT-PMP), in the order of
    // the calls.
    void mapPort(bool use_upnp, bool use_natpmp) override { map_calls.emplace_back(use_upnp, use_natpmp); }
    std::vector<std::pair<bool, bool>> map_calls;
};

/** The node a dialog without a started node talks to. */
struct IdleNode {
    // The order of the members matters: inner is made from context and node wraps inner, and
    // destruction runs the other way round.
    node::NodeContext context;
    std::unique_ptr<interfaces::Node> inner{interfaces::MakeNode(&context)};
    RecordingNode node{*inner};
};

/** A settings model over a node and the dialog on it, shown and active. */
struct Rig {
    ::OptionsModel model;
    ::OptionsDialog dialog;

    // The model is declared before the dialog, so it is built first and destroyed last, and the
    // dialog never outlives the model it points to. Options and stored values have to be in place
    // before this runs, because the model reads them as it is constructed.
    Rig(interfaces::Node& node, bool wallets = true, bool pending_restart = false) : dialog(nullptr, wallets)
    {
        // Set before the dialog gets the model, so that the dialog finds the restart already
        // pending when it loads.
        if (pending_restart) model.setRestartRequired(true);
        model.setNode(node);
        dialog.setModel(&model);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // Typing and focus changes depend on the window being active, so nothing goes on before it
        // is.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Finds a widget by its object name and type, at any depth. A wrong name records a failure
    // that shows the name and yields null, which the callers use unchecked, so names must match
    // those in the dialog's form.
    template <typename W>
    W* Get(const char* name)
    {
        W* widget = dialog.findChild<W*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QCheckBox* Box(const char* name) { return Get<QCheckBox>(name); }
    QString Status() { return Get<QLabel>("statusLabel")->text(); }
    bool OkEnabled() { return Get<QPushButton>("okButton")->isEnabled(); }

    void Click(const char* name)
    {
        QWidget* widget = Get<QWidget>(name);
        // A widget on a tab that is not current is hidden and would not take the click as a
        // user's.
        ShowPageOf(widget);
        // Check boxes and radio buttons take clicks on their indicator, at the left.
        const bool indicator = widget->inherits("QCheckBox") || widget->inherits("QRadioButton");
        // A box may be stretched far wider than its label, so its centre can lie on empty space.
        // For a box 20 pixels high the click lands at (6, 10); other widgets are hit in the
        // middle.
        QTest::mouseClick(widget, Qt::LeftButton, {},
                          indicator ? QPoint(6, widget->height() / 2) : widget->rect().center());
    }
    /** Replaces the field's text by typing, as a user selecting all first. */
    void Type(const char* name, const QString& text)
    {
        // The field must be enabled, so a test ticks the box that governs it first. The text
        // arrives key by key, which means that validators and change signals act on each
        // character; an empty text just leaves the field cleared.
        QWidget* widget = Get<QWidget>(name);
        ShowPageOf(widget);
        widget->setFocus();
        QApplication::processEvents();
        // Select all and Backspace remove the loaded value, as the typed characters would
        // otherwise be added to it.
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClicks(widget, text);
    }
    /** Moves the focus away, so a validated field judges its text. */
    void Leave(const char* name)
    {
        QWidget* other = Get<QWidget>(name);
        ShowPageOf(other);
        // Losing the focus is what triggers the check, so the named widget must be another one
        // than the field being judged, and able to take the focus.
        other->setFocus();
        QApplication::processEvents();
    }
    // Climbs from the widget through its parents until one of them is a page of the tab widget.
    // For a widget outside the tabs, such as okButton, the climb ends at the top without a match
    // and the current page stays.
    void ShowPageOf(QWidget* widget)
    {
        auto* tabs = Get<QTabWidget>("tabWidget");
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (tabs->indexOf(w) >= 0) {
                tabs->setCurrentWidget(w);
                break;
            }
        }
        QApplication::processEvents();
    }
};

/** Runs action on the application's modal dialog as soon as it is up. */
void OnModal(std::function<void(QWidget*)> action)
{
    // Polls every 10 ms, because a message box runs its own event loop inside the click that opens
    // it and the test gets no control until the box closes. OnModal therefore has to be called
    // before that click, and whatever the action captures by reference must live until it has run.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->inherits("QMessageBox")) {
            // Stopped before the action runs, since the action may process events or arm another
            // OnModal and must not be entered twice. The timer is inside its own signal here, so
            // its deletion is deferred.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(10);
}

// The cast holds because OnModal hands over nothing but message boxes. The box must have the
// button asked for.
void ClickButton(QWidget* box, QMessageBox::StandardButton which)
{
    QTest::mouseClick(static_cast<QMessageBox*>(box)->button(which), Qt::LeftButton);
}

// Walks one dialog from loading to OK: the loaded values are checked first, then nearly every
// control is changed, then the store is compared after a single click on OK.
TEST_F(OptionsDialog, OkWritesEveryControlAndMapsThePort)
{
    // Values other than the defaults, so that the checks below tell loading from the store apart
    // from a dialog showing its own defaults. What is not stored here, such as the cache size of
    // 450, shows the model's default.
    Store({{"nThreadsScriptVerif", 3}, {"strThirdPartyTxUrls", "https://a/tx/%s"}, {"theme", "white"}});
    IdleNode idle;
    Rig rig(idle.node);

    // Loaded from the model.
    EXPECT_EQ(rig.Get<QSpinBox>("threadsScriptVerif")->value(), 3);
    EXPECT_EQ(rig.Get<QSpinBox>("databaseCache")->value(), 450);
    EXPECT_EQ(rig.Get<QSpinBox>("pruneSize")->value(), 2);
    EXPECT_TRUE(rig.Box("allowIncoming")->isChecked());
    EXPECT_TRUE(rig.Box("spendZeroConfChange")->isChecked());
    EXPECT_EQ(rig.Get<QLineEdit>("proxyIp")->text(), "127.0.0.1");
    EXPECT_EQ(rig.Get<QLineEdit>("proxyPort")->text(), "9050");
    EXPECT_EQ(rig.Get<QValueComboBox>("theme")->value(), "white");
    EXPECT_EQ(rig.Get<QLineEdit>("thirdPartyTxUrls")->text(), "https://a/tx/%s");
    EXPECT_TRUE(rig.Get<QRadioButton>("embeddedFont_radioButton")->isChecked());
    EXPECT_EQ(rig.Get<QLabel>("overriddenByCommandLineLabel")->text(), "none");

    // Boxes that govern fields are clicked before the fields are typed into: prune before
    // pruneSize, connectSocks before proxyIp and connectSocksTor before proxyIpTor.
    rig.Click("zelnoAtStartup");
    rig.Type("threadsScriptVerif", "-1");
    rig.Type("databaseCache", "1000");
    rig.Click("prune");
    rig.Type("pruneSize", "5");
    rig.Click("spendZeroConfChange");
    rig.Click("coinControlFeatures");
    rig.Type("externalSignerPath", "/usr/local/bin/signer");
    rig.Click("mapPortUpnp");
    rig.Click("allowIncoming");
    rig.Click("connectSocks");
    rig.Type("proxyIp", "::1");
    rig.Type("proxyPort", "9150");
    rig.Click("connectSocksTor");
    rig.Type("proxyIpTor", "127.0.0.2");
    rig.Type("proxyPortTor", "9051");
    rig.Click("minimizeOnClose");
    rig.Get<QValueComboBox>("theme")->setFocus();
    QTest::keyClick(rig.Get<QValueComboBox>("theme"), Qt::Key_Up); // white → blue
    // One step down from the first unit, so index 0 becomes 1, which is the "1" expected for
    // nDisplayUnit.
    QTest::keyClick(rig.Get<QValueComboBox>("unit"), Qt::Key_Down);
    rig.Type("thirdPartyTxUrls", "https://b/tx/%s|https://c/tx/%s");
    rig.Click("systemFont_radioButton");
    EXPECT_EQ(Snapshot().at("nDatabaseCache"), "450"); // nothing written before OK
    ASSERT_TRUE(rig.OkEnabled());

    // The spy has to exist before the click, or the signal would be missed.
    QSignalSpy accepted(&rig.dialog, &QDialog::accepted);
    rig.Click("okButton");
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(rig.dialog.result(), QDialog::Accepted);

    // A click toggles, so boxes that started ticked, such as allowIncoming, end as "false".
    // Address and port are two fields but one stored value, and an IPv6 address gets brackets:
    // "::1" and "9150" become "[::1]:9150".
    const std::map<QString, QString> expected = {
        {"nThreadsScriptVerif", "-1"},
        {"nDatabaseCache", "1000"},
        {"bPrune", "true"},
        {"nPruneSize", "5"},
        {"bSpendZeroConfChange", "false"},
        {"fCoinControlFeatures", "true"},
        {"external_signer_path", "/usr/local/bin/signer"},
        {"fUseUPnP", "true"},
        {"fUseNatpmp", "false"},
        {"fListen", "false"},
        {"fUseProxy", "true"},
        {"addrProxy", "[::1]:9150"},
        {"fUseSeparateProxyTor", "true"},
        {"addrSeparateProxyTor", "127.0.0.2:9051"},
        {"fMinimizeOnClose", "true"},
        {"theme", "blue"},
        {"nDisplayUnit", "1"},
        {"strThirdPartyTxUrls", "https://b/tx/%s|https://c/tx/%s"},
        {"UseEmbeddedMonospacedFont", "false"},
        {"language", ""},
        {"fRestartRequired", "true"},
    };
    const std::map<QString, QString> stored = Snapshot();
    // A key missing from the store makes at() throw and so fails the test. Keys that are stored
    // but not listed above are not compared.
    for (const auto& [key, value] : expected) EXPECT_EQ(stored.at(key), value) << key.toStdString();
    EXPECT_TRUE(rig.model.data(rig.model.index(::OptionsModel::StartOnSystemStartup), Qt::EditRole).toBool());
    // One call in all, carrying both boxes: UPnP was ticked and NAT-PMP left alone.
    EXPECT_EQ(idle.node.map_calls, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(rig.model.getDisplayUnit(), 1);

    // Leave no start-up entry behind.
    rig.model.setData(rig.model.index(::OptionsModel::StartOnSystemStartup), false);
}

// Each way of leaving gets its own dialog with the same unsaved changes.
TEST_F(OptionsDialog, CancelEscapeAndCloseWriteNothing)
{
    IdleNode idle;
    for (const char* way : {"cancel", "escape", "ctrl+w"}) {
        SCOPED_TRACE(way);
        Rig rig(idle.node);
        // Taken after the Rig is built, because constructing the model already writes missing
        // defaults into the store.
        const std::map<QString, QString> before = Snapshot();
        rig.Click("allowIncoming");
        rig.Click("mapPortNatpmp");
        rig.Type("databaseCache", "999");
        rig.Type("externalSignerPath", "/x");
        QSignalSpy rejected(&rig.dialog, &QDialog::rejected);
        if (std::string(way) == "cancel") {
            rig.Click("cancelButton");
        } else if (std::string(way) == "escape") {
            // Sent to the line edit that has the focus, so this also shows that the field lets the
            // key through to the dialog.
            QTest::keyClick(rig.Get<QLineEdit>("externalSignerPath"), Qt::Key_Escape);
        } else {
            QTest::keyClick(rig.Get<QLineEdit>("externalSignerPath"), Qt::Key_W, Qt::ControlModifier);
        }
        EXPECT_FALSE(rig.dialog.isVisible());
        EXPECT_EQ(rig.dialog.result(), QDialog::Rejected);
        EXPECT_EQ(Snapshot(), before);
        // The idle node is shared by the three rounds, so a call in any of them would still be
        // seen in the last.
        EXPECT_TRUE(idle.node.map_calls.empty());
    }
}

TEST_F(OptionsDialog, RestartNoticesFollowTheChange)
{
    // With 2 stored, both 0 and 4 in the thread cases below are real changes.
    Store({{"nThreadsScriptVerif", 2}});
    IdleNode idle;
    struct Case {
        const char* name;
        std::function<void(Rig&)> act;
        QString status;
    };
    // The last change decides the text. In these cases a box that ends ticked or a number other
    // than zero gives the persistent notice, while a box that ends clear, a zero or an edited text
    // gives the transient one. So prune on gives PERSISTENT, and on and off again gives TRANSIENT.
    const std::vector<Case> cases = {
        {"untick listening", [](Rig& r) { r.Click("allowIncoming"); }, TRANSIENT},
        {"tick listening again", [](Rig& r) { r.Click("allowIncoming"); r.Click("allowIncoming"); }, PERSISTENT},
        {"threads 0", [](Rig& r) { r.Type("threadsScriptVerif", "0"); }, TRANSIENT},
        {"threads 4", [](Rig& r) { r.Type("threadsScriptVerif", "4"); }, PERSISTENT},
        {"cache", [](Rig& r) { r.Type("databaseCache", "600"); }, PERSISTENT},
        {"prune on", [](Rig& r) { r.Click("prune"); }, PERSISTENT},
        {"prune on and off", [](Rig& r) { r.Click("prune"); r.Click("prune"); }, TRANSIENT},
        {"prune size", [](Rig& r) { r.Click("prune"); r.Type("pruneSize", "7"); }, PERSISTENT},
        {"spend change off", [](Rig& r) { r.Click("spendZeroConfChange"); }, TRANSIENT},
        {"signer", [](Rig& r) { r.Type("externalSignerPath", "/s"); }, TRANSIENT},
        {"links", [](Rig& r) { r.Type("thirdPartyTxUrls", "https://x/tx/%s"); }, TRANSIENT},
        {"tor proxy", [](Rig& r) { r.Click("connectSocksTor"); }, PERSISTENT},
        {"port mapping, window, unit and font say nothing",
         [](Rig& r) {
             // Nothing in this group may raise a notice, so one check of an empty status after all
             // of them is enough.
             r.Click("mapPortUpnp");
             r.Click("mapPortNatpmp");
             r.Click("minimizeOnClose");
             QTest::keyClick(r.Get<QValueComboBox>("unit"), Qt::Key_Down);
             QTest::keyClick(r.Get<QValueComboBox>("theme"), Qt::Key_Down);
             r.Click("systemFont_radioButton");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(idle.node);
        EXPECT_EQ(rig.Status(), ""); // loading the values raised nothing
        c.act(rig);
        EXPECT_EQ(rig.Status(), c.status);
        // Leaves without saving, so the next case loads the same stored values.
        rig.dialog.reject();
    }
}

TEST_F(OptionsDialog, TransientNoticeGivesWayToThePendingRestartAfterTenSeconds)
{
    IdleNode idle;
    // The second true marks a restart as pending before the dialog loads, so there is a persistent
    // notice to return to.
    Rig rig(idle.node, true, true);
    EXPECT_EQ(rig.Status(), PERSISTENT);
    // Two characters mean two changes and so more than one timer, which is the situation the rest
    // of the test is about.
    rig.Type("externalSignerPath", "/s");
    ASSERT_EQ(rig.Status(), TRANSIENT);
    // The notices' own timers (a notice for each character typed), of ten
    // seconds once each, are what clear them: fired at once, the first first,
    // rather than waited out.
    const QList<QTimer*> timers = rig.dialog.findChildren<QTimer*>("statusClearTimer");
    ASSERT_FALSE(timers.isEmpty());
    for (const QTimer* timer : timers) {
        EXPECT_EQ(timer->interval(), 10000);
        EXPECT_TRUE(timer->isSingleShot());
        EXPECT_TRUE(timer->isActive());
    }
    QApplication::processEvents();
    EXPECT_EQ(rig.Status(), TRANSIENT);
    // Restarting with an interval of 0 makes the timer fire on the next turn of the event loop.
    // One expired timer is enough to bring the pending notice back.
    timers.front()->start(0);
    EXPECT_TRUE(WaitFor([&] { return rig.Status() == PERSISTENT; }));
    // The first timer has fired and may be deleted by now, so only the others are touched. They
    // must vanish too without disturbing the notice that is back.
    for (QTimer* timer : timers.mid(1)) timer->start(0);
    EXPECT_TRUE(WaitFor([&] { return rig.dialog.findChildren<QTimer*>("statusClearTimer").isEmpty(); }));
    EXPECT_EQ(rig.Status(), PERSISTENT);
    EXPECT_EQ(rig.Get<QLabel>("statusLabel")->styleSheet(), "QLabel { color: red; }");
}

TEST_F(OptionsDialog, ProxyAddressesAreCheckedAsTyped)
{
    IdleNode idle;
    // An empty port_shown means that the field is expected to show exactly what was typed.
    struct Case {
        QString ip, port;
        bool ok;
        QString status;
        QString port_shown = {}; // when typing is cut short
    };
    // Only numeric addresses pass, so "localhost" is refused. For ports, "65536" can be typed but
    // is out of range, whereas "123456" loses its sixth digit and stands as the valid 12345, and
    // "9a0" loses its letter and stands as 90.
    const std::vector<Case> cases = {
        {"127.0.0.1", "9050", true, ""},
        {"::1", "9150", true, ""},
        {"2a01:4f8:1c1c:42b1:1:2:3:4", "1080", true, ""},
        {"[::1]", "9050", true, ""},
        {"localhost", "9050", false, INVALID_PROXY},
        {"0.0.0.0", "9050", false, INVALID_PROXY},
        {"", "9050", false, INVALID_PROXY},
        {"1.2.3.4.5", "9050", false, INVALID_PROXY},
        {"127.0.0.1", "0", false, INVALID_PROXY},
        {"127.0.0.1", "", false, INVALID_PROXY},
        {"127.0.0.1", "65536", false, INVALID_PROXY}, // the validator lets it through as unfinished
        {"127.0.0.1", "65535", true, ""},
        {"127.0.0.1", "123456", true, "", "12345"}, // a sixth digit is refused while typing
        {"127.0.0.1", "9a0", true, "", "90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.ip + " port " + c.port).toStdString());
        Rig rig(idle.node);
        rig.Click("connectSocks");
        rig.Type("proxyIp", c.ip);
        // The address is judged when the focus leaves it, so this comes before the port is typed.
        rig.Leave("proxyPort");
        rig.Type("proxyPort", c.port);
        EXPECT_EQ(rig.Get<QLineEdit>("proxyPort")->text(), c.port_shown.isEmpty() ? c.port : c.port_shown);
        EXPECT_EQ(rig.OkEnabled(), c.ok);
        EXPECT_EQ(rig.Status(), c.status);
        // Ticking the box off makes the fields count as valid again.
        rig.Click("connectSocks");
        EXPECT_FALSE(rig.Get<QLineEdit>("proxyIp")->isEnabled());
        EXPECT_FALSE(rig.Get<QLineEdit>("proxyPort")->isEnabled());
        // Even a refused address no longer blocks OK once the box is clear.
        EXPECT_TRUE(rig.OkEnabled());
        rig.dialog.reject();
    }

    // A wrong Tor proxy blocks OK without a message of its own.
    Rig rig(idle.node);
    // The Tor fields get a dialog of their own, so no earlier notice is left in the status line.
    rig.Click("connectSocksTor");
    rig.Type("proxyIpTor", "localhost");
    rig.Leave("proxyPortTor");
    EXPECT_FALSE(rig.OkEnabled());
    EXPECT_EQ(rig.Status(), "");
    rig.Type("proxyIpTor", "");
    rig.Leave("proxyPortTor");
    EXPECT_FALSE(rig.OkEnabled()); // empty counts as wrong while ticked
    rig.Type("proxyIpTor", "127.0.0.1");
    rig.Leave("proxyPortTor");
    EXPECT_TRUE(rig.OkEnabled());
    rig.Type("proxyPortTor", "0");
    EXPECT_FALSE(rig.OkEnabled());
    // A wrong port in the Tor field does set the message, unlike the wrong Tor address above.
    EXPECT_EQ(rig.Status(), INVALID_PROXY);
}

// Resets twice, first answering Cancel and then Yes. The second answer ends the application, so
// that part needs an event loop to end.
TEST_F(OptionsDialog, ResetAsksThenResetsAndEndsTheApplication)
{
    Store({{"strDataDir", "/srv/zelno"}, {"nDatabaseCache", 800}});
    IdleNode idle;
    Rig rig(idle.node);
    // Holds the defaults that the model filled in as well as the two stored values.
    const std::map<QString, QString> before = Snapshot();

    QString question;
    OnModal([&](QWidget* box) {
        question = static_cast<QMessageBox*>(box)->text();
        ClickButton(box, QMessageBox::Cancel);
    });
    rig.Click("resetButton");
    EXPECT_EQ(question, PERSISTENT + "<br><br>Client will be shut down. Do you want to proceed?");
    EXPECT_EQ(Snapshot(), before);

    // Quitting has an effect only on a running event loop, so the second reset is queued here and
    // starts once exec() below is running.
    QTimer::singleShot(0, [&] {
        OnModal([&](QWidget* box) { ClickButton(box, QMessageBox::Yes); });
        rig.Click("resetButton");
    });
    QTimer patience; // ends the loop only if the dialog never does
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    patience.start(PATIENCE_MS);
    // 0 is the exit code when the dialog ends the loop; the timer above would give 1.
    EXPECT_EQ(QApplication::exec(), 0);
    // Everything but the data directory is gone, the stored 800 for the cache included, and the
    // defaults have not been written again.
    EXPECT_EQ(Snapshot(), (std::map<QString, QString>{{"fReset", "true"}, {"strDataDir", "/srv/zelno"}}));
}

TEST_F(OptionsDialog, WithoutATrayBothTrayBoxesAreOffAndUnsaved)
{
    // The expectations below hold only where there is no tray, so elsewhere the test stops here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    Store({{"fHideTrayIcon", false}, {"fMinimizeToTray", true}});
    IdleNode idle;
    Rig rig(idle.node);
    for (const char* name : {"showTrayIcon", "minimizeToTray"}) {
        EXPECT_FALSE(rig.Box(name)->isChecked()) << name;
        EXPECT_FALSE(rig.Box(name)->isEnabled()) << name;
    }
    // The boxes are clear although the store asks for both features. If OK saved what the boxes
    // show, a session without a tray would wipe the user's choice.
    rig.Click("okButton");
    EXPECT_EQ(Snapshot().at("fHideTrayIcon"), "false");
    EXPECT_EQ(Snapshot().at("fMinimizeToTray"), "true");
}

// The warning follows the difference from the stored value, not the tick itself: with pruning
// stored as on, clearing the box shows the warning and ticking it again hides it. The size field
// follows the tick.
TEST_F(OptionsDialog, PruneSizeAndWarningFollowThePruneBox)
{
    IdleNode idle;
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        // Stored before the Rig is built, since the model reads it while being constructed.
        Store({{"bPrune", stored}});
        Rig rig(idle.node);
        auto* size = rig.Get<QSpinBox>("pruneSize");
        auto* warning = rig.Get<QLabel>("pruneWarning");
        EXPECT_EQ(size->isEnabled(), stored);
        EXPECT_EQ(size->minimum(), 1);
        // The largest 32-bit signed integer, so the field itself sets no lower limit on the size
        // that can be typed.
        EXPECT_EQ(size->maximum(), 2147483647);
        EXPECT_FALSE(warning->isVisible());
        rig.Click("prune");
        EXPECT_EQ(size->isEnabled(), !stored);
        EXPECT_TRUE(warning->isVisible());
        rig.Click("prune");
        EXPECT_EQ(size->isEnabled(), stored);
        EXPECT_FALSE(warning->isVisible());
        EXPECT_EQ(warning->styleSheet(), "QLabel { color: red; }");
        rig.dialog.reject();
    }
}

TEST_F(OptionsDialog, WithoutWalletsTheWalletTabAndLinksAreGoneButStayMapped)
{
    // Both values differ from the defaults, so a control that was dropped from the mapping and
    // saved blank or default would show up in the store.
    Store({{"strThirdPartyTxUrls", "https://a/tx/%s"}, {"bSpendZeroConfChange", false}});
    IdleNode idle;
    for (const bool wallets : {true, false}) {
        SCOPED_TRACE(wallets);
        Rig rig(idle.node, wallets);
        auto* tabs = rig.Get<QTabWidget>("tabWidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
        EXPECT_EQ(titles, wallets ? QStringList({"&Main", "W&allet", "&Network", "&Window", "&Display"})
                                  : QStringList({"&Main", "&Network", "&Window", "&Display"}));
        EXPECT_EQ(rig.Get<QLineEdit>("thirdPartyTxUrls")->isHidden(), !wallets);
        EXPECT_EQ(rig.Get<QLabel>("thirdPartyTxUrlsLabel")->isHidden(), !wallets);
        // OK is clicked without any change, so the stored values must come through as they were
        // and no restart may be called for.
        rig.Click("okButton");
        EXPECT_EQ(Snapshot().at("strThirdPartyTxUrls"), "https://a/tx/%s");
        EXPECT_EQ(Snapshot().at("bSpendZeroConfChange"), "false");
        EXPECT_FALSE(rig.model.isRestartRequired());
    }
}

TEST_F(OptionsDialog, NoThemeChosenShowsTheDefaultNotABlank)
{
    IdleNode idle;
    Rig rig(idle.node);
    auto* theme = rig.Get<QValueComboBox>("theme");
    EXPECT_EQ(theme->currentText(), "(default)");
    // The entry shown as "(default)" carries an empty value, which is what a store without a
    // chosen theme holds.
    EXPECT_EQ(theme->value(), "");
}

TEST_F(OptionsDialog, TabsAndTheDisplayChoices)
{
    // "xx" and "green" match no entry, while unit 2 does, so the combo boxes are seen with both
    // kinds of stored value.
    Store({{"language", "xx"}, {"theme", "green"}, {"nDisplayUnit", 2}});
    IdleNode idle;
    Rig rig(idle.node);
    auto* tabs = rig.Get<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tabMain");
    rig.dialog.setCurrentTab(::OptionsDialog::TAB_NETWORK);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tabNetwork");
    // A number that names no tab leaves the current page as it is.
    rig.dialog.setCurrentTab(static_cast<::OptionsDialog::Tab>(7));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tabNetwork");
    rig.dialog.setCurrentTab(::OptionsDialog::TAB_MAIN);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tabMain");

    auto* lang = rig.Get<QValueComboBox>("lang");
    ASSERT_GE(lang->count(), 1);
    EXPECT_EQ(lang->itemText(0), "(default)");
    EXPECT_EQ(lang->itemData(0), "");
    // An unknown value selects nothing, instead of passing for the default at index 0.
    EXPECT_EQ(lang->currentIndex(), -1); // "xx" is no translation
    auto* theme = rig.Get<QValueComboBox>("theme");
    ASSERT_EQ(theme->count(), 4);
    EXPECT_EQ(theme->itemText(0), "(default)");
    EXPECT_EQ(theme->itemData(0), "");
    EXPECT_EQ(theme->itemText(1), "Zelno Black");
    EXPECT_EQ(theme->itemData(3), "white");
    EXPECT_EQ(theme->currentIndex(), -1); // "green" is no theme
    auto* unit = rig.Get<QValueComboBox>("unit");
    EXPECT_EQ(unit->count(), 4);
    EXPECT_EQ(unit->value(), 2);
    EXPECT_TRUE(rig.Get<QRadioButton>("embeddedFont_radioButton")->text().startsWith("embedded \""));
    EXPECT_FALSE(rig.Get<QRadioButton>("embeddedFont_radioButton")->text().contains("%1"));
    EXPECT_EQ(rig.Box("zelnoAtStartup")->text(), "&Start Zelno Core on system login");
    EXPECT_EQ(rig.dialog.windowTitle(), "Options");

    // The two combo boxes without a selection are given valid entries, so that the saved picture
    // shows them filled.
    lang->setValue("");
    theme->setValue("blue");
    tabs->setCurrentWidget(rig.Get<QWidget>("tabDisplay"));
    QApplication::processEvents();
    SaveScreen(rig.dialog, "options-display");
}

TEST_F(OptionsDialog, NetworkTabWithAnIPv6Proxy)
{
    // Given before the Rig is built, because the model works out what is overridden in its
    // constructor.
    CommandLine({{"-listen", "0"}});
    IdleNode idle;
    Rig rig(idle.node);
    rig.dialog.setCurrentTab(::OptionsDialog::TAB_NETWORK);
    // The trailing space is part of the model's text, which puts one after each overridden option.
    EXPECT_EQ(rig.Get<QLabel>("overriddenByCommandLineLabel")->text(), "-listen=0 ");
    rig.Click("connectSocks");
    rig.Type("proxyIp", "::1");
    rig.Leave("proxyPort");
    rig.Type("proxyPort", "9150");
    // Clicked twice, the box ends ticked as it began, and the notice left standing is that of the
    // second click.
    rig.Click("allowIncoming");
    rig.Click("allowIncoming");
    EXPECT_EQ(rig.Status(), PERSISTENT);
    EXPECT_TRUE(rig.OkEnabled());
    SaveScreen(rig.dialog, "options-network");
}

TEST_F(OptionsDialog, ConfigurationFileIsExplainedThenOpened)
{
    IdleNode idle;
    Rig rig(idle.node);
    UrlRecorder handler;
    QStringList boxes;
    // Title and text are recorded together, so that the explanation and the error box can be told
    // apart.
    const auto record_and_ok = [&](QWidget* box) {
        boxes << box->windowTitle() + ": " + static_cast<QMessageBox*>(box)->text();
        ClickButton(box, QMessageBox::Ok);
    };
    OnModal(record_and_ok);
    rig.Click("openZelnoConfButton");
    const std::filesystem::path conf = m_datadir.path() / "zelno.conf";
    EXPECT_EQ(boxes, QStringList({"Configuration options: The configuration file is used to specify advanced user "
                                  "options which override GUI settings. Additionally, any command-line options will "
                                  "override this configuration file."}));
    // The data directory is fresh, so it is the click that makes the file, and this happens before
    // the file is handed over to be opened.
    EXPECT_TRUE(std::filesystem::exists(conf));
    EXPECT_EQ(handler.urls, QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(conf.string()))}));

    // A file that cannot be made: the error box, and nothing opened.
    const test::ScopedArg missing("-conf", (m_datadir.path() / "no" / "such.conf").string());
    // The path lies in a directory "no" that does not exist, which is why the file cannot be made.
    boxes.clear();
    // The explanation comes up first as before. Its action arms a second OnModal for the error
    // box, which only appears after the first box is closed.
    OnModal([&](QWidget* box) {
        record_and_ok(box);
        OnModal(record_and_ok);
    });
    rig.Click("openZelnoConfButton");
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], "Error: The configuration file could not be opened.");
    // Still the one address from the first click.
    EXPECT_EQ(handler.urls.size(), 1);
}

/** The three boxes of a dialog whose default proxy is stored as address. */
QString ReachBoxes(interfaces::Node& node, const QString& address, const QString& retype_port = {})
{
    // The tests that call this are built on the node fixture, not on OptionsTest, so the names
    // that choose the settings store are set here and put back at the end.
    QCoreApplication::setOrganizationName("Zelno");
    QCoreApplication::setApplicationName("Zelno-Qt-regtest");
    {
        // The inner scope closes the store before the model opens it. With fUseProxy off, the
        // proxy that the boxes find is the node's own and not one taken from the store.
        QSettings settings;
        settings.setValue("addrProxy", address);
        settings.setValue("fUseProxy", false);
    }
    RecordingNode recording(node);
    Rig rig(recording);
    if (!retype_port.isEmpty()) {
        // The port field takes input only while the box is ticked, and OK writes the new port to
        // the model.
        rig.Click("connectSocks");
        rig.Type("proxyPort", retype_port);
        rig.Click("okButton");
    }
    QString out;
    for (const char* name : {"proxyReachIPv4", "proxyReachIPv6", "proxyReachTor"}) {
        // The boxes only display a result, so they must be disabled whatever they show.
        EXPECT_FALSE(rig.Box(name)->isEnabled()) << name;
        // One digit for each box, in the order IPv4, IPv6, Tor: "001" means that only Tor is
        // reached through the address.
        out += rig.Box(name)->isChecked() ? "1" : "0";
    }
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName("test_qt");
    return out;
}

TEST_F(OptionsDialogOnNode, ReachBoxesShowTheNodesDefaultProxy)
{
    const uint16_t port = FreePort();
    ZELNO_START_NODE({"-proxy=127.0.0.1:" + std::to_string(port)});
    const QString address = "127.0.0.1:" + QString::number(port);
    EXPECT_EQ(ReachBoxes(m_node->node(), address), "111");
    EXPECT_EQ(ReachBoxes(m_node->node(), "127.0.0.1:9050"), "000");
    EXPECT_EQ(ReachBoxes(m_node->node(), "127.0.0.2:" + QString::number(port)), "000");
    // After OK the boxes compare with what the dialog now holds.
    EXPECT_EQ(ReachBoxes(m_node->node(), "127.0.0.1:9050", QString::number(port)), "111");
    EXPECT_EQ(ReachBoxes(m_node->node(), address, "9050"), "000");
}

TEST_F(OptionsDialogOnNode, ReachBoxesWithAnOnionProxyOnly)
{
    const uint16_t port = FreePort();
    ZELNO_START_NODE({"-onion=127.0.0.1:" + std::to_string(port)});
    // -onion sets a proxy for Tor alone, so the same address does not count for IPv4 and IPv6.
    EXPECT_EQ(ReachBoxes(m_node->node(), "127.0.0.1:" + QString::number(port)), "001");
}

} // namespace
} // namespace qt_tests

