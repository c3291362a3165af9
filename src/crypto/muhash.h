#ifndef ZELNO_CRYPTO_MUHASH_H
#define ZELNO_CRYPTO_MUHASH_H

#include <span.h>
#include <uint256.h>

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

/** A rolling hash of a multiset of byte strings: elements are inserted and
 *  removed in any order, sets combine, and the 32-byte digest depends only on the
 *  set. Each element maps to a number modulo p (SHA-256 of the element keys
 *  ChaCha20, whose first 384 keystream bytes are the number); the set is the
 *  product of its numbers, kept as a fraction so that a removal costs one
 *  multiplication and only Finalize inverts.
 *
 *  Serialized as 768 bytes: the numerator's 48 limbs, then the denominator's,
 *  each limb a little-endian 64-bit integer, as held (without reduction). */
class MuHash3072
{
private:
    Num3072 m_numerator;
    Num3072 m_denominator;

    static Num3072 ToNum3072(Span<const unsigned char> in);

public:
    /** The empty set. */
    MuHash3072() = default;
    /** The set holding the one element in. */
    explicit MuHash3072(Span<const unsigned char> in);

    MuHash3072& Insert(Span<const unsigned char> in);
    /** Removing an element never inserted is allowed: the set then holds its
     *  inverse until a matching insertion. */
    MuHash3072& Remove(Span<const unsigned char> in);
    /** Union of multisets. */
    MuHash3072& operator*=(const MuHash3072& mul);
    /** Difference of multisets. */
    MuHash3072& operator/=(const MuHash3072& div);

    /** Writes the digest: SHA-256 of the set's canonical value as 384 little-endian
     *  bytes. Leaves the same set as numerator = value, denominator = 1, so
     *  insertions and removals may go on. */
    void Finalize(uint256& out);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        unsigned char bytes[Num3072::BYTE_SIZE];
        m_numerator.ToBytes(bytes);
        s.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
        m_denominator.ToBytes(bytes);
        s.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        unsigned char bytes[Num3072::BYTE_SIZE];
        s.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
        m_numerator = Num3072(bytes);
        s.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
        m_denominator = Num3072(bytes);
    }
};

#endif // ZELNO_CRYPTO_MUHASH_H
