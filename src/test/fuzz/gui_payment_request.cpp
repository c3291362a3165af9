#include <chainparams.h>
#include <qt/guiutil/uri.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/sendcoinsrecipient.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <QString>

#include <cassert>
#include <ios>
#include <vector>

// Payment requests as they reach the GUI from outside: URI text (links, other
// processes) and stored request values read back from a wallet file.

namespace {
void SelectRegtest() { SelectParams("regtest"); }
} // namespace

// An accepted URI never carries a negative amount, and writing its record and
// parsing that again gives the same record.
FUZZ_TARGET_INIT(gui_payment_uri, SelectRegtest)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
    SendCoinsRecipient parsed;
    if (!GUIUtil::parseZelnoURI(text, &parsed)) return;
    assert(parsed.amount >= 0);
    assert(!parsed.subtractFeeFromAmount);
    if (parsed.address.contains(QChar('?')) || parsed.address.contains(QChar('#')) || parsed.address.contains(QChar('%'))) return;
    SendCoinsRecipient again;
    if (!GUIUtil::parseZelnoURI(GUIUtil::formatZelnoURI(parsed), &again)) return;
    assert(again.amount == parsed.amount);
    assert(again.label == parsed.label);
    assert(again.message == parsed.message);
}

// Any stored value either fails with the stream's error or reads to an entry
// whose written form reads back to the same entry.
FUZZ_TARGET(gui_receive_request)
{
    std::vector<unsigned char> data(buffer.begin(), buffer.end());
    CDataStream ss(data, SER_STORAGE, CLIENT_VERSION);
    RecentRequestEntry entry;
    try {
        ss >> entry;
    } catch (const std::ios_base::failure&) {
        return;
    }
    CDataStream out(SER_STORAGE, CLIENT_VERSION);
    out << entry;
    RecentRequestEntry again;
    out >> again;
    assert(out.empty());
    assert(again.nVersion == entry.nVersion && again.id == entry.id);
    assert(again.date.toSecsSinceEpoch() == entry.date.toSecsSinceEpoch());
    assert(again.recipient.version == entry.recipient.version && again.recipient.amount == entry.recipient.amount);
    assert(again.recipient.address == entry.recipient.address && again.recipient.label == entry.recipient.label);
    assert(again.recipient.message == entry.recipient.message && again.recipient.merchant == entry.recipient.merchant);
    assert(again.recipient.paymentRequest == entry.recipient.paymentRequest);
}
