/*
 * Writes small Qt item models to CSV files in the fixture's settings directory and checks the
 * result from two sides. Python's csv module reads a file back to show that another parser
 * recovers the fields, while raw byte checks cover what a parser hides, such as quoting, line ends
 * and encoding. Each test gives the writer its path, model and columns before it calls write(),
 * then looks at the return value and the file.
 */
#include <qt/csvmodelwriter.h>

#include <test/lib/python_oracle.h>
#include <test/qt/qt_fixture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

// The fixture has the same name as the class under test and hides it in this namespace, so the
// tests write ::CSVModelWriter for the real one.
class CSVModelWriter : public QtTest
{
protected:
    QString FilePath(const QString& name) const { return m_settings_dir->filePath(name); }
};

// Python's csv reader gives each row as one JSON line (ASCII, so the comparison
// does not depend on the locale of the test).
const char* const PYTHON_CSV_READER = "import csv, json, sys\n"
                                      "with open(sys.stdin.readline().strip(), newline='', encoding='utf-8') as f:\n"
                                      "    for row in csv.reader(f):\n"
                                      "        print(json.dumps(row))\n";

// A field with a line break still gives one element, because json.dumps writes the break as an
// escape and keeps the row on one line.
std::vector<std::string> ReadBack(const QString& path) { return test::RunPython(PYTHON_CSV_READER, {path.toStdString()}); }

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    // EXPECT and not ASSERT, since ASSERT works only in functions that return void; after a failed
    // open the result is an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(CSVModelWriter, FieldsSurviveASpreadsheetReader)
{
    struct Case {
        QString label;
        QVariant amount;  // a number column
        std::string json; // the row as Python's csv reads it
    };
    const std::vector<Case> cases = {
        {"plain", 1, R"j(["plain", "1"])j"},
        {"a,b", 2, R"j(["a,b", "2"])j"},
        {"say \"hi\"", 3, R"j(["say \"hi\"", "3"])j"},
        {"two\nlines", 4, R"j(["two\nlines", "4"])j"},
        {QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"), 5, R"j(["caf\u00e9 \u20ac", "5"])j"},
        {"", QVariant(), R"j(["", ""])j"},
        // Formula starts in text get an apostrophe; numbers, as text or as numbers, stay.
        {"=1+2", "-1.50000000", R"j(["'=1+2", "-1.50000000"])j"},
        {"+x", -7, R"j(["'+x", "-7"])j"},
        {"-x", 0.5, R"j(["'-x", "0.5"])j"},
        {"@SUM(A1)", true, R"j(["'@SUM(A1)", "true"])j"},
        {" =not first", 0, R"j([" =not first", "0"])j"},
    };
    QStandardItemModel model(0, 2);
    for (const Case& c : cases) {
        auto* label = new QStandardItem;
        label->setData(c.label, Qt::EditRole);
        auto* amount = new QStandardItem;
        amount->setData(c.amount, Qt::EditRole);
        model.appendRow({label, amount});
    }
    const QString path = FilePath("out.csv");
    ::CSVModelWriter writer(path);
    writer.setModel(&model);
    writer.addColumn("Label", 0);
    // The Number kind goes with the column whose "-1.50000000" must come back unchanged, while
    // "-x" in the Label column comes back as "'-x".
    writer.addColumn("Amount", 1, Qt::EditRole, ::CSVModelWriter::Field::Number);
    ASSERT_TRUE(writer.write());

    std::vector<std::string> expected{R"j(["Label", "Amount"])j"};
    for (const Case& c : cases) expected.push_back(c.json);
    // The 11 cases and the header make 12 rows, though the field with a line break spreads its row
    // over two lines of the file.
    EXPECT_EQ(ReadBack(path), expected);

    // UTF-8 without a byte-order mark, "\n" line ends, the last line terminated too.
    const QByteArray bytes = FileBytes(path);
    EXPECT_TRUE(bytes.startsWith("\"Label\",\"Amount\"\n"));
    EXPECT_TRUE(bytes.endsWith("\"'@SUM(A1)\",\"true\"\n\" =not first\",\"0\"\n"));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_TRUE(bytes.contains("\"caf\xc3\xa9 \xe2\x82\xac\""));
    EXPECT_TRUE(bytes.contains("\"say \"\"hi\"\"\""));
}

TEST_F(CSVModelWriter, HeaderOnlyWithoutRowsAndExistingFileReplaced)
{
    const QString path = FilePath("empty.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older, longer export\nwith two lines\n");
    }
    QStandardItemModel empty(0, 2);
    // The casts give both entries one type, which the deduced initializer list needs. A null model
    // must give the same header-only file as an empty one.
    for (const QAbstractItemModel* model : {static_cast<const QAbstractItemModel*>(&empty),
                                            static_cast<const QAbstractItemModel*>(nullptr)}) {
        ::CSVModelWriter writer(path);
        writer.setModel(model);
        writer.addColumn("Label", 0);
        writer.addColumn("Address", 1);
        ASSERT_TRUE(writer.write());
        // Comparing the whole file also catches bytes left over from the longer old content.
        EXPECT_EQ(FileBytes(path), QByteArray("\"Label\",\"Address\"\n"));
    }
}

TEST_F(CSVModelWriter, UnwritablePlaceFailsAndCreatesNothing)
{
    // A path below a plain file cannot be created, whoever runs the test.
    const QString blocker = FilePath("plainfile");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + "/out.csv";
    QStandardItemModel model(1, 1);
    ::CSVModelWriter writer(path);
    writer.setModel(&model);
    writer.addColumn("Label", 0);
    EXPECT_FALSE(writer.write());
    EXPECT_FALSE(QFile::exists(path));
    // A size of zero shows that the failed write left the blocking file alone.
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
}

} // namespace
} // namespace qt_tests
