#include <qt/csvmodelwriter.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QStringList>
#include <QVariant>

namespace {

bool IsNumberType(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

CSVModelWriter::CSVModelWriter(const QString& filename, QObject* parent) : QObject(parent), m_filename(filename) {}

void CSVModelWriter::setModel(const QAbstractItemModel* model) { m_model = model; }

void CSVModelWriter::addColumn(const QString& title, int column, int role, Field field)
{
    m_columns.append({title, column, role, field});
}

QString CSVModelWriter::QuoteField(const QString& text, Field field)
{
    QString body = text;
    body.replace('"', "\"\"");
    if (field == Field::Text && !body.isEmpty()) {
        const QChar first = body.front();
        if (first == '=' || first == '+' || first == '-' || first == '@') body.prepend('\'');
    }
    return '"' + body + '"';
}

bool CSVModelWriter::write()
{
    // Binary mode: "\n" stays "\n" on every platform.
    QFile file(m_filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;

    const auto write_line = [&file](const QStringList& fields) {
        file.write((fields.join(',') + '\n').toUtf8());
    };

    QStringList header;
    for (const Column& c : m_columns) header << QuoteField(c.title, Field::Text);
    write_line(header);

    const int rows = m_model ? m_model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        QStringList fields;
        for (const Column& c : m_columns) {
            const QVariant value = m_model->index(row, c.column).data(c.role);
            const Field field = IsNumberType(value) ? Field::Number : c.field;
            fields << QuoteField(value.toString(), field);
        }
        write_line(fields);
    }

    file.close();
    return file.error() == QFileDevice::NoError;
}
