// The translators' source file, src/qt/locale/zelno_en.ts, against the texts
// Qt's own extractor (lupdate) finds in the GUI's sources today: every
// translatable text must be in the file, and the extractor must read every
// source file whole (a file it cannot parse loses its texts silently).

#include <test/lib/paths.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace {

/** A source text as translators see it: its context, text and disambiguation. */
using Text = std::tuple<std::string, std::string, std::string>;

std::set<Text> Texts(const QString& path)
{
    std::set<Text> texts;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    std::string context, source, comment;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name")) context = xml.readElementText().toStdString();
            if (xml.name() == QLatin1String("message")) source.clear(), comment.clear();
            if (xml.name() == QLatin1String("source")) source = xml.readElementText().toStdString();
            if (xml.name() == QLatin1String("comment")) comment = xml.readElementText().toStdString();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            texts.emplace(context, source, comment);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return texts;
}

TEST(TranslationSource, HoldsEveryTranslatableTextOfTheSources)
{
    const QString lupdate = QStringLiteral(ZELNO_LUPDATE_PATH);
    if (lupdate.isEmpty()) GTEST_SKIP() << "no lupdate";
    const test::TempDir dir;
    const QString qt_dir = QString::fromStdString((test::SourceDir() / "src" / "qt").string());
    const QString fresh = QString::fromStdString((dir.path() / "fresh.ts").string());
    // The extraction the build's zelno_qt_lupdate target makes, into a file of the test's.
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(qt_dir);
    run.start(lupdate, {"-no-obsolete", "-locations", "relative", "-extensions", "cpp,h,ui", qt_dir, "-ts", fresh});
    ASSERT_TRUE(run.waitForFinished(120000)) << run.errorString().toStdString();
    ASSERT_EQ(run.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(run.readAll());
    for (const QString& line : said.split('\n')) {
        // Unresolved class names are lupdate's guesses without include paths; these lose texts.
        for (const char* fault : {"Unbalanced", "Unterminated", "abuse of the C++ preprocessor"}) {
            EXPECT_FALSE(line.contains(QLatin1String(fault))) << line.toStdString();
        }
    }
    const std::set<Text> found = Texts(fresh);
    ASSERT_GT(found.size(), 500U);
    const std::set<Text> kept = Texts(qt_dir + "/locale/zelno_en.ts");
    for (const auto& [context, source, comment] : found) {
        EXPECT_TRUE(kept.count({context, source, comment})) << "missing from zelno_en.ts: " << context << ": " << source;
    }
}

} // namespace
