#ifndef ZELNO_POLICY_SETTINGS_H
#define ZELNO_POLICY_SETTINGS_H

#include <policy/feerate.h>

// The relay-policy settings. Node start-up sets them from its options before any
// transaction is accepted; afterwards they are only read, from any thread.

/** -incrementalrelayfee: what a replacement or a full pool asks for on top. */
extern CFeeRate incrementalRelayFee;
/** -dustrelayfee: the rate of the dust limit. */
extern CFeeRate dustRelayFee;
/** -bytespersigop: virtual bytes charged per signature operation. */
extern unsigned int nBytesPerSigOp;
/** -permitbaremultisig: relay bare multisig outputs. */
extern bool fIsBareMultisigStd;
/** -datacarrier: relay null-data outputs. */
extern bool fAcceptDatacarrier;
/** -datacarriersize: the largest null-data output script relayed. */
extern unsigned int nMaxDatacarrierBytes;

#endif // ZELNO_POLICY_SETTINGS_H
