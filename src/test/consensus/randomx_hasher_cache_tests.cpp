#include <randomx_hasher_cache.h>

#include <uint256.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

/** Stands in for the RandomX hasher: remembers its key and logs every build. A
 *  key whose first byte is 0xff cannot be built. */
class FakeHasher
{
public:
    static std::vector<uint8_t>& Builds()
    {
        static std::vector<uint8_t> builds;
        return builds;
    }

    FakeHasher(const unsigned char* key, uint64_t key_len) : m_key(key, key + key_len) { Builds().push_back(key[0]); }
    bool IsValid() const { return m_key.size() == 32 && m_key[0] != 0xff; }
    uint8_t Id() const { return m_key[0]; }

private:
    std::vector<unsigned char> m_key;
};

uint256 Seed(uint8_t id)
{
    uint256 seed;
    seed.data()[0] = id;
    seed.data()[31] = 0x5a;
    return seed;
}

/** Asks for each seed in turn and returns the seeds that needed a build. */
std::vector<uint8_t> AskAll(RandomXHasherCache<FakeHasher>& cache, const std::vector<uint8_t>& ids)
{
    FakeHasher::Builds().clear();
    for (const uint8_t id : ids) {
        FakeHasher* hasher = cache.Get(Seed(id));
        if (id == 0xff) {
            EXPECT_EQ(hasher, nullptr);
        } else {
            EXPECT_TRUE(hasher && hasher->Id() == id) << int{id};
        }
    }
    return FakeHasher::Builds();
}

TEST(RandomXHasherCache, KeepsTheTwoSeedsUsedLast)
{
    const struct {
        std::vector<uint8_t> asked;
        std::vector<uint8_t> built;
    } cases[] = {
        // Two seeds alternating (a peer switching epochs) build each once.
        {{1, 2, 1, 2, 1, 2, 2, 1}, {1, 2}},
        // A third seed replaces the least recently used one, not the oldest.
        {{1, 2, 1, 3, 1, 2}, {1, 2, 3, 2}},
        {{1, 2, 3, 1}, {1, 2, 3, 1}},
        // A seed that cannot be built leaves both kept hashers in place.
        {{1, 2, 0xff, 1, 2}, {1, 2, 0xff}},
        {{0xff, 0xff, 1}, {0xff, 0xff, 1}},
    };
    for (const auto& c : cases) {
        RandomXHasherCache<FakeHasher> cache;
        EXPECT_EQ(AskAll(cache, c.asked), c.built);
        EXPECT_LE(cache.Size(), RandomXHasherCache<FakeHasher>::CAPACITY);
    }
}

} // namespace
