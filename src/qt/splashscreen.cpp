/*
 * Paints the splash picture into a pixmap during construction, then shows status text over it as
 * the node reports. Callbacks from the node and from loaded wallets end in InitMessage, which
 * queues showMessage onto the splash's own thread; that stores the text and schedules a
 * paintEvent, which draws the pixmap and then the text. A shutdown request is held in m_shutdown
 * until setNode supplies a node. setNode must run before handleLoadWallet, which otherwise does
 * nothing, and the destructor cuts the subscriptions because their callbacks hold this.
 */
#include <qt/splashscreen.h>

#include <clientversion.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/guiutil.h>
#include <qt/guiutil/windows.h>
#include <qt/networkstyle.h>
#include <qt/packagename.h>
#include <qt/walletmodel.h>
#include <util/translation.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>

#include <cassert>

namespace {
constexpr int COPYRIGHT_YEAR = 2026;
} // namespace

// A splash window: drawn without the window manager's frame and title bar.
SplashScreen::SplashScreen(const NetworkStyle* networkStyle)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    const int right_margin = 16;
    const int top_margin = 50;
    int title_version_spacing = 17;
    const int title_copyright_spacing = 40;
    float font_factor = 1.0;

    const qreal dpr = qApp->devicePixelRatio();
    const QString title_text = PACKAGE_NAME;
    const QString version_text = QString("Version %1").arg(QString::fromStdString(FormatFullVersion()));
    const QString copyright_text =
        QString::fromUtf8(CopyrightHolders(strprintf("\xc2\xa9 %u ", COPYRIGHT_YEAR)).c_str());
    const QString title_add_text = networkStyle->getTitleAddText();
    const QString font_name = QApplication::font().toString();

    // The pixmap holds splash_size times dpr device pixels, 960x640 at a ratio of 2. Once the
    // ratio is set on it, the painter's coordinates below are the logical 480x320.
    const QSize splash_size(480, 320);
    m_pixmap = QPixmap(splash_size * dpr);
    m_pixmap.setDevicePixelRatio(dpr);

    QPainter painter(&m_pixmap);
    painter.setPen(QColor(100, 100, 100));

    QRadialGradient gradient(QPoint(0, 0), splash_size.width() / dpr);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(247, 247, 247));
    const QRect rect_gradient(QPoint(0, 0), splash_size);
    painter.fillRect(rect_gradient, gradient);

    // The square begins outside the picture, so its left 160 and top 122 units are cut off. The
    // icon is asked for at 1024 pixels, since 430 units already take 860 device pixels at a ratio
    // of 2.
    const QRect rect_icon(QPoint(-160, -122), QSize(430, 430));
    const QPixmap icon = networkStyle->getAppIcon().pixmap(QSize(1024, 1024));
    painter.drawPixmap(rect_icon, icon);

    // The texts start right of the logo's square, clear of its ring, and the
    // fonts shrink together when the name is too wide for the room left.
    const int width = splash_size.width();
    // QRect::right() is left + width - 1, here 269, hence the + 1: text_left is 278 and room is
    // 480 - 278 - 16 = 186.
    const int text_left = rect_icon.right() + 1 + 8;
    const int room = width - text_left - right_margin;
    QFont font(font_name);
    font.setPointSize(33 * font_factor);
    painter.setFont(font);
    const int title_width = GUIUtil::TextWidth(painter.fontMetrics(), title_text);
    // A title 248 wide gives 186 / 248 = 0.75, so it drops from 33 to 24.75 points and the later
    // sizes shrink by the same factor. Fractions need setPointSizeF, as setPointSize takes an int.
    if (title_width > room) font_factor = static_cast<float>(room) / title_width;
    font.setPointSizeF(33 * font_factor);
    painter.setFont(font);
    painter.drawText(text_left, top_margin, title_text);

    font.setPointSizeF(15 * font_factor);
    painter.setFont(font);
    // The metrics are those of the painter's current font, so setFont has to come before the
    // measurement. A version too wide at the 15-point size is drawn at the 10-point one, its
    // baseline moved up from 67 to 62.
    if (GUIUtil::TextWidth(painter.fontMetrics(), version_text) > room) {
        font.setPointSizeF(10 * font_factor);
        painter.setFont(font);
        title_version_spacing = 12;
    }
    painter.drawText(text_left + 2, top_margin + title_version_spacing, version_text);

    font.setPointSizeF(10 * font_factor);
    painter.setFont(font);
    const int y = top_margin + title_copyright_spacing;
    const QRect copyright_rect(text_left, y, room, splash_size.height() - y);
    painter.drawText(copyright_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, copyright_text);

    if (!title_add_text.isEmpty()) {
        QFont bold(font_name);
        bold.setPointSizeF(10 * font_factor);
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        const int add_width = GUIUtil::TextWidth(painter.fontMetrics(), title_add_text);
        painter.drawText(width - add_width - 10, 15, title_add_text);
    }
    painter.end();

    setWindowTitle(title_text + " " + title_add_text);
    // Back to logical units: 960x640 device pixels at a ratio of 2 give a 480x320 window. r starts
    // at the origin, so subtracting its centre from the screen's centres the window.
    const QRect r(QPoint(), m_pixmap.size() / dpr);
    resize(r.size());
    setFixedSize(r.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - r.center());
    }

    // The widget filters its own events, which is how key presses reach eventFilter.
    installEventFilter(this);
    GUIUtil::handleCloseWindowShortcut(this);
}

SplashScreen::~SplashScreen()
{
    // Without a node the handlers are null, and unsubscribeFromCoreSignals dereferences two of
    // them unchecked.
    if (m_node) unsubscribeFromCoreSignals();
}

void SplashScreen::setNode(interfaces::Node& node)
{
    assert(!m_node);
    m_node = &node;
    m_handler_init_message = m_node->handleInitMessage([this](const std::string& message) { InitMessage(this, message); });
    m_handler_show_progress = m_node->handleShowProgress(
        [this](const std::string& title, int progress, bool resume_possible) {
            ShowProgress(this, title, progress, resume_possible);
        });
    if (m_shutdown) m_node->startShutdown();
}

void SplashScreen::requestShutdown()
{
    m_shutdown = true;
    if (m_node) m_node->startShutdown();
}

bool SplashScreen::eventFilter(QObject* obj, QEvent* ev)
{
    // Key_Q names the key whatever the shift state, so q and Q both count. The base class returns
    // false, so the event still goes on to the widget.
    if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Q) requestShutdown();
    return QObject::eventFilter(obj, ev);
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    requestShutdown();
    // An ignored close event leaves the window open, so later messages can still be seen.
    event->ignore();
}

void SplashScreen::finish()
{
    if (isMinimized()) showNormal();
    hide();
    // Deletion waits for the event loop, so splash code still on the call stack finishes first.
    deleteLater();
}

void SplashScreen::InitMessage(SplashScreen* splash, const std::string& message)
{
    // showMessage is looked up by name at run time: it must stay invokable with exactly these
    // parameter types, or invokeMethod returns false and the assert fires. The arguments are
    // copied into the queued event, so message need not outlive the call.
    const bool invoked = QMetaObject::invokeMethod(splash, "showMessage", Qt::QueuedConnection,
                                                   Q_ARG(QString, QString::fromStdString(message)),
                                                   Q_ARG(int, Qt::AlignBottom | Qt::AlignHCenter),
                                                   Q_ARG(QColor, QColor(55, 55, 55)));
    assert(invoked);
}

void SplashScreen::ShowProgress(SplashScreen* splash, const std::string& title, int progress, bool resume_possible)
{
    // The percent sign is added outside strprintf, where a lone % would begin a format specifier.
    InitMessage(splash, title + std::string("\n") +
                            (resume_possible ? _("(press q to shutdown and continue later)").translated
                                             : _("press q to shutdown").translated) +
                            strprintf("\n%d", progress) + "%");
}

void SplashScreen::handleLoadWallet()
{
    if (!WalletModel::isWalletEnabled() || !m_node) return;
    m_handler_load_wallet = m_node->walletClient().handleLoadWallet([this](std::unique_ptr<interfaces::Wallet> wallet) {
        // A wallet's rescan cannot be resumed later: the plain q hint.
        auto handler = wallet->handleShowProgress(
            [this](const std::string& title, int progress) { ShowProgress(this, title, progress, false); });
        // Both objects move into members, as the local pointers would destroy them when the
        // callback returns.
        const std::lock_guard<std::mutex> lock(m_wallets_mutex);
        m_connected_wallet_handlers.emplace_back(std::move(handler));
        m_connected_wallets.emplace_back(std::move(wallet));
    });
}

// Requires that setNode has run. The load-wallet handler alone may be null, since handleLoadWallet
// may not have been called or may have returned early.
void SplashScreen::unsubscribeFromCoreSignals()
{
    m_handler_init_message->disconnect();
    m_handler_show_progress->disconnect();
    // No wallet may join while the list is emptied.
    if (m_handler_load_wallet) m_handler_load_wallet->disconnect();
    const std::lock_guard<std::mutex> lock(m_wallets_mutex);
    for (const auto& handler : m_connected_wallet_handlers) handler->disconnect();
    m_connected_wallet_handlers.clear();
    m_connected_wallets.clear();
}

void SplashScreen::showMessage(const QString& message, int alignment, const QColor& color)
{
    m_message = message;
    m_alignment = alignment;
    m_color = color;
    // update() only schedules the repaint, so several messages in quick succession can end in one
    // paint showing the last.
    update();
}

void SplashScreen::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_pixmap);
    const QRect r = rect().adjusted(5, 5, -5, -5);
    painter.setPen(m_color);
    painter.drawText(r, m_alignment, m_message);
}
