#ifndef ZELNO_QT_ZELNOADDRESSVALIDATOR_H
#define ZELNO_QT_ZELNOADDRESSVALIDATOR_H

// The two validators of an address field: the entry validator runs on every
// edit and only keeps out characters no address has; the check validator judges
// a complete address on the selected network.

#include <QValidator>

class ZelnoAddressEntryValidator : public QValidator
{
    Q_OBJECT

public:
    explicit ZelnoAddressEntryValidator(QObject* parent);

    /** Removes blanks and the zero-width spaces (pasted text often carries them),
     *  then accepts digits and ASCII letters except the capitals I and O; an empty
     *  text is Intermediate. */
    State validate(QString& input, int& pos) const override;
};

class ZelnoAddressCheckValidator : public QValidator
{
    Q_OBJECT

public:
    explicit ZelnoAddressCheckValidator(QObject* parent);

    /** Acceptable for a valid destination, otherwise Invalid. */
    State validate(QString& input, int& pos) const override;
};

#endif // ZELNO_QT_ZELNOADDRESSVALIDATOR_H
