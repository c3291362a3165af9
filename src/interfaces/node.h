#ifndef ZELNO_INTERFACES_NODE_H
#define ZELNO_INTERFACES_NODE_H

#include <cstdint>

namespace interfaces {

/** The tip summary start-up hands to a GUI. */
struct BlockAndHeaderTipInfo {
    int block_height;
    int64_t block_time;
    int header_height;
    int64_t header_time;
    double verification_progress;
};

} // namespace interfaces

#endif // ZELNO_INTERFACES_NODE_H
