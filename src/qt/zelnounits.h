#ifndef ZELNO_QT_ZELNOUNITS_H
#define ZELNO_QT_ZELNOUNITS_H

// The GUI's one source of truth for naming, showing and reading amounts. Texts
// never follow the locale: the decimal point is always "." and digit groups are
// separated by U+2009 THIN SPACE, so a group can never pass for a decimal point.

#include <consensus/amount.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

class ZelnoUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    /** Display unit ids, as stored in the GUI settings. */
    enum Unit : int {
        ZLN = 0,
        mZLN = 1,
        uZLN = 2,
        ZELNIT = 3,
    };

    /** When the integer part gets thin-space group separators. */
    enum class SeparatorStyle : int {
        NEVER = 0,
        STANDARD = 1, //!< integer part (fill blanks included) longer than 4 characters
        ALWAYS = 2,   //!< integer part longer than 3 characters
    };

    explicit ZelnoUnits(QObject* parent = nullptr);

    /** Ids 0 to 3, in this order. */
    static QList<int> availableUnits();
    static bool valid(int unit);
    /** Names and descriptions are "???" for an invalid unit. */
    static QString longName(int unit);
    static QString shortName(int unit);
    static QString description(int unit);
    /** Zelnits per unit; 100,000,000 for an invalid unit. */
    static qint64 factor(int unit);
    /** Fraction digits; 0 for an invalid unit. */
    static int decimals(int unit);
    /** "Amount", plus " (<short name>)" for a valid unit. */
    static QString getAmountColumnTitle(int unit);
    static CAmount maxMoney() { return MAX_MONEY; }

    /** Amount text without the unit name; empty for an invalid unit. With justify,
     *  the integer part is filled with blanks to 16 minus the unit's decimals. */
    static QString format(int unit, const CAmount& amount, bool plussign = false,
                          SeparatorStyle separators = SeparatorStyle::STANDARD, bool justify = false);
    /** format (never justified), a blank and the short name. */
    static QString formatWithUnit(int unit, const CAmount& amount, bool plussign = false,
                                  SeparatorStyle separators = SeparatorStyle::STANDARD);
    /** formatWithUnit as an HTML fragment that does not wrap. */
    static QString formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign = false,
                                      SeparatorStyle separators = SeparatorStyle::STANDARD);
    /** One amount in every unit on one line, as the confirmations show a total:
     *  "<b>caption</b>: <b>amount in display_unit</b>" and below it, in small type,
     *  "(=" the other units in availableUnits() order joined by " or_word " ")".
     *  Every unit is grouped ALWAYS, so no unit of the line groups apart from
     *  another (1 750.00000 mZLN beside 1 750 000.00 µZLN). */
    static QString formatHtmlInEveryUnit(int display_unit, const CAmount& amount, const QString& caption,
                                         const QString& or_word);
    /** A balance (0 or more), justified with the unit name; with privacy a masked
     *  zero of the same width. */
    static QString formatWithPrivacy(int unit, const CAmount& amount, SeparatorStyle separators, bool privacy);

    /** Reads text in the unit: blanks and thin spaces are ignored, "." is the only
     *  decimal point and a leading "-" is kept. Accepts amounts whose magnitude is
     *  at most maxMoney(). On failure val_out is left alone, except that a text of
     *  the right shape that is no number writes 0. */
    static bool parse(int unit, const QString& value, CAmount* val_out);

    int rowCount(const QModelIndex& parent) const override;
    /** Display and edit: long name; tool tip: description; UserRole: the unit id. */
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<int> m_units;
};

#endif // ZELNO_QT_ZELNOUNITS_H
