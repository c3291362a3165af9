/*
 * Connects code that reports events with the handlers that present them, through one set of
 * process-wide Boost signals. Each hub method either emits a signal or connects a handler to it.
 * Emission is synchronous: handlers run on the emitting thread, and the call returns when the last
 * one has finished. InitError and InitWarning are thin wrappers that emit the message-box signal
 * with a fixed style.
 */
#include <node/ui_interface.h>

#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <utility>

// May be defined ahead of the signals because it has no members that refer to them; its methods
// reach them only when called.
CClientUIInterface uiInterface;

namespace {

/** The signals behind every CClientUIInterface. Static initialisation builds them
 *  before any code can connect, and they outlive every emitter except those running
 *  during static destruction. */
struct UISignals {
    // This combiner yields the last handler's answer, or an empty optional when no handler is
    // connected.
    boost::signals2::signal<bool(const bilingual_str&, const std::string&, unsigned int),
                            boost::signals2::optional_last_value<bool>>
        ThreadSafeMessageBox;
    boost::signals2::signal<void(SynchronizationState, const CBlockIndex*)> NotifyBlockTip;
    boost::signals2::signal<void(SynchronizationState, const CBlockIndex*)> NotifyHeaderTip;
    boost::signals2::signal<void()> NotifyAlertChanged;

    boost::signals2::signal<bool(const bilingual_str&, const std::string&, const std::string&, unsigned int),
                            boost::signals2::optional_last_value<bool>>
        ThreadSafeQuestion;
    boost::signals2::signal<void(const std::string&)> InitMessage;
    boost::signals2::signal<void(int)> NotifyNumConnectionsChanged;
    boost::signals2::signal<void(bool)> NotifyNetworkActiveChanged;
    boost::signals2::signal<void(const std::string&, int, bool)> ShowProgress;
    boost::signals2::signal<void()> BannedListChanged;
};

UISignals g_ui_signals;

} // namespace

bool CClientUIInterface::ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    // Answers of true and then false from two handlers give false, the same result as with no
    // handler at all, so a caller cannot tell the two apart.
    return g_ui_signals.ThreadSafeMessageBox(message, caption, style).value_or(false);
}

boost::signals2::connection CClientUIInterface::ThreadSafeMessageBox_connect(MessageBoxFn fn)
{
    // Dropping the returned connection does not disconnect the handler: a plain Boost connection
    // is only a handle, and fn stays until disconnect() is called.
    return g_ui_signals.ThreadSafeMessageBox.connect(std::move(fn));
}

void CClientUIInterface::NotifyBlockTip(SynchronizationState state, const CBlockIndex* tip)
{
    g_ui_signals.NotifyBlockTip(state, tip);
}

boost::signals2::connection CClientUIInterface::NotifyBlockTip_connect(NotifyTipFn fn)
{
    return g_ui_signals.NotifyBlockTip.connect(std::move(fn));
}

void CClientUIInterface::NotifyHeaderTip(SynchronizationState state, const CBlockIndex* tip)
{
    // A separate signal from the block tip's, although the handler type is the same: a subscriber
    // interested in both must connect to each.
    g_ui_signals.NotifyHeaderTip(state, tip);
}

boost::signals2::connection CClientUIInterface::NotifyHeaderTip_connect(NotifyTipFn fn)
{
    return g_ui_signals.NotifyHeaderTip.connect(std::move(fn));
}

void CClientUIInterface::NotifyAlertChanged()
{
    // Carries no text, so a handler has to fetch the current warnings itself.
    g_ui_signals.NotifyAlertChanged();
}

boost::signals2::connection CClientUIInterface::NotifyAlertChanged_connect(NotifyAlertChangedFn fn)
{
    return g_ui_signals.NotifyAlertChanged.connect(std::move(fn));
}

bool CClientUIInterface::ThreadSafeQuestion(const bilingual_str& message, const std::string& noninteractive_message,
                                            const std::string& caption, unsigned int style)
{
    // Both texts go to every handler, and each picks the one that suits it. With nobody to ask,
    // the question counts as answered false.
    return g_ui_signals.ThreadSafeQuestion(message, noninteractive_message, caption, style).value_or(false);
}

boost::signals2::connection CClientUIInterface::ThreadSafeQuestion_connect(QuestionFn fn)
{
    return g_ui_signals.ThreadSafeQuestion.connect(std::move(fn));
}

// With no handler connected the text is simply dropped; nothing is queued for later subscribers.
void CClientUIInterface::InitMessage(const std::string& message) { g_ui_signals.InitMessage(message); }

boost::signals2::connection CClientUIInterface::InitMessage_connect(InitMessageFn fn)
{
    return g_ui_signals.InitMessage.connect(std::move(fn));
}

void CClientUIInterface::BannedListChanged()
{
    // Says only that something changed; handlers must read the list again to learn what.
    g_ui_signals.BannedListChanged();
}

boost::signals2::connection CClientUIInterface::BannedListChanged_connect(BannedListChangedFn fn)
{
    return g_ui_signals.BannedListChanged.connect(std::move(fn));
}

void CClientUIInterface::NotifyNumConnectionsChanged(int new_num_connections)
{
    g_ui_signals.NotifyNumConnectionsChanged(new_num_connections);
}

boost::signals2::connection CClientUIInterface::NotifyNumConnectionsChanged_connect(NotifyNumConnectionsChangedFn fn)
{
    return g_ui_signals.NotifyNumConnectionsChanged.connect(std::move(fn));
}

void CClientUIInterface::NotifyNetworkActiveChanged(bool network_active)
{
    g_ui_signals.NotifyNetworkActiveChanged(network_active);
}

boost::signals2::connection CClientUIInterface::NotifyNetworkActiveChanged_connect(NotifyNetworkActiveChangedFn fn)
{
    return g_ui_signals.NotifyNetworkActiveChanged.connect(std::move(fn));
}

void CClientUIInterface::ShowProgress(const std::string& title, int percent, bool resume_possible)
{
    // The title is passed by reference, so a handler that defers its work to another thread needs
    // its own copy.
    g_ui_signals.ShowProgress(title, percent, resume_possible);
}

boost::signals2::connection CClientUIInterface::ShowProgress_connect(ShowProgressFn fn)
{
    return g_ui_signals.ShowProgress.connect(std::move(fn));
}

bool InitError(const bilingual_str& message)
{
    // The answer is ignored, as the style offers only an OK button. The result is false even if no
    // handler showed the message.
    uiInterface.ThreadSafeMessageBox(message, "", CClientUIInterface::STYLE_ERROR);
    return false;
}

void InitWarning(const bilingual_str& message)
{
    // Handlers run on this thread, so a box that waits for the user holds up start-up until it is
    // dismissed.
    uiInterface.ThreadSafeMessageBox(message, "", CClientUIInterface::STYLE_WARNING);
}
