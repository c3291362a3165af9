#include <random.h>

#include <compat/cpu.h>
#include <compat/entropy.h>
#include <crypto/sha256.h>
#include <crypto/sha512.h>
#include <logging.h>
#include <randomenv.h>
#include <support/allocators/secure.h>
#include <support/cleanse.h>
#include <util/time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

[[noreturn]] static void RandFailure()
{
    LogPrintf("Failed to read randomness, aborting\n");
    std::abort();
}

// Set once, while the RNG state is created, and only read afterwards.
static bool g_rdrand_supported = false;
static bool g_rdseed_supported = false;

static void InitHardwareRand()
{
    g_rdrand_supported = compat::CpuHasRdRand();
    g_rdseed_supported = compat::CpuHasRdSeed();
}

static void ReportHardwareRand()
{
    // Written at start-up, so the log shows which sources the pool was seeded from.
    if (g_rdseed_supported) LogPrintf("Using RdSeed as additional entropy source\n");
    if (g_rdrand_supported) LogPrintf("Using RdRand as an additional entropy source\n");
}

// One RDRAND word: up to ten attempts, keeping whatever the last one left.
static uint64_t GetRdRand() noexcept
{
    uint64_t r = 0;
    for (int i = 0; i < 10; ++i) {
        if (compat::RdRand64(&r)) break;
    }
    return r;
}

// One RDSEED word. The seed source can run dry for a while under load; keep asking.
static uint64_t GetRdSeed() noexcept
{
    uint64_t r;
    while (!compat::RdSeed64(&r)) compat::CpuPause();
    return r;
}

static void WriteLE64To(CSHA512& hasher, uint64_t v)
{
    unsigned char buf[8];
    WriteLE64(buf, v);
    hasher.Write(buf, sizeof(buf));
}

static void SeedTimestamp(CSHA512& hasher) noexcept
{
    WriteLE64To(hasher, compat::ReadTimestampCounter());
}

static void SeedHardwareFast(CSHA512& hasher) noexcept
{
    if (g_rdrand_supported) WriteLE64To(hasher, GetRdRand());
}

// 256 bits from the processor, when it has a source.
static void SeedHardwareSlow(CSHA512& hasher) noexcept
{
    if (g_rdseed_supported) {
        for (int i = 0; i < 4; ++i) WriteLE64To(hasher, GetRdSeed());
        return;
    }
    if (g_rdrand_supported) {
        // RDRAND output is the expansion of a reseeded internal state: folding 1,024
        // results gives each word the entropy of at least one reseed.
        for (int i = 0; i < 4; ++i) {
            uint64_t folded = 0;
            for (int j = 0; j < 1024; ++j) folded ^= GetRdRand();
            WriteLE64To(hasher, folded);
        }
    }
}

namespace {

class RNGState
{
    std::mutex m_state_mutex;
    unsigned char m_pool[32] = {0};
    uint64_t m_extract_count = 0;
    bool m_strong_seeded = false;

    std::mutex m_event_mutex;
    CSHA256 m_event_hasher;

public:
    RNGState() noexcept { InitHardwareRand(); }

    void AddEvent(uint32_t event_info) noexcept
    {
        std::lock_guard<std::mutex> lock(m_event_mutex);
        unsigned char buf[4];
        WriteLE32(buf, event_info);
        m_event_hasher.Write(buf, sizeof(buf));
        // Only the low half of the counter carries timing noise worth having.
        WriteLE32(buf, static_cast<uint32_t>(compat::ReadTimestampCounter()));
        m_event_hasher.Write(buf, sizeof(buf));
    }

    /** Hands the event hash to hasher and chains the running hash on from it. */
    void SeedEvents(CSHA512& hasher) noexcept
    {
        std::lock_guard<std::mutex> lock(m_event_mutex);
        unsigned char events_hash[32];
        m_event_hasher.Finalize(events_hash);
        hasher.Write(events_hash, sizeof(events_hash));
        m_event_hasher.Reset();
        m_event_hasher.Write(events_hash, sizeof(events_hash));
    }

    /** Mixes the pool into hasher, replaces the pool with the second half of the
     *  digest and copies num bytes of the first half to out. Returns whether the
     *  pool is strongly seeded (strong_seed marks it so). */
    bool MixExtract(unsigned char* out, size_t num, CSHA512&& hasher, bool strong_seed) noexcept
    {
        assert(num <= 32);
        unsigned char buf[64];
        static_assert(sizeof(buf) == CSHA512::OUTPUT_SIZE);
        bool ret;
        {
            std::lock_guard<std::mutex> lock(m_state_mutex);
            ret = (m_strong_seeded |= strong_seed);
            hasher.Write(m_pool, sizeof(m_pool));
            unsigned char count[8];
            WriteLE64(count, m_extract_count);
            hasher.Write(count, sizeof(count));
            ++m_extract_count;
            hasher.Finalize(buf);
            std::memcpy(m_pool, buf + 32, 32);
        }
        if (num) {
            assert(out != nullptr);
            std::memcpy(out, buf, num);
        }
        hasher.Reset();
        memory_cleanse(buf, sizeof(buf));
        return ret;
    }
};

RNGState& GetRNGState() noexcept
{
    // In locked memory, and wiped when the process exits.
    static std::vector<RNGState, secure_allocator<RNGState>> g_rng(1);
    return g_rng[0];
}

} // namespace

static void SeedFast(CSHA512& hasher) noexcept
{
    // The address of a stack buffer commits to the thread's stack and the layout.
    unsigned char buffer[32];
    const unsigned char* ptr = buffer;
    hasher.Write(reinterpret_cast<const unsigned char*>(&ptr), sizeof(ptr));
    SeedHardwareFast(hasher);
    SeedTimestamp(hasher);
}

static void SeedSlow(CSHA512& hasher, RNGState& rng) noexcept
{
    unsigned char buffer[32];
    SeedFast(hasher);
    GetOSRand(buffer);
    hasher.Write(buffer, sizeof(buffer));
    memory_cleanse(buffer, sizeof(buffer));
    rng.SeedEvents(hasher);
    SeedTimestamp(hasher);
}

// Chained SHA-512 for at least `duration`, seeded from (but not consuming) hasher,
// so that guessing the pool's inputs costs an attacker that much work per guess.
static void Strengthen(const unsigned char (&seed)[32], std::chrono::microseconds duration, CSHA512& hasher) noexcept
{
    CSHA512 inner_hasher;
    inner_hasher.Write(seed, sizeof(seed));
    unsigned char buffer[64];
    const int64_t stop = GetTimeMicros() + duration.count();
    do {
        for (int i = 0; i < 1000; ++i) {
            inner_hasher.Finalize(buffer);
            inner_hasher.Reset();
            inner_hasher.Write(buffer, sizeof(buffer));
        }
        SeedTimestamp(hasher);
    } while (GetTimeMicros() < stop);
    inner_hasher.Finalize(buffer);
    hasher.Write(buffer, sizeof(buffer));
    inner_hasher.Reset();
    memory_cleanse(buffer, sizeof(buffer));
}

static void SeedStrengthen(CSHA512& hasher, RNGState& rng, std::chrono::microseconds duration) noexcept
{
    CSHA512 copy = hasher;
    unsigned char strengthen_seed[32];
    rng.MixExtract(strengthen_seed, sizeof(strengthen_seed), std::move(copy), false);
    Strengthen(strengthen_seed, duration, hasher);
    memory_cleanse(strengthen_seed, sizeof(strengthen_seed));
}

static void SeedPeriodic(CSHA512& hasher, RNGState& rng) noexcept
{
    SeedFast(hasher);
    SeedTimestamp(hasher);
    rng.SeedEvents(hasher);
    const uint64_t old_size = hasher.Size();
    RandAddDynamicEnv(hasher);
    LogPrint(BCLog::RAND, "Feeding %i bytes of dynamic environment data into RNG\n", hasher.Size() - old_size);
    SeedStrengthen(hasher, rng, std::chrono::milliseconds{10});
}

static void SeedStartup(CSHA512& hasher, RNGState& rng) noexcept
{
    SeedHardwareSlow(hasher);
    SeedSlow(hasher, rng);
    const uint64_t old_size = hasher.Size();
    RandAddDynamicEnv(hasher);
    RandAddStaticEnv(hasher);
    LogPrint(BCLog::RAND, "Feeding %i bytes of environment data into RNG\n", hasher.Size() - old_size);
    SeedStrengthen(hasher, rng, std::chrono::milliseconds{100});
}

enum class RNGLevel {
    FAST = 0,
    SLOW = 1,
    PERIODIC = 2,
};

static void ProcRand(unsigned char* out, int num, RNGLevel level) noexcept
{
    RNGState& rng = GetRNGState();
    assert(num <= 32);

    CSHA512 hasher;
    switch (level) {
    case RNGLevel::FAST:
        SeedFast(hasher);
        break;
    case RNGLevel::SLOW:
        SeedSlow(hasher, rng);
        break;
    case RNGLevel::PERIODIC:
        SeedPeriodic(hasher, rng);
        break;
    }

    if (!rng.MixExtract(out, num, std::move(hasher), false)) {
        // The first request of the process: seed strongly before answering.
        CSHA512 startup_hasher;
        SeedStartup(startup_hasher, rng);
        rng.MixExtract(out, num, std::move(startup_hasher), true);
    }
}

void GetOSRand(unsigned char* out)
{
    if (!compat::GetOSRandom(out, 32)) RandFailure();
}

void GetRandBytes(unsigned char* buf, int num) noexcept { ProcRand(buf, num, RNGLevel::FAST); }
void GetStrongRandBytes(unsigned char* buf, int num) noexcept { ProcRand(buf, num, RNGLevel::SLOW); }
void RandAddPeriodic() noexcept { ProcRand(nullptr, 0, RNGLevel::PERIODIC); }
void RandAddEvent(uint32_t event_info) noexcept { GetRNGState().AddEvent(event_info); }

uint256 GetRandHash() noexcept
{
    uint256 hash;
    GetRandBytes(hash.data(), 32);
    return hash;
}

uint64_t GetRand(uint64_t bound) noexcept
{
    return FastRandomContext().randrange(bound);
}

int GetRandInt(int bound) noexcept
{
    return static_cast<int>(GetRand(static_cast<uint64_t>(int64_t{bound})));
}

void RandomInit()
{
    ProcRand(nullptr, 0, RNGLevel::FAST);
    ReportHardwareRand();
}

bool Random_SanityCheck()
{
    const uint64_t start = compat::ReadTimestampCounter();

    // An operating-system source that leaves some byte position zero in 1,024 draws
    // of 32 bytes is broken (the chance of that by luck is about 2^-8180).
    static constexpr int MAX_TRIES = 1024;
    unsigned char data[32];
    bool overwritten[32] = {};
    int num_overwritten;
    int tries = 0;
    do {
        std::memset(data, 0, sizeof(data));
        GetOSRand(data);
        for (int x = 0; x < 32; ++x) overwritten[x] |= (data[x] != 0);
        num_overwritten = 0;
        for (int x = 0; x < 32; ++x) num_overwritten += overwritten[x];
        ++tries;
    } while (num_overwritten < 32 && tries < MAX_TRIES);
    memory_cleanse(data, sizeof(data));
    if (num_overwritten != 32) return false;

    // The counter must advance across a sleep, or it adds nothing.
    UninterruptibleSleep(std::chrono::milliseconds{1});
    const uint64_t stop = compat::ReadTimestampCounter();
    if (stop == start) return false;

    CSHA512 to_add;
    WriteLE64To(to_add, start);
    WriteLE64To(to_add, stop);
    GetRNGState().MixExtract(nullptr, 0, std::move(to_add), false);
    return true;
}

FastRandomContext::FastRandomContext(bool deterministic) noexcept
    : m_needs_seed(!deterministic), m_byte_count(0), m_bit_buffer(0), m_bit_count(0)
{
    if (!deterministic) return;
    const uint256 zero_key;
    m_cipher.SetKey(zero_key.data(), zero_key.size());
}

FastRandomContext::FastRandomContext(const uint256& seed) noexcept
    : m_needs_seed(false), m_byte_count(0), m_bit_buffer(0), m_bit_count(0)
{
    m_cipher.SetKey(seed.data(), seed.size());
}

FastRandomContext& FastRandomContext::operator=(FastRandomContext&& from) noexcept
{
    m_needs_seed = from.m_needs_seed;
    m_cipher = from.m_cipher;
    std::memcpy(m_byte_buffer, from.m_byte_buffer, sizeof(m_byte_buffer));
    m_byte_count = from.m_byte_count;
    m_bit_buffer = from.m_bit_buffer;
    m_bit_count = from.m_bit_count;
    from.m_needs_seed = true;
    from.m_byte_count = 0;
    from.m_bit_count = 0;
    return *this;
}

void FastRandomContext::RandomSeed()
{
    const uint256 seed = GetRandHash();
    m_cipher.SetKey(seed.data(), seed.size());
    m_needs_seed = false;
}

uint256 FastRandomContext::rand256() noexcept
{
    if (m_byte_count < 32) FillByteBuffer();
    uint256 ret;
    std::memcpy(ret.data(), m_byte_buffer + 64 - m_byte_count, 32);
    m_byte_count -= 32;
    return ret;
}

std::vector<unsigned char> FastRandomContext::randbytes(size_t len)
{
    if (m_needs_seed) RandomSeed();
    std::vector<unsigned char> ret(len);
    if (len > 0) m_cipher.Keystream(ret.data(), len);
    return ret;
}
