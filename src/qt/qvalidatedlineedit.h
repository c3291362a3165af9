#ifndef ZELNO_QT_QVALIDATEDLINEEDIT_H
#define ZELNO_QT_QVALIDATEDLINEEDIT_H

// A line edit that shows when its text is not acceptable. The check validator
// judges the complete text only when the field loses the focus or is enabled;
// typing, gaining the focus, clearing and disabling show the field as valid again.

#include <QLineEdit>

class QValidator;

class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);
    void clear();
    /** Not owned; it must outlive the field's use of it. */
    void setCheckValidator(const QValidator* v);
    /** What the check validator says of the current text, when there is one;
     *  otherwise the state last shown. Changes nothing. */
    bool isValid();

protected:
    void focusInEvent(QFocusEvent* evt) override;
    void focusOutEvent(QFocusEvent* evt) override;

private:
    bool m_valid{true};
    const QValidator* m_check_validator{nullptr};

public Q_SLOTS:
    /** Invalid shows the background "#FF8080". */
    void setValid(bool valid);
    /** A disabled field never shows as invalid; enabling re-checks it. */
    void setEnabled(bool enabled);

Q_SIGNALS:
    void validationDidChange(QValidatedLineEdit* validatedLineEdit);

private Q_SLOTS:
    void markValid();
    void checkValidity();
};

#endif // ZELNO_QT_QVALIDATEDLINEEDIT_H
