#include <qt/guiutil/address.h>

#include <base58.h>
#include <chainparams.h>
#include <interfaces/node.h>
#include <key_io.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <qt/guiutil.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/zelnoaddressvalidator.h>
#include <script/standard.h>

#include <QObject>

#include <vector>

namespace GUIUtil {
namespace {

/** Base58 of the key-hash prefix and fixed filler bytes, without a checksum, so
 *  it looks like an address but is none; the last byte is stepped in the rare
 *  case that the text still decodes. Empty when every step decodes. */
QString ExampleAddress()
{
    std::vector<unsigned char> bytes = Params().Base58Prefix(CChainParams::PREFIX_KEY_HASH);
    const unsigned char filler[] = {0xeb, 0x15, 0x23, 0x1d, 0xfc, 0xeb, 0x60, 0x92, 0x58, 0x86, 0xb6, 0x7d,
                                    0x06, 0x52, 0x99, 0x92, 0x59, 0x15, 0xae, 0xb1, 0x72, 0xc0, 0x66, 0x47};
    bytes.insert(bytes.end(), std::begin(filler), std::end(filler));
    for (int attempt = 0; attempt < 256; ++attempt) {
        const std::string text = EncodeBase58(bytes);
        if (!IsValidDestinationString(text)) return QString::fromStdString(text);
        ++bytes.back();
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
