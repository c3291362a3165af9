#ifndef ZELNO_QT_QVALUECOMBOBOX_H
#define ZELNO_QT_QVALUECOMBOBOX_H

// A combo box whose value is the current item's data in one role (Qt::UserRole
// unless set otherwise). It is the widget's user property, so a data-widget
// mapper reads and writes the value rather than the text.

#include <QComboBox>
#include <QVariant>

class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    /** A null QVariant without a current item. */
    QVariant value() const;
    /** Selects the first item whose data equals value exactly; none when no item does. */
    void setValue(const QVariant& value);
    void setRole(int role);

Q_SIGNALS:
    void valueChanged();

private:
    int m_role{Qt::UserRole};

private Q_SLOTS:
    void handleSelectionChanged(int idx);
};

#endif // ZELNO_QT_QVALUECOMBOBOX_H
