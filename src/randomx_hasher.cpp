#include <randomx_hasher.h>

#include <randomx.h>

#include <atomic>
#include <cassert>
#include <exception>
#include <utility>

static_assert(sizeof(size_t) >= sizeof(uint64_t), "lengths are passed to the library as size_t");

namespace {

// The library wants a real pointer even for zero bytes.
const unsigned char* Bytes(const unsigned char* p, uint64_t len)
{
    static const unsigned char none{0};
    assert(p != nullptr || len == 0);
    return p ? p : &none;
}

randomx_flags Flags(int flags) { return static_cast<randomx_flags>(flags); }

// Of the recommended flags, a cache takes the JIT and Argon2 ones, a machine the
// JIT, AES and W^X ones (the last where the system enforces it); large pages and
// the full dataset are never asked for.
constexpr int CACHE_FLAGS = RANDOMX_FLAG_JIT | RANDOMX_FLAG_ARGON2;
constexpr int VM_FLAGS = RANDOMX_FLAG_JIT | RANDOMX_FLAG_HARD_AES | RANDOMX_FLAG_SECURE;

// A cache allocated with flags, or null; the library reports failures by null,
// and an exception counts the same.
randomx_cache* Allocate(int flags)
{
    try {
        return randomx_alloc_cache(Flags(flags));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// With the JIT flag the fill also compiles code, and a system that refuses
// executable memory makes the library throw out of it.
bool TryFill(randomx_cache* cache, const unsigned char* key, size_t key_len)
{
    try {
        randomx_init_cache(cache, key, key_len);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

ZelnoRandomXCache::ZelnoRandomXCache()
{
    const int recommended = randomx_get_flags();
    m_cache_flags = recommended & CACHE_FLAGS;
    m_vm_flags = recommended & VM_FLAGS;
    m_cache = Allocate(m_cache_flags);
    if (!m_cache && (m_cache_flags & RANDOMX_FLAG_JIT)) {
        m_cache_flags &= ~RANDOMX_FLAG_JIT;
        m_vm_flags &= ~RANDOMX_FLAG_JIT;
        m_cache = Allocate(m_cache_flags);
    }
}

ZelnoRandomXCache::~ZelnoRandomXCache()
{
    if (m_cache) randomx_release_cache(m_cache);
}

namespace {
std::atomic<uint64_t> g_fills{0};
} // namespace

uint64_t ZelnoRandomXCache::Fills() { return g_fills.load(); }

bool ZelnoRandomXCache::Fill(const unsigned char* key, uint64_t key_len)
{
    if (!m_cache || m_filled) return false;
    ++g_fills;
    const unsigned char* k = Bytes(key, key_len);
    if (!TryFill(m_cache, k, key_len)) {
        randomx_release_cache(m_cache);
        m_cache = nullptr;
        if (!(m_cache_flags & RANDOMX_FLAG_JIT)) return false;
        // The interpreter, silently, when the compiled form cannot run here.
        m_cache_flags &= ~RANDOMX_FLAG_JIT;
        m_vm_flags &= ~RANDOMX_FLAG_JIT;
        m_cache = Allocate(m_cache_flags);
        if (!m_cache) return false;
        if (!TryFill(m_cache, k, key_len)) {
            randomx_release_cache(m_cache);
            m_cache = nullptr;
            return false;
        }
    }
    m_key.assign(k, k + key_len);
    m_filled = true;
    return true;
}

struct ZelnoRandomXHasher::State {
    std::shared_ptr<const ZelnoRandomXCache> cache;
    randomx_vm* vm{nullptr};
    std::vector<unsigned char> key;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The machine reads the cache, so it goes first; the cache goes with the
    // last hasher that shares it.
    ~State()
    {
        if (vm) randomx_destroy_vm(vm);
    }

    // Sets cache and vm on success; leaves both null otherwise.
    void MakeMachine(std::shared_ptr<const ZelnoRandomXCache> filled)
    {
        if (!filled || !filled->IsFilled()) return;
        int flags = filled->m_vm_flags;
        for (;;) {
            try {
                vm = randomx_create_vm(Flags(flags), filled->m_cache, nullptr);
            } catch (const std::exception&) {
                vm = nullptr;
            }
            if (vm) {
                cache = std::move(filled);
                return;
            }
            // The interpreter when the compiled machine is not offered or did not work.
            if (!(flags & RANDOMX_FLAG_JIT)) return;
            flags &= ~RANDOMX_FLAG_JIT;
        }
    }
};

ZelnoRandomXHasher::ZelnoRandomXHasher(const unsigned char* key, uint64_t key_len)
    : m_state{std::make_unique<State>()}
{
    const unsigned char* k = Bytes(key, key_len);
    m_state->key.assign(k, k + key_len);
    auto cache = std::make_shared<ZelnoRandomXCache>();
    if (cache->Fill(k, key_len)) m_state->MakeMachine(std::move(cache));
}

ZelnoRandomXHasher::ZelnoRandomXHasher(std::shared_ptr<const ZelnoRandomXCache> cache)
    : m_state{std::make_unique<State>()}
{
    if (cache) m_state->key.assign(cache->Key().begin(), cache->Key().end());
    m_state->MakeMachine(std::move(cache));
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
