#include <qt/zelnoamountfield.h>

#include <qt/guiutil.h>
#include <qt/qvaluecombobox.h>
#include <qt/zelnounits.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {

QString AmountText(int unit, const CAmount& amount)
{
    return ZelnoUnits::format(unit, amount, false, ZelnoUnits::SeparatorStyle::ALWAYS);
}

/** The text's amount when it parses in the unit to 0 .. maxMoney and its digits,
 *  counted in zelnits, are at most 18: a field never takes 10,000,000,000 ZLN or
 *  more, whatever the unit. */
bool ParseAmount(int unit, const QString& text, CAmount& amount)
{
    QString cleaned = text;
    cleaned.remove(' ').remove(QChar(0x2009));
    if (cleaned.section('.', 0, 0).size() + ZelnoUnits::decimals(unit) > 18) return false;
    CAmount parsed = 0;
    if (!ZelnoUnits::parse(unit, text, &parsed)) return false;
    if (parsed < 0 || parsed > ZelnoUnits::maxMoney()) return false;
    amount = parsed;
    return true;
}

} // namespace

AmountSpinBox::AmountSpinBox(QWidget* parent) : QAbstractSpinBox(parent), m_max_amount(ZelnoUnits::maxMoney())
{
    setAlignment(Qt::AlignRight);
    connect(lineEdit(), &QLineEdit::textEdited, this, &AmountSpinBox::valueChanged);
}

CAmount AmountSpinBox::value(bool* valid_out) const
{
    CAmount amount = 0;
    const bool valid = ParseAmount(m_current_unit, text(), amount);
    if (valid_out) *valid_out = valid;
    return valid ? amount : 0;
}

void AmountSpinBox::setValue(const CAmount& value)
{
    lineEdit()->setText(AmountText(m_current_unit, value));
    Q_EMIT valueChanged();
}

void AmountSpinBox::setDisplayUnit(int unit) { m_current_unit = unit; }

void AmountSpinBox::setPlaceholderText(const QString& text) { lineEdit()->setPlaceholderText(text); }

QValidator::State AmountSpinBox::validate(QString& text, int& /*pos*/) const
{
    if (text.isEmpty()) return QValidator::Intermediate;
    CAmount amount = 0;
    if (!ParseAmount(m_current_unit, text, amount)) return QValidator::Invalid;
    // Never Acceptable, so that the fix-up runs whenever editing ends.
    return QValidator::Intermediate;
}

void AmountSpinBox::fixup(QString& input) const
{
    CAmount amount = 0;
    if (input.isEmpty() && !m_allow_empty) {
        amount = m_min_amount;
    } else if (ParseAmount(m_current_unit, input, amount)) {
        amount = qBound(m_min_amount, amount, m_max_amount);
    } else {
        return;
    }
    input = AmountText(m_current_unit, amount);
    lineEdit()->setText(input);
}

void AmountSpinBox::stepBy(int steps)
{
    bool valid = false;
    CAmount amount = value(&valid);
    amount += static_cast<CAmount>(steps) * m_single_step;
    amount = qBound(m_min_amount, amount, m_max_amount);
    setValue(amount);
}

QAbstractSpinBox::StepEnabled AmountSpinBox::stepEnabled() const
{
    if (isReadOnly()) return StepNone;
    if (text().isEmpty()) return StepUpEnabled;

    StepEnabled enabled = StepNone;
    bool valid = false;
    const CAmount amount = value(&valid);
    if (valid) {
        if (amount > m_min_amount) enabled |= StepDownEnabled;
        if (amount < m_max_amount) enabled |= StepUpEnabled;
    }
    return enabled;
}

bool AmountSpinBox::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key_event = static_cast<QKeyEvent*>(event);
        if (key_event->key() == Qt::Key_Comma) {
            // Whatever the keyboard layout, the comma key enters the decimal point.
            QKeyEvent period(event->type(), Qt::Key_Period, key_event->modifiers(), ".",
                             key_event->isAutoRepeat(), key_event->count());
            return QAbstractSpinBox::event(&period);
        }
    }
    return QAbstractSpinBox::event(event);
}

QSize AmountSpinBox::minimumSizeHint() const
{
    if (m_cached_minimum_size_hint.isEmpty()) {
        ensurePolished();
        const QFontMetrics fm(fontMetrics());
        const int h = lineEdit()->minimumSizeHint().height();
        const int w = GUIUtil::TextWidth(fm, AmountText(ZelnoUnits::ZLN, ZelnoUnits::maxMoney())) + 2; // cursor

        QStyleOptionSpinBox opt;
        initStyleOption(&opt);
        QSize hint(w, h);
        QSize extra(35, 6);
        opt.rect.setSize(hint + extra);
        extra += hint - style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, this).size();
        // A second round comes closer to the final size.
        opt.rect.setSize(hint + extra);
        extra += hint - style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, this).size();
        hint += extra;
        hint.setHeight(h);

        opt.rect = rect();
        m_cached_minimum_size_hint = style()->sizeFromContents(QStyle::CT_SpinBox, &opt, hint, this)
                                         .expandedTo(QApplication::globalStrut());
    }
    return m_cached_minimum_size_hint;
}

ZelnoAmountField::ZelnoAmountField(QWidget* parent) : QWidget(parent), m_amount(new AmountSpinBox(this))
{
    m_amount->setLocale(QLocale::c());
    m_amount->installEventFilter(this);
    m_amount->setMaximumWidth(240);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_amount);
    m_unit = new QValueComboBox(this);
    m_unit->setModel(new ZelnoUnits(this));
    layout->addWidget(m_unit);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_amount);

    connect(m_amount, &AmountSpinBox::valueChanged, this, &ZelnoAmountField::valueChanged);
    connect(m_unit, qOverload<int>(&QComboBox::currentIndexChanged), this, &ZelnoAmountField::unitChanged);

    unitChanged(m_unit->currentIndex());
}

CAmount ZelnoAmountField::value(bool* valid_out) const { return m_amount->value(valid_out); }

void ZelnoAmountField::setValue(const CAmount& value) { m_amount->setValue(value); }

void ZelnoAmountField::setDisplayUnit(int unit) { m_unit->setValue(unit); }

void ZelnoAmountField::SetAllowEmpty(bool allow) { m_amount->setAllowEmpty(allow); }

void ZelnoAmountField::SetMinValue(const CAmount& value) { m_amount->setMinimum(value); }

void ZelnoAmountField::SetMaxValue(const CAmount& value) { m_amount->setMaximum(value); }

void ZelnoAmountField::setSingleStep(const CAmount& step) { m_amount->setSingleStep(step); }

void ZelnoAmountField::setReadOnly(bool read_only) { m_amount->setReadOnly(read_only); }

void ZelnoAmountField::setEnabled(bool enabled)
{
    m_amount->setEnabled(enabled);
    m_unit->setEnabled(enabled);
}

void ZelnoAmountField::clear()
{
    m_amount->clear();
    m_unit->setCurrentIndex(0);
}

bool ZelnoAmountField::validate()
{
    bool valid = false;
    value(&valid);
    setValid(valid);
    return valid;
}

void ZelnoAmountField::setValid(bool valid)
{
    m_amount->setStyleSheet(valid ? QString() : QStringLiteral("background:#FF8080"));
}

QWidget* ZelnoAmountField::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, m_amount);
    QWidget::setTabOrder(m_amount, m_unit);
    return m_unit;
}

void ZelnoAmountField::unitChanged(int idx)
{
    m_unit->setToolTip(m_unit->itemData(idx, Qt::ToolTipRole).toString());
    const int new_unit = m_unit->itemData(idx, Qt::UserRole).toInt();

    bool valid = false;
    const CAmount amount = m_amount->value(&valid);

    m_amount->setDisplayUnit(new_unit);
    m_amount->setPlaceholderText(AmountText(new_unit, m_amount->minimum()));

    if (valid) {
        m_amount->setValue(amount);
    } else {
        m_amount->clear();
    }
}

bool ZelnoAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) setValid(true);
    return QWidget::eventFilter(object, event);
}
