/*
 * Turns the user-interface hub's three signals into log lines and standard-error text, so a
 * process without windows still reports its messages. One connection object per signal is kept at
 * file scope: noui_connect fills them with the normal handlers, while noui_test_redirect and
 * noui_reconnect first drop what is stored and then fill them again. The stored connections have
 * no lock of their own.
 */
#include <noui.h>

#include <logging.h>
#include <node/ui_interface.h>
#include <util/translation.h>

#include <boost/signals2/connection.hpp>

#include <cstdio>

namespace {
boost::signals2::connection noui_ThreadSafeMessageBoxConn;
boost::signals2::connection noui_ThreadSafeQuestionConn;
boost::signals2::connection noui_InitMessageConn;

bool noui_ThreadSafeMessageBoxRedirect(const bilingual_str& message, const std::string& caption, unsigned int)
{
    // The style argument is ignored, so a message with STYLE_NO_LOG is logged too, under its
    // caption rather than a severity prefix.
    LogPrintf("%s: %s\n", caption, message.original);
    return false;
}

bool noui_ThreadSafeQuestionRedirect(const bilingual_str&, const std::string& noninteractive_message,
                                     const std::string& caption, unsigned int)
{
    LogPrintf("%s: %s\n", caption, noninteractive_message);
    return false;
}

void noui_InitMessageRedirect(const std::string& message) { LogPrintf("init message: %s\n", message); }

void DisconnectAll()
{
    // Disconnecting a connection that was never made does nothing, so this may run before any
    // noui_connect.
    noui_ThreadSafeMessageBoxConn.disconnect();
    noui_ThreadSafeQuestionConn.disconnect();
    noui_InitMessageConn.disconnect();
}
} // namespace

bool noui_ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    const bool no_log = style & CClientUIInterface::STYLE_NO_LOG;
    // The switch compares the whole word, so a leftover no-log bit would send STYLE_ERROR to the
    // caption prefix instead of "Error: ".
    style &= ~CClientUIInterface::STYLE_NO_LOG;

    std::string prefix;
    switch (style) {
    case CClientUIInterface::STYLE_ERROR: prefix = "Error: "; break;
    case CClientUIInterface::STYLE_WARNING: prefix = "Warning: "; break;
    case CClientUIInterface::STYLE_INFORMATION: prefix = "Information: "; break;
    default: prefix = caption + ": "; break;
    }

    if (!no_log) LogPrintf("%s%s\n", prefix, message.original);
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), message.original.c_str());
    return false;
}

bool noui_ThreadSafeQuestion(const bilingual_str&, const std::string& noninteractive_message,
                             const std::string& caption, unsigned int style)
{
    return noui_ThreadSafeMessageBox(Untranslated(noninteractive_message), caption, style);
}

void noui_InitMessage(const std::string& message) { LogPrintf("init message: %s\n", message); }

void noui_connect()
{
    // Overwriting a connection leaves its old slot attached, so a second call without
    // DisconnectAll would report each message twice.
    noui_ThreadSafeMessageBoxConn = uiInterface.ThreadSafeMessageBox_connect(noui_ThreadSafeMessageBox);
    noui_ThreadSafeQuestionConn = uiInterface.ThreadSafeQuestion_connect(noui_ThreadSafeQuestion);
    noui_InitMessageConn = uiInterface.InitMessage_connect(noui_InitMessage);
}

void noui_test_redirect()
{
    DisconnectAll();
    noui_ThreadSafeMessageBoxConn = uiInterface.ThreadSafeMessageBox_connect(noui_ThreadSafeMessageBoxRedirect);
    noui_ThreadSafeQuestionConn = uiInterface.ThreadSafeQuestion_connect(noui_ThreadSafeQuestionRedirect);
    noui_InitMessageConn = uiInterface.InitMessage_connect(noui_InitMessageRedirect);
}

void noui_reconnect()
{
    DisconnectAll();
    noui_connect();
}
