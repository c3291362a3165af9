#ifndef ZELNO_RANDOMX_HASHER_H
#define ZELNO_RANDOMX_HASHER_H

#include <span.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct randomx_cache;

/** The RandomX library's 256 MiB cache for one key (a seed), in light mode: what
 *  every machine hashing with that key reads. With the hashers below it is the
 *  only way the system calls the RandomX library; no dataset is ever allocated.
 *
 *  Made in two steps so that a caller may free other memory between them:
 *  construction only reserves the memory (the pages are touched by the fill), Fill
 *  fills it from the key (about a second of work). The library's recommended flags
 *  for this machine are used (hardware AES, vectorised Argon2, the compiled
 *  machine); when the system refuses executable memory the cache and its machines
 *  fall back to the interpreter. Every choice gives the same hashes.
 *
 *  Failures are not thrown or logged: no memory leaves the cache unallocated and a
 *  fill that cannot finish leaves it unfilled; callers turn that into their own
 *  error. Never copied or moved. Once filled it is only read, so any number of
 *  hashers on any threads may share it (through shared_ptr<const>); it is released
 *  when the last of them goes. */
class ZelnoRandomXCache
{
public:
    /** Reserves the memory; IsAllocated tells whether that worked. */
    ZelnoRandomXCache();
    ~ZelnoRandomXCache();

    ZelnoRandomXCache(const ZelnoRandomXCache&) = delete;
    ZelnoRandomXCache& operator=(const ZelnoRandomXCache&) = delete;

    bool IsAllocated() const { return m_cache != nullptr; }
    bool IsFilled() const { return m_filled; }

    /** Fills the cache from key[0 .. key_len-1] (key may be null only when key_len
     *  is 0) and keeps the key. Only once: false when already filled, when not
     *  allocated, or when neither the compiled nor the interpreted form could be
     *  filled (the memory is then released). Never throws for a library failure. */
    bool Fill(const unsigned char* key, uint64_t key_len);

    /** Fills begun in this process, by every cache (a hasher's own ones too): what
     *  tests and diagnostics count to see that a seed's cache was built once. */
    static uint64_t Fills();

    /** The key of the fill; empty before. */
    Span<const unsigned char> Key() const { return m_key; }

private:
    friend class ZelnoRandomXHasher;

    randomx_cache* m_cache{nullptr};
    /** The flags the cache was allocated with, and those its machines get. */
    int m_cache_flags{0};
    int m_vm_flags{0};
    bool m_filled{false};
    std::vector<unsigned char> m_key;
};

/** RandomX hashes for one key, in light mode: a virtual machine (a 2 MiB
 *  scratchpad and, where the JIT runs, compiled code) over a filled cache.
 *
 *  A hasher built from a key fills a cache of its own (a second of work, 256 MiB);
 *  one built over a shared cache makes only the machine, and keeps the cache alive
 *  for as long as it lives. The compiled machine is used when the library offers it
 *  and the system lets it run, the interpreter otherwise; both give the same hashes.
 *
 *  A hasher keeps its key for life: a new seed needs a new hasher. It is never
 *  copied; a move hands the machine and its cache to the new object and leaves the
 *  old one invalid, so each is released exactly once, machine first.
 *
 *  Failures are not thrown or logged: when the library cannot give a cache or a
 *  machine (out of memory, for instance) the hasher is invalid and Hash returns
 *  false; callers turn that into their own error.
 *
 *  One thread at a time may use a hasher; hashers are independent of each other,
 *  also when they share a cache. */
class ZelnoRandomXHasher
{
public:
    static constexpr size_t OUTPUT_SIZE = 32;

    /** Fills a cache of its own for key[0 .. key_len-1] and makes the machine. key
     *  may be null only when key_len is 0. Never throws for a library failure. */
    ZelnoRandomXHasher(const unsigned char* key, uint64_t key_len);
    /** Makes only the machine, over cache (invalid when cache is null or not
     *  filled). */
    explicit ZelnoRandomXHasher(std::shared_ptr<const ZelnoRandomXCache> cache);
    ~ZelnoRandomXHasher();

    ZelnoRandomXHasher(ZelnoRandomXHasher&& other) noexcept;
    ZelnoRandomXHasher& operator=(ZelnoRandomXHasher&& other) noexcept;
    ZelnoRandomXHasher(const ZelnoRandomXHasher&) = delete;
    ZelnoRandomXHasher& operator=(const ZelnoRandomXHasher&) = delete;

    /** True when both the cache and the machine exist. */
    bool IsValid() const;

    /** The key given at construction (the cache's key for one built over a shared
     *  cache); empty after the hasher was moved from. */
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
