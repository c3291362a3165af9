#ifndef ZELNO_NOUI_H
#define ZELNO_NOUI_H

#include <string>

struct bilingual_str;

// Handlers of the user-interface hub for a program without windows: a message box
// becomes a line on standard error and in the log, a question is declined, a
// start-up progress text is logged. Only the untranslated texts are used.

/** Writes "<prefix><message>" to standard error and, unless the style has
 *  STYLE_NO_LOG, to the log. The prefix comes from the whole style word (without
 *  the no-log bit): "Warning: ", "Error: ", "Information: " for the three predefined
 *  words, else "<caption>: ". Always false. */
bool noui_ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style);
/** Shows noninteractive_message as a message box; never the interactive text. False. */
bool noui_ThreadSafeQuestion(const bilingual_str& message, const std::string& noninteractive_message,
                             const std::string& caption, unsigned int style);
/** Logs "init message: <message>". */
void noui_InitMessage(const std::string& message);

/** Connects the three handlers above to uiInterface, replacing (not disconnecting)
 *  the connections stored before. One thread only. */
void noui_connect();
/** Disconnects the stored handlers and connects variants that only log
 *  ("<caption>: <message>"), for tests. */
void noui_test_redirect();
/** Disconnects the stored handlers, then noui_connect(). */
void noui_reconnect();

#endif // ZELNO_NOUI_H
