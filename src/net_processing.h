#ifndef ZELNO_NET_PROCESSING_H
#define ZELNO_NET_PROCESSING_H

// The peer manager's interface: what the rest of the node asks of message
// processing. Only transaction relay so far.

#include <uint256.h>

class PeerManager
{
public:
    virtual ~PeerManager() = default;

    /** Schedules the announcement of a transaction to every fully connected peer
     *  that relays transactions and does not know it yet: by wtxid to peers that
     *  relay by wtxid, by txid to the others. Takes cs_main itself. */
    virtual void RelayTransaction(const uint256& txid, const uint256& wtxid) = 0;
};

#endif // ZELNO_NET_PROCESSING_H
