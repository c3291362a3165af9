/*
 * Declares the holder of the send page's widgets, layouts and spacers, as raw pointers grouped by
 * the bands they belong to. Forward declarations are enough for pointers, so including this header
 * pulls in no Qt widget headers; code that calls into a member must include that member's own
 * header, as the sending code does for QScrollArea and QVBoxLayout. The page reaches its widgets
 * through one instance of this class. No member has an initialiser, so no pointer may be read
 * before setupUi has assigned it.
 */
#ifndef ZELNO_QT_SENDCOINSDIALOG_FORM_H
#define ZELNO_QT_SENDCOINSDIALOG_FORM_H

// The send page's form, in four bands: the coin-control frame, the scroll area of
// recipient rows, the fee frame and the bottom bar. Object names are part of the
// interface: the page's on_ slots are connected by them, and the coin-control
// figures find their labels by them.

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QFormLayout;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QValidatedLineEdit;
class QWidget;
class ZelnoAmountField;

// A plain class, not a QObject: it has no signals, no parent and no destructor. Deleting an
// instance therefore destroys none of the widgets its members point to; in Qt those go with their
// parent widget.
class Ui_SendCoinsDialog
{
public:
    QVBoxLayout* verticalLayout;

    // Coin control.
    QFrame* frameCoinControl;
    QVBoxLayout* verticalLayoutCoinControl2;
    QVBoxLayout* verticalLayoutCoinControl;
    QHBoxLayout* horizontalLayoutCoinControl1;
    QLabel* labelCoinControlFeatures;
    QHBoxLayout* horizontalLayoutCoinControl2;
    QPushButton* pushButtonCoinControl;
    QLabel* labelCoinControlAutomaticallySelected;
    QLabel* labelCoinControlInsuffFunds;
    QSpacerItem* horizontalSpacerCoinControl;
    QWidget* widgetCoinControl;
    QHBoxLayout* horizontalLayoutCoinControl5;
    QHBoxLayout* horizontalLayoutCoinControl3;
    QFormLayout* formLayoutCoinControl1;
    QLabel* labelCoinControlQuantityText;
    QLabel* labelCoinControlQuantity;
    QLabel* labelCoinControlBytesText;
    QLabel* labelCoinControlBytes;
    QFormLayout* formLayoutCoinControl2;
    QLabel* labelCoinControlAmountText;
    QLabel* labelCoinControlAmount;
    QLabel* labelCoinControlLowOutputText;
    QLabel* labelCoinControlLowOutput;
    QFormLayout* formLayoutCoinControl3;
    QLabel* labelCoinControlFeeText;
    QLabel* labelCoinControlFee;
    QFormLayout* formLayoutCoinControl4;
    QLabel* labelCoinControlAfterFeeText;
    QLabel* labelCoinControlAfterFee;
    QLabel* labelCoinControlChangeText;
    QLabel* labelCoinControlChange;
    QHBoxLayout* horizontalLayoutCoinControl4;
    QCheckBox* checkBoxCoinControlChange;
    QValidatedLineEdit* lineEditCoinControlChange;
    QLabel* labelCoinControlChangeLabel;
    QSpacerItem* verticalSpacerCoinControl;

    // Recipients.
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QVBoxLayout* verticalLayout_2;
    // The sending code walks this layout by index and takes the widget of each item, so the
    // layout's order is the order of the recipients in the transaction. An item whose widget is
    // not a SendCoinsEntry is skipped there.
    QVBoxLayout* entries;
    QSpacerItem* verticalSpacer;

    // Fee.
    QFrame* frameFee;
    QVBoxLayout* verticalLayoutFee1;
    QVBoxLayout* verticalLayoutFee2;
    QHBoxLayout* horizontalLayoutFee1;
    QVBoxLayout* verticalLayoutFee7;
    QSpacerItem* verticalSpacerSmartFee;
    QHBoxLayout* horizontalLayoutSmartFee;
    QLabel* labelFeeHeadline;
    QLabel* labelFeeMinimized;
    QPushButton* buttonChooseFee;
    QSpacerItem* verticalSpacer_4;
    QLabel* fallbackFeeWarningLabel;
    QSpacerItem* horizontalSpacer_4;
    QPushButton* buttonMinimizeFee;
    QFrame* frameFeeSelection;
    QVBoxLayout* verticalLayoutFee12;
    QGridLayout* gridLayoutFee;
    QVBoxLayout* verticalLayoutFee4;
    QRadioButton* radioSmartFee;
    QSpacerItem* verticalSpacer_2;
    QVBoxLayout* verticalLayoutFee3;
    QHBoxLayout* horizontalLayoutFee12;
    QLabel* labelSmartFee;
    QLabel* labelFeeEstimation;
    QLabel* labelSmartFee2;
    QSpacerItem* horizontalSpacer_5;
    QHBoxLayout* horizontalLayoutFee9;
    QVBoxLayout* verticalLayoutFee6;
    QLabel* labelSmartFee3;
    QVBoxLayout* verticalLayoutFee5;
    QHBoxLayout* horizontalLayoutConfTarget;
    QComboBox* confTargetSelector;
    QSpacerItem* horizontalSpacer_2;
    QSpacerItem* verticalSpacer_3;
    QVBoxLayout* verticalLayoutFee9;
    QRadioButton* radioCustomFee;
    QSpacerItem* verticalSpacer_6;
    QVBoxLayout* verticalLayoutFee8;
    QHBoxLayout* horizontalLayoutFee13;
    QLabel* labelCustomPerKilobyte;
    ZelnoAmountField* customFee;
    QSpacerItem* horizontalSpacer_6;
    QHBoxLayout* horizontalLayoutFee8;
    QLabel* labelCustomFeeWarning;
    QSpacerItem* horizontalSpacer_7;
    QSpacerItem* verticalSpacerFee;
    // A button group is not a widget: it draws nothing and takes no place in a layout, it just
    // ties buttons together logically.
    QButtonGroup* groupFee;

    // Bottom bar.
    QHBoxLayout* horizontalLayout;
    QPushButton* sendButton;
    QPushButton* clearButton;
    QPushButton* addButton;
    QSpacerItem* horizontalSpacer;
    QHBoxLayout* horizontalLayout_2;
    QLabel* labelBalanceName;
    QLabel* labelBalance;

    // Must run once before any other use of the members, with the dialog that is to carry the
    // widgets.
    void setupUi(QDialog* SendCoinsDialog);
    // By Qt's form convention this sets the translatable texts apart from building the widgets, so
    // that a language change needs no rebuild.
    void retranslateUi(QDialog* SendCoinsDialog);
};

#endif // ZELNO_QT_SENDCOINSDIALOG_FORM_H
