/*
 * Moves bytes between stdio files and the serialization code, either directly or through a ring
 * buffer that allows stepping back. The direct stream checks its handle at each transfer, since
 * Close leaves it null, and turns a short count into an exception. The buffered reader tracks two
 * file offsets, bytes fetched and bytes consumed, and maps them to buffer indexes by modulo.
 * Reading and searching call Fill when the two meet; repositioning moves only the consumed offset.
 */
#include <streams.h>

#include <algorithm>

int CAutoFile::Close()
{
    int ret = 0;
    if (file) {
        ret = std::fclose(file);
        // The handle is invalid after fclose even if that failed; clearing it makes the
        // destructor's Close a no-op.
        file = nullptr;
    }
    return ret;
}

void CAutoFile::read(char* pch, size_t nSize)
{
    if (!file) throw std::ios_base::failure("CAutoFile::read: file handle is nullptr");
    if (std::fread(pch, 1, nSize, file) != nSize) {
        throw std::ios_base::failure(std::feof(file) ? "CAutoFile::read: end of file" : "CAutoFile::read: fread failed");
    }
}

void CAutoFile::ignore(size_t nSize)
{
    if (!file) throw std::ios_base::failure("CAutoFile::ignore: file handle is nullptr");
    char scratch[4096];
    // Reading instead of seeking detects the end of the file: 10000 bytes go as 4096, 4096 and
    // 1808.
    while (nSize > 0) {
        const size_t chunk = std::min(nSize, sizeof(scratch));
        if (std::fread(scratch, 1, chunk, file) != chunk) {
            throw std::ios_base::failure(std::feof(file) ? "CAutoFile::ignore: end of file" : "CAutoFile::read: fread failed");
        }
        nSize -= chunk;
    }
}

void CAutoFile::write(const char* pch, size_t nSize)
{
    if (!file) throw std::ios_base::failure("CAutoFile::write: file handle is nullptr");
    if (std::fwrite(pch, 1, nSize, file) != nSize) throw std::ios_base::failure("CAutoFile::write: write failed");
}

CBufferedFile::CBufferedFile(std::FILE* fileIn, uint64_t nBufSize, uint64_t nRewindIn, int nTypeIn, int nVersionIn)
    : nType(nTypeIn), nVersion(nVersionIn), src(fileIn), nReadLimit(std::numeric_limits<uint64_t>::max()),
      nRewind(nRewindIn), vchBuf(nBufSize, 0)
{
    assert(src != nullptr);
    // With a reserve as large as the buffer a refill would find no room and a read
    // would spin forever; the index arithmetic is 32-bit.
    assert(nRewind < nBufSize);
    assert(nBufSize <= std::numeric_limits<uint32_t>::max());
}

CBufferedFile::~CBufferedFile()
{
    std::fclose(src);
}

void CBufferedFile::Fill()
{
    const uint32_t size = static_cast<uint32_t>(vchBuf.size());
    const uint32_t start = static_cast<uint32_t>(nSrcPos % size);
    uint32_t want = size - start;
    // Never overwrite the rewind reserve behind the read position.
    const uint32_t room = size - static_cast<uint32_t>(nSrcPos - m_read_pos) - static_cast<uint32_t>(nRewind);
    // With size 10, reserve 4 and both offsets at 8, 2 bytes are fetched up to the buffer's edge;
    // at 10, start wraps to 0 and room allows 6.
    want = std::min(want, room);
    if (want == 0) return;
    const size_t got = std::fread(vchBuf.data() + start, 1, want, src);
    if (got == 0) {
        throw std::ios_base::failure(std::feof(src) ? "CBufferedFile::Fill: end of file" : "CBufferedFile::Fill: fread failed");
    }
    nSrcPos += got;
}

void CBufferedFile::read(char* pch, size_t nSize)
{
    // Comparing with the distance left avoids overflow in m_read_pos + nSize; the first test
    // matters because SkipToByte can pass the limit.
    if (m_read_pos > nReadLimit || nSize > nReadLimit - m_read_pos) {
        throw std::ios_base::failure("Read attempted past buffer limit");
    }
    const uint64_t size = vchBuf.size();
    while (nSize > 0) {
        if (m_read_pos == nSrcPos) Fill();
        const uint64_t pos = m_read_pos % size;
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>({nSize, size - pos, nSrcPos - m_read_pos}));
        std::memcpy(pch, vchBuf.data() + pos, chunk);
        pch += chunk;
        nSize -= chunk;
        m_read_pos += chunk;
    }
}

bool CBufferedFile::SetReadPos(uint64_t nPos)
{
    const uint64_t size = vchBuf.size();
    // With size 10 and 25 bytes fetched, offsets 15 to 25 are valid; asking for 12 lands on 15.
    if (nSrcPos > size && nPos < nSrcPos - size) {
        // Already overwritten: go to the oldest byte still buffered.
        m_read_pos = nSrcPos - size;
        return false;
    }
    if (nPos > nSrcPos) {
        m_read_pos = nSrcPos;
        return false;
    }
    m_read_pos = nPos;
    return true;
}

bool CBufferedFile::SetReadLimit(uint64_t nPos)
{
    if (nPos < m_read_pos) return false;
    nReadLimit = nPos;
    return true;
}

void CBufferedFile::SkipToByte(uint8_t ch)
{
    const uint64_t size = vchBuf.size();
    while (true) {
        if (m_read_pos == nSrcPos) Fill();
        // Where char is signed, a stored 0xFF would otherwise compare as -1 and never match 255.
        if (static_cast<uint8_t>(vchBuf[m_read_pos % size]) == ch) return;
        ++m_read_pos;
    }
}
