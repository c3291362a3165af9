#ifndef ZELNO_QT_UNITDISPLAYSTATUSBARCONTROL_H
#define ZELNO_QT_UNITDISPLAYSTATUSBARCONTROL_H

// The status bar's unit selector: a label showing the display unit's long name;
// a click opens a menu of the units, and choosing one stores it in the settings
// model, which tells every page to reformat. Shows nothing until it gets the
// settings model. GUI thread only.

#include <QLabel>

class OptionsModel;
class PlatformStyle;
class QAction;
class QEvent;
class QMenu;
class QMouseEvent;
class QPoint;

class UnitDisplayStatusBarControl : public QLabel
{
    Q_OBJECT

public:
    /** platform_style must outlive the control. */
    explicit UnitDisplayStatusBarControl(const PlatformStyle* platform_style);

    /** Follows the model's display unit from now on; null is ignored. */
    void setOptionsModel(OptionsModel* options_model);

    /** The unit menu, for the tests. */
    QMenu* menu() const { return m_menu; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void updateDisplayUnit(int new_units);
    void onMenuSelection(QAction* action);

private:
    void createContextMenu();
    void onDisplayUnitsClicked(const QPoint& point);
    QString styleSheetText() const;

    OptionsModel* m_options_model{nullptr};
    QMenu* m_menu{nullptr};
    const PlatformStyle* m_platform_style;
};

#endif // ZELNO_QT_UNITDISPLAYSTATUSBARCONTROL_H
