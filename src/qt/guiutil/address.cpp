#include <qt/guiutil/address.h>

#include <interfaces/node.h>
#include <key_io.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <qt/guiutil.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/zelnoaddressvalidator.h>
#include <script/standard.h>

#include <QObject>

#include <string>
#include <string_view>
#include <vector>

namespace GUIUtil {
namespace {

/** A standard (version 0 key-hash) address of this network over fixed filler
 *  bytes, so it begins as the network's addresses do, with the last character
 *  of its checksum changed: it looks like an address but is none. Empty when
 *  no change fails the checksum. */
QString ExampleAddress()
{
    const std::vector<unsigned char> filler = {0xeb, 0x15, 0x23, 0x1d, 0xfc, 0xeb, 0x60, 0x92, 0x58, 0x86,
                                               0xb6, 0x7d, 0x06, 0x52, 0x99, 0x92, 0x59, 0x15, 0xae, 0xb1};
    std::string text = EncodeDestination(WitnessV0KeyHash(uint160(filler)));
    if (text.empty()) return {};
    const char last = text.back();
    for (const char c : std::string_view{"qpzry9x8gf2tvdw0s3jn54khce6mua7l"}) {
        if (c == last) continue;
        text.back() = c;
        if (!IsValidDestinationString(text)) return QString::fromStdString(text);
    }
    return {};
}

} // namespace

void setupAddressWidget(QValidatedLineEdit* widget, QWidget* parent)
{
    parent->setFocusProxy(widget);
    widget->setFont(fixedPitchFont());
    widget->setPlaceholderText(QObject::tr("Enter a Zelno address (e.g. %1)").arg(ExampleAddress()));
    widget->setValidator(new ZelnoAddressEntryValidator(parent));
    widget->setCheckValidator(new ZelnoAddressCheckValidator(parent));
}

bool isDust(interfaces::Node& node, const QString& address, const CAmount& amount)
{
    const CTxDestination dest = DecodeDestination(address.toStdString());
    const CScript script = GetScriptForDestination(dest);
    const CTxOut txOut(amount, script);
    return IsDust(txOut, node.getDustRelayFee());
}

} // namespace GUIUtil
