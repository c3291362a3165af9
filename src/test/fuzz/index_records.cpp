// The indexes' stored values from damaged databases: a transaction position, a
// flat-file position and a best-block locator decode or fail, and whatever decodes
// encodes back to the bytes it took.
#include <clientversion.h>
#include <flatfile.h>
#include <index/disktxpos.h>
#include <primitives/block.h>
#include <streams.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <ios>
#include <vector>

namespace {

/** exact: the encoding of what decoded is the bytes taken (a locator's version
 *  field is read and ignored, so for it only a second round must agree). */
template <typename T>
void CheckRecord(std::span<const unsigned char> bytes, bool exact)
{
    CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
    T value;
    try {
        ss >> value;
    } catch (const std::ios_base::failure&) {
        return;
    }
    const size_t taken = bytes.size() - ss.size();
    CDataStream out(SER_STORAGE, CLIENT_VERSION);
    out << value;
    const std::vector<unsigned char> once(out.begin(), out.end());
    if (exact) assert(once == std::vector<unsigned char>(bytes.begin(), bytes.begin() + taken));
    T second;
    out >> second;
    assert(out.empty());
    CDataStream twice(SER_STORAGE, CLIENT_VERSION);
    twice << second;
    assert(std::vector<unsigned char>(twice.begin(), twice.end()) == once);
}

} // namespace

FUZZ_TARGET(index_records)
{
    const std::span<const unsigned char> bytes(buffer.data(), buffer.size());
    CheckRecord<CDiskTxPos>(bytes, true);
    CheckRecord<FlatFilePos>(bytes, true);
    CheckRecord<CBlockLocator>(bytes, false);
}
