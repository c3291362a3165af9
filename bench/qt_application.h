#ifndef ZELNO_BENCH_QT_APPLICATION_H
#define ZELNO_BENCH_QT_APPLICATION_H

// The GUI benchmarks' application object: made once, on the offscreen platform
// unless one is chosen, with Qt's caches in a directory of the run that goes
// when the process ends. It is never deleted (Qt objects may outlive it).

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace bench {

/** The run's directory, made with the application object: every directory a
 *  GUI benchmark makes goes inside it, so that what Qt writes late (settings
 *  flushed by a queued slot after a benchmark's own directory went) lands
 *  there too and goes with it at exit. */
inline const QTemporaryDir& QtRunDir()
{
    static const struct Holder {
        Holder()
        {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            dir = std::make_unique<QTemporaryDir>();
            qputenv("XDG_CACHE_HOME", QFile::encodeName(dir->filePath("cache")));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
            // Settings stores the benchmarks make without one of their own stay
            // in the run, never in the user's.
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->filePath("settings"));
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->filePath("settings"));
            static int argc = 1;
            static char name[] = "zelno-bench";
            static char* argv[] = {name, nullptr};
            if (!QApplication::instance()) new QApplication(argc, argv);
        }
        std::unique_ptr<QTemporaryDir> dir;
    } holder;
    return *holder.dir;
}

inline void EnsureQtApplication() { QtRunDir(); }

/** A directory of one benchmark's, inside the run's directory. */
inline QString RunSubdirTemplate() { return QtRunDir().filePath("bench-XXXXXX"); }

} // namespace bench

#endif // ZELNO_BENCH_QT_APPLICATION_H
