/*
 * Keeps one flag for whether the field shows as valid and turns the background red when it does
 * not. Leaving or enabling the field runs checkValidity, which sets the flag through setValid and
 * then emits validationDidChange; gaining focus, a change of text, clearing and disabling reset
 * the flag without that signal.
 */
#include <qt/qvalidatedlineedit.h>

#include <QValidator>

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QValidatedLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool valid)
{
    if (valid == m_valid) return;
    setStyleSheet(valid ? QString() : QStringLiteral("background:#FF8080"));
    m_valid = valid;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* evt)
{
    // Editing starts from a plain field.
    setValid(true);
    QLineEdit::focusInEvent(evt);
}

void QValidatedLineEdit::focusOutEvent(QFocusEvent* evt)
{
    checkValidity();
    QLineEdit::focusOutEvent(evt);
}

void QValidatedLineEdit::markValid() { setValid(true); }

void QValidatedLineEdit::clear()
{
    setValid(true);
    QLineEdit::clear();
}

void QValidatedLineEdit::setEnabled(bool enabled)
{
    if (enabled) {
        checkValidity();
    } else {
        setValid(true);
    }
    QLineEdit::setEnabled(enabled);
}

void QValidatedLineEdit::checkValidity()
{
    // Empty text counts as valid and reaches neither validator.
    if (text().isEmpty()) {
        setValid(true);
    } else if (hasAcceptableInput()) {
        setValid(true);
        // The field's own validator or input mask has passed the text; the check validator decides
        // last, on a copy, because validate may alter its arguments.
        if (m_check_validator) {
            QString address = text();
            int pos = 0;
            setValid(m_check_validator->validate(address, pos) == QValidator::Acceptable);
        }
    } else {
        setValid(false);
    }
    Q_EMIT validationDidChange(this);
}

void QValidatedLineEdit::setCheckValidator(const QValidator* v) { m_check_validator = v; }

bool QValidatedLineEdit::isValid()
{
    if (m_check_validator) {
        QString address = text();
        int pos = 0;
        if (m_check_validator->validate(address, pos) == QValidator::Acceptable) return true;
    }
    return m_valid;
}
