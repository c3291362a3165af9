#ifndef ZELNO_RANDOMX_HASHER_H
#define ZELNO_RANDOMX_HASHER_H

#include <span.h>

#include <cstddef>
#include <cstdint>
#include <memory>

/** RandomX hashes for one key (a seed), in light mode.
 *
 *  The only way the system calls the RandomX library. Construction fills the
 *  library's 256 MiB cache from the key (about a second of work) and makes one
 *  virtual machine over it; no dataset is ever allocated. The compiled (JIT)
 *  machine is used when the library offers it and the system lets it run, the
 *  interpreter otherwise; both give the same hashes.
 *
 *  A hasher keeps its key for life: a new seed needs a new hasher. It is never
 *  copied; a move hands the cache and the machine to the new object and leaves
 *  the old one invalid, so each is released exactly once, machine first.
 *
 *  Failures are not thrown or logged: when the library cannot give a cache or a
 *  machine (out of memory, for instance) the hasher is invalid and Hash returns
 *  false; callers turn that into their own error.
 *
 *  One thread at a time may use a hasher; different hashers are independent. */
class ZelnoRandomXHasher
{
public:
    static constexpr size_t OUTPUT_SIZE = 32;

    /** Builds the cache and the machine for key[0 .. key_len-1]. key may be null
     *  only when key_len is 0. Never throws for a library failure. */
    ZelnoRandomXHasher(const unsigned char* key, uint64_t key_len);
    ~ZelnoRandomXHasher();

    ZelnoRandomXHasher(ZelnoRandomXHasher&& other) noexcept;
    ZelnoRandomXHasher& operator=(ZelnoRandomXHasher&& other) noexcept;
    ZelnoRandomXHasher(const ZelnoRandomXHasher&) = delete;
    ZelnoRandomXHasher& operator=(const ZelnoRandomXHasher&) = delete;

    /** True when both the cache and the machine exist. */
    bool IsValid() const;

    /** The key given at construction; empty after the hasher was moved from. */
    Span<const unsigned char> Key() const;

    /** Writes the RandomX hash of input[0 .. input_len-1] to output and returns
     *  true; returns false and leaves output untouched when the hasher is invalid.
     *  input may be null only when input_len is 0. */
    bool Hash(const unsigned char* input, uint64_t input_len, unsigned char output[OUTPUT_SIZE]);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/** One hash with a key, building and releasing its own cache and machine as the
 *  hasher does (so it costs a full cache fill). False, with output untouched, when
 *  no machine could be made. */
bool ZelnoRandomXHash(const unsigned char* input, uint64_t input_len,
                      const unsigned char* key, uint64_t key_len,
                      unsigned char output[ZelnoRandomXHasher::OUTPUT_SIZE]);

#endif // ZELNO_RANDOMX_HASHER_H
