/*
 * Drives the address manager through its public calls and then looks at its private tables through
 * Access. Most tests use a fixture that gives each of them a new deterministic manager under a
 * fixed mock clock, and they check CheckConsistency after changes, where 0 means the tables agree.
 * Tests that need two addresses on one slot search for them with the manager's current key, so the
 * search has to be repeated after a Reset. The tests of a single record's rating and of asmap
 * decoding need neither the fixture nor the clock.
 */
#include <addrman.h>

#include <netaddress.h>
#include <random.h>
#include <timedata.h>
#include <util/time.h>

#include <test/lib/asmap_program.h>
#include <test/lib/paths.h>
#include <test/net/addrman_test_access.h>
#include <test/net/addrman_test_util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test::Address;
using test::IPv4;
using Access = AddrManTestAccess;

// Fits in 32 bits and is a constant expression, so the braced case tables below may narrow NOW, or
// NOW - 7200, to uint32_t without a cast.
constexpr int64_t NOW = 1'700'000'000;
constexpr uint16_t PORT = 19333;

/** A deterministic manager under mock time, the network offset at 0. */
class AddrManTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The time offset and the mock clock belong to the process, not to the manager, so values
        // left by an earlier test would shift ages measured here.
        TestOnlyResetTimeData();
        SetMockTime(NOW);
    }
    void TearDown() override { SetMockTime(0); }

    // Built when the fixture is constructed, that is, before SetUp sets the mock time.
    std::unique_ptr<CAddrMan> am{std::make_unique<CAddrMan>(/*deterministic=*/true)};
    const CNetAddr source{IPv4(0x0A0B0C0D)}; // 10.11.12.13 is not routable, but sources need not be
    // From another source group than source. A pair of one /16 added from a single source would
    // share a new bucket and might meet on one slot, where the second is dropped.
    const CNetAddr source2{IPv4(0x0B0B0C0D)};

    // Returns a copy, so call it again after each operation whose effect is to be seen. The lookup
    // ignores the port. A missing entry fails the test but yields a default record, so the
    // remaining checks still run.
    CAddrInfo Get(const CNetAddr& addr)
    {
        const auto e = Access::Entry(*am, addr);
        EXPECT_TRUE(e.has_value());
        return e.value_or(CAddrInfo());
    }

    /** Adds one address from src and expects the tables to stay consistent. */
    bool Add(const CAddress& addr, const CNetAddr& src, int64_t penalty = 0)
    {
        // True means the address was unknown before, even if it found no slot; an update of a
        // known address gives false.
        const bool ret = am->Add(addr, src, penalty);
        EXPECT_EQ(am->CheckConsistency(), 0);
        return ret;
    }

    /** Two services of one /16 whose tried slots coincide under this manager's key. */
    std::pair<CService, CService> TriedCollisionPair()
    {
        // Read on each call, because Reset draws a new key and with it new slots.
        const uint256 key = Access::Key(*am);
        std::map<std::pair<int, int>, CService> seen;
        // Ends without a limit on i: one group has 512 tried slots, so the 513th candidate at the
        // latest meets an earlier one, still well inside the /16.
        for (uint32_t i = 1;; i++) {
            const CService s(IPv4(0x50010000 + i), PORT);
            // The source has no part in the tried slot, so the pair also collides when the
            // newcomer is later added from source2.
            const CAddrInfo info(CAddress(s, NODE_NONE), source);
            const int b = info.GetTriedBucket(key, am->m_asmap);
            // The position depends on the bucket, so a slot is the pair of both. The false asks
            // for the position in the tried table.
            const auto slot = std::make_pair(b, info.GetBucketPosition(key, false, b));
            const auto [it, fresh] = seen.emplace(slot, s);
            // A failed emplace leaves the earlier service in the map; that one is returned first
            // and serves as the occupant.
            if (!fresh) return {it->second, s};
        }
    }
};

// Mixes the manager's operations at random and checks the tables after each step. The seed is
// deterministic, so a failing step can be reached again.
TEST_F(AddrManTest, RandomOperationSequencesKeepInvariants)
{
    // Few groups and sources so that buckets, slots and tried slots collide often.
    FastRandomContext rng(/*deterministic=*/true);
    // 720 services: 6 groups of 120 hosts, 7 apart, so the largest host number is 119 * 7 + 1 =
    // 834 and no group spills into the next. Each address occurs once, with one of two ports.
    std::vector<CService> pool;
    for (uint32_t g = 0; g < 6; g++) {
        for (uint32_t h = 0; h < 120; h++) {
            pool.emplace_back(IPv4(0x51000000 + (g << 16) + h * 7 + 1), static_cast<uint16_t>(PORT + rng.randrange(2)));
        }
    }
    std::vector<CNetAddr> sources;
    for (uint32_t s = 0; s < 12; s++) sources.push_back(IPv4(0x60000000 + (s << 16) + 1));

    int64_t now = NOW;
    for (int step = 0; step < 3000; step++) {
        // The clock moves forward by 0 to 399 s a step, about a week over the whole run, so
        // entries and pending collisions grow past the hour, 40 minute and day limits.
        now += static_cast<int64_t>(rng.randrange(400));
        SetMockTime(now);
        const CService& s = pool[rng.randrange(pool.size())];
        switch (rng.randrange(9)) {
        case 0: {
            // Up to 199999 s old, which falls on both sides of the one-day limit for refreshing a
            // time. One announcement in ten carries time 0 instead.
            const uint32_t t = static_cast<uint32_t>(now - static_cast<int64_t>(rng.randrange(200000)));
            am->Add(CAddress(s, NODE_NETWORK, rng.randrange(10) == 0 ? 0 : t), sources[rng.randrange(sources.size())], rng.randrange(3) * 3600);
            break;
        }
        case 1: {
            // Drawn with replacement, so a batch may name the same address twice.
            std::vector<CAddress> batch;
            for (int i = 0; i < 20; i++) batch.emplace_back(pool[rng.randrange(pool.size())], NODE_NETWORK, static_cast<uint32_t>(now));
            am->Add(batch, sources[rng.randrange(sources.size())], 7200);
            break;
        }
        case 2: am->Good(s, (rng.randbits(1) == 1), now); break;
        case 3: am->Attempt(s, (rng.randbits(1) == 1), now); break;
        case 4: am->Connected(s, now); break;
        case 5: am->SetServices(s, ServiceFlags(rng.randrange(16))); break;
        case 6: am->Select((rng.randbits(1) == 1)); break;
        case 7: am->SelectTriedCollision(); am->ResolveCollisions(); break;
        case 8: {
            // Either limit may come out as 0, which means no limit, so the size is compared with
            // the whole manager.
            const auto out = am->GetAddr(rng.randrange(50), rng.randrange(101), std::nullopt);
            EXPECT_LE(out.size(), am->size());
            break;
        }
        }
        // Checked within the loop and fatal, so the message names the first step that broke the
        // tables.
        ASSERT_EQ(am->CheckConsistency(), 0) << "after step " << step;
    }
    // Guards against a run that proves nothing: both tables must hold entries at the end.
    EXPECT_GT(Access::Tried(*am), 0);
    EXPECT_GT(Access::New(*am), 0);
}

TEST_F(AddrManTest, TimePenalties)
{
    const CNetAddr peer = IPv4(0x05050505);
    struct Case {
        CNetAddr addr;
        CNetAddr src;
        uint32_t time;
        int64_t penalty;
        uint32_t stored;
    };
    // The penalty is taken off the announced time, so the first row stores 1,700,000,000 - 7200 =
    // 1,699,992,800. In the third, 1000 - 5000 would be negative and is held at 0.
    const std::vector<Case> cases{
        {IPv4(0x05060506), peer, NOW, 7200, NOW - 7200},
        {peer, peer, NOW, 7200, NOW},           // announcing itself: no penalty
        {IPv4(0x05070507), peer, 1000, 5000, 0}, // never below 0
        {IPv4(0x05080508), peer, 0, 0, 0},       // created with time 0
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Add(Address(c.addr, PORT, c.time), c.src, c.penalty));
        EXPECT_EQ(Get(c.addr).nTime, c.stored) << c.addr.ToString();
    }
    EXPECT_TRUE(Get(IPv4(0x05080508)).IsTerrible(NOW));
    // A known address with time 0 only gains service bits.
    EXPECT_FALSE(Add(Address(IPv4(0x05060506), PORT, 0, NODE_WITNESS), peer));
    // Service bits are merged with the stored ones, not replaced, and the time 0 leaves the stored
    // time alone.
    EXPECT_EQ(Get(IPv4(0x05060506)).nServices, NODE_NETWORK | NODE_WITNESS);
    EXPECT_EQ(Get(IPv4(0x05060506)).nTime, NOW - 7200);
}

TEST_F(AddrManTest, RefreshIntervalKeepsStoredTime)
{
    // The new time must exceed the stored one by more than interval plus penalty. A gain of
    // exactly 3600 s is refused, as is 3700 s with a penalty of 100; 3602 s without a penalty is
    // taken. Services are merged even when the time is refused.
    const CNetAddr a = IPv4(0x05050505);
    ASSERT_TRUE(Add(Address(a, PORT, NOW - 10000), source));
    // Within the last day the interval is an hour (plus the penalty).
    EXPECT_FALSE(Add(Address(a, PORT, NOW - 10000 + 3600, NODE_WITNESS), source));
    EXPECT_EQ(Get(a).nTime, NOW - 10000);
    EXPECT_EQ(Get(a).nServices, NODE_NETWORK | NODE_WITNESS);
    EXPECT_FALSE(Add(Address(a, PORT, NOW - 10000 + 3600 + 100), source, 100));
    EXPECT_EQ(Get(a).nTime, NOW - 10000);
    EXPECT_FALSE(Add(Address(a, PORT, NOW - 10000 + 3602), source));
    EXPECT_EQ(Get(a).nTime, NOW - 10000 + 3602);
    // Older than a day: the interval is a day.
    const CNetAddr b = IPv4(0x05060506);
    ASSERT_TRUE(Add(Address(b, PORT, NOW - 200000), source));
    // The announced time is itself 113600 s old, so it still falls under the daily interval, and a
    // gain of exactly 86400 s is not enough.
    EXPECT_FALSE(Add(Address(b, PORT, NOW - 200000 + 86400), source));
    EXPECT_EQ(Get(b).nTime, NOW - 200000);
}

// An entry with n references gains another with chance 1 / 2^n, which gives 0.5 in round 1 and
// 0.25 in round 2.
TEST_F(AddrManTest, ExtraReferencesHalveEachTime)
{
    // Each address first from one source group, then announced again, a second
    // newer each time, from further source groups.
    constexpr int N = 2000;
    std::vector<CNetAddr> addrs;
    for (int i = 0; i < N; i++) {
        addrs.push_back(IPv4(0x52000000 + (uint32_t(i) << 16) + 1)); // a group each
        ASSERT_TRUE(am->Add(Address(addrs.back(), PORT, NOW - 5000), IPv4(0x70000001)));
    }
    for (int round = 1; round <= 2; round++) {
        int gained = 0, eligible = 0;
        for (const auto& a : addrs) {
            const auto entry = Access::Entry(*am, a);
            // Counts just the entries that hold exactly this round's number of references;
            // addresses that lost their slot, or gained nothing in round 1, would distort the
            // share.
            if (!entry || Access::RefCount(*entry) != round) continue;
            eligible++;
            am->Add(Address(a, PORT, NOW - 5000 + round), IPv4(0x70000001 + (uint32_t(round) << 16)));
            if (Access::RefCount(Get(a)) == round + 1) gained++;
        }
        const double expected = std::ldexp(1.0, -round);
        // With some 1000 entries eligible in round 2, the standard deviation is about 0.014, so
        // 0.06 leaves room for chance and for a few slots already taken.
        EXPECT_NEAR(double(gained) / eligible, expected, 0.06) << "round " << round;
    }
    ASSERT_EQ(am->CheckConsistency(), 0);

    // Never more than 8, however many groups announce it.
    const CNetAddr a = addrs[0];
    // Starts at 3 because groups 0 to 2 have been used. Climbing from 1 to 8 references takes
    // about 2 + 4 + ... + 128 = 254 announcements on average, so nearly 2000 reach the cap with a
    // wide margin.
    for (uint32_t g = 3; g < 2000; g++) am->Add(Address(a, PORT, NOW - 5000 + g), IPv4(0x70000001 + (g << 16)));
    EXPECT_EQ(Access::RefCount(Get(a)), 8);
    EXPECT_EQ(am->CheckConsistency(), 0);
}

// Add finds an entry by its address alone and keeps the stored port, while the calls that report
// on a connection need the port to match too.
TEST_F(AddrManTest, OtherPortIsTheSameEntry)
{
    const CNetAddr a = IPv4(0x05050505);
    ASSERT_TRUE(Add(Address(a, PORT, NOW - 100000), source));
    EXPECT_FALSE(Add(Address(a, 9000, NOW - 1000, NODE_WITNESS), source));
    const CAddrInfo e = Get(a);
    EXPECT_EQ(e.GetPort(), PORT);
    EXPECT_EQ(e.nTime, NOW - 1000);
    EXPECT_EQ(e.nServices, NODE_NETWORK | NODE_WITNESS);
    EXPECT_EQ(am->size(), 1U);

    const CService other(a, 9000);
    am->Good(other, true, NOW);
    am->Attempt(other, true, NOW);
    // NOW + 5000 is far more than twenty minutes past the stored time, so a matching port would
    // have changed nTime; likewise NODE_NONE below would have cleared the services.
    am->Connected(other, NOW + 5000);
    am->SetServices(other, NODE_NONE);
    const CAddrInfo after = Get(a);
    EXPECT_FALSE(Access::InTried(after));
    EXPECT_EQ(after.nLastTry, 0);
    EXPECT_EQ(Access::Attempts(after), 0);
    EXPECT_EQ(after.nTime, NOW - 1000);
    EXPECT_EQ(after.nServices, NODE_NETWORK | NODE_WITNESS);
}

TEST_F(AddrManTest, FreshAddressWithoutSlotIsDroppedButReported)
{
    // One group and one source always give the same new bucket: two addresses on
    // the same slot under the current key.
    const auto same_slot = [&] {
        const uint256 key = Access::Key(*am);
        std::map<int, CNetAddr> by_pos;
        for (uint32_t i = 1;; i++) {
            const CNetAddr ip = IPv4(0x53010000 + i);
            const CAddrInfo info(Address(ip, PORT, NOW), source);
            // The bucket is the same for each candidate, so the position alone identifies the
            // slot, and a repeat comes after at most ADDRMAN_BUCKET_SIZE + 1 candidates.
            const auto [it, fresh] = by_pos.emplace(info.GetBucketPosition(key, true, info.GetNewBucket(key, am->m_asmap)), ip);
            if (!fresh) return std::make_pair(it->second, ip);
        }
    };
    auto [first, second] = same_slot();
    ASSERT_TRUE(Add(Address(first, PORT, NOW), source));
    EXPECT_TRUE(Add(Address(second, PORT, NOW), source)) << "a fresh entry is reported even when dropped";
    EXPECT_FALSE(Access::Entry(*am, second).has_value());
    EXPECT_EQ(am->size(), 1U);

    // A terrible occupant (time stamp 0) gives up its slot, and leaves.
    am->Reset();
    // The earlier pair is of no use here: Reset changed the key, so those two need no longer share
    // a slot.
    std::tie(first, second) = same_slot();
    ASSERT_TRUE(Add(Address(first, PORT, 0), source));
    EXPECT_TRUE(Add(Address(second, PORT, NOW), source));
    EXPECT_FALSE(Access::Entry(*am, first).has_value());
    EXPECT_TRUE(Access::Entry(*am, second).has_value());
}

TEST_F(AddrManTest, GoodMovesToTriedAndCollisionsWait)
{
    const auto [occupant, newcomer] = TriedCollisionPair();
    ASSERT_TRUE(Add(CAddress(occupant, NODE_NETWORK, NOW), source));
    ASSERT_TRUE(Add(CAddress(newcomer, NODE_NETWORK, NOW), source2));
    am->Good(occupant, true, NOW);
    EXPECT_TRUE(Access::InTried(Get(occupant)));
    // Good on a tried entry only updates its times.
    am->Attempt(occupant, true, NOW + 10);
    // Success clears the failure count but leaves nTime as it was; Connected is the call that
    // refreshes it.
    am->Good(occupant, true, NOW + 20);
    EXPECT_EQ(Access::LastSuccess(Get(occupant)), NOW + 20);
    EXPECT_EQ(Access::Attempts(Get(occupant)), 0);
    EXPECT_EQ(Get(occupant).nTime, NOW);

    am->Good(newcomer, true, NOW + 30);
    EXPECT_FALSE(Access::InTried(Get(newcomer)));
    EXPECT_TRUE(Access::InTried(Get(occupant)));
    EXPECT_EQ(Access::Collisions(*am), 1U);
    // The occupant is returned, not the newcomer, since it is the one whose slot is in question
    // and that has to be tested.
    EXPECT_EQ(am->SelectTriedCollision().ToStringIPPort(), occupant.ToStringIPPort());
    EXPECT_EQ(am->CheckConsistency(), 0);

    // Without the test the occupant falls back to the new table.
    am->Good(newcomer, false, NOW + 40);
    // The false skips the wait: the newcomer takes the slot at once, and the occupant goes back to
    // the new table with a single reference.
    EXPECT_TRUE(Access::InTried(Get(newcomer)));
    EXPECT_FALSE(Access::InTried(Get(occupant)));
    EXPECT_EQ(Access::RefCount(Get(occupant)), 1);
    EXPECT_EQ(am->CheckConsistency(), 0);
}

TEST_F(AddrManTest, TenCollisionsPendingAtMost)
{
    // Addresses of one group from many source groups: each gets a new slot, and
    // their tried slots (512 for the group) soon coincide.
    const uint256 key = Access::Key(*am);
    std::set<std::pair<int, int>> taken;
    size_t made = 0;
    // Runs until 12 collisions have been made, two more than can be pending, so the last two show
    // that the surplus is not recorded.
    for (uint32_t i = 1; made < 12; i++) {
        const CService s(IPv4(0x54010000 + i), PORT);
        am->Add(CAddress(s, NODE_NETWORK, NOW), IPv4(0x71000001 + (i << 16)));
        // An address that got no new slot has no entry, so Good could not move it and it must not
        // be noted as taking a tried slot.
        if (!Access::Entry(*am, s).has_value()) continue;
        const CAddrInfo info(CAddress(s, NODE_NONE), source);
        const int b = info.GetTriedBucket(key, am->m_asmap);
        // The set mirrors the tried table: a waiting newcomer does not displace the occupant, so a
        // slot once taken stays taken.
        const bool collides = !taken.insert({b, info.GetBucketPosition(key, false, b)}).second;
        am->Good(s, true, NOW);
        if (collides) {
            made++;
            EXPECT_EQ(Access::Collisions(*am), std::min<size_t>(made, 10));
            EXPECT_FALSE(Access::InTried(Get(s)));
        } else {
            EXPECT_TRUE(Access::InTried(Get(s)));
        }
        ASSERT_EQ(am->CheckConsistency(), 0);
    }
}

// A failure counts if there has been a success since the last counted one, so a run of failures
// while nothing succeeds, as when the network is down, adds just one. Passing false moves the last
// try without counting.
TEST_F(AddrManTest, AttemptCountsOneFailureBetweenSuccesses)
{
    const CService a(IPv4(0x05050505), PORT);
    ASSERT_TRUE(Add(CAddress(a, NODE_NETWORK, NOW), source));
    am->Attempt(a, true, NOW + 1);
    am->Attempt(a, true, NOW + 2);
    EXPECT_EQ(Access::Attempts(Get(a)), 1);
    am->Attempt(a, false, NOW + 3);
    EXPECT_EQ(Access::Attempts(Get(a)), 1);
    EXPECT_EQ(Get(a).nLastTry, NOW + 3);
    // A success anywhere (even of an unknown address) lets the next failure count.
    am->Good(CService(IPv4(0x09090909), PORT), true, NOW + 4);
    am->Attempt(a, true, NOW + 5);
    EXPECT_EQ(Access::Attempts(Get(a)), 2);
}

// The stored time must be more than 1200 s old: exactly 1200 changes nothing, 1201 does.
TEST_F(AddrManTest, ConnectedRefreshesAfterTwentyMinutes)
{
    const CService a(IPv4(0x05050505), PORT);
    ASSERT_TRUE(Add(CAddress(a, NODE_NETWORK, NOW), source));
    am->Connected(a, NOW + 1200);
    EXPECT_EQ(Get(a).nTime, NOW);
    am->Connected(a, NOW + 1201);
    EXPECT_EQ(Get(a).nTime, NOW + 1201);
}

TEST(AddrInfo, TerribleAndChance)
{
    struct Case {
        uint32_t time;
        int64_t last_try, last_success;
        int attempts;
        bool terrible;
    };
    // Rows come in pairs on either side of a limit: 2592000 s is 30 days and 604800 s is 7 days,
    // and exactly the limit is still accepted. Tries at NOW - 61 are old enough to lose the
    // protection that a try 30 s ago gives.
    const std::vector<Case> cases{
        {NOW, 0, 0, 0, false},
        {0, NOW - 30, 0, 0, false},              // tried 30 s ago: never terrible
        {NOW + 601 + 0, NOW - 30, 0, 5, false},
        {0, 0, 0, 0, true},
        {uint32_t(NOW + 601), 0, 0, 0, true},    // from the future
        {uint32_t(NOW + 600), 0, 0, 0, false},
        {uint32_t(NOW - 2592001), 0, 0, 0, true}, // a month old
        {uint32_t(NOW - 2592000), 0, 0, 0, false},
        {NOW, NOW - 61, 0, 3, true},             // never succeeded, 3 failures
        {NOW, NOW - 61, 0, 2, false},
        {NOW, NOW - 61, NOW - 604801, 10, true}, // 10 failures in a week
        {NOW, NOW - 61, NOW - 604800, 10, false},
        {NOW, NOW - 61, NOW - 604801, 9, false},
    };
    const CNetAddr src = IPv4(0x01010101);
    for (const auto& c : cases) {
        const CAddrInfo info = AddrManTestAccess::MakeInfo(Address(IPv4(0x02020202), PORT, c.time), src, c.last_try, c.last_success, c.attempts);
        EXPECT_EQ(info.IsTerrible(NOW), c.terrible) << c.time << " " << c.last_try << " " << c.last_success << " " << c.attempts;
    }
    const auto chance = [&](int64_t last_try, int attempts) {
        return AddrManTestAccess::MakeInfo(Address(IPv4(0x02020202), PORT, NOW), src, last_try, 0, attempts).GetChance(NOW);
    };
    EXPECT_DOUBLE_EQ(chance(0, 0), 1.0);
    // Failures stop lowering the chance after the eighth: 0.66^8 is about 0.036. A try less than
    // 600 s ago multiplies it by 0.01.
    EXPECT_DOUBLE_EQ(chance(0, 20), chance(0, 8));
    EXPECT_DOUBLE_EQ(chance(0, 8), std::pow(0.66, 8));
    EXPECT_DOUBLE_EQ(chance(NOW - 599, 20), 0.01 * std::pow(0.66, 8));
    EXPECT_DOUBLE_EQ(chance(NOW + 100, 0), 0.01); // a try in the future is recent
    EXPECT_DOUBLE_EQ(chance(NOW - 600, 0), 1.0);
}

TEST_F(AddrManTest, ResetKeepsAsmapAndDrawsNewKey)
{
    const std::vector<bool> asmap = test::AsmapProgram().Return(64512).Pad().bits;
    // Set before the first Add, because bucket choice takes the asmap as input.
    am->m_asmap = asmap;
    ASSERT_TRUE(Add(Address(IPv4(0x05050505), PORT, NOW), source));
    const uint256 key = Access::Key(*am);
    am->Reset();
    EXPECT_EQ(am->size(), 0U);
    EXPECT_NE(Access::Key(*am), key);
    EXPECT_EQ(am->m_asmap, asmap);
    EXPECT_EQ(am->CheckConsistency(), 0);
}

TEST_F(AddrManTest, SelectFromTheTablesThatHoldEntries)
{
    // An empty manager answers with an invalid address instead of searching on.
    EXPECT_FALSE(am->Select().IsValid());
    const CService a(IPv4(0x05050505), PORT);
    ASSERT_TRUE(Add(CAddress(a, NODE_NETWORK, NOW), source));
    // Repeated because Select draws at random; a single call might miss a draw that lands on the
    // empty table.
    for (int i = 0; i < 20; i++) EXPECT_EQ(am->Select().ToStringIPPort(), a.ToStringIPPort());
    am->Good(a, true, NOW);
    EXPECT_FALSE(am->Select(/*newOnly=*/true).IsValid());
    for (int i = 0; i < 20; i++) EXPECT_EQ(am->Select().ToStringIPPort(), a.ToStringIPPort());
}

TEST_F(AddrManTest, LeastLikelyEntryIsStillSelected)
{
    // Tried five minutes ago with ten failures: chance 0.01 * 0.66^8 (about
    // 0.00036). The rising factor accepts it after at most 44 rejections, so every
    // call returns. (In the tried table, whose empty slots cost less to walk.)
    const CService a(IPv4(0x05050505), PORT);
    ASSERT_TRUE(Add(CAddress(a, NODE_NETWORK, NOW), source));
    am->Good(a, true, NOW - 500);
    for (int i = 0; i < 10; i++) {
        // Good for an unknown address leaves a untouched but permits the next failure to count.
        // The last try falls at NOW - 381, within the 600 s that bring the factor 0.01.
        am->Good(CService(IPv4(0x09090909), PORT), true, NOW - 400 + 2 * i); // lets each failure count
        am->Attempt(a, true, NOW - 400 + 2 * i + 1);
    }
    ASSERT_EQ(Access::Attempts(Get(a)), 10);
    const double chance = Get(a).GetChance(NOW);
    // The chance times 1.2^43 is about 0.91 and times 1.2^44 about 1.10, which pins the 44
    // rejections stated above.
    EXPECT_LT(chance * std::pow(1.2, 43), 1.0);
    EXPECT_GT(chance * std::pow(1.2, 44), 1.0);
    for (int i = 0; i < 20; i++) ASSERT_EQ(am->Select().ToStringIPPort(), a.ToStringIPPort());
}

TEST_F(AddrManTest, CollisionTimeline)
{
    struct Case {
        const char* name;
        int64_t occupant_success; // relative to the collision at NOW
        int64_t occupant_try;     // 0: none since its success
        int64_t resolve_at;       // when ResolveCollisions runs
        bool pending;             // collision still waiting afterwards
        bool replaced;            // newcomer in tried, occupant back in new
    };
    const int64_t H = 3600;
    // An occupant that succeeded 3 h ago keeps its slot, one at 5 h has to be tested. Its try at
    // NOW - 30 is 30 s old at NOW, too soon to judge, and 61 s old at NOW + 31, when it loses.
    // Without a try the newcomer waits 2400 s and wins at 2401.
    const std::vector<Case> cases{
        {"alive 3 h ago", -3 * H, 0, 0, false, false},
        {"tested 30 s ago", -5 * H, -30, 0, true, false},
        {"tested 61 s ago", -5 * H, -30, 31, false, true},
        {"untested, 40 min", -5 * H, 0, 40 * 60, true, false},
        {"untested, 40 min 1 s", -5 * H, 0, 40 * 60 + 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pending collision outlives Reset, yet the count below must be 1. That relies on adding
        // occupant and newcomer in the same order in each case, so that the newcomer gets the same
        // id again.
        am->Reset();
        // The previous case may have moved the clock on, and ResolveCollisions measures ages
        // against it.
        SetMockTime(NOW);
        const auto [occupant, newcomer] = TriedCollisionPair();
        ASSERT_TRUE(Add(CAddress(occupant, NODE_NETWORK, NOW), source));
        ASSERT_TRUE(Add(CAddress(newcomer, NODE_NETWORK, NOW), source2));
        am->Good(occupant, true, NOW + c.occupant_success);
        // Skipped for 0, since Attempt at NOW would itself look like a fresh test of the occupant.
        if (c.occupant_try) am->Attempt(occupant, false, NOW + c.occupant_try);
        am->Good(newcomer, true, NOW);
        ASSERT_EQ(Access::Collisions(*am), 1U);

        SetMockTime(NOW + c.resolve_at);
        am->ResolveCollisions();
        EXPECT_EQ(Access::Collisions(*am), c.pending ? 1U : 0U);
        EXPECT_EQ(Access::InTried(Get(newcomer)), c.replaced);
        EXPECT_EQ(Access::InTried(Get(occupant)), !c.replaced);
        EXPECT_EQ(am->CheckConsistency(), 0);
    }
}

TEST_F(AddrManTest, CollisionWithDeletedNewcomerIsDropped)
{
    EXPECT_FALSE(am->SelectTriedCollision().IsValid());
    const auto [occupant, newcomer] = TriedCollisionPair();
    ASSERT_TRUE(Add(CAddress(occupant, NODE_NETWORK, NOW), source));
    ASSERT_TRUE(Add(CAddress(newcomer, NODE_NETWORK, NOW), source2));
    am->Good(occupant, true, NOW);
    am->Good(newcomer, true, NOW);
    ASSERT_EQ(Access::Collisions(*am), 1U);
    am->Reset(); // the entry goes; the pending id stays behind
    // Looking up the stale id finds no entry, so the call returns an invalid address and removes
    // the id from the pending set.
    EXPECT_FALSE(am->SelectTriedCollision().IsValid());
    EXPECT_EQ(Access::Collisions(*am), 0U);
}

TEST_F(AddrManTest, GetAddrBounds)
{
    for (uint32_t i = 0; i < 10000; i++) am->Add(Address(IPv4(0x55000000 + i * 263), PORT, NOW), IPv4(0x72000000 + (i << 12)));
    const size_t n = am->size();
    // Also needed by the case {1000, 23} below: 23 % of more than 5000 is at least 1150, so the
    // maximum of 1000 is the limit that applies. n is measured because some of the 10000 addresses
    // find no slot.
    ASSERT_GT(n, 5000U);
    struct Case {
        size_t max, pct, bound;
    };
    // 0 switches a limit off, for the maximum and the percentage alike; with both set, the smaller
    // result holds.
    for (const Case c : {Case{0, 0, n}, Case{1000, 23, 1000}, Case{0, 23, 23 * n / 100}, Case{10, 0, 10}}) {
        const auto out = am->GetAddr(c.max, c.pct, std::nullopt);
        EXPECT_EQ(out.size(), c.bound);
        std::set<CService> unique(out.begin(), out.end());
        EXPECT_EQ(unique.size(), out.size());
    }
    EXPECT_TRUE(am->GetAddr(0, 0, NET_IPV6).empty());
    EXPECT_EQ(am->GetAddr(5, 0, NET_IPV4).size(), 5U);
    EXPECT_EQ(am->CheckConsistency(), 0);

    auto small = std::make_unique<CAddrMan>(true);
    for (uint32_t i = 0; i < 100; i++) small->Add(Address(IPv4(0x56000000 + (i << 16) + 1), PORT, NOW), IPv4(0x60000001 + (i << 16)));
    ASSERT_EQ(small->size(), 100U);
    // Here the percentage applies: 23 % of 100 is 23, far below 1000.
    EXPECT_EQ(small->GetAddr(1000, 23, std::nullopt).size(), 23U);
    // Terrible entries are left out.
    small->Add(Address(IPv4(0x57000001), PORT, uint32_t(NOW - 2592001)), source);
    // The terrible entry is still stored and counted by size(); GetAddr alone passes over it.
    EXPECT_EQ(small->size(), 101U);
    EXPECT_EQ(small->GetAddr(0, 0, std::nullopt).size(), 100U);
}

TEST(AddrManAsmap, DecodeAsmapFile)
{
    test::TempDir dir;
    const auto path = [&](const char* name) { return fs::path((dir.path() / name).string()); };
    // Packs the bits lowest first, so 1, 0, 1 becomes the byte 5. A last group of fewer than 8
    // bits is filled with zeros, and no bits at all leave an empty file.
    const auto write = [&](const char* name, const std::vector<bool>& bits) {
        std::ofstream f(dir.path() / name, std::ios::binary);
        for (size_t i = 0; i < bits.size(); i += 8) {
            unsigned char byte = 0;
            for (size_t b = 0; b < 8 && i + b < bits.size(); b++) byte |= bits[i + b] << b;
            f.put(static_cast<char>(byte));
        }
    };
    // A missing file, an empty one and an ill-formed program all give an empty asmap, so the
    // caller has one result to test for.
    EXPECT_TRUE(CAddrMan::DecodeAsmap(path("missing")).empty());
    write("empty", {});
    EXPECT_TRUE(CAddrMan::DecodeAsmap(path("empty")).empty());
    const auto program = test::AsmapProgram().Return(42).Pad().bits;
    // A file holds whole bytes, so the comparison works for a program whose bit count is a
    // multiple of 8.
    write("one", program);
    EXPECT_EQ(CAddrMan::DecodeAsmap(path("one")), program);
    // The program has a jump but no return, so it cannot give a result for an address and is
    // refused as a whole.
    write("bad", test::AsmapProgram().Jump(17).Pad().bits);
    EXPECT_TRUE(CAddrMan::DecodeAsmap(path("bad")).empty());
}

} // namespace
