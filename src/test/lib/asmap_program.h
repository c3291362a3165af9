#ifndef ZELNO_TEST_LIB_ASMAP_PROGRAM_H
#define ZELNO_TEST_LIB_ASMAP_PROGRAM_H

#include <util/asmap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

/** Builds AS map programs instruction by instruction, for tests and benchmarks. The
 *  encoding is written here independently of the decoder; the unit tests check it
 *  against hand-decoded map files. */
class AsmapProgram
{
public:
    AsmapProgram& Return(uint32_t asn) { return Op(AsmapInstruction::RETURN_ASN).Number(1, ASN_BIT_SIZES, asn); }
    AsmapProgram& Jump(uint32_t distance) { return Op(AsmapInstruction::JUMP).Number(17, JUMP_BIT_SIZES, distance); }
    //! MATCH of the input bits written in `text` as 0 and 1 (1 to 8 of them).
    AsmapProgram& Match(const std::string& text)
    {
        uint32_t m = 1;
        for (char c : text) m = (m << 1) | (c == '1');
        return Op(AsmapInstruction::MATCH).Number(2, MATCH_BIT_SIZES, m);
    }
    AsmapProgram& Default(uint32_t asn) { return Op(AsmapInstruction::SET_DEFAULT).Number(1, ASN_BIT_SIZES, asn); }
    //! Bits written as 0 and 1, appended as they are.
    AsmapProgram& Raw(const std::string& text)
    {
        for (char c : text) bits.push_back(c == '1');
        return *this;
    }
    AsmapProgram& Append(const AsmapProgram& other)
    {
        bits.insert(bits.end(), other.bits.begin(), other.bits.end());
        return *this;
    }
    //! JUMP over `skipped` (taken when the input bit is 1), then `skipped`, then `target`.
    AsmapProgram& Branch(const AsmapProgram& skipped, const AsmapProgram& target)
    {
        return Jump(static_cast<uint32_t>(skipped.bits.size())).Append(skipped).Append(target);
    }
    //! Zero bits up to the next byte boundary, as a map file has them.
    AsmapProgram& Pad()
    {
        while (bits.size() % 8) bits.push_back(false);
        return *this;
    }

    std::vector<bool> bits;

private:
    AsmapProgram& Op(AsmapInstruction op) { return Number(0, TYPE_BIT_SIZES, static_cast<uint32_t>(op)); }
    AsmapProgram& Number(uint32_t minval, const std::vector<uint8_t>& sizes, uint32_t value)
    {
        value -= minval;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const bool last = i + 1 == sizes.size();
            if (!last && value >= (uint32_t{1} << sizes[i])) {
                bits.push_back(true);
                value -= uint32_t{1} << sizes[i];
                continue;
            }
            if (!last) bits.push_back(false);
            for (int b = sizes[i] - 1; b >= 0; --b) bits.push_back((value >> b) & 1);
            break;
        }
        return *this;
    }
};

} // namespace test

#endif // ZELNO_TEST_LIB_ASMAP_PROGRAM_H
