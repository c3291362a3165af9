#include <randomx_hasher.h>

#include <randomx.h>

#include <cassert>
#include <exception>
#include <vector>

static_assert(sizeof(size_t) >= sizeof(uint64_t), "lengths are passed to the library as size_t");

struct ZelnoRandomXHasher::State {
    randomx_cache* cache{nullptr};
    randomx_vm* vm{nullptr};
    std::vector<unsigned char> key;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        // The machine reads the cache, so it goes first.
        if (vm) randomx_destroy_vm(vm);
        if (cache) randomx_release_cache(cache);
    }
};

namespace {

// The library wants a real pointer even for zero bytes.
const unsigned char* Bytes(const unsigned char* p, uint64_t len)
{
    static const unsigned char none{0};
    assert(p != nullptr || len == 0);
    return p ? p : &none;
}

// A cache allocated with these flags and filled from the key, or null. With the JIT
// flag the fill also compiles code, and a system that refuses executable memory
// makes the library throw out of the fill; that counts as a failure like any other.
randomx_cache* FilledCache(randomx_flags flags, const unsigned char* key, size_t key_len)
{
    randomx_cache* cache = randomx_alloc_cache(flags);
    if (!cache) return nullptr;
    try {
        randomx_init_cache(cache, key, key_len);
    } catch (const std::exception&) {
        randomx_release_cache(cache);
        return nullptr;
    }
    return cache;
}

// Sets both handles on success; leaves both null otherwise. Only the JIT flag is
// ever passed: light mode, no large pages, no other options.
void Build(randomx_cache*& cache, randomx_vm*& vm, const unsigned char* key, size_t key_len)
{
    if (randomx_get_flags() & RANDOMX_FLAG_JIT) {
        cache = FilledCache(RANDOMX_FLAG_JIT, key, key_len);
        if (cache) {
            vm = randomx_create_vm(RANDOMX_FLAG_JIT, cache, nullptr);
            if (vm) return;
            randomx_release_cache(cache);
            cache = nullptr;
        }
    }
    // The interpreter, silently, when the JIT is not offered or did not work.
    cache = FilledCache(RANDOMX_FLAG_DEFAULT, key, key_len);
    if (!cache) return;
    vm = randomx_create_vm(RANDOMX_FLAG_DEFAULT, cache, nullptr);
    if (!vm) {
        randomx_release_cache(cache);
        cache = nullptr;
    }
}

} // namespace

ZelnoRandomXHasher::ZelnoRandomXHasher(const unsigned char* key, uint64_t key_len)
    : m_state{std::make_unique<State>()}
{
    const unsigned char* k = Bytes(key, key_len);
    m_state->key.assign(k, k + key_len);
    Build(m_state->cache, m_state->vm, k, key_len);
}

ZelnoRandomXHasher::~ZelnoRandomXHasher() = default;
ZelnoRandomXHasher::ZelnoRandomXHasher(ZelnoRandomXHasher&& other) noexcept = default;
ZelnoRandomXHasher& ZelnoRandomXHasher::operator=(ZelnoRandomXHasher&& other) noexcept = default;

bool ZelnoRandomXHasher::IsValid() const
{
    return m_state && m_state->cache && m_state->vm;
}

Span<const unsigned char> ZelnoRandomXHasher::Key() const
{
    if (!m_state) return {};
    return m_state->key;
}

bool ZelnoRandomXHasher::Hash(const unsigned char* input, uint64_t input_len, unsigned char output[OUTPUT_SIZE])
{
    if (!IsValid()) return false;
    randomx_calculate_hash(m_state->vm, Bytes(input, input_len), input_len, output);
    return true;
}

bool ZelnoRandomXHash(const unsigned char* input, uint64_t input_len,
                      const unsigned char* key, uint64_t key_len,
                      unsigned char output[ZelnoRandomXHasher::OUTPUT_SIZE])
{
    ZelnoRandomXHasher hasher(key, key_len);
    return hasher.Hash(input, input_len, output);
}
