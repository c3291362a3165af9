#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_DEFAULT_DESCRIPTORS_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_DEFAULT_DESCRIPTORS_H

// The descriptors a new descriptor wallet derives its addresses from: one per
// output type and chain under one master key, at the purpose levels 44', 49'
// and 84', coin type 1' on the test networks and 0' on the main network,
// account 0', chain 0 for receiving and 1 for change.

#include <chainparams.h>
#include <extkey.h>
#include <outputtype.h>

#include <string>

namespace wallet {

/** The descriptor text (without checksum) of type's receiving (internal false)
 *  or change chain under master on the selected network, naming master's
 *  extended public key in that network's form: pkh() for legacy, sh(wpkh())
 *  for p2sh-segwit, wpkh() for bech32. Empty for the types that have no
 *  default descriptor (bech32m and the post-quantum types). */
std::string DefaultDescriptorText(const CExtPubKey& master, OutputType type, bool internal);

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_DEFAULT_DESCRIPTORS_H
