#ifndef ZELNO_QT_SENDCOINSRECIPIENT_H
#define ZELNO_QT_SENDCOINSRECIPIENT_H

// One payment target inside the GUI: a row of the send page, a parsed payment
// URI, the payee of a stored receive request, what the wallet model pays.
//
// Stored form (the tail of a receive request): version (4 bytes, signed), address,
// label (UTF-8 strings), amount (8 bytes, signed), message, paymentRequest (raw
// bytes), merchant; every integer little-endian, every string a CompactSize
// length and its bytes. subtractFeeFromAmount is memory only and reads back
// false. Reading checks nothing and keeps any version; a record that ends early
// throws the stream's read error, which the caller handles.

#include <consensus/amount.h>
#include <serialize.h>

#include <QMetaType>
#include <QString>

#include <string>
#include <utility>

class SendCoinsRecipient
{
public:
    SendCoinsRecipient() = default;
    SendCoinsRecipient(QString address, QString label, CAmount amount, QString message)
        : address(std::move(address)), label(std::move(label)), amount(amount), message(std::move(message))
    {
    }

    QString address;
    QString label;
    /** Zelnits; 0 means no amount. */
    CAmount amount{0};
    /** Becomes the transaction's "Message" order-form entry when sent. */
    QString message;
    /** Carried and stored unchanged; nothing of this program fills it. */
    std::string paymentRequest;
    /** Carried and stored unchanged; nothing of this program fills it. */
    QString merchant;
    /** The fee comes out of this recipient's amount; never stored. */
    bool subtractFeeFromAmount{false};

    static constexpr int CURRENT_VERSION{1};
    int version{CURRENT_VERSION};

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << version << address.toStdString() << label.toStdString() << amount << message.toStdString()
          << paymentRequest << merchant.toStdString();
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        std::string address_str, label_str, message_str, merchant_str;
        s >> version >> address_str >> label_str >> amount >> message_str >> paymentRequest >> merchant_str;
        address = QString::fromStdString(address_str);
        label = QString::fromStdString(label_str);
        message = QString::fromStdString(message_str);
        merchant = QString::fromStdString(merchant_str);
        subtractFeeFromAmount = false;
    }
};

Q_DECLARE_METATYPE(SendCoinsRecipient)

#endif // ZELNO_QT_SENDCOINSRECIPIENT_H
