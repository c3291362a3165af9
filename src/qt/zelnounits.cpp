/*
 * Converts between integer amounts and the texts the GUI shows, using one constant table of units.
 * The formatting functions build on each other: format makes the bare number, formatWithUnit adds
 * the name, and the HTML variants wrap that result. parse goes the other way by rearranging
 * digits, so no amount passes through floating point. The static functions share no mutable state;
 * an instance only adds a list model over the same units.
 */
#include <qt/zelnounits.h>

#include <QStringList>

namespace {

const QChar THIN_SP(0x2009);

// factor must be 10 to the power of decimals, because format divides by the one and pads to the
// other, while parse only appends digits. For mZLN, 100000 goes with 5.
struct UnitInfo {
    const char* name;
    const char* description;
    qint64 factor;
    int decimals;
};

// Indexed by unit id. The blanks inside the descriptions are thin spaces.
const UnitInfo UNITS[] = {
    {"ZLN", "Zelno", 100000000, 8},
    {"mZLN", "Milli-Zelno (1\u2009/\u20091\u2009000)", 100000, 5},
    {"\u00b5ZLN", "Micro-Zelno (1\u2009/\u20091\u2009000\u2009000)", 100, 2},
    {"zelnit", "Zelnit (1\u2009/\u2009100\u2009000\u2009000)", 1, 0},
};

const UnitInfo* Find(int unit)
{
    // Indexing relies on the valid ids being contiguous from 0 and in the order of the table's
    // rows.
    return ZelnoUnits::valid(unit) ? &UNITS[unit] : nullptr;
}

// Whether s is an optional sign and at least one ASCII digit.
bool IsPlainInteger(const QString& s)
{
    int i = (s.startsWith('-') || s.startsWith('+')) ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

} // namespace

ZelnoUnits::ZelnoUnits(QObject* parent) : QAbstractListModel(parent), m_units(availableUnits()) {}

QList<int> ZelnoUnits::availableUnits() { return {ZLN, mZLN, uZLN, ZELNIT}; }

bool ZelnoUnits::valid(int unit) { return unit >= ZLN && unit <= ZELNIT; }

QString ZelnoUnits::longName(int unit)
{
    const UnitInfo* u = Find(unit);
    return u ? QString::fromUtf8(u->name) : QStringLiteral("???");
}

QString ZelnoUnits::shortName(int unit) { return longName(unit); }

QString ZelnoUnits::description(int unit)
{
    const UnitInfo* u = Find(unit);
    return u ? QString::fromUtf8(u->description) : QStringLiteral("???");
}

qint64 ZelnoUnits::factor(int unit)
{
    const UnitInfo* u = Find(unit);
    // The fallback is not zero, so dividing by the factor of an unknown unit stays defined.
    return u ? u->factor : 100000000;
}

int ZelnoUnits::decimals(int unit)
{
    const UnitInfo* u = Find(unit);
    return u ? u->decimals : 0;
}

QString ZelnoUnits::getAmountColumnTitle(int unit)
{
    QString title = QObject::tr("Amount");
    if (valid(unit)) title += " (" + shortName(unit) + ")";
    return title;
}

QString ZelnoUnits::format(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators, bool justify)
{
    if (!valid(unit)) return QString();
    const qint64 coin = factor(unit);
    const int digits = decimals(unit);
    // The magnitude as unsigned, so that the most negative amount has one too.
    const quint64 abs = amount < 0 ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    const quint64 quotient = abs / static_cast<quint64>(coin);
    const quint64 remainder = abs % static_cast<quint64>(coin);

    QString quotient_str = QString::number(quotient);
    if (justify) quotient_str = quotient_str.rightJustified(16 - digits, ' ');

    // Groups are counted on the filled text, so justified values of one unit and
    // style all come out the same width.
    const int len = quotient_str.size();
    if ((separators == SeparatorStyle::ALWAYS && len > 3) || (separators == SeparatorStyle::STANDARD && len > 4)) {
        // Positions count back from the original length, so earlier insertions do not shift later
        // ones: 1234567 gets a space at 4, then at 1, giving 1 234 567.
        for (int i = 3; i < len; i += 3) quotient_str.insert(len - i, THIN_SP);
    }

    // The sign comes after filling and grouping, so it is not counted as a digit, but it makes a
    // justified text one character wider. Zero gets no plus sign.
    if (amount < 0) {
        quotient_str.insert(0, '-');
    } else if (plussign && amount > 0) {
        quotient_str.insert(0, '+');
    }
    if (digits > 0) {
        // The fraction's leading zeros must be restored: 105000000 in ZLN leaves the remainder
        // 5000000, which has to read .05000000 and not .5000000.
        quotient_str += '.' + QString::number(remainder).rightJustified(digits, '0');
    }
    return quotient_str;
}

QString ZelnoUnits::formatWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    return format(unit, amount, plussign, separators) + " " + shortName(unit);
}

QString ZelnoUnits::formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    // Rich-text labels do not render a thin space reliably: a small blank stands in.
    QString str = formatWithUnit(unit, amount, plussign, separators);
    str.replace(THIN_SP, QStringLiteral("<span style='white-space: nowrap; font-size: 6pt'> </span>"));
    return QStringLiteral("<span style='white-space: nowrap;'>%1</span>").arg(str);
}

QString ZelnoUnits::formatHtmlInEveryUnit(int display_unit, const CAmount& amount, const QString& caption,
                                          const QString& or_word)
{
    QStringList alternatives;
    for (const int unit : availableUnits()) {
        if (unit != display_unit) alternatives.append(formatHtmlWithUnit(unit, amount, false, SeparatorStyle::ALWAYS));
    }
    // One arg call fills all three places at once, so a percent sequence inside the caption is not
    // taken for a placeholder.
    return QStringLiteral("<b>%1</b>: <b>%2</b><br /><span style='font-size:10pt; font-weight:normal;'>(=%3)</span>")
        .arg(caption, formatHtmlWithUnit(display_unit, amount, false, SeparatorStyle::ALWAYS),
             alternatives.join(" " + or_word + " "));
}

QString ZelnoUnits::formatWithPrivacy(int unit, const CAmount& amount, SeparatorStyle separators, bool privacy)
{
    Q_ASSERT(amount >= 0);
    QString value;
    if (privacy) {
        // Built from 0 and not from the amount, so the mask tells nothing about the balance.
        value = format(unit, 0, false, separators, true).replace('0', '#');
    } else {
        value = format(unit, amount, false, separators, true);
    }
    return value + " " + shortName(unit);
}

bool ZelnoUnits::parse(int unit, const QString& value, CAmount* val_out)
{
    if (!valid(unit) || value.isEmpty()) return false;
    const int digits = decimals(unit);

    QString cleaned = value;
    cleaned.remove(' ').remove(THIN_SP);
    const QStringList parts = cleaned.split('.', Qt::KeepEmptyParts);
    if (parts.size() > 2) return false;
    const QString& whole = parts[0];
    const QString decimals_str = parts.size() > 1 ? parts[1] : QString();
    // Surplus digits are refused and not rounded, even zeros: 1.000 fails in a unit with two
    // decimals.
    if (decimals_str.size() > digits) return false;

    // Joining the digits does the scaling: 1.5 in mZLN becomes 1 followed by 50000, which is
    // 150000 zelnits. An empty whole part works too, so .5 gives 50000.
    const QString joined = whole + decimals_str.leftJustified(digits, '0');
    bool ok = false;
    // The conversion fails both on overflow and on text that is no number. IsPlainInteger tells
    // them apart, as only the second may write 0.
    const qlonglong retvalue = joined.toLongLong(&ok);
    if (!ok && IsPlainInteger(joined)) return false; // too many digits for 64 bits
    // Beyond the money supply is refused like a malformed text, but without
    // touching the output.
    if (ok && (retvalue > MAX_MONEY || retvalue < -MAX_MONEY)) return false;
    if (val_out) *val_out = ok ? retvalue : 0;
    return ok;
}

int ZelnoUnits::rowCount(const QModelIndex& /*parent*/) const { return m_units.size(); }

QVariant ZelnoUnits::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and ends here as well.
    if (row < 0 || row >= m_units.size()) return QVariant();
    const int unit = m_units.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return longName(unit);
    case Qt::ToolTipRole:
        return description(unit);
    case Qt::UserRole:
        return unit;
    }
    return QVariant();
}
