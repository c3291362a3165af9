#ifndef ZELNO_QT_COINCONTROLDIALOG_FORM_H
#define ZELNO_QT_COINCONTROLDIALOG_FORM_H

// The coin control dialog's widgets: the figure labels on top (found by their
// object names, the send page's coin-control frame carries the same names), the
// mode and select-all panel, the coin tree and the Ok button.

class CoinControlTreeWidget;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class Ui_CoinControlDialog
{
public:
    QVBoxLayout* verticalLayout{nullptr};
    QHBoxLayout* horizontalLayoutTop{nullptr};
    QFormLayout* formLayoutCoinControl1{nullptr};
    QLabel* labelCoinControlQuantityText{nullptr};
    QLabel* labelCoinControlQuantity{nullptr};
    QLabel* labelCoinControlBytesText{nullptr};
    QLabel* labelCoinControlBytes{nullptr};
    QFormLayout* formLayoutCoinControl2{nullptr};
    QLabel* labelCoinControlAmountText{nullptr};
    QLabel* labelCoinControlAmount{nullptr};
    QLabel* labelCoinControlLowOutputText{nullptr};
    QLabel* labelCoinControlLowOutput{nullptr};
    QFormLayout* formLayoutCoinControl3{nullptr};
    QLabel* labelCoinControlFeeText{nullptr};
    QLabel* labelCoinControlFee{nullptr};
    QFormLayout* formLayoutCoinControl4{nullptr};
    QLabel* labelCoinControlAfterFeeText{nullptr};
    QLabel* labelCoinControlAfterFee{nullptr};
    QLabel* labelCoinControlChangeText{nullptr};
    QLabel* labelCoinControlChange{nullptr};
    QFrame* frame{nullptr};
    QHBoxLayout* horizontalLayout{nullptr};
    QHBoxLayout* horizontalLayoutPanel{nullptr};
    QPushButton* pushButtonSelectAll{nullptr};
    QRadioButton* radioTreeMode{nullptr};
    QRadioButton* radioListMode{nullptr};
    QLabel* labelLocked{nullptr};
    CoinControlTreeWidget* treeWidget{nullptr};
    QDialogButtonBox* buttonBox{nullptr};

    void setupUi(QDialog* CoinControlDialog);
    void retranslateUi(QDialog* CoinControlDialog);
};

#endif // ZELNO_QT_COINCONTROLDIALOG_FORM_H
