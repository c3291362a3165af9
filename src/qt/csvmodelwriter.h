#ifndef ZELNO_QT_CSVMODELWRITER_H
#define ZELNO_QT_CSVMODELWRITER_H

// Writes chosen columns of an item model to a comma-separated file: a header
// line of the column titles, then one line per row of the model's root. Every
// field is put in double quotes with inner double quotes doubled, fields are
// separated by "," and every line, the last included, ends with "\n". The file is
// UTF-8 without a byte-order mark whatever the locale, so no character of a label
// is replaced. A text field that begins with "=", "+", "-" or "@" is written with
// a leading apostrophe, so that a spreadsheet shows it as text and never runs it
// as a formula; number fields are written unchanged.

#include <QList>
#include <QObject>
#include <QString>

#include <Qt>

class QAbstractItemModel;

class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    /** What a column holds. Number columns are written as they are; a column
     *  whose data is a number type (int, double, bool, ...) counts as one too. */
    enum class Field { Text, Number };

    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    /** The model to read; not owned. Without one only the header line is written. */
    void setModel(const QAbstractItemModel* model);
    /** Appends an output column: its title, the model column and the role read. */
    void addColumn(const QString& title, int column, int role = Qt::EditRole, Field field = Field::Text);

    /** Writes the file, replacing one that exists. False when it cannot be
     *  opened (nothing is written then) or when writing it failed. */
    bool write();

    /** One field as written: quoted, inner quotes doubled, a text field that a
     *  spreadsheet would run as a formula led by an apostrophe. */
    static QString QuoteField(const QString& text, Field field);

private:
    struct Column {
        QString title;
        int column;
        int role;
        Field field;
    };

    const QString m_filename;
    const QAbstractItemModel* m_model{nullptr};
    QList<Column> m_columns;
};

#endif // ZELNO_QT_CSVMODELWRITER_H
