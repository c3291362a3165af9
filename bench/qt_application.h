#ifndef ZELNO_BENCH_QT_APPLICATION_H
#define ZELNO_BENCH_QT_APPLICATION_H

// The GUI benchmarks' application object: made once, on the offscreen platform
// unless one is chosen, with Qt's caches in a directory of the run that goes
// when the process ends. It is never deleted (Qt objects may outlive it).

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace bench {

inline void EnsureQtApplication()
{
    static const struct Holder {
        Holder()
        {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            dir = std::make_unique<QTemporaryDir>();
            qputenv("XDG_CACHE_HOME", QFile::encodeName(dir->filePath("cache")));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
            static int argc = 1;
            static char name[] = "zelno-bench";
            static char* argv[] = {name, nullptr};
            if (!QApplication::instance()) new QApplication(argc, argv);
        }
        std::unique_ptr<QTemporaryDir> dir;
    } holder;
}

} // namespace bench

#endif // ZELNO_BENCH_QT_APPLICATION_H
