#include <qt/sendcoinsrecipient.h>

#include <clientversion.h>
#include <streams.h>
#include <test/fuzz/fuzz.h>

#include <cassert>
#include <ios>

// The payment record as a stored receive request carries it: any bytes either
// raise the stream's read error or give a record that, written and read again,
// comes back the same (texts that were not UTF-8 are replaced once, on the first
// read). Needs no application object.
FUZZ_TARGET(gui_recipient_deserialize)
{
    CDataStream ss(std::vector<unsigned char>(buffer.begin(), buffer.end()), SER_STORAGE, CLIENT_VERSION);
    SendCoinsRecipient rec;
    try {
        ss >> rec;
    } catch (const std::ios_base::failure&) {
        return;
    }
    assert(!rec.subtractFeeFromAmount);
    CDataStream out(SER_STORAGE, CLIENT_VERSION);
    out << rec;
    SendCoinsRecipient again;
    out >> again;
    assert(out.empty());
    assert(again.version == rec.version && again.address == rec.address && again.label == rec.label);
    assert(again.amount == rec.amount && again.message == rec.message);
    assert(again.paymentRequest == rec.paymentRequest && again.merchant == rec.merchant);
}
