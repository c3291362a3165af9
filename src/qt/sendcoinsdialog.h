#ifndef ZELNO_QT_SENDCOINSDIALOG_H
#define ZELNO_QT_SENDCOINSDIALOG_H

// The send page of one wallet: recipient rows, the balance, the fee section and
// the coin-control section, and the send operation that prepares a transaction,
// asks for confirmation and then, by the kind of wallet, broadcasts it, drafts it
// as an unsigned PSBT, or has the external signer sign it.
//
// The page owns one CCoinControl for its life, shared by the fee section (which
// writes its fee fields), the coin-control section and the coin control dialog,
// and handed to the wallet model whenever a transaction is prepared. The parts of
// the class live in src/qt/sendcoinsdialog/: the form, the fee section, the send
// operation and the coin-control section.

#include <qt/sendcoinsrecipient.h>
#include <qt/walletmodel.h>

#include <QDialog>
#include <QString>
#include <QVariant>

#include <memory>

class ClientModel;
class PlatformStyle;
class SendCoinsEntry;
class Ui_SendCoinsDialog;
class WalletModelTransaction;
enum class SynchronizationState;

namespace interfaces {
struct WalletBalances;
} // namespace interfaces

namespace wallet {
class CCoinControl;
} // namespace wallet

QT_BEGIN_NAMESPACE
class QDateTime;
class QSettings;
QT_END_NAMESPACE

/** The confirmation targets the fee section offers, fastest first. */
int getConfTargetForIndex(int index);
/** The first offered target that reaches target blocks; the last beyond them. */
int getIndexForConfTarget(int target);

/** The fee section's choice as kept in the settings store, each value read back
 *  within what the section itself stores (else its default). */
struct StoredFeeChoice {
    int fee_radio{0};      //!< 0 recommended fee, 1 custom rate
    CAmount custom_fee{0}; //!< per 1,000 virtual bytes, 0 to MAX_MONEY
    int conf_target{0};    //!< 1 to the slowest offered target; 0: the wallet's default
    bool minimized{true};
};
/** Reads the choice, first bringing an older version's keys up to date in the
 *  store: a custom fee stored without a mode selects the custom mode, and the
 *  old slider position becomes a confirmation target. */
StoredFeeChoice ReadStoredFeeChoice(QSettings& settings);

class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    /** Stores the fee section's choices. */
    ~SendCoinsDialog() override;

    /** Watches the tip to refresh the recommended fee. */
    void setClientModel(ClientModel* clientModel);
    /** Called once; sets the send button's mode by the kind of wallet. */
    void setModel(WalletModel* model);

    /** Chains the page's controls after prev in reading order (coin control,
     *  the rows, the fee section, the buttons); returns the last one. */
    QWidget* setupTabChain(QWidget* prev);

    /** Into the single clear row, else into a new one. */
    void setAddress(const QString& address);
    /** Dropped while a send is under way. */
    void pasteEntry(const SendCoinsRecipient& rv);
    /** Always true: a request that is not taken is still answered. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateTabsAndLabels();
    void setBalance(const interfaces::WalletBalances& balances);

Q_SIGNALS:
    void coinsSent(const uint256& txid);
    void message(const QString& title, const QString& message, unsigned int style);

protected:
    /** Tab and Shift+Tab follow the page's chain and go round within it. */
    bool focusNextPrevChild(bool next) override;

private:
    Ui_SendCoinsDialog* ui;
    ClientModel* clientModel{nullptr};
    WalletModel* model{nullptr};
    std::unique_ptr<wallet::CCoinControl> m_coin_control;
    std::unique_ptr<WalletModelTransaction> m_current_transaction;
    bool fNewRecipientAllowed{true};
    bool fFeeMinimized{true};
    /** The custom rate the field last held, so that only a new value is stored. */
    CAmount m_shown_custom_fee{0};
    const PlatformStyle* platformStyle;

    /** The wallet kinds the page tells apart. */
    bool unsignedMode() const;

    // Send operation (sendcoinsdialog/sending.cpp).
    /** Checks the rows, prepares the transaction and builds the confirmation's
     *  three texts; false when nothing may be confirmed. */
    bool PrepareSendText(QString& question_string, QString& informative_text, QString& detailed_text);
    /** One message per status, titled "Send Coins". */
    void processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn,
                                const QString& msgArg = QString());
    /** Commits the prepared transaction; true on success. */
    bool broadcastPrepared();
    /** The unsigned (or partly signed) PSBT path; true on success. */
    bool draftOrSign();
    /** Puts the PSBT on the clipboard and offers to save it; true unless saving failed or was cancelled. */
    bool offerPsbt(const QByteArray& psbt_bytes);
    /** Every way out of a confirmed send. */
    void finishSend(bool success);

    // Fee section (sendcoinsdialog/fee.cpp).
    void setupFeeSection();
    void setModelFeeSection();
    void applyStoredConfTarget();
    /** Keeps one part of the fee choice for the next start, when the user made it:
     *  the store holds the last choice made on any wallet's page. */
    void storeFeeChoice(const char* key, const QVariant& value);
    void minimizeFeeSection(bool fMinimize);
    void updateFeeMinimizedLabel();
    /** Writes the fee choice (and the watch-only flag) into the coin control. */
    void updateCoinControlState();

    // Coin-control section (sendcoinsdialog/coincontrolsection.cpp).
    void setupCoinControlSection();
    void setModelCoinControlSection();

private Q_SLOTS:
    void sendButtonClicked(bool checked);
    void removeEntry(SendCoinsEntry* entry);
    void useAvailableBalance(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void on_buttonChooseFee_clicked();
    void on_buttonMinimizeFee_clicked();
    void updateFeeSectionControls();
    void updateNumberOfBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers,
                              SynchronizationState sync_state);
    void updateSmartFeeLabel();
    void coinControlFeatureChanged(bool checked);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();
    void coinControlClipboardQuantity();
    void coinControlClipboardAmount();
    void coinControlClipboardFee();
    void coinControlClipboardAfterFee();
    void coinControlClipboardBytes();
    void coinControlClipboardLowOutput();
    void coinControlClipboardChange();
};

#endif // ZELNO_QT_SENDCOINSDIALOG_H
