#ifndef ZELNO_QT_ZELNOAMOUNTFIELD_H
#define ZELNO_QT_ZELNOAMOUNTFIELD_H

// The one widget through which the user types an amount: a spin box holding the
// amount as text in the chosen display unit beside a combo box of the units. It
// reads and writes only through ZelnoUnits::format and ZelnoUnits::parse, so it
// accepts exactly their syntax, never the user's locale; the comma key enters the
// decimal point. Amounts reach callers in zelnits.

#include <consensus/amount.h>

#include <QAbstractSpinBox>
#include <QSize>
#include <QWidget>

class QValueComboBox;

/** The spin box of the amount field. Its value lives only in its line edit's
 *  text; minimum and maximum bound stepping and the fix-up on leaving, not what
 *  may be typed. */
class AmountSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit AmountSpinBox(QWidget* parent);

    /** The text's amount in the current unit, 0 when it is no amount from 0 to
     *  maxMoney; valid_out (may be null) says whether it is. */
    CAmount value(bool* valid_out = nullptr) const;
    /** Writes the amount (always-style separators) and emits valueChanged. */
    void setValue(const CAmount& value);
    void setDisplayUnit(int unit);
    int displayUnit() const { return m_current_unit; }
    void setSingleStep(const CAmount& step) { m_single_step = step; }
    void setAllowEmpty(bool allow) { m_allow_empty = allow; }
    void setMinimum(const CAmount& min) { m_min_amount = min; }
    CAmount minimum() const { return m_min_amount; }
    void setMaximum(const CAmount& max) { m_max_amount = max; }
    void setPlaceholderText(const QString& text);

    bool event(QEvent* event) override;
    QSize minimumSizeHint() const override;
    /** Empty and every amount from 0 to maxMoney are Intermediate (never
     *  Acceptable, so the fix-up always runs); anything else is refused. */
    QValidator::State validate(QString& text, int& pos) const override;
    /** An empty text becomes the minimum unless empty is allowed; an amount is
     *  clamped to minimum and maximum and written back; other text stays. */
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

Q_SIGNALS:
    void valueChanged();

private:
    int m_current_unit{0};
    CAmount m_single_step{100000};
    mutable QSize m_cached_minimum_size_hint;
    bool m_allow_empty{true};
    CAmount m_min_amount{0};
    CAmount m_max_amount;
};

class ZelnoAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit ZelnoAmountField(QWidget* parent = nullptr);

    /** The amount in zelnits; valid_out (may be null) says whether the text is an
     *  amount from 0 to maxMoney. Minimum and maximum are not applied here. */
    CAmount value(bool* valid_out = nullptr) const;
    void setValue(const CAmount& value);

    /** Selects the unit's combo row; an id no row carries leaves no row selected
     *  and the field in unit 0. */
    void setDisplayUnit(int unit);

    void SetAllowEmpty(bool allow);
    void SetMinValue(const CAmount& value);
    void SetMaxValue(const CAmount& value);
    void setSingleStep(const CAmount& step);

    /** Read-only applies to the spin box; the unit stays selectable. */
    void setReadOnly(bool read_only);
    void setEnabled(bool enabled);

    /** Empty text and unit ZLN. */
    void clear();
    /** Shows and returns whether value() is valid. */
    bool validate();
    void setValid(bool valid);

    /** Tab order prev, spin box, combo; returns the combo to chain after. */
    QWidget* setupTabChain(QWidget* prev);

    AmountSpinBox* spinBox() const { return m_amount; }
    QValueComboBox* unitBox() const { return m_unit; }

Q_SIGNALS:
    void valueChanged();

public Q_SLOTS:
    void unitChanged(int idx);

protected:
    /** Clears the invalid colouring when the spin box gets focus. */
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    AmountSpinBox* m_amount;
    QValueComboBox* m_unit;
};

#endif // ZELNO_QT_ZELNOAMOUNTFIELD_H
