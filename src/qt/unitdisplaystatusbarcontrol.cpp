/*
 * Fills the label, its unit menu and its text colour. A choice in the menu is written only to the
 * settings model; the label changes when the model's signal comes back to updateDisplayUnit. The
 * constructor builds the menu and fixes the minimum width, and setOptionsModel then supplies the
 * first text.
 */
#include <qt/unitdisplaystatusbarcontrol.h>

#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/zelnounits.h>

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPoint>

#include <algorithm>

UnitDisplayStatusBarControl::UnitDisplayStatusBarControl(const PlatformStyle* platform_style)
    : m_platform_style(platform_style)
{
    createContextMenu();
    setToolTip(tr("Unit to show amounts in. Click to select another unit."));
    // Wide enough for the longest name, so the status bar does not jump when the unit changes.
    int max_width = 0;
    const QFontMetrics fm(font());
    for (const int unit : ZelnoUnits::availableUnits()) {
        max_width = std::max(max_width, GUIUtil::TextWidth(fm, ZelnoUnits::longName(unit)));
    }
    // Zero leaves the height to the layout; names measuring 30, 55 and 40 pixels would give a
    // minimum width of 55.
    setMinimumSize(max_width, 0);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStyleSheet(styleSheetText());
}

QString UnitDisplayStatusBarControl::styleSheetText() const
{
    return QString("QLabel { color : %1 }").arg(m_platform_style->SingleColor().name());
}

void UnitDisplayStatusBarControl::createContextMenu()
{
    m_menu = new QMenu(this);
    for (const int unit : ZelnoUnits::availableUnits()) {
        QAction* entry = m_menu->addAction(ZelnoUnits::longName(unit));
        // The unit travels as the entry's data, so onMenuSelection need not parse the entry's
        // text.
        entry->setData(QVariant(unit));
    }
    connect(m_menu, &QMenu::triggered, this, &UnitDisplayStatusBarControl::onMenuSelection);
}

// exec takes screen coordinates, hence the global position, and returns once the menu has closed.
void UnitDisplayStatusBarControl::mousePressEvent(QMouseEvent* event) { m_menu->exec(event->globalPos()); }

void UnitDisplayStatusBarControl::onDisplayUnitsClicked(const QPoint& point)
{
    m_menu->exec(mapToGlobal(point));
}

void UnitDisplayStatusBarControl::onMenuSelection(QAction* action)
{
    // A choice made before a model is set is dropped.
    if (action && m_options_model) m_options_model->setDisplayUnit(action->data());
}

void UnitDisplayStatusBarControl::setOptionsModel(OptionsModel* options_model)
{
    if (!options_model) return;
    m_options_model = options_model;
    connect(m_options_model, &OptionsModel::displayUnitChanged, this, &UnitDisplayStatusBarControl::updateDisplayUnit);
    // The signal reports later changes only, so the current unit is fetched once here.
    updateDisplayUnit(m_options_model->getDisplayUnit());
}

void UnitDisplayStatusBarControl::updateDisplayUnit(int new_units) { setText(ZelnoUnits::longName(new_units)); }

void UnitDisplayStatusBarControl::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) {
        const QString style = styleSheetText();
        // Setting a style sheet raises a palette change itself: only when it differs.
        if (style != styleSheet()) setStyleSheet(style);
    }
    QLabel::changeEvent(e);
}
