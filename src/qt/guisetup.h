#ifndef ZELNO_QT_GUISETUP_H
#define ZELNO_QT_GUISETUP_H

// Process-wide set-up of the GUI program: its own command-line options, the
// translators of the GUI and of the node's messages, and the handler that sends
// Qt's diagnostics into the node's log.

#include <QString>
#include <QtGlobal>

class ArgsManager;
class QMessageLogContext;
class QTranslator;

static constexpr bool DEFAULT_CHOOSE_DATADIR = false;
static constexpr bool DEFAULT_SPLASHSCREEN = true;

/** Registers the GUI options ("UI Options:"), after the node's. */
void SetupUIArgs(ArgsManager& argsman);

/** The language the translators are chosen for: the system locale's name, the
 *  stored "language" of the current application name when not empty, then -lang
 *  when given. */
QString SelectedLanguage();

/** (Re)installs the four translators, in this order when their files load: Qt's
 *  base and specific files from Qt's translations directory, then the program's
 *  base and specific files from ":/translations/". Qt asks the last installed
 *  first, so the program's specific file wins. Removes them all first, so a second
 *  call replaces the first one's choice. */
void initTranslations(QTranslator& qtTranslatorBase, QTranslator& qtTranslator, QTranslator& translatorBase,
                      QTranslator& translator);

/** Qt's messages to the node's log as "GUI: <message>": debug-level ones only
 *  with -debug=qt, every other level always. */
void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

#endif // ZELNO_QT_GUISETUP_H
