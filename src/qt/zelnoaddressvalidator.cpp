#include <qt/zelnoaddressvalidator.h>

#include <key_io.h>

ZelnoAddressEntryValidator::ZelnoAddressEntryValidator(QObject* parent) : QValidator(parent) {}

QValidator::State ZelnoAddressEntryValidator::validate(QString& input, int&) const
{
    if (input.isEmpty()) return QValidator::Intermediate;

    // Qt does not count the zero-width spaces as blanks.
    for (int idx = 0; idx < input.size();) {
        const QChar ch = input.at(idx);
        if (ch.isSpace() || ch == QChar(0x200B) || ch == QChar(0xFEFF)) {
            input.remove(idx, 1);
        } else {
            ++idx;
        }
    }

    for (const QChar ch : input) {
        const ushort c = ch.unicode();
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O');
        if (!allowed) return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

ZelnoAddressCheckValidator::ZelnoAddressCheckValidator(QObject* parent) : QValidator(parent) {}

QValidator::State ZelnoAddressCheckValidator::validate(QString& input, int&) const
{
    return IsValidDestinationString(input.toStdString()) ? QValidator::Acceptable : QValidator::Invalid;
}
