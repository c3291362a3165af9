// The transaction request tracker: its edge cases with deterministic priorities,
// and random operation sequences checked against its invariants after each step.
#include <random.h>
#include <txrequest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using std::chrono::microseconds;
using Expired = std::vector<std::pair<int64_t, GenTxid>>;

// Two calls with the same n give equal hashes, which the tests rely on to name a transaction
// again. The fixed last byte keeps Hash(0), which the random test draws, from being the null hash.
uint256 Hash(uint8_t n)
{
    uint256 h;
    h.data()[0] = n;
    h.data()[31] = 0x5a;
    return h;
}

// Drops the txid or wtxid flag but keeps the order, so a comparison with a list checks the
// sequence as well as the members.
std::vector<uint256> Hashes(const std::vector<GenTxid>& ids)
{
    std::vector<uint256> out;
    for (const GenTxid& id : ids) out.push_back(id.GetHash());
    return out;
}

// now has to be the time of the latest GetRequestable call, because the second check asks whether
// announcements are in the state that this time calls for.
void Check(const TxRequestTracker& t, microseconds now)
{
    t.SanityCheck();
    t.PostGetRequestableSanityCheck(now);
}

TEST(TxRequestTracker, RepeatedAnnouncementsAndTxidWtxidPairs)
{
    TxRequestTracker t(true);
    const uint256 h = Hash(1);
    t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{10});
    t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{10});
    EXPECT_EQ(t.Count(1), 1u);
    // No sequence number was used by the repeat: G announced next comes second.
    t.ReceivedInv(1, GenTxid::Wtxid(Hash(2)), true, microseconds{10});
    EXPECT_EQ(t.Size(), 2u);
    // A request time in the past still waits for the next time update.
    EXPECT_EQ(t.CountCandidates(1), 2u);
    // Both request times (10) have passed at 20, so one call makes both announcements requestable.
    const auto got = t.GetRequestable(1, microseconds{20});
    Check(t, microseconds{20});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].IsWtxid());
    EXPECT_TRUE(got[1].IsWtxid());
    // Announced again while best: nothing changes.
    t.ReceivedInv(1, GenTxid::Txid(h), false, microseconds{0});
    EXPECT_EQ(t.Size(), 2u);
}

TEST(TxRequestTracker, ReturnsInAnnouncementOrder)
{
    TxRequestTracker t(true);
    // The first bytes run down from 200 to 60, so a result sorted by hash would come out reversed
    // and fail.
    for (uint8_t i = 0; i < 8; ++i) t.ReceivedInv(7, GenTxid::Txid(Hash(static_cast<uint8_t>(200 - 20 * i))), false, microseconds{1});
    // The request time equals now: an announcement is due at its time, not just after it.
    const auto got = t.GetRequestable(7, microseconds{1});
    std::vector<uint256> want;
    for (uint8_t i = 0; i < 8; ++i) want.push_back(Hash(static_cast<uint8_t>(200 - 20 * i)));
    EXPECT_EQ(Hashes(got), want);
}

TEST(TxRequestTracker, PreferredPeerFirstAndExpiryFallsBack)
{
    // Peer 1 is preferred and due at 100, peer 2 is not and is due at 50. Both arrival orders must
    // end the same way.
    for (const bool preferred_first : {true, false}) {
        TxRequestTracker t(true);
        const uint256 h = Hash(3);
        if (preferred_first) t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{100});
        t.ReceivedInv(2, GenTxid::Txid(h), false, microseconds{50});
        if (!preferred_first) t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{100});
        // Promoted at different times, in either order.
        EXPECT_EQ(Hashes(t.GetRequestable(2, microseconds{60})), std::vector<uint256>{h});
        // Asking for peer 2 also updates peer 1's announcement, which is due at 100 and takes
        // over, so peer 2 gets nothing.
        EXPECT_TRUE(t.GetRequestable(2, microseconds{100}).empty());
        EXPECT_EQ(Hashes(t.GetRequestable(1, microseconds{100})), std::vector<uint256>{h});
        Check(t, microseconds{100});
        t.RequestedTx(1, h, microseconds{200});
        EXPECT_EQ(t.CountInFlight(1), 1u);
        Expired expired;
        // A request with expiry 200 is still in flight at 199 and has expired at 200.
        EXPECT_TRUE(t.GetRequestable(1, microseconds{199}, &expired).empty());
        EXPECT_TRUE(expired.empty());
        // The call is for peer 2, yet the expiry it reports is peer 1's: time updates cover the
        // announcements of every peer.
        EXPECT_EQ(Hashes(t.GetRequestable(2, microseconds{200}, &expired)), std::vector<uint256>{h});
        ASSERT_EQ(expired.size(), 1u);
        EXPECT_EQ(expired[0].first, 1);
        EXPECT_EQ(expired[0].second.GetHash(), h);
        EXPECT_EQ(t.CountInFlight(1), 0u);
        EXPECT_EQ(t.Count(1), 1u); // kept as completed while peer 2's is alive
        Check(t, microseconds{200});
        EXPECT_GT(t.ComputePriority(h, 1, true), t.ComputePriority(h, 2, false));
    }
}

TEST(TxRequestTracker, ResponseToTheLastLiveAnnouncementForgetsTheHash)
{
    TxRequestTracker t(true);
    const uint256 h = Hash(4);
    t.ReceivedInv(1, GenTxid::Txid(h), false, microseconds{0});
    t.ReceivedInv(2, GenTxid::Txid(h), false, microseconds{0});
    // Called for its time update alone: it moves both announcements out of the delayed state.
    t.GetRequestable(1, microseconds{0});
    t.ReceivedResponse(1, h);
    // Peer 1's answered announcement stays as long as peer 2's is live. This response ends the
    // last live one, so both entries go.
    t.ReceivedResponse(2, h);
    t.SanityCheck();
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(t.Count(1), 0u);
    // Afresh.
    t.ReceivedInv(1, GenTxid::Txid(h), false, microseconds{0});
    EXPECT_EQ(Hashes(t.GetRequestable(1, microseconds{0})), std::vector<uint256>{h});
}

TEST(TxRequestTracker, ClockGoingBackwardsDemotesTheBest)
{
    TxRequestTracker t(true);
    const uint256 h = Hash(5);
    t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{100});
    t.ReceivedInv(2, GenTxid::Txid(h), false, microseconds{10});
    EXPECT_EQ(Hashes(t.GetRequestable(1, microseconds{100})), std::vector<uint256>{h});
    // Peer 1's time is ahead again: the best role passes to peer 2.
    EXPECT_TRUE(t.GetRequestable(1, microseconds{50}).empty());
    Check(t, microseconds{50});
    EXPECT_EQ(Hashes(t.GetRequestable(2, microseconds{50})), std::vector<uint256>{h});
    // And to none before both.
    EXPECT_TRUE(t.GetRequestable(2, microseconds{5}).empty());
    Check(t, microseconds{5});
    // Going back in time delays the announcements again but deletes neither.
    EXPECT_EQ(t.CountCandidates(1) + t.CountCandidates(2), 2u);
}

TEST(TxRequestTracker, DirectRequestAndDisconnectPassRoles)
{
    TxRequestTracker t(true);
    const uint256 h = Hash(6);
    t.ReceivedInv(1, GenTxid::Txid(h), true, microseconds{0});
    t.ReceivedInv(2, GenTxid::Txid(h), false, microseconds{1000});
    t.GetRequestable(1, microseconds{0});
    // Expires at 500, but the later steps pass no time beyond 0 to GetRequestable, so expiry plays
    // no part in the results.
    t.RequestedTx(1, h, microseconds{500});
    // Peer 2's delayed one requested directly: peer 1's request is given up.
    t.RequestedTx(2, h, microseconds{600});
    t.SanityCheck();
    EXPECT_EQ(t.CountInFlight(1), 0u);
    EXPECT_EQ(t.CountInFlight(2), 1u);
    // Peer 1's entry remains as a completed one, since peer 2's request for the same hash is
    // alive.
    EXPECT_EQ(t.Count(1), 1u);
    // A request for a completed announcement is ignored.
    t.RequestedTx(1, h, microseconds{700});
    EXPECT_EQ(t.CountInFlight(1), 0u);

    const uint256 g = Hash(7);
    t.ReceivedInv(3, GenTxid::Txid(g), true, microseconds{0});
    t.ReceivedInv(4, GenTxid::Txid(g), false, microseconds{0});
    t.GetRequestable(3, microseconds{0});
    t.RequestedTx(3, g, microseconds{10'000});
    // Peer 3 leaves with its request in flight, which frees the hash for peer 4 long before the
    // expiry at 10'000.
    t.DisconnectedPeer(3);
    t.SanityCheck();
    EXPECT_EQ(t.Count(3), 0u);
    // Best at once, without a time update: still returned at a time before the expiry.
    EXPECT_EQ(Hashes(t.GetRequestable(4, microseconds{0})), std::vector<uint256>{g});

    t.ForgetTxHash(g);
    // Three entries were left: peer 4's for g, and for h peer 1's completed one and peer 2's
    // request.
    t.ForgetTxHash(h);
    EXPECT_EQ(t.Size(), 0u);
    t.SanityCheck();
}

TEST(TxRequestTracker, DeterministicPrioritiesAreFixedAndRandomOnesDiffer)
{
    TxRequestTracker a(true), b(true), c(false);
    const uint256 h = Hash(8);
    EXPECT_EQ(a.ComputePriority(h, 9, false), b.ComputePriority(h, 9, false));
    // Preference sets the top bit and changes nothing else, so any preferred peer outranks any
    // other, whatever the lower 63 bits are.
    EXPECT_EQ(a.ComputePriority(h, 9, true), a.ComputePriority(h, 9, false) | (uint64_t{1} << 63));
    EXPECT_EQ(a.ComputePriority(h, 9, false) >> 63, 0u);
    EXPECT_NE(a.ComputePriority(h, 9, false), c.ComputePriority(h, 9, false));
}

TEST(TxRequestTracker, RandomSequencesKeepTheInvariants)
{
    // The generator is seeded the same way on each run. Odd rounds use random priorities, though,
    // and case 4 draws once per returned id, so later steps can still differ between runs.
    FastRandomContext rng(true);
    for (int round = 0; round < 20; ++round) {
        TxRequestTracker t(round % 2 == 0);
        microseconds now{1000};
        for (int step = 0; step < 400; ++step) {
            // Six peers and ten hashes make at most 60 pairs for 400 steps, so repeats and
            // competing peers are frequent.
            const int64_t peer = static_cast<int64_t>(rng.randrange(6));
            const uint256 h = Hash(static_cast<uint8_t>(rng.randrange(10)));
            switch (rng.randrange(8)) {
            case 0:
            case 1:
                // Request times run from now - 50 to now + 149, giving both overdue and delayed
                // announcements.
                t.ReceivedInv(peer, (rng.randrange(2) == 1) ? GenTxid::Wtxid(h) : GenTxid::Txid(h), (rng.randrange(2) == 1),
                              now + microseconds{static_cast<int64_t>(rng.randrange(200)) - 50});
                break;
            case 2:
                // Made whether or not the peer has announced h, and the expiry can be as early as
                // now itself.
                t.RequestedTx(peer, h, now + microseconds{static_cast<int64_t>(rng.randrange(300))});
                break;
            case 3:
                t.ReceivedResponse(peer, h);
                break;
            case 4: {
                // Moves the clock by -20 to +99.
                now += microseconds{static_cast<int64_t>(rng.randrange(120)) - 20}; // sometimes backwards
                Expired expired;
                for (const GenTxid& id : t.GetRequestable(peer, now, &expired)) {
                    if ((rng.randrange(2) == 1)) t.RequestedTx(peer, id.GetHash(), now + microseconds{100});
                }
                // Must hold even after some of the returned ids were requested. It is checked in
                // this case alone, where the time update has just run.
                t.PostGetRequestableSanityCheck(now);
                break;
            }
            case 5:
                // Happens in about one step of 64, so that announcements can build up between
                // disconnects.
                if (rng.randrange(8) == 0) t.DisconnectedPeer(peer);
                break;
            case 6:
                if (rng.randrange(4) == 0) t.ForgetTxHash(h);
                break;
            default:
                // Completed announcements are in Count but in neither of the other two, hence not
                // an equality.
                EXPECT_LE(t.CountInFlight(peer) + t.CountCandidates(peer), t.Count(peer));
            }
            t.SanityCheck();
        }
        // These are all the peers randrange(6) can yield, so an entry left over would be one that
        // its peer's disconnect failed to remove.
        for (int64_t p = 0; p < 6; ++p) t.DisconnectedPeer(p);
        EXPECT_EQ(t.Size(), 0u);
    }
}

} // namespace
