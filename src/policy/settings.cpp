#include <policy/settings.h>

#include <policy/policy.h>

CFeeRate incrementalRelayFee{DEFAULT_INCREMENTAL_RELAY_FEE};
CFeeRate dustRelayFee{DUST_RELAY_TX_FEE};
unsigned int nBytesPerSigOp{DEFAULT_BYTES_PER_SIGOP};
bool fIsBareMultisigStd{DEFAULT_PERMIT_BAREMULTISIG};
bool fAcceptDatacarrier{DEFAULT_ACCEPT_DATACARRIER};
unsigned int nMaxDatacarrierBytes{MAX_OP_RETURN_RELAY};
