#ifndef ZELNO_NODE_UI_INTERFACE_H
#define ZELNO_NODE_UI_INTERFACE_H

#include <util/translation.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <string>

class CBlockIndex;

/** How far the node is in catching up with the chain, as tip notifications
 *  report it. */
enum class SynchronizationState {
    INIT_REINDEX = 0,  //!< rebuilding the index from the block files
    INIT_DOWNLOAD = 1, //!< initial block download
    POST_INIT = 2,     //!< caught up
};

/** The process's hub of notifications for whoever presents things to the user (the
 *  GUI, the console). The node emits, subscribers show. The hub holds no state of
 *  its own: its signals are process-wide, so every instance reaches the same
 *  subscribers. Connecting, disconnecting and emitting are allowed from any thread;
 *  no hub-wide lock is held while handlers run. */
class CClientUIInterface
{
public:
    /** The style word of a message box: an icon, buttons, and whether it blocks. The
     *  button bits are the GUI toolkit's own button values, passed on unchanged. */
    enum MessageBoxFlags : uint32_t {
        STYLE_ICON_WARNING = 0x00000001U,
        STYLE_ICON_ERROR = 0x00000002U, // wins over the warning bit
        STYLE_BTN_OK = 0x00000400U,
        STYLE_BTN_YES = 0x00004000U,
        STYLE_BTN_NO = 0x00010000U,
        STYLE_BTN_ABORT = 0x00040000U,
        STYLE_BTN_RETRY = 0x00080000U,
        STYLE_BTN_IGNORE = 0x00100000U,
        STYLE_BTN_CLOSE = 0x00200000U,
        STYLE_BTN_CANCEL = 0x00400000U,
        STYLE_BTN_DISCARD = 0x00800000U,
        STYLE_BTN_HELP = 0x01000000U,
        STYLE_BTN_APPLY = 0x02000000U,
        STYLE_BTN_RESET = 0x04000000U,
        STYLE_BUTTON_MASK = 0x07FD4400U,
        STYLE_MODAL = 0x10000000U,  // without it the GUI shows a passive notification
        STYLE_NO_LOG = 0x40000000U, // the message must not be copied into the log

        STYLE_ICON_INFORMATION = 0,
        STYLE_INFORMATION = STYLE_ICON_INFORMATION,

        STYLE_WARNING = STYLE_ICON_WARNING | STYLE_BTN_OK | STYLE_MODAL, // 0x10000401
        STYLE_ERROR = STYLE_ICON_ERROR | STYLE_BTN_OK | STYLE_MODAL,     // 0x10000402
    };

    using MessageBoxFn = std::function<bool(const bilingual_str& message, const std::string& caption, unsigned int style)>;

    /** Runs every connected handler, in connection order, on the calling thread.
     *  Returns the last handler's answer; false when nobody listens. An exception
     *  from a handler reaches the caller. */
    bool ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style);

    /** Adds fn after the handlers connected before it. The caller keeps the
     *  connection and disconnects through it (or an interfaces::Handler over it). */
    boost::signals2::connection ThreadSafeMessageBox_connect(MessageBoxFn fn);

    using NotifyTipFn = std::function<void(SynchronizationState state, const CBlockIndex* tip)>;
    using NotifyAlertChangedFn = std::function<void()>;

    /** The active chain's tip changed. Emitted by validation with its chain locks
     *  held: handlers must not wait for other threads that take cs_main. */
    void NotifyBlockTip(SynchronizationState state, const CBlockIndex* tip);
    boost::signals2::connection NotifyBlockTip_connect(NotifyTipFn fn);

    /** The best known header changed. Emitted without cs_main. */
    void NotifyHeaderTip(SynchronizationState state, const CBlockIndex* tip);
    boost::signals2::connection NotifyHeaderTip_connect(NotifyTipFn fn);

    /** The warnings text may have changed. */
    void NotifyAlertChanged();
    boost::signals2::connection NotifyAlertChanged_connect(NotifyAlertChangedFn fn);

    // Questions, progress and connection state (console handlers, GUI).
    using QuestionFn = std::function<bool(const bilingual_str& message, const std::string& noninteractive_message,
                                          const std::string& caption, unsigned int style)>;
    using InitMessageFn = std::function<void(const std::string& message)>;
    using NotifyNumConnectionsChangedFn = std::function<void(int new_num_connections)>;
    using NotifyNetworkActiveChangedFn = std::function<void(bool network_active)>;
    using BannedListChangedFn = std::function<void()>;
    using ShowProgressFn = std::function<void(const std::string& title, int percent, bool resume_possible)>;

    /** Asks the user; noninteractive_message is the text for where nobody can answer
     *  (console, log). Returns the last handler's answer; false when nobody listens. */
    bool ThreadSafeQuestion(const bilingual_str& message, const std::string& noninteractive_message,
                            const std::string& caption, unsigned int style);
    boost::signals2::connection ThreadSafeQuestion_connect(QuestionFn fn);

    /** A start-up progress text. */
    void InitMessage(const std::string& message);
    boost::signals2::connection InitMessage_connect(InitMessageFn fn);

    void NotifyNumConnectionsChanged(int new_num_connections);
    boost::signals2::connection NotifyNumConnectionsChanged_connect(NotifyNumConnectionsChangedFn fn);

    void NotifyNetworkActiveChanged(bool network_active);
    boost::signals2::connection NotifyNetworkActiveChanged_connect(NotifyNetworkActiveChangedFn fn);

    /** Progress of a long operation; an empty title at 100 percent closes it. */
    void ShowProgress(const std::string& title, int percent, bool resume_possible);
    boost::signals2::connection ShowProgress_connect(ShowProgressFn fn);

    /** The ban list changed. May be emitted with the ban manager's lock held:
     *  handlers must not wait for threads that use the ban manager. */
    void BannedListChanged();
    boost::signals2::connection BannedListChanged_connect(BannedListChangedFn fn);
};

/** The process's hub. */
extern CClientUIInterface uiInterface;

/** Shows a start-up error: message, empty caption, STYLE_ERROR. Always false, so a
 *  failing start-up step can return its result directly. */
bool InitError(const bilingual_str& message);

/** Shows a start-up warning: message, empty caption, STYLE_WARNING. Start-up goes on. */
void InitWarning(const bilingual_str& message);

#endif // ZELNO_NODE_UI_INTERFACE_H
