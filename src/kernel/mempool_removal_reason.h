#ifndef ZELNO_KERNEL_MEMPOOL_REMOVAL_REASON_H
#define ZELNO_KERNEL_MEMPOOL_REMOVAL_REASON_H

/** Why a transaction left the memory pool; passed with every removal and to the
 *  removal notification. The values are fixed: listeners (the wallet) rely on
 *  them. */
enum class MemPoolRemovalReason {
    EXPIRY = 0,    //!< older than the expiry time
    SIZELIMIT = 1, //!< evicted to keep the pool within its memory limit
    REORG = 2,     //!< no longer valid after a reorganisation
    BLOCK = 3,     //!< included in a connected block; never announced to listeners
    CONFLICT = 4,  //!< spends an output a connected block's transaction spends
    REPLACED = 5,  //!< replaced by a transaction paying more
};

#endif // ZELNO_KERNEL_MEMPOOL_REMOVAL_REASON_H
