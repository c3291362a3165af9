#ifndef ZELNO_NODE_CS_MAIN_H
#define ZELNO_NODE_CS_MAIN_H

#include <sync.h>

/** The main lock of the node: guards every block-tree node, the block map, the
 *  chains of the chain states and the tip coins cache. Recursive. Taken before
 *  any other lock of the node (cs_LastBlockFile, the mempool locks). Defined here,
 *  below the chain state, because block storage reads nodes under it. */
extern RecursiveMutex cs_main;

#endif // ZELNO_NODE_CS_MAIN_H
