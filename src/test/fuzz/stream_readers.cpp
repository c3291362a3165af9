// The reading streams must agree: the same bytes decode to the same value (or
// fail the same way, up to each stream's own end-of-data message) whether they
// come from memory, a vector, a file or the ring-buffered file reader. The
// buffered reader and the bit streams are also checked against plain models.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <serialize.h>
#include <streams.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <ios>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/** Stream failures other than running out of data keep their message. */
std::string Outcome(const std::ios_base::failure& e)
{
    const std::string what = e.what();
    for (const char* eod : {"CDataStream::read(): end of data", "VectorReader::read(): end of data", "CAutoFile::read: end of file",
                            "CBufferedFile::Fill: end of file"}) {
        // Only the prefix is compared, because what() may append the library's own error text to
        // the message.
        if (what.rfind(eod, 0) == 0) return "end of data";
    }
    return what;
}

/** A read-only file holding bytes (fmemopen refuses an empty buffer). */
std::FILE* MemoryFile(Bytes& bytes)
{
    // The stream reads straight from the vector's storage, so bytes must outlive the returned file
    // and must not be resized while it is open.
    return bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
}

// Mixes the encodings a stream has to carry: nested length-prefixed strings, a map, a
// variable-length integer and a prevector, which stores up to 16 bytes inline and moves to the
// heap beyond that.
struct Record {
    std::vector<std::string> names;
    std::map<uint16_t, Bytes> blobs;
    uint32_t height{0};
    prevector<16, unsigned char> addr;
    SERIALIZE_METHODS(Record, obj) { READWRITE(obj.names, obj.blobs, VARINT(obj.height), obj.addr); }
    bool operator==(const Record&) const = default;
};

// Turns a decode into a comparable string, "ok" or the failure. After a failure r may be partly
// filled, so records are compared only when the outcome is "ok". Other exception types are not
// caught and end the target.
template <typename Stream>
std::string Decode(Stream& s, Record& r)
{
    try {
        s >> r;
    } catch (const std::ios_base::failure& e) {
        return Outcome(e);
    }
    return "ok";
}

} // namespace

FUZZ_TARGET(stream_readers)
{
    FuzzedDataProvider provider(buffer);
    const uint32_t bufsize = provider.ConsumeIntegralInRange<uint32_t>(1, 4096);
    // The rewind window has to be smaller than the buffer; a bufsize of 1 leaves only 0.
    const uint32_t rewind = provider.ConsumeIntegralInRange<uint32_t>(0, bufsize - 1);
    Bytes bytes = provider.ConsumeRemainingBytes();

    Record from_memory;
    CDataStream memory(bytes, SER_STORAGE, CLIENT_VERSION);
    const std::string expected = Decode(memory, from_memory);
    // size() counts the unread bytes, so the difference is how far the decode got.
    const size_t consumed = bytes.size() - memory.size();

    Record from_vector;
    VectorReader vector(SER_STORAGE, CLIENT_VERSION, bytes, 0);
    assert(Decode(vector, from_vector) == expected);

    Record from_override;
    CDataStream inner(bytes, SER_STORAGE, CLIENT_VERSION);
    OverrideStream<CDataStream> over(&inner, SER_STORAGE, CLIENT_VERSION);
    assert(Decode(over, from_override) == expected);

    Record from_file;
    CAutoFile file(MemoryFile(bytes), SER_STORAGE, CLIENT_VERSION);
    assert(Decode(file, from_file) == expected);

    Record from_buffered;
    CBufferedFile buffered(MemoryFile(bytes), bufsize, rewind, SER_STORAGE, CLIENT_VERSION);
    assert(Decode(buffered, from_buffered) == expected);

    if (expected == "ok") {
        assert(from_vector == from_memory && from_override == from_memory);
        assert(from_file == from_memory && from_buffered == from_memory);
        assert(bytes.size() - vector.size() == consumed && buffered.GetReadPos() == consumed);
        CDataStream out(SER_STORAGE, CLIENT_VERSION);
        out << from_memory;
        // Repeated keys collapse into one map entry. Two entries with key 7 and empty blobs take 1
        // + 2 * 3 = 7 bytes to read but 1 + 3 = 4 to write back.
        assert(out.size() <= consumed); // map keys may repeat
    }
}

// Runs random reads, seeks, limit changes and byte searches on one CBufferedFile and predicts each
// result from content. Here limit mirrors the last accepted read limit and furthest the highest
// position reached. The run ends at the first read or search that throws.
FUZZ_TARGET(buffered_file)
{
    FuzzedDataProvider provider(buffer);
    const uint32_t bufsize = provider.ConsumeIntegralInRange<uint32_t>(1, 64);
    const uint32_t rewind = provider.ConsumeIntegralInRange<uint32_t>(0, bufsize - 1);
    Bytes content = provider.ConsumeRandomLengthBytes(512);
    CBufferedFile bf(MemoryFile(content), bufsize, rewind, SER_STORAGE, CLIENT_VERSION);
    // The maximum value stands for no limit, which is how the reader starts out.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    uint64_t furthest = 0;
    for (int op = 0; op < 100 && provider.remaining_bytes() > 0; ++op) {
        const uint64_t pos = bf.GetReadPos();
        assert(pos <= content.size());
        switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            // Up to three buffer lengths, so that a single read can need several refills and wrap
            // around the ring.
            const size_t n = provider.ConsumeIntegralInRange<size_t>(0, 3 * bufsize);
            Bytes got(n);
            try {
                bf.read(reinterpret_cast<char*>(got.data()), n);
            } catch (const std::ios_base::failure& e) {
                const std::string what = e.what();
                // The limit is checked before any byte is taken, so it wins over end of file. With
                // 10 bytes of content, position 8, limit 9 and n = 5, the limit message is
                // expected and the position stays at 8.
                if (pos + n > limit) {
                    assert(what.rfind("Read attempted past buffer limit", 0) == 0);
                    assert(bf.GetReadPos() == pos);
                } else {
                    assert(pos + n > content.size());
                    assert(what.rfind("CBufferedFile::Fill: end of file", 0) == 0);
                }
                return;
            }
            assert(pos + n <= limit && pos + n <= content.size());
            assert(std::equal(got.begin(), got.end(), content.begin() + pos));
            furthest = std::max(furthest, pos + n);
            break;
        }
        case 1: {
            const uint64_t target = provider.ConsumeIntegralInRange<uint64_t>(0, content.size() + 8);
            // Success is demanded only within the guaranteed window. With furthest 100 and rewind
            // 10, targets 90 to 100 must work; outside it, the outcome depends on what happens to
            // be buffered. Adding rewind to target avoids an unsigned underflow when furthest is
            // small.
            const bool inside = target <= furthest && target + rewind >= furthest;
            const bool moved = bf.SetReadPos(target);
            if (inside) assert(moved);
            assert(moved == (bf.GetReadPos() == target));
            // A refused seek can still move the position, so the actual position is read back
            // instead of assuming target.
            furthest = std::max(furthest, bf.GetReadPos());
            break;
        }
        case 2: {
            const uint64_t new_limit = provider.ConsumeBool() ? std::numeric_limits<uint64_t>::max()
                                                              : provider.ConsumeIntegralInRange<uint64_t>(0, content.size() + 8);
            const bool set = bf.SetReadLimit(new_limit);
            // A limit below the current position must be refused, and the old one then stays in
            // force.
            assert(set == (new_limit >= pos));
            if (set) limit = new_limit;
            break;
        }
        case 3: {
            const uint8_t target = provider.ConsumeIntegral<uint8_t>();
            // The byte at pos itself counts as a match, and the reader must stop on the match, not
            // after it. The read limit plays no part in this prediction.
            const auto it = std::find(content.begin() + pos, content.end(), target);
            try {
                bf.SkipToByte(target);
            } catch (const std::ios_base::failure&) {
                assert(it == content.end());
                return;
            }
            assert(bf.GetReadPos() == static_cast<uint64_t>(it - content.begin()));
            furthest = std::max(furthest, bf.GetReadPos());
            break;
        }
        }
    }
}

// First writes fields of random widths and reads them back, then reads the raw input as a bit
// stream. Both halves keep their own bit count to predict where the data ends.
FUZZ_TARGET(bitstream)
{
    FuzzedDataProvider provider(buffer);
    std::vector<std::pair<uint64_t, int>> fields;
    Bytes out;
    CVectorWriter w(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamWriter<CVectorWriter> writer(w);
    uint64_t total_bits = 0;
    while (provider.remaining_bytes() > 0 && fields.size() < 200) {
        const int nbits = provider.ConsumeIntegralInRange<int>(0, 64);
        const uint64_t value = provider.ConsumeIntegral<uint64_t>();
        writer.Write(value, nbits);
        // Only the low nbits are written: value 13 with 3 bits is stored as 13 & 7 = 5. Width 64
        // is handled apart because shifting a 64-bit value by 64 is undefined.
        fields.emplace_back(nbits == 64 ? value : value & ((uint64_t{1} << nbits) - 1), nbits);
        total_bits += nbits;
        if (provider.ConsumeIntegralInRange<int>(0, 15) == 0) {
            writer.Flush();
            fields.emplace_back(0, -1); // marks a flush
            // A flush pads to a whole byte: 13 bits become (13 + 7) / 8 * 8 = 16, and 16 stays 16.
            total_bits = (total_bits + 7) / 8 * 8;
        }
    }
    writer.Flush();
    assert(out.size() == (total_bits + 7) / 8);

    VectorReader r(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamReader<VectorReader> reader(r);
    uint64_t read_bits = 0;
    for (const auto& [value, nbits] : fields) {
        if (nbits < 0) {
            // Skip the padding of a flushed byte.
            if (read_bits % 8) assert(reader.Read(static_cast<int>(8 - read_bits % 8)) == 0);
            read_bits = (read_bits + 7) / 8 * 8;
            continue;
        }
        assert(reader.Read(nbits) == value);
        read_bits += nbits;
    }
    // The written bits are all there is: a read past them runs off the stream.
    if (read_bits % 8 == 0) {
        // The check needs a byte boundary: after 13 bits the last byte still holds 3 padding bits,
        // and a one-bit read would succeed.
        bool ended = false;
        try {
            (void)reader.Read(1);
        } catch (const std::ios_base::failure&) {
            ended = true;
        }
        assert(ended);
    }

    // The input itself as a bit stream, read in the widths its own bytes choose:
    // every bit comes out in order, then the stream ends.
    const Bytes input(buffer.begin(), buffer.end());
    VectorReader raw(SER_NETWORK, PROTOCOL_VERSION, input, 0);
    BitStreamReader<VectorReader> bits(raw);
    uint64_t taken = 0;
    // Widths of 0 read nothing: a bound keeps such inputs finite.
    for (size_t i = 0; i < 8 * input.size() + 8; ++i) {
        // Widths run from -1 to 65, so both invalid ends occur: byte 0 gives -1 and byte 66 gives
        // 65. Empty input asks for one bit and must fail at once.
        const int nbits = input.empty() ? 1 : input[i % input.size()] % 67 - 1;
        try {
            const uint64_t value = bits.Read(nbits);
            assert(nbits == 64 || value >> nbits == 0);
            taken += nbits;
        } catch (const std::out_of_range&) {
            assert(nbits < 0 || nbits > 64);
        } catch (const std::ios_base::failure&) {
            // The failed read is not in taken, so its width is added. With 2 input bytes and 10
            // bits taken, a width of 7 fails because 17 > 16.
            assert(taken + nbits > 8 * buffer.size());
            break;
        }
    }
}
