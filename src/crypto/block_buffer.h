#ifndef ZELNO_CRYPTO_BLOCK_BUFFER_H
#define ZELNO_CRYPTO_BLOCK_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/** The Write step shared by the block hashers: appends len bytes to a message
 *  whose first `bytes` bytes were written before, of which bytes % BLOCK wait in
 *  buf. Completes and compresses the waiting block, compresses whole blocks
 *  straight from data (never copying them), keeps the rest in buf, and adds len
 *  to bytes. compress(block) takes one BLOCK-byte block. */
template <size_t BLOCK, typename Compress>
inline void WriteToBlocks(unsigned char (&buf)[BLOCK], uint64_t& bytes, const unsigned char* data, size_t len, Compress compress)
{
    size_t waiting = bytes % BLOCK;
    bytes += len;
    if (waiting && waiting + len >= BLOCK) {
        std::memcpy(buf + waiting, data, BLOCK - waiting);
        data += BLOCK - waiting;
        len -= BLOCK - waiting;
        compress(buf);
        waiting = 0;
    }
    for (; len >= BLOCK; data += BLOCK, len -= BLOCK) compress(data);
    if (len) std::memcpy(buf + waiting, data, len);
}

#endif // ZELNO_CRYPTO_BLOCK_BUFFER_H
