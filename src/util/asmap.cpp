/*
 * Finds the AS number of an address by running a bit-coded program over the address bits, and
 * checks beforehand that such a program is well formed. DecodeBits reads the numbers through an
 * iterator that it moves forward, and the small wrappers supply the table and minimum. Interpret
 * follows the one path the address selects, while SanityCheckASMap walks the program once in
 * storage order and so covers both sides of each jump. The check has to pass for the same address
 * length first, since Interpret ends in an assertion on a malformed program.
 */
#include <util/asmap.h>

#include <bit>
#include <cassert>
#include <cstddef>
#include <utility>

// The instruction codes come out as 0 for RETURN_ASN, 10 for JUMP, 110 for MATCH and 111 for
// SET_DEFAULT.
const std::vector<uint8_t> TYPE_BIT_SIZES{0, 0, 1};
const std::vector<uint8_t> ASN_BIT_SIZES{15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
const std::vector<uint8_t> MATCH_BIT_SIZES{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> JUMP_BIT_SIZES{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

namespace {

using BitIter = std::vector<bool>::const_iterator;

uint32_t DecodeType(BitIter& pos, const BitIter& end) { return DecodeBits(pos, end, 0, TYPE_BIT_SIZES); }
uint32_t DecodeASN(BitIter& pos, const BitIter& end) { return DecodeBits(pos, end, 1, ASN_BIT_SIZES); }
uint32_t DecodeMatch(BitIter& pos, const BitIter& end) { return DecodeBits(pos, end, 2, MATCH_BIT_SIZES); }
// The minimum is 17 because the skipped branch holds at least one RETURN_ASN, whose shortest form
// is 1 type bit, 1 class bit and 15 offset bits.
uint32_t DecodeJump(BitIter& pos, const BitIter& end) { return DecodeBits(pos, end, 17, JUMP_BIT_SIZES); }

constexpr uint32_t Op(AsmapInstruction instruction) { return static_cast<uint32_t>(instruction); }

//! Number of input bits a MATCH operand compares: the bits below its leading one.
int MatchLength(uint32_t match) { return std::bit_width(match) - 1; }

} // namespace

// Adds the sizes of the classes passed over to minval, then the offset. With ASN_BIT_SIZES, the
// bits 1, 0 and sixteen bits worth 5 give 1 + 32768 + 5 = 32774. After a failure bitpos may
// already have moved, so callers stop decoding.
uint32_t DecodeBits(BitIter& bitpos, const BitIter& endpos, uint8_t minval, const std::vector<uint8_t>& bit_sizes)
{
    if (bit_sizes.empty()) return DECODE_INVALID;
    uint32_t value = minval;
    for (size_t i = 0; i < bit_sizes.size(); ++i) {
        const uint8_t size = bit_sizes[i];
        const bool last = i + 1 == bit_sizes.size();
        if (!last) {
            if (bitpos == endpos) return DECODE_INVALID;
            if (*bitpos++) {
                value += uint32_t{1} << size;
                continue;
            }
        }
        for (int b = size - 1; b >= 0; --b) {
            if (bitpos == endpos) return DECODE_INVALID;
            if (*bitpos++) value += uint32_t{1} << b;
        }
        return value;
    }
    return DECODE_INVALID; // not reached: the last size always returns
}

uint32_t Interpret(const std::vector<bool>& asmap, const std::vector<bool>& ip)
{
    BitIter pos = asmap.begin();
    const BitIter endpos = asmap.end();
    size_t bits = ip.size(); // input bits not yet consumed
    // Decoded AS numbers start at 1, so a failed MATCH yields 0 only where no SET_DEFAULT ran
    // before it.
    uint32_t default_asn = 0;
    while (pos != endpos) {
        const uint32_t opcode = DecodeType(pos, endpos);
        if (opcode == Op(AsmapInstruction::RETURN_ASN)) {
            const uint32_t asn = DecodeASN(pos, endpos);
            if (asn == DECODE_INVALID) break;
            return asn;
        } else if (opcode == Op(AsmapInstruction::JUMP)) {
            const uint32_t jump = DecodeJump(pos, endpos);
            // These tests come before ip is indexed and pos is moved. A distance equal to the bits
            // left is refused as well, as no instruction could start there.
            if (jump == DECODE_INVALID || bits == 0 || jump >= static_cast<size_t>(endpos - pos)) break;
            if (ip[ip.size() - bits]) pos += jump;
            --bits;
        } else if (opcode == Op(AsmapInstruction::MATCH)) {
            const uint32_t match = DecodeMatch(pos, endpos);
            if (match == DECODE_INVALID) break;
            const int length = MatchLength(match);
            if (bits < static_cast<size_t>(length)) break;
            for (int i = length - 1; i >= 0; --i) {
                // Operand 6 is binary 110, so length is 2 and the next input bits must be 1, then
                // 0.
                if (ip[ip.size() - bits] != ((match >> i) & 1)) return default_asn;
                --bits;
            }
        } else if (opcode == Op(AsmapInstruction::SET_DEFAULT)) {
            default_asn = DecodeASN(pos, endpos);
            if (default_asn == DECODE_INVALID) break;
        } else {
            // An opcode cut off by the end decodes to DECODE_INVALID, which equals no instruction.
            break;
        }
    }
    assert(!"AS map program is malformed; it should have failed SanityCheckASMap");
    return 0;
}

// The 0 side of a jump follows it directly and the 1 side starts at its target, so the 0 side must
// end in RETURN_ASN exactly where the target lies. The parameter bits is reused as the input left
// on the current path.
bool SanityCheckASMap(const std::vector<bool>& asmap, int bits)
{
    const BitIter begin = asmap.begin();
    const BitIter endpos = asmap.end();
    BitIter pos = begin;
    // Pending jump targets (program offset, input bits left there); each target lies
    // before the one pushed earlier, so the innermost is at the back.
    std::vector<std::pair<size_t, int>> jumps;
    // Each pending jump has consumed an input bit of its own, so there are never more than bits of
    // them. A negative count cast to size_t would ask for a huge block.
    jumps.reserve(bits > 0 ? static_cast<size_t>(bits) : 0);
    uint32_t prev_opcode = Op(AsmapInstruction::JUMP);
    bool had_short_match = false;
    while (pos != endpos) {
        // Reaching a pending target without a RETURN_ASN first means the jump lands
        // inside an instruction, or the code before it falls through into it.
        if (!jumps.empty() && static_cast<size_t>(pos - begin) >= jumps.back().first) return false;
        const uint32_t opcode = DecodeType(pos, endpos);
        if (opcode == Op(AsmapInstruction::RETURN_ASN)) {
            if (prev_opcode == Op(AsmapInstruction::SET_DEFAULT)) return false;
            if (DecodeASN(pos, endpos) == DECODE_INVALID) return false;
            if (jumps.empty()) {
                // The end of the program: only the zero padding of its last byte may follow.
                if (endpos - pos > 7) return false;
                for (; pos != endpos; ++pos) {
                    if (*pos) return false;
                }
                return true;
            }
            if (static_cast<size_t>(pos - begin) != jumps.back().first) return false;
            // The target is entered from its jump, not from the RETURN_ASN stored before it, so
            // the input count and prev_opcode return to their state just after that jump.
            bits = jumps.back().second;
            jumps.pop_back();
            prev_opcode = Op(AsmapInstruction::JUMP);
        } else if (opcode == Op(AsmapInstruction::JUMP)) {
            const uint32_t jump = DecodeJump(pos, endpos);
            if (jump == DECODE_INVALID) return false;
            if (jump > static_cast<size_t>(endpos - pos)) return false;
            if (bits <= 0) return false;
            --bits;
            const size_t target = static_cast<size_t>(pos - begin) + jump;
            // An equal target is refused too: each pending branch needs its own RETURN_ASN right
            // before its target.
            if (!jumps.empty() && target >= jumps.back().first) return false;
            jumps.emplace_back(target, bits);
            prev_opcode = opcode;
        } else if (opcode == Op(AsmapInstruction::MATCH)) {
            const uint32_t match = DecodeMatch(pos, endpos);
            if (match == DECODE_INVALID) return false;
            const int length = MatchLength(match);
            // Lengths 3 then 2 fail, while 8 then 3 pass. Any other instruction in between
            // restarts the rule.
            if (prev_opcode != Op(AsmapInstruction::MATCH)) had_short_match = false;
            // Two short matches in a row should have been one longer match.
            if (length < 8 && had_short_match) return false;
            had_short_match = length < 8;
            if (bits < length) return false;
            bits -= length;
            prev_opcode = opcode;
        } else if (opcode == Op(AsmapInstruction::SET_DEFAULT)) {
            if (prev_opcode == Op(AsmapInstruction::SET_DEFAULT)) return false;
            if (DecodeASN(pos, endpos) == DECODE_INVALID) return false;
            prev_opcode = opcode;
        } else {
            return false; // instruction cut off by the end of the program
        }
    }
    return false; // ran off the end without a final RETURN_ASN
}
