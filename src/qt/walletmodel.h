#ifndef ZELNO_QT_WALLETMODEL_H
#define ZELNO_QT_WALLETMODEL_H

// The GUI's model of one loaded wallet. Until the wallet pages exist only the
// part the node window reads is here: the wallet's name, and whether the GUI
// runs with wallets at all. Nothing makes a model yet, so the node window's
// console always runs without a wallet.

#include <QObject>
#include <QString>

class WalletModel : public QObject
{
    Q_OBJECT

public:
    /** Whether the GUI shows wallets. False until the wallet pages exist, so the
     *  node window takes the main window's centre. */
    static bool isWalletEnabled();

    /** The wallet's name; empty for the unnamed default wallet. */
    QString getWalletName() const;
    /** The name, or "[default wallet]" for the unnamed one. */
    QString getDisplayName() const;

protected:
    explicit WalletModel(QString wallet_name, QObject* parent = nullptr);

private:
    const QString m_wallet_name;
};

#endif // ZELNO_QT_WALLETMODEL_H
