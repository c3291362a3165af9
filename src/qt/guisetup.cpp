#include <qt/guisetup.h>

#include <logging.h>
#include <qt/zelnogui.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/translation.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

/** The node's translatable texts, looked up in the "zelno-core" context. Until a
 *  translator is installed Qt gives back the text itself. */
std::string TranslateNodeText(const char* text)
{
    return QCoreApplication::translate("zelno-core", text).toStdString();
}

/** Installed before main runs, so before any node thread can read it. */
const struct TranslationHookInstaller {
    TranslationHookInstaller() { G_TRANSLATION_FUN = TranslateNodeText; }
} g_translation_hook_installer;

} // namespace

void SetupUIArgs(ArgsManager& argsman)
{
    argsman.AddArg("-choosedatadir", strprintf("Choose data directory on startup (default: %u)", DEFAULT_CHOOSE_DATADIR),
                   ArgsManager::ALLOW_ANY, OptionsCategory::UI);
    argsman.AddArg("-lang=<lang>", "Set language, for example \"de_DE\" (default: system locale)",
                   ArgsManager::ALLOW_ANY, OptionsCategory::UI);
    argsman.AddArg("-min", "Start minimized", ArgsManager::ALLOW_ANY, OptionsCategory::UI);
    argsman.AddArg("-resetguisettings", "Reset all settings changed in the GUI", ArgsManager::ALLOW_ANY,
                   OptionsCategory::UI);
    argsman.AddArg("-splash", strprintf("Show splash screen on startup (default: %u)", DEFAULT_SPLASHSCREEN),
                   ArgsManager::ALLOW_ANY, OptionsCategory::UI);
    argsman.AddArg("-uiplatform",
                   strprintf("Select platform to customize UI for (one of windows, macosx, other; default: %s)",
                             ZelnoGUI::DEFAULT_UIPLATFORM),
                   ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::UI);
}

QString SelectedLanguage()
{
    QString lang_territory = QLocale::system().name();
    const QString stored = QSettings().value("language", "").toString();
    if (!stored.isEmpty()) lang_territory = stored;
    return QString::fromStdString(gArgs.GetArg("-lang", lang_territory.toStdString()));
}

void initTranslations(QTranslator& qtTranslatorBase, QTranslator& qtTranslator, QTranslator& translatorBase,
                      QTranslator& translator)
{
    QCoreApplication::removeTranslator(&qtTranslatorBase);
    QCoreApplication::removeTranslator(&qtTranslator);
    QCoreApplication::removeTranslator(&translatorBase);
    QCoreApplication::removeTranslator(&translator);

    const QString lang_territory = SelectedLanguage();
    const int underscore = lang_territory.lastIndexOf('_');
    const QString lang = underscore < 0 ? QString() : lang_territory.left(underscore);

    const QString qt_dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (qtTranslatorBase.load("qt_" + lang, qt_dir)) QCoreApplication::installTranslator(&qtTranslatorBase);
    if (qtTranslator.load("qt_" + lang_territory, qt_dir)) QCoreApplication::installTranslator(&qtTranslator);
    if (translatorBase.load(lang, ":/translations/")) QCoreApplication::installTranslator(&translatorBase);
    if (translator.load(lang_territory, ":/translations/")) QCoreApplication::installTranslator(&translator);
}

void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context);
    if (type == QtDebugMsg && !LogAcceptCategory(BCLog::QT)) return;
    LogPrintf("GUI: %s\n", msg.toStdString());
}
