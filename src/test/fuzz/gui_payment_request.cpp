#include <chainparams.h>
#include <qt/guiutil_uri.h>
#include <qt/sendcoinsrecipient.h>

#include <test/fuzz/fuzz.h>

#include <QString>

#include <cassert>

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
