#ifndef ZELNO_PROTOCOL_H
#define ZELNO_PROTOCOL_H

// Inventory items: what a peer announces or asks for by hash.

#include <uint256.h>

#include <cstdint>

/** Inventory types. */
enum GetDataMsg : uint32_t {
    UNDEFINED = 0,
    MSG_TX = 1,
    MSG_BLOCK = 2,
    /** A transaction in its Dandelion stem phase ("dandeliontx"). */
    MSG_DANDELION_TX = 5,
};

/** One inventory item: a type and the hash of the object. */
class CInv
{
public:
    CInv() = default;
    CInv(uint32_t type_in, const uint256& hash_in) : type(type_in), hash(hash_in) {}

    friend bool operator==(const CInv& a, const CInv& b) { return a.type == b.type && a.hash == b.hash; }

    uint32_t type{UNDEFINED};
    uint256 hash;
};

#endif // ZELNO_PROTOCOL_H
