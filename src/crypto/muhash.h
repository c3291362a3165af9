#ifndef ZELNO_CRYPTO_MUHASH_H
#define ZELNO_CRYPTO_MUHASH_H

#include <cstddef>
#include <cstdint>

/** A 3072-bit unsigned number taken modulo the prime p = 2^3072 - 1103717.
 *  Any value below 2^3072 is allowed, so values from p upward name the same
 *  residues as the values below 1103717; only Divide leaves the canonical
 *  residue below p. */
class Num3072
{
public:
    static constexpr size_t BYTE_SIZE = 384;
    static constexpr int LIMBS = 48;
    static constexpr int LIMB_SIZE = 64;

    uint64_t limbs[LIMBS]; //!< limb 0 least significant: the little-endian 384-byte form

    /** From 384 little-endian bytes, without reduction. */
    explicit Num3072(const unsigned char (&data)[BYTE_SIZE]);
    Num3072() { SetToOne(); }

    /** this = this * a mod p; the result is below 2^3072, usually below p. */
    void Multiply(const Num3072& a);
    /** this = this * this mod p, as Multiply(*this) would give. */
    void Square();
    /** this = this / a mod p, left canonical (below p). */
    void Divide(const Num3072& a);
    void SetToOne();
    /** The limbs as 384 little-endian bytes, as held (no reduction). */
    void ToBytes(unsigned char (&out)[BYTE_SIZE]) const;

    /** Whether the value is at least p: limbs 1-47 all ones and limb 0 above 2^64 - 1 - 1103717. */
    bool IsOverflow() const;
    /** Subtracts p from an overflowing value (adds 1103717, dropping the carry out of the top). */
    void FullReduce();
    /** The inverse modulo p (by Fermat: this^(p-2)), with a fixed sequence of
     *  3071 squarings and 25 multiplications that does not depend on the value. */
    Num3072 GetInverse() const;
};

#endif // ZELNO_CRYPTO_MUHASH_H
