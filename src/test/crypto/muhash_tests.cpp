/*
 * Checks the arithmetic modulo the prime 2^3072 - 1103717 and the set hash built on it, mostly
 * against Python's big integers. Helpers build 384-byte little-endian values near zero, around the
 * prime and at the top of the range, where reduction matters. The Python tests send one text line
 * per operation or case to a script and compare what it prints, so the order of lines must match
 * on both sides. The others rely on identities, such as removal undoing insertion, and on the
 * serialized layout.
 */
#include <crypto/muhash.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using test::Hex;

namespace {

// Input shorter than 384 bytes is extended with zeros at the high end, and anything beyond 384
// bytes is dropped.
Num3072 FromBytes(const std::vector<unsigned char>& v)
{
    unsigned char b[Num3072::BYTE_SIZE] = {0};
    std::memcpy(b, v.data(), std::min(v.size(), sizeof(b)));
    return Num3072(b);
}

// Low byte first, so the text compares directly with to_bytes(384, 'little').hex() in the script.
std::string ToHex(const Num3072& n)
{
    unsigned char b[Num3072::BYTE_SIZE];
    n.ToBytes(b);
    return Hex(b, sizeof(b));
}

/** 384 little-endian bytes of 2^3072 - 1 - k. */
std::vector<unsigned char> AllOnesMinus(uint64_t k)
{
    // Subtracting from all ones never borrows, it just clears the bits of k, so writing ~k into
    // the low eight bytes is enough. For k = 1 the first byte is fe and the rest stay ff.
    std::vector<unsigned char> v(Num3072::BYTE_SIZE, 0xff);
    for (int i = 0; i < 8; ++i) v[i] = (unsigned char)((~k) >> (8 * i));
    return v;
}

/** 384 little-endian bytes of a small value. */
std::vector<unsigned char> Small(uint64_t x)
{
    // Small(1103716) begins 64 d7 10, and the rest is zero.
    std::vector<unsigned char> v(Num3072::BYTE_SIZE, 0);
    for (int i = 0; i < 8; ++i) v[i] = (unsigned char)(x >> (8 * i));
    return v;
}

// p = 2^3072 - 1103717, so p + k = 2^3072 - 1 - (1103716 - k).
std::vector<unsigned char> PrimePlus(uint64_t k) { return AllOnesMinus(1103716 - k); }

// Takes a copy because Finalize changes the object's inner form; the caller's set keeps its
// numerator and denominator.
std::string Digest(MuHash3072 h)
{
    uint256 out;
    h.Finalize(out);
    return Hex(out.data(), out.size());
}

/** Collects the serialized bytes of an object. */
struct ByteSink {
    std::vector<unsigned char> bytes;
    // Appends, so the pieces an object writes one after another end up in a single run of bytes.
    void write(const char* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

struct ByteSource {
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    void read(char* p, size_t n)
    {
        // A failed check returns from read alone: p stays unfilled, pos does not move, and the
        // caller carries on.
        ASSERT_LE(pos + n, bytes.size());
        std::memcpy(p, bytes.data() + pos, n);
        pos += n;
    }
};

// Lengths and contents both vary with i: Element(2) has 15 bytes. The same i gives the same bytes
// again, which is what lets a removal cancel an insertion.
std::vector<unsigned char> Element(int i) { return test::TestBytes(1 + i * 7, 1000 + i); }

} // namespace

TEST(MuHash3072Test, MatchesAPythonModelWithBigIntegers)
{
    // Ops: insert or remove an element, or take the digest. Element numbers come from
    // hashlib's SHA-256 keying OpenSSL's ChaCha20 (zero counter and nonce).
    std::vector<std::string> ops;
    // Every change to h is paired with a line in ops, and each digest with an F line. A change
    // without its line would shift the model away from h.
    MuHash3072 h;
    std::vector<std::string> digests;
    auto finalize = [&] {
        ops.push_back("F");
        uint256 out;
        h.Finalize(out);
        digests.push_back(Hex(out.data(), out.size()));
    };
    finalize(); // the empty set
    for (int i = 0; i < 6; ++i) {
        h.Insert(Element(i));
        ops.push_back("I " + Hex(Element(i)));
    }
    finalize();
    h.Remove(Element(2));
    ops.push_back("R " + Hex(Element(2)));
    // Removal is a division, so it works without a matching insertion and leaves a set that owes
    // this element.
    h.Remove(Element(9)); // never inserted
    ops.push_back("R " + Hex(Element(9)));
    finalize();
    // Pays back the removal above, leaving elements 0, 1, 3, 4 and 5.
    h.Insert(Element(9));
    ops.push_back("I " + Hex(Element(9)));
    // The empty element is an element like others and must change the digest. Its line has nothing
    // after the space, which the script reads as zero bytes.
    h.Insert({});
    ops.push_back("I ");
    finalize();

    // The model keeps the set as one number: it starts at 1, insertion multiplies, and removal
    // multiplies by the inverse. No separate denominator is needed, so it checks that the one in
    // MuHash3072 has no effect on the digest.
    const auto expected = test::RunPython(
        std::string(test::PYTHON_MUHASH_MODEL)
            .append("import sys\n"
                    "value = 1\n"
                    "for line in sys.stdin:\n"
                    "    op, _, arg = line.rstrip('\\n').partition(' ')\n"
                    "    if op == 'I': value = value * muhash_num(bytes.fromhex(arg)) % MUHASH_P\n"
                    "    elif op == 'R': value = value * pow(muhash_num(bytes.fromhex(arg)), -1, MUHASH_P) % MUHASH_P\n"
                    "    else: print(muhash_digest(value))\n"),
        ops);
    EXPECT_EQ(expected, digests);
}

TEST(MuHash3072Test, SetAlgebra)
{
    const auto a = Element(1), b = Element(2), c = Element(3);
    MuHash3072 ab, ba, b_only(b);
    ab.Insert(a).Insert(b);
    ba.Insert(b).Insert(a);
    EXPECT_EQ(Digest(ab), Digest(ba));
    // Remove works on a temporary copy, so ab still holds both elements for the checks that
    // follow.
    EXPECT_EQ(Digest(MuHash3072(ab).Remove(a)), Digest(b_only));
    EXPECT_NE(Digest(ab), Digest(b_only));

    // Combining singletons equals inserting; dividing by one equals removing.
    MuHash3072 product(a);
    product *= MuHash3072(b);
    product *= MuHash3072(c);
    MuHash3072 abc = ab;
    abc.Insert(c);
    EXPECT_EQ(Digest(product), Digest(abc));
    MuHash3072 quotient = abc;
    quotient /= MuHash3072(c);
    EXPECT_EQ(Digest(quotient), Digest(MuHash3072(abc).Remove(c)));
    EXPECT_EQ(Digest(quotient), Digest(ab));
}

TEST(MuHash3072Test, SerializedFormAndRepeatedFinalize)
{
    // The form is a 384-byte numerator followed by a 384-byte denominator, and both are 1 for the
    // empty set.
    ByteSink fresh;
    MuHash3072().Serialize(fresh);
    std::vector<unsigned char> one(384, 0);
    one[0] = 1;
    std::vector<unsigned char> expected = one;
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(fresh.bytes, expected);

    MuHash3072 h;
    // The removal makes the denominator differ from 1, so both halves carry something to restore.
    h.Insert(Element(1)).Insert(Element(2)).Remove(Element(3));
    ByteSink before;
    h.Serialize(before);
    ASSERT_EQ(before.bytes.size(), 768u);

    // A deserialized copy holds the same set.
    MuHash3072 copy;
    ByteSource src{before.bytes};
    copy.Unserialize(src);
    uint256 d1, d2, d3;
    // The copy was taken before h was finalized, so this digest starts from the unreduced
    // fraction.
    copy.Finalize(d3);
    h.Finalize(d1);
    // A second call must find the same set, although the first one rewrote the numerator and
    // denominator.
    h.Finalize(d2);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(d1, d3);

    // After Finalize the denominator is 1, and the set goes on changing as before.
    ByteSink after;
    h.Serialize(after);
    EXPECT_EQ(std::vector<unsigned char>(after.bytes.begin() + 384, after.bytes.end()), one);
    // Cancels the earlier removal of element 3 and leaves just elements 1 and 2.
    h.Insert(Element(3));
    MuHash3072 direct;
    direct.Insert(Element(1)).Insert(Element(2));
    EXPECT_EQ(Digest(h), Digest(direct));
}

TEST(Num3072Test, ArithmeticMatchesPythonBigIntegers)
{
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> cases = {
        {Small(1), Small(1)},
        {Small(0), test::TestBytes(384, 1)},
        {Small(7), Small(1103716)},
        {PrimePlus(5), Small(1)},                 // overflowing, divided by 1
        {PrimePlus(0), test::TestBytes(384, 2)},  // p itself, i.e. 0
        {AllOnesMinus(0), AllOnesMinus(0)},       // the largest value, squared
        {AllOnesMinus(0), PrimePlus(1103715)},    // both above p
        {PrimePlus(-1), PrimePlus(-1)},           // p - 1, squared
        {test::TestBytes(384, 3), AllOnesMinus(0)},
        {Small(2), PrimePlus(3)},
    };
    // The second operands use seeds 110 to 139, so no pair shares its bytes.
    for (uint32_t seed = 10; seed < 40; ++seed) cases.emplace_back(test::TestBytes(384, seed), test::TestBytes(384, seed + 100));

    std::vector<std::string> lines;
    for (const auto& [a, b] : cases) lines.push_back(Hex(a) + " " + Hex(b));
    const auto expected = test::RunPython(
        "import sys\n"
        "P = 2**3072 - 1103717\n"
        "def le(x): return (x % P).to_bytes(384, 'little').hex()\n"
        "for line in sys.stdin:\n"
        "    a, b = (int.from_bytes(bytes.fromhex(h), 'little') for h in line.split())\n"
        "    inv = le(pow(a, -1, P)) if a % P else 'none'\n"
        "    div = le(a * pow(b, -1, P)) if b % P else 'none'\n"
        "    print(le(a * b), le(a * a), inv, div)\n",
        lines);
    // Stops here if the script failed or printed too little, as the loop reads expected[i] for
    // every case.
    ASSERT_EQ(expected.size(), cases.size());
    const std::string p_hex = Hex(PrimePlus(0));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        std::istringstream ss(expected[i]);
        std::string mul, sq, inv, div;
        // The script prints "none" for an inverse or quotient that does not exist, so each line
        // has four fields and this read stays aligned.
        ss >> mul >> sq >> inv >> div;
        const Num3072 a = FromBytes(cases[i].first), b = FromBytes(cases[i].second);

        // Multiply and Square may leave a non-canonical value; reducing it must give the residue.
        auto canonical = [](Num3072 n) {
            // Any 384-byte value is below 2p, so at most one p has to come off.
            if (n.IsOverflow()) n.FullReduce();
            return ToHex(n);
        };
        Num3072 m = a;
        m.Multiply(b);
        EXPECT_EQ(canonical(m), mul);
        Num3072 s = a, s2 = a;
        s.Square();
        s2.Multiply(a);
        EXPECT_EQ(ToHex(s), ToHex(s2)); // the same limbs as Multiply by itself
        EXPECT_EQ(canonical(s), sq);
        // Zero has no inverse; this skips the cases whose first operand is 0 or p itself.
        if (inv != "none") {
            EXPECT_EQ(canonical(a.GetInverse()), inv);
        }
        if (div != "none") {
            Num3072 d = a;
            d.Divide(b);
            EXPECT_EQ(ToHex(d), div); // Divide leaves the canonical residue
        }
    }
}

TEST(Num3072Test, OverflowAndReduction)
{
    // The argument is unsigned, so -1 wraps around and 1103716 - k becomes 1103717: the result is
    // p - 1, the largest value that needs no reduction. The next line tests p, the smallest that
    // does.
    EXPECT_FALSE(FromBytes(PrimePlus(-1)).IsOverflow());
    EXPECT_TRUE(FromBytes(PrimePlus(0)).IsOverflow());
    EXPECT_TRUE(FromBytes(AllOnesMinus(0)).IsOverflow());

    Num3072 n = FromBytes(PrimePlus(5));
    n.FullReduce();
    EXPECT_EQ(ToHex(n), Hex(Small(5)));

    Num3072 d = FromBytes(PrimePlus(5));
    // Dividing by 1 leaves the residue alone, so what is tested is that Divide also reduces an
    // overflowing operand: p + 5 gives 5.
    d.Divide(FromBytes(Small(1)));
    EXPECT_EQ(ToHex(d), Hex(Small(5)));

    // A default Num3072 is 1, which is its own inverse.
    Num3072 one;
    EXPECT_EQ(ToHex(one.GetInverse()), Hex(Small(1)));
}
