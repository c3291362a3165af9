#ifndef ZELNO_UTIL_ASMAP_H
#define ZELNO_UTIL_ASMAP_H

#include <cstdint>
#include <vector>

// An AS map is a program over the bits of an address: a prefix tree compiled into
// a bit string. Numbers in it use a variable-length code given by a minimum and a
// list of bit sizes s0..s(k-1): class i holds 2^si values following those of the
// earlier classes, and a value of class i is written as i one-bits, a zero-bit
// (left out for the last class) and its offset in the class in si bits, most
// significant first.

enum class AsmapInstruction : uint32_t {
    RETURN_ASN = 0,  //!< operand: AS number; the answer
    JUMP = 1,        //!< operand: distance; consume an input bit, skip the distance if it is 1
    MATCH = 2,       //!< operand: 1 to 8 bits below a leading one; compare with the next input bits, default AS on a mismatch
    SET_DEFAULT = 3, //!< operand: AS number; the answer of a failed MATCH (initially 0)
};

//! Returned by DecodeBits when the program ends inside a number.
constexpr uint32_t DECODE_INVALID = 0xFFFFFFFF;

//! Bit sizes of the instruction code (minimum 0, values 0 to 3).
extern const std::vector<uint8_t> TYPE_BIT_SIZES;
//! Bit sizes of AS numbers (minimum 1, values 1 to 33,521,664).
extern const std::vector<uint8_t> ASN_BIT_SIZES;
//! Bit sizes of MATCH operands (minimum 2, values 2 to 511).
extern const std::vector<uint8_t> MATCH_BIT_SIZES;
//! Bit sizes of JUMP distances (minimum 17, values 17 to 2,147,483,632).
extern const std::vector<uint8_t> JUMP_BIT_SIZES;

/** Decodes one number at `bitpos` and advances `bitpos` past it. Returns
 *  DECODE_INVALID when `bit_sizes` is empty or the program ends inside the number.
 *  The sizes must be below 32 and the largest value must fit in 32 bits (true of
 *  the four tables above). */
uint32_t DecodeBits(std::vector<bool>::const_iterator& bitpos, const std::vector<bool>::const_iterator& endpos,
                    uint8_t minval, const std::vector<uint8_t>& bit_sizes);

/** The AS number of the address `ip` (its first bit first); 0 means unknown.
 *  Requires an `asmap` that passed SanityCheckASMap for ip.size() bits: on any other
 *  program it may stop the process with an assertion. Does not copy the map. */
uint32_t Interpret(const std::vector<bool>& asmap, const std::vector<bool>& ip);

/** True when `asmap` is well formed for addresses of `bits` bits: every path ends in
 *  RETURN_ASN without running off the program or the input, jumps land exactly on
 *  instruction starts and do not overlap, no instruction is redundant (SET_DEFAULT twice
 *  or straight before RETURN_ASN, a MATCH of under 8 bits straight after another), and
 *  the final RETURN_ASN
 *  is followed by at most 7 zero bits. Never fails by assertion, whatever the input. */
bool SanityCheckASMap(const std::vector<bool>& asmap, int bits);

#endif // ZELNO_UTIL_ASMAP_H
