/*
 * Builds the widget tree of the send page in code and keeps the widgets, layouts and spacers in
 * members, through which the page's own code reaches them. setupUi creates the sections from top
 * to bottom, then has retranslateUi fill in the translatable texts, and last connects slots by
 * object name. The small helpers ahead of it create an object and name it in one step, since those
 * names are what the slot connection goes by. Ownership follows Qt's parent tree: a widget belongs
 * to its parent, and a nested layout or spacer to the layout it is added to. Stored choices, fee
 * figures and signal handling come later, from the page's code.
 */
#include <qt/sendcoinsdialog/form.h>

#include <qt/qvalidatedlineedit.h>
#include <qt/zelnoamountfield.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The parent owns the new widget and deletes it. With a null parent nobody does until the widget
// is handed to an owner, as setupUi does for scrollAreaWidgetContents through setWidget.
template <typename W>
W* Make(QWidget* parent, const char* name)
{
    W* widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

// Passing a widget to a layout's constructor installs the layout as that widget's top-level one. A
// widget can have one such layout, so this overload may be used once per widget; further layouts
// inside it come from the overload without a parent.
template <typename L, typename P>
L* Layout(P* parent, const char* name)
{
    L* layout = new L(parent);
    layout->setObjectName(name);
    return layout;
}

// The result has no owner until addLayout puts it into another layout, so each call needs a
// matching addLayout. Widgets may be added to it before that, because they already have their
// parent from Make.
template <typename L>
L* Layout(const char* name)
{
    L* layout = new L;
    layout->setObjectName(name);
    return layout;
}

// A spacer is a layout item, not a QObject: it has no object name or parent, and the layout that
// receives it through addItem deletes it. The sizes are hints; the policies decide whether the
// spacer may grow or shrink from them.
QSpacerItem* Spacer(int w, int h, QSizePolicy::Policy hp, QSizePolicy::Policy vp)
{
    return new QSpacerItem(w, h, hp, vp);
}

// Works on a copy of the label's font, as a change reaches the label through setFont alone; family
// and size stay as they were.
void Bold(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
}

/** A coin-control figure: selectable, with the copy actions as its context menu. */
QLabel* Figure(QWidget* parent, const char* name, const char* text, bool margin0)
{
    QLabel* label = Make<QLabel>(parent, name);
    label->setCursor(QCursor(Qt::IBeamCursor));
    // This policy builds the menu from the actions added to the label itself, so there is nothing
    // to show until the page has added some.
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    label->setText(text);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::TextSelectableByMouse);
    if (margin0) label->setMargin(0);
    return label;
}

// The caption is left without text here, so that retranslateUi can set a translated one. Figure
// differs: its starting value is passed in and is not translated.
QLabel* Caption(QWidget* parent, const char* name, bool margin0)
{
    QLabel* label = Make<QLabel>(parent, name);
    Bold(label);
    if (margin0) label->setMargin(0);
    return label;
}

// Gives the coin control columns the same spacing, so that their rows line up side by side. Just
// the left margin varies: 10 for the first column and 6 for the following ones.
QFormLayout* Figures(const char* name, int left)
{
    auto* form = Layout<QFormLayout>(name);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(14);
    form->setContentsMargins(left, 4, 6, -1);
    return form;
}

// The maximum of 16777215 is Qt's own upper limit for a widget's size, so the frame is in effect
// unbounded. The Expanding policy lets it take spare room, but a neighbour with a stretch factor
// in the same layout goes first.
void StyledFrame(QFrame* frame)
{
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setMaximumSize(QSize(16777215, 16777215));
}

} // namespace

// To be run once per dialog, before any member is used, since the members point to nothing useful
// until then. A second run on the same dialog would fail to install the main layout, because the
// dialog already has one.
void Ui_SendCoinsDialog::setupUi(QDialog* SendCoinsDialog)
{
    // A name the caller has already given is kept.
    if (SendCoinsDialog->objectName().isEmpty()) SendCoinsDialog->setObjectName("SendCoinsDialog");
    SendCoinsDialog->resize(850, 526);
    verticalLayout = Layout<QVBoxLayout>(SendCoinsDialog, "verticalLayout");
    // A margin of -1 leaves that side to Qt: the style's margin for a widget's top-level layout,
    // as here, and 0 for a layout nested in another. So (-1, -1, -1, 15) on a nested row means 15
    // below and nothing elsewhere.
    verticalLayout->setContentsMargins(-1, -1, -1, 8);

    // Coin control.
    frameCoinControl = Make<QFrame>(SendCoinsDialog, "frameCoinControl");
    StyledFrame(frameCoinControl);
    verticalLayoutCoinControl2 = Layout<QVBoxLayout>(frameCoinControl, "verticalLayoutCoinControl2");
    verticalLayoutCoinControl2->setSpacing(0);
    verticalLayoutCoinControl2->setContentsMargins(0, 0, 0, 6);
    // Built detached and filled row by row; it joins the frame at the end of this section, when
    // verticalLayoutCoinControl2 takes it in.
    verticalLayoutCoinControl = Layout<QVBoxLayout>("verticalLayoutCoinControl");
    verticalLayoutCoinControl->setSpacing(0);
    verticalLayoutCoinControl->setContentsMargins(10, 10, -1, -1);

    horizontalLayoutCoinControl1 = Layout<QHBoxLayout>("horizontalLayoutCoinControl1");
    horizontalLayoutCoinControl1->setContentsMargins(-1, -1, -1, 15);
    labelCoinControlFeatures = Make<QLabel>(frameCoinControl, "labelCoinControlFeatures");
    Bold(labelCoinControlFeatures);
    // A font property set by a style sheet takes precedence over setFont, so the weight is stated
    // in both ways.
    labelCoinControlFeatures->setStyleSheet("font-weight:bold;");
    labelCoinControlFeatures->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    horizontalLayoutCoinControl1->addWidget(labelCoinControlFeatures);
    verticalLayoutCoinControl->addLayout(horizontalLayoutCoinControl1);

    horizontalLayoutCoinControl2 = Layout<QHBoxLayout>("horizontalLayoutCoinControl2");
    horizontalLayoutCoinControl2->setSpacing(8);
    horizontalLayoutCoinControl2->setContentsMargins(-1, -1, -1, 10);
    pushButtonCoinControl = Make<QPushButton>(frameCoinControl, "pushButtonCoinControl");
    pushButtonCoinControl->setStyleSheet("");
    // A push button inside a QDialog is auto-default unless told otherwise, and Enter pressed in a
    // text field could then click it.
    pushButtonCoinControl->setAutoDefault(false);
    labelCoinControlAutomaticallySelected = Make<QLabel>(frameCoinControl, "labelCoinControlAutomaticallySelected");
    labelCoinControlAutomaticallySelected->setMargin(5);
    labelCoinControlInsuffFunds = Make<QLabel>(frameCoinControl, "labelCoinControlInsuffFunds");
    Bold(labelCoinControlInsuffFunds);
    labelCoinControlInsuffFunds->setStyleSheet("color:red;font-weight:bold;");
    labelCoinControlInsuffFunds->setMargin(5);
    horizontalSpacerCoinControl = Spacer(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayoutCoinControl2->addWidget(pushButtonCoinControl);
    horizontalLayoutCoinControl2->addWidget(labelCoinControlAutomaticallySelected);
    horizontalLayoutCoinControl2->addWidget(labelCoinControlInsuffFunds);
    horizontalLayoutCoinControl2->addItem(horizontalSpacerCoinControl);
    verticalLayoutCoinControl->addLayout(horizontalLayoutCoinControl2);

    // The figures sit in a widget of their own rather than in a bare layout, since a widget can be
    // shown, hidden or disabled as a whole.
    widgetCoinControl = Make<QWidget>(frameCoinControl, "widgetCoinControl");
    widgetCoinControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    widgetCoinControl->setMinimumSize(QSize(0, 0));
    widgetCoinControl->setStyleSheet("");
    horizontalLayoutCoinControl5 = Layout<QHBoxLayout>(widgetCoinControl, "horizontalLayoutCoinControl5");
    // As a widget's top-level layout this one would get the style's margins; zeros keep the
    // figures in line with the rows above and below.
    horizontalLayoutCoinControl5->setContentsMargins(0, 0, 0, 0);
    horizontalLayoutCoinControl3 = Layout<QHBoxLayout>("horizontalLayoutCoinControl3");
    horizontalLayoutCoinControl3->setSpacing(20);
    horizontalLayoutCoinControl3->setContentsMargins(-1, 0, -1, 10);

    formLayoutCoinControl1 = Figures("formLayoutCoinControl1", 10);
    labelCoinControlQuantityText = Caption(widgetCoinControl, "labelCoinControlQuantityText", true);
    labelCoinControlQuantity = Figure(widgetCoinControl, "labelCoinControlQuantity", "0", true);
    labelCoinControlBytesText = Caption(widgetCoinControl, "labelCoinControlBytesText", false);
    labelCoinControlBytes = Figure(widgetCoinControl, "labelCoinControlBytes", "0", false);
    formLayoutCoinControl1->setWidget(0, QFormLayout::LabelRole, labelCoinControlQuantityText);
    formLayoutCoinControl1->setWidget(0, QFormLayout::FieldRole, labelCoinControlQuantity);
    formLayoutCoinControl1->setWidget(1, QFormLayout::LabelRole, labelCoinControlBytesText);
    formLayoutCoinControl1->setWidget(1, QFormLayout::FieldRole, labelCoinControlBytes);
    horizontalLayoutCoinControl3->addLayout(formLayoutCoinControl1);

    formLayoutCoinControl2 = Figures("formLayoutCoinControl2", 6);
    labelCoinControlAmountText = Caption(widgetCoinControl, "labelCoinControlAmountText", true);
    labelCoinControlAmount = Figure(widgetCoinControl, "labelCoinControlAmount", "0.00 ZLN", false);
    labelCoinControlLowOutputText = Caption(widgetCoinControl, "labelCoinControlLowOutputText", false);
    labelCoinControlLowOutput = Figure(widgetCoinControl, "labelCoinControlLowOutput", "no", false);
    formLayoutCoinControl2->setWidget(0, QFormLayout::LabelRole, labelCoinControlAmountText);
    formLayoutCoinControl2->setWidget(0, QFormLayout::FieldRole, labelCoinControlAmount);
    formLayoutCoinControl2->setWidget(1, QFormLayout::LabelRole, labelCoinControlLowOutputText);
    formLayoutCoinControl2->setWidget(1, QFormLayout::FieldRole, labelCoinControlLowOutput);
    horizontalLayoutCoinControl3->addLayout(formLayoutCoinControl2);

    formLayoutCoinControl3 = Figures("formLayoutCoinControl3", 6);
    labelCoinControlFeeText = Caption(widgetCoinControl, "labelCoinControlFeeText", true);
    labelCoinControlFee = Figure(widgetCoinControl, "labelCoinControlFee", "0.00 ZLN", false);
    formLayoutCoinControl3->setWidget(0, QFormLayout::LabelRole, labelCoinControlFeeText);
    formLayoutCoinControl3->setWidget(0, QFormLayout::FieldRole, labelCoinControlFee);
    horizontalLayoutCoinControl3->addLayout(formLayoutCoinControl3);

    formLayoutCoinControl4 = Figures("formLayoutCoinControl4", 6);
    labelCoinControlAfterFeeText = Caption(widgetCoinControl, "labelCoinControlAfterFeeText", true);
    labelCoinControlAfterFee = Figure(widgetCoinControl, "labelCoinControlAfterFee", "0.00 ZLN", false);
    labelCoinControlChangeText = Caption(widgetCoinControl, "labelCoinControlChangeText", false);
    labelCoinControlChange = Figure(widgetCoinControl, "labelCoinControlChange", "0.00 ZLN", false);
    formLayoutCoinControl4->setWidget(0, QFormLayout::LabelRole, labelCoinControlAfterFeeText);
    formLayoutCoinControl4->setWidget(0, QFormLayout::FieldRole, labelCoinControlAfterFee);
    formLayoutCoinControl4->setWidget(1, QFormLayout::LabelRole, labelCoinControlChangeText);
    formLayoutCoinControl4->setWidget(1, QFormLayout::FieldRole, labelCoinControlChange);
    horizontalLayoutCoinControl3->addLayout(formLayoutCoinControl4);
    // Positions count from 0, so 3 is formLayoutCoinControl4, the After Fee and Change column. It
    // takes all the spare width, and the three columns before it stay packed to the left. A column
    // inserted earlier would shift this number.
    horizontalLayoutCoinControl3->setStretch(3, 1);
    horizontalLayoutCoinControl5->addLayout(horizontalLayoutCoinControl3);
    verticalLayoutCoinControl->addWidget(widgetCoinControl);

    horizontalLayoutCoinControl4 = Layout<QHBoxLayout>("horizontalLayoutCoinControl4");
    horizontalLayoutCoinControl4->setSpacing(12);
    horizontalLayoutCoinControl4->setSizeConstraint(QLayout::SetDefaultConstraint);
    horizontalLayoutCoinControl4->setContentsMargins(-1, 5, 5, -1);
    checkBoxCoinControlChange = Make<QCheckBox>(frameCoinControl, "checkBoxCoinControlChange");
    lineEditCoinControlChange = Make<QValidatedLineEdit>(frameCoinControl, "lineEditCoinControlChange");
    // Starts disabled to agree with checkBoxCoinControlChange, which starts unchecked.
    lineEditCoinControlChange->setEnabled(false);
    lineEditCoinControlChange->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    labelCoinControlChangeLabel = Make<QLabel>(frameCoinControl, "labelCoinControlChangeLabel");
    labelCoinControlChangeLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    labelCoinControlChangeLabel->setMinimumSize(QSize(0, 0));
    labelCoinControlChangeLabel->setMargin(3);
    horizontalLayoutCoinControl4->addWidget(checkBoxCoinControlChange);
    horizontalLayoutCoinControl4->addWidget(lineEditCoinControlChange);
    horizontalLayoutCoinControl4->addWidget(labelCoinControlChangeLabel);
    verticalLayoutCoinControl->addLayout(horizontalLayoutCoinControl4);
    // Horizontally the Minimum policy turns the hint of 800 into a lower bound, so besides filling
    // height this spacer keeps the section at least 800 wide. In a narrower window the scroll area
    // scrolls sideways rather than squeezing the figures.
    verticalSpacerCoinControl = Spacer(800, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutCoinControl->addItem(verticalSpacerCoinControl);
    // Item 4 is the spacer just added, after the headline, the inputs row, the figures and the
    // change row (0 to 3). Spare height gathers there instead of spreading the rows apart.
    verticalLayoutCoinControl->setStretch(4, 1);
    verticalLayoutCoinControl2->addLayout(verticalLayoutCoinControl);

    // Recipients. The coin control and fee sections scroll with them, so that the
    // page scrolls as a whole and every recipient row keeps its full height.
    scrollArea = Make<QScrollArea>(SendCoinsDialog, "scrollArea");
    // Lets the contents follow the width and height of the viewport. Without it they would keep
    // their own size; with it, scrolling starts once the viewport is smaller than the contents'
    // minimum.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own on the page's tab chain: it follows the focus of its controls.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget below gives it one and takes ownership. Its
    // layout has to be in place before that call, as Qt requires of a scroll area's widget.
    scrollAreaWidgetContents = Make<QWidget>(nullptr, "scrollAreaWidgetContents");
    // Merely a starting size: the resizable scroll area replaces it at the first layout pass.
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 830, 104));
    verticalLayout_2 = Layout<QVBoxLayout>(scrollAreaWidgetContents, "verticalLayout_2");
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Adding the frame here moves it from the dialog, its parent at creation, to the scroll area's
    // contents. That is what makes it scroll with the rest.
    verticalLayout_2->addWidget(frameCoinControl);
    // Still empty when setupUi returns. It keeps its place between coin control and the spacer, so
    // rows added later appear there without touching the other sections.
    entries = Layout<QVBoxLayout>("entries");
    entries->setSpacing(6);
    verticalLayout_2->addLayout(entries);
    verticalSpacer = Spacer(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_2->addItem(verticalSpacer);
    // Item 2 is the spacer, after frameCoinControl (0) and entries (1). As the one item with a
    // stretch factor it takes the spare height ahead of the two Expanding frames, and on a tall
    // window pushes the fee section to the bottom.
    verticalLayout_2->setStretch(2, 1);
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);

    // Fee.
    frameFee = Make<QFrame>(SendCoinsDialog, "frameFee");
    StyledFrame(frameFee);
    verticalLayoutFee1 = Layout<QVBoxLayout>(frameFee, "verticalLayoutFee1");
    verticalLayoutFee1->setSpacing(0);
    verticalLayoutFee1->setContentsMargins(0, 0, 0, 0);
    verticalLayoutFee2 = Layout<QVBoxLayout>("verticalLayoutFee2");
    verticalLayoutFee2->setSpacing(0);
    verticalLayoutFee2->setContentsMargins(10, 0, -1, -1);

    horizontalLayoutFee1 = Layout<QHBoxLayout>("horizontalLayoutFee1");
    horizontalLayoutFee1->setContentsMargins(-1, -1, -1, 0);
    verticalLayoutFee7 = Layout<QVBoxLayout>("verticalLayoutFee7");
    verticalLayoutFee7->setSpacing(0);
    verticalSpacerSmartFee = Spacer(1, 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayoutFee7->addItem(verticalSpacerSmartFee);
    // minimizeFeeSection changes the top margin of this layout, 0 when minimized and 6 when open,
    // so values set here for its margins would be overwritten.
    horizontalLayoutSmartFee = Layout<QHBoxLayout>("horizontalLayoutSmartFee");
    horizontalLayoutSmartFee->setSpacing(10);
    labelFeeHeadline = Make<QLabel>(frameFee, "labelFeeHeadline");
    Bold(labelFeeHeadline);
    labelFeeHeadline->setStyleSheet("font-weight:bold;");
    labelFeeHeadline->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The widgets of both states are built, and none is hidden here: this label and
    // buttonChooseFee belong to the minimized state, buttonMinimizeFee and frameFeeSelection to
    // the open one. minimizeFeeSection must run before the page is shown, or both states appear at
    // once.
    labelFeeMinimized = Make<QLabel>(frameFee, "labelFeeMinimized");
    buttonChooseFee = Make<QPushButton>(frameFee, "buttonChooseFee");
    horizontalLayoutSmartFee->addWidget(labelFeeHeadline);
    horizontalLayoutSmartFee->addWidget(labelFeeMinimized);
    horizontalLayoutSmartFee->addWidget(buttonChooseFee);
    verticalLayoutFee7->addLayout(horizontalLayoutSmartFee);
    verticalSpacer_4 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutFee7->addItem(verticalSpacer_4);
    horizontalLayoutFee1->addLayout(verticalLayoutFee7);
    // Not hidden here; updateSmartFeeLabel hides it once the page has a model with options.
    fallbackFeeWarningLabel = Make<QLabel>(frameFee, "fallbackFeeWarningLabel");
    Bold(fallbackFeeWarningLabel);
    fallbackFeeWarningLabel->setWordWrap(false);
    horizontalLayoutFee1->addWidget(fallbackFeeWarningLabel);
    // MinimumExpanding keeps a gap of at least 40 and otherwise takes the spare width, which holds
    // the Hide button at the right edge.
    horizontalSpacer_4 = Spacer(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    horizontalLayoutFee1->addItem(horizontalSpacer_4);
    buttonMinimizeFee = Make<QPushButton>(frameFee, "buttonMinimizeFee");
    horizontalLayoutFee1->addWidget(buttonMinimizeFee);
    verticalLayoutFee2->addLayout(horizontalLayoutFee1);

    frameFeeSelection = Make<QFrame>(frameFee, "frameFeeSelection");
    verticalLayoutFee12 = Layout<QVBoxLayout>(frameFeeSelection, "verticalLayoutFee12");
    verticalLayoutFee12->setSpacing(0);
    verticalLayoutFee12->setContentsMargins(0, 0, 0, 0);
    // A grid of two rows by two columns: the radio buttons in column 0 and the controls they
    // govern in column 1, with the recommended fee in row 0 and the custom rate in row 1.
    gridLayoutFee = Layout<QGridLayout>("gridLayoutFee");
    gridLayoutFee->setHorizontalSpacing(10);
    gridLayoutFee->setVerticalSpacing(4);
    gridLayoutFee->setContentsMargins(-1, 10, -1, 4);

    verticalLayoutFee4 = Layout<QVBoxLayout>("verticalLayoutFee4");
    radioSmartFee = Make<QRadioButton>(frameFeeSelection, "radioSmartFee");
    // A starting state, which setupFeeSection replaces with the stored choice.
    radioSmartFee->setChecked(true);
    verticalLayoutFee4->addWidget(radioSmartFee);
    verticalSpacer_2 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutFee4->addItem(verticalSpacer_2);
    // The stretch goes to the spacer below the radio button, which keeps the button at the top of
    // its cell, level with the first line, when wrapped texts make the row taller.
    verticalLayoutFee4->setStretch(1, 1);
    gridLayoutFee->addLayout(verticalLayoutFee4, 0, 0, 1, 1);

    verticalLayoutFee3 = Layout<QVBoxLayout>("verticalLayoutFee3");
    verticalLayoutFee3->setSpacing(6);
    verticalLayoutFee3->setContentsMargins(-1, 2, -1, -1);
    horizontalLayoutFee12 = Layout<QHBoxLayout>("horizontalLayoutFee12");
    labelSmartFee = Make<QLabel>(frameFeeSelection, "labelSmartFee");
    labelFeeEstimation = Make<QLabel>(frameFeeSelection, "labelFeeEstimation");
    labelSmartFee2 = Make<QLabel>(frameFeeSelection, "labelSmartFee2");
    // The estimate's texts take the row's width and wrap rather than widen the page.
    for (QLabel* label : {labelFeeEstimation, labelSmartFee2}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    horizontalLayoutFee12->addWidget(labelSmartFee);
    horizontalLayoutFee12->addWidget(labelFeeEstimation);
    horizontalLayoutFee12->addWidget(labelSmartFee2);
    // The wrapping labels take the row; the spacer only what they leave.
    horizontalSpacer_5 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayoutFee12->addItem(horizontalSpacer_5);
    verticalLayoutFee3->addLayout(horizontalLayoutFee12);
    horizontalLayoutFee9 = Layout<QHBoxLayout>("horizontalLayoutFee9");
    verticalLayoutFee6 = Layout<QVBoxLayout>("verticalLayoutFee6");
    labelSmartFee3 = Make<QLabel>(frameFeeSelection, "labelSmartFee3");
    verticalLayoutFee6->addWidget(labelSmartFee3);
    horizontalLayoutFee9->addLayout(verticalLayoutFee6);
    verticalLayoutFee5 = Layout<QVBoxLayout>("verticalLayoutFee5");
    verticalLayoutFee5->setContentsMargins(-1, -1, 30, -1);
    horizontalLayoutConfTarget = Layout<QHBoxLayout>("horizontalLayoutConfTarget");
    horizontalLayoutConfTarget->setContentsMargins(-1, -1, -1, 0);
    // Has to stay empty here. setModelFeeSection adds one item per confirmation target, and
    // getConfTargetForIndex takes the selected position as an index into the same list: position 2
    // means 6 blocks. An item added here would shift all of them by one.
    confTargetSelector = Make<QComboBox>(frameFeeSelection, "confTargetSelector");
    horizontalLayoutConfTarget->addWidget(confTargetSelector);
    horizontalSpacer_2 = Spacer(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayoutConfTarget->addItem(horizontalSpacer_2);
    verticalLayoutFee5->addLayout(horizontalLayoutConfTarget);
    horizontalLayoutFee9->addLayout(verticalLayoutFee5);
    verticalLayoutFee3->addLayout(horizontalLayoutFee9);
    verticalSpacer_3 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutFee3->addItem(verticalSpacer_3);
    // Item 2 is the spacer below the estimate row (0) and the target row (1), so both rows stay at
    // the top of the cell.
    verticalLayoutFee3->setStretch(2, 1);
    gridLayoutFee->addLayout(verticalLayoutFee3, 0, 1, 1, 1);

    verticalLayoutFee9 = Layout<QVBoxLayout>("verticalLayoutFee9");
    radioCustomFee = Make<QRadioButton>(frameFeeSelection, "radioCustomFee");
    verticalLayoutFee9->addWidget(radioCustomFee);
    verticalSpacer_6 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutFee9->addItem(verticalSpacer_6);
    verticalLayoutFee9->setStretch(1, 1);
    gridLayoutFee->addLayout(verticalLayoutFee9, 1, 0, 1, 1);

    verticalLayoutFee8 = Layout<QVBoxLayout>("verticalLayoutFee8");
    verticalLayoutFee8->setSpacing(6);
    horizontalLayoutFee13 = Layout<QHBoxLayout>("horizontalLayoutFee13");
    labelCustomPerKilobyte = Make<QLabel>(frameFeeSelection, "labelCustomPerKilobyte");
    // Holds a rate per 1,000 virtual bytes, not the total fee; updateCoinControlState passes the
    // value to CFeeRate as it is. Its value, minimum and step are set by setupFeeSection and
    // setModelFeeSection.
    customFee = Make<ZelnoAmountField>(frameFeeSelection, "customFee");
    horizontalLayoutFee13->addWidget(labelCustomPerKilobyte);
    horizontalLayoutFee13->addWidget(customFee);
    horizontalSpacer_6 = Spacer(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayoutFee13->addItem(horizontalSpacer_6);
    verticalLayoutFee8->addLayout(horizontalLayoutFee13);
    horizontalLayoutFee8 = Layout<QHBoxLayout>("horizontalLayoutFee8");
    labelCustomFeeWarning = Make<QLabel>(frameFeeSelection, "labelCustomFeeWarning");
    labelCustomFeeWarning->setEnabled(true);
    labelCustomFeeWarning->setWordWrap(true);
    labelCustomFeeWarning->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayoutFee8->addWidget(labelCustomFeeWarning);
    horizontalSpacer_7 = Spacer(1, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayoutFee8->addItem(horizontalSpacer_7);
    verticalLayoutFee8->addLayout(horizontalLayoutFee8);
    gridLayoutFee->addLayout(verticalLayoutFee8, 1, 1, 1, 1);

    verticalLayoutFee12->addLayout(gridLayoutFee);
    verticalLayoutFee2->addWidget(frameFeeSelection);
    verticalSpacerFee = Spacer(40, 5, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayoutFee2->addItem(verticalSpacerFee);
    verticalLayoutFee1->addLayout(verticalLayoutFee2);
    // Joins the contents' layout as item 3, below the stretching spacer. The frame moves from the
    // dialog into the scrolled contents, which works after setWidget because the layout was
    // already installed.
    verticalLayout_2->addWidget(frameFee);

    // The group is no widget and draws nothing; the dialog is its parent just to own it. It makes
    // the two radio buttons exclude each other and reports clicks on either through one signal.
    groupFee = new QButtonGroup(SendCoinsDialog);
    groupFee->setObjectName("groupFee");
    groupFee->setExclusive(true);
    // Added without an id, a button gets an automatic negative one. setupFeeSection then assigns 0
    // to the recommended fee and 1 to the custom one, the numbers stored under nFeeRadio, and must
    // do so before it looks a button up by them.
    groupFee->addButton(radioSmartFee);
    groupFee->addButton(radioCustomFee);

    // Bottom bar.
    horizontalLayout = Layout<QHBoxLayout>("horizontalLayout");
    sendButton = Make<QPushButton>(SendCoinsDialog, "sendButton");
    sendButton->setMinimumSize(QSize(150, 0));
    sendButton->setIcon(QIcon(":/icons/send"));
    // Together with setDefault(false) at the end of setupUi, this keeps Enter in a text field from
    // pressing Send.
    sendButton->setAutoDefault(false);
    clearButton = Make<QPushButton>(SendCoinsDialog, "clearButton");
    clearButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    clearButton->setIcon(QIcon(":/icons/remove"));
    clearButton->setAutoDefault(false);
    addButton = Make<QPushButton>(SendCoinsDialog, "addButton");
    addButton->setIcon(QIcon(":/icons/add"));
    addButton->setAutoDefault(false);
    horizontalLayout->addWidget(sendButton);
    horizontalLayout->addWidget(clearButton);
    horizontalLayout->addWidget(addButton);
    // Takes the spare width between the buttons and the balance, so the balance sits at the right
    // edge.
    horizontalSpacer = Spacer(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    horizontalLayout_2 = Layout<QHBoxLayout>("horizontalLayout_2");
    horizontalLayout_2->setSpacing(3);
    labelBalanceName = Make<QLabel>(SendCoinsDialog, "labelBalanceName");
    labelBalanceName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    labelBalance = Make<QLabel>(SendCoinsDialog, "labelBalance");
    labelBalance->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    labelBalance->setCursor(QCursor(Qt::IBeamCursor));
    // A sample figure that retranslateUi does not touch, so it stays on screen until the page sets
    // a real balance.
    labelBalance->setText("123.456 ZLN");
    labelBalance->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByKeyboard |
                                          Qt::TextSelectableByMouse);
    horizontalLayout_2->addWidget(labelBalanceName);
    horizontalLayout_2->addWidget(labelBalance);
    horizontalLayout->addLayout(horizontalLayout_2);
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout->setStretch(1, 1);

    // Has to come after the last widget is created, since it calls into members from all the
    // sections.
    retranslateUi(SendCoinsDialog);
    sendButton->setDefault(false);
    // Connects slots named on_, object name, signal, such as on_buttonChooseFee_clicked, to the
    // matching child of the dialog. It searches the tree as it stands now, so the widgets must be
    // named and inside the dialog already, including those within the scroll area. Renaming a
    // button without its slot still compiles, but the click no longer arrives.
    QMetaObject::connectSlotsByName(SendCoinsDialog);
}

// Can be run again after a change of language, but it also resets texts that are set at run time:
// the minimized fee and the estimate go blank and labelSmartFee2 returns to its first message.
// updateSmartFeeLabel has to follow to restore them.
void Ui_SendCoinsDialog::retranslateUi(QDialog* SendCoinsDialog)
{
    // Translations are looked up by this context together with the exact source text, so rewording
    // a string drops its existing translation until the catalogues are updated. The source is read
    // as UTF-8, which the "…" in some texts needs.
    const auto tr = [](const char* text) { return QCoreApplication::translate("SendCoinsDialog", text); };
    SendCoinsDialog->setWindowTitle(tr("Send Coins"));
    labelCoinControlFeatures->setText(tr("Coin Control Features"));
    pushButtonCoinControl->setText(tr("Inputs…"));
    labelCoinControlAutomaticallySelected->setText(tr("automatically selected"));
    labelCoinControlInsuffFunds->setText(tr("Insufficient funds!"));
    labelCoinControlQuantityText->setText(tr("Quantity:"));
    labelCoinControlBytesText->setText(tr("Bytes:"));
    labelCoinControlAmountText->setText(tr("Amount:"));
    labelCoinControlLowOutputText->setText(tr("Dust:"));
    labelCoinControlFeeText->setText(tr("Fee:"));
    labelCoinControlAfterFeeText->setText(tr("After Fee:"));
    labelCoinControlChangeText->setText(tr("Change:"));
    checkBoxCoinControlChange->setToolTip(tr("If this is activated, but the change address is empty or invalid, "
                                             "change will be sent to a newly generated address."));
    checkBoxCoinControlChange->setText(tr("Custom change address"));
    labelCoinControlChangeLabel->setText(QString());
    labelFeeHeadline->setText(tr("Transaction Fee:"));
    labelFeeMinimized->setText(QString());
    buttonChooseFee->setText(tr("Choose…"));
    fallbackFeeWarningLabel->setToolTip(
        tr("Using the fallbackfee can result in sending a transaction that will take several hours or days (or "
           "never) to confirm. Consider choosing your fee manually or wait until you have validated the complete "
           "chain."));
    fallbackFeeWarningLabel->setText(tr("Warning: Fee estimation is currently not possible."));
    buttonMinimizeFee->setToolTip(tr("Hide transaction fee settings"));
    buttonMinimizeFee->setText(tr("Hide"));
    const QString custom_fee_tip =
        tr("Specify a custom fee per kB (1,000 bytes) of the transaction's virtual size.\n\nNote:  Since the fee is "
           "calculated on a per-byte basis, a fee rate of \"100 zelnits per kvB\" for a transaction size of 500 "
           "virtual bytes (half of 1 kvB) would ultimately yield a fee of only 50 zelnits.");
    labelCustomPerKilobyte->setToolTip(custom_fee_tip);
    labelCustomPerKilobyte->setText(tr("per kilobyte"));
    labelCustomFeeWarning->setToolTip(
        tr("When there is less transaction volume than space in the blocks, miners as well as relaying nodes may "
           "enforce a minimum fee. Paying only this minimum fee is just fine, but be aware that this can result in "
           "a never confirming transaction once there is more demand for Zelno transactions than the network can "
           "process."));
    labelCustomFeeWarning->setText(tr("A too low fee might result in a never confirming transaction (read the tooltip)"));
    radioSmartFee->setText(tr("Recommended:"));
    radioCustomFee->setText(tr("Custom:"));
    labelSmartFee->setText(QString());
    labelFeeEstimation->setText(QString());
    // Stands until the first updateSmartFeeLabel with a model, which either replaces it with the
    // fallback message or hides the label.
    labelSmartFee2->setText(tr("(Smart fee not initialized yet. This usually takes a few blocks…)"));
    labelSmartFee3->setText(tr("Confirmation time target:"));
    sendButton->setToolTip(tr("Confirm the send action"));
    // The "&" marks the letter that works with Alt: E here, A for Clear All and R for Add
    // Recipient. The letters should stay distinct, in translations too, because a shared one moves
    // the focus between the buttons instead of clicking.
    sendButton->setText(tr("S&end"));
    clearButton->setToolTip(tr("Clear all fields of the form."));
    clearButton->setText(tr("Clear &All"));
    addButton->setToolTip(tr("Send to multiple recipients at once"));
    addButton->setText(tr("Add &Recipient"));
    labelBalanceName->setText(tr("Balance:"));
}
