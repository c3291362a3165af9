#ifndef ZELNO_QT_GUIUTIL_SYSTEM_H
#define ZELNO_QT_GUIUTIL_SYSTEM_H

// Where the GUI touches the desktop outside its own windows: starting at login
// (an XDG autostart entry per chain), opening the configuration file and the
// debug log in the user's default applications, and the Qt report written to
// the log at start-up. GUI thread only. The desktop's URL handler is the only
// outside program these start.

#include <QString>

namespace GUIUtil {

/** The autostart entry of the selected chain, in $XDG_CONFIG_HOME/autostart
 *  (~/.config/autostart when unset): zelno-qt.desktop for main,
 *  zelno-qt-testnet.desktop for test, zelno-qt-<chain>.desktop otherwise. */
QString StartupShortcutPath();
/** Whether the selected chain's autostart entry exists. */
bool GetStartOnSystemStartup();
/** Writes (replacing) or removes the entry; false when the directory or the
 *  file could not be made. A failure to remove an existing entry is thrown. */
bool SetStartOnSystemStartup(bool fAutoStart);

/** Creates the configuration file (-conf, in the base data directory) when
 *  missing, keeping an existing one, and hands it to the desktop; false when
 *  it cannot be created or opened. */
bool openZelnoConf();
/** Hands the file the logger writes to the desktop, when logging to a file
 *  and that file exists. */
void openDebugLogfile();

/** Logs the Qt version and platform plug-in, static plug-ins, style, system and screens. */
void LogQtInfo();

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_SYSTEM_H
