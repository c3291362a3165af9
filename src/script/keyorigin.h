#ifndef ZELNO_SCRIPT_KEYORIGIN_H
#define ZELNO_SCRIPT_KEYORIGIN_H

#include <cstdint>
#include <cstring>
#include <vector>

/** Where a key comes from: the first 4 bytes of its master key's identifier and
 *  the derivation path from that master key. */
struct KeyOriginInfo {
    unsigned char fingerprint[4] = {};
    std::vector<uint32_t> path;

    friend bool operator==(const KeyOriginInfo& a, const KeyOriginInfo& b)
    {
        return std::memcmp(a.fingerprint, b.fingerprint, 4) == 0 && a.path == b.path;
    }
};

#endif // ZELNO_SCRIPT_KEYORIGIN_H
