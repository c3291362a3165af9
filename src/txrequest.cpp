/*
 * Decides which peer to ask for each announced transaction hash, and when. Announcements sit in
 * one container with three orders: by peer, by hash and by time. ReceivedInv adds delayed
 * candidates, GetRequestable moves the clock and lists a peer's best ones, RequestedTx marks one
 * as in flight, and ReceivedResponse or an expiry completes it, which hands the hash to its
 * strongest ready candidate. Per hash at most one announcement is best or requested. State changes
 * go through Modify and removals through Erase, so that the counters in m_peerinfo follow the
 * container.
 */
#include <txrequest.h>

#include <crypto/siphash.h>
#include <random.h>

#include <boost/multi_index/indexed_by.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace {

using std::chrono::microseconds;

/** Order matters: the hash index lists a hash's announcements by state. */
enum class State : uint8_t {
    CANDIDATE_DELAYED,
    // Its time has come, but another announcement of the same hash is best or requested.
    CANDIDATE_READY,
    CANDIDATE_BEST,
    // Awaits an answer until m_time and holds back the hash's other candidates meanwhile.
    REQUESTED,
    // Answered, timed out or replaced by a later request. Kept while the hash has other live
    // announcements, so that a repeat from the same peer is refused as a duplicate.
    COMPLETED,
};

using SequenceNumber = uint64_t;
using Priority = uint64_t;

struct Announcement {
    const uint256 m_txhash;
    // Part of the time index key, so it too may change only inside modify().
    microseconds m_time; //!< request time for candidates, expiry for REQUESTED
    const int64_t m_peer;
    // The four widths add up to 64 bits; the 3 bits of m_state hold 0 to 7, enough for the five
    // states.
    const SequenceNumber m_sequence : 59;
    const bool m_preferred : 1;
    const bool m_is_wtxid : 1;
    // Changed through the container's modify(), which reindexes.
    State m_state : 3;

    Announcement(const GenTxid& gtxid, int64_t peer, bool preferred, microseconds reqtime, SequenceNumber sequence)
        : m_txhash(gtxid.GetHash()), m_time(reqtime), m_peer(peer), m_sequence(sequence), m_preferred(preferred),
          m_is_wtxid(gtxid.IsWtxid()), m_state(State::CANDIDATE_DELAYED)
    {
    }

    GenTxid ToGenTxid() const { return m_is_wtxid ? GenTxid::Wtxid(m_txhash) : GenTxid::Txid(m_txhash); }
    bool IsSelected() const { return m_state == State::CANDIDATE_BEST || m_state == State::REQUESTED; }
    bool IsWaiting() const { return m_state == State::REQUESTED || m_state == State::CANDIDATE_DELAYED; }
    bool IsSelectable() const { return m_state == State::CANDIDATE_READY || m_state == State::CANDIDATE_BEST; }
};

// Ranks the announcements of one hash by a keyed hash of txhash and peer, below a top bit for
// preferred peers. The keys stay fixed for the tracker's life, because a changed priority would
// misplace entries in the hash index.
class PriorityComputer
{
    const uint64_t m_k0, m_k1;

public:
    explicit PriorityComputer(bool deterministic)
        : m_k0(deterministic ? 0 : GetRand(std::numeric_limits<uint64_t>::max())),
          m_k1(deterministic ? 0 : GetRand(std::numeric_limits<uint64_t>::max()))
    {
    }

    Priority operator()(const uint256& txhash, int64_t peer, bool preferred) const
    {
        // The shift clears bit 63 for the flag, so a preferred peer outranks every other one:
        // preferred priorities start at 2^63, the rest stay below it.
        const uint64_t low = CSipHasher(m_k0, m_k1).Write(txhash.data(), txhash.size()).Write(static_cast<uint64_t>(peer)).Finalize() >> 1;
        return low | (static_cast<Priority>(preferred) << 63);
    }
    Priority operator()(const Announcement& ann) const { return (*this)(ann.m_txhash, ann.m_peer, ann.m_preferred); }
};

// (peer, is best, hash): a peer's best ones form one range.
struct ByPeer {};
using ByPeerView = std::tuple<int64_t, bool, const uint256&>;
// The view holds the hash by reference, so it is valid only while the announcement, or the hash
// being searched for, lives.
struct ByPeerViewExtractor {
    using result_type = ByPeerView;
    result_type operator()(const Announcement& ann) const
    {
        return ByPeerView{ann.m_peer, ann.m_state == State::CANDIDATE_BEST, ann.m_txhash};
    }
};

// (hash, state, priority for ready ones): per hash delayed, ready by priority,
// the selected one, then the completed ones.
struct ByTxHash {};
using ByTxHashView = std::tuple<const uint256&, State, Priority>;
class ByTxHashViewExtractor
{
    const PriorityComputer& m_computer;

public:
    explicit ByTxHashViewExtractor(const PriorityComputer& computer) : m_computer(computer) {}
    using result_type = ByTxHashView;
    result_type operator()(const Announcement& ann) const
    {
        // Only ready entries need an order among themselves, so the others get 0 without any
        // hashing. With ready priorities 5 and 9 and one best entry, the order is 5, 9, best: the
        // strongest ready one sits right before the selected one.
        const Priority prio = (ann.m_state == State::CANDIDATE_READY) ? m_computer(ann) : 0;
        return ByTxHashView{ann.m_txhash, ann.m_state, prio};
    }
};

// (wait class, time): due waiting ones at the front, ready ones with the latest
// request time at the back.
enum class WaitState : uint8_t {
    FUTURE_EVENT,
    // Completed entries sit in the middle, so those that may need action are found at either end.
    NO_EVENT,
    PAST_EVENT,
};
WaitState GetWaitState(const Announcement& ann)
{
    if (ann.IsWaiting()) return WaitState::FUTURE_EVENT;
    if (ann.IsSelectable()) return WaitState::PAST_EVENT;
    return WaitState::NO_EVENT;
}
struct ByTime {};
using ByTimeView = std::pair<WaitState, microseconds>;
struct ByTimeViewExtractor {
    using result_type = ByTimeView;
    result_type operator()(const Announcement& ann) const { return ByTimeView{GetWaitState(ann), ann.m_time}; }
};

using Index = boost::multi_index_container<
    Announcement,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<boost::multi_index::tag<ByPeer>, ByPeerViewExtractor>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByTxHash>, ByTxHashViewExtractor>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByTime>, ByTimeViewExtractor>>>;

template <typename Tag>
using Iter = typename Index::index<Tag>::type::iterator;

// Counts for one peer, which has a record only while it has announcements. Candidates are derived:
// total 7, requested 2 and completed 1 leave 4.
struct PeerInfo {
    size_t m_total = 0;
    size_t m_completed = 0;
    size_t m_requested = 0;
    bool operator==(const PeerInfo&) const = default;
};

struct TxHashInfo {
    size_t m_candidate_delayed = 0;
    size_t m_candidate_ready = 0;
    size_t m_candidate_best = 0;
    size_t m_requested = 0;
    Priority m_priority_candidate_best = std::numeric_limits<Priority>::max();
    Priority m_priority_best_candidate_ready = std::numeric_limits<Priority>::min();
    std::vector<int64_t> m_peers;
};

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "TxRequestTracker invariant violated: %s\n", what);
        std::abort();
    }
}

std::unordered_map<int64_t, PeerInfo> RecomputePeerInfo(const Index& index)
{
    std::unordered_map<int64_t, PeerInfo> ret;
    for (const Announcement& ann : index) {
        PeerInfo& info = ret[ann.m_peer];
        ++info.m_total;
        info.m_requested += (ann.m_state == State::REQUESTED);
        info.m_completed += (ann.m_state == State::COMPLETED);
    }
    return ret;
}

std::map<uint256, TxHashInfo> ComputeTxHashInfo(const Index& index, const PriorityComputer& computer)
{
    std::map<uint256, TxHashInfo> ret;
    for (const Announcement& ann : index) {
        TxHashInfo& info = ret[ann.m_txhash];
        info.m_candidate_delayed += (ann.m_state == State::CANDIDATE_DELAYED);
        info.m_candidate_ready += (ann.m_state == State::CANDIDATE_READY);
        info.m_candidate_best += (ann.m_state == State::CANDIDATE_BEST);
        info.m_requested += (ann.m_state == State::REQUESTED);
        if (ann.m_state == State::CANDIDATE_BEST) info.m_priority_candidate_best = computer(ann);
        if (ann.m_state == State::CANDIDATE_READY) {
            info.m_priority_best_candidate_ready = std::max(info.m_priority_best_candidate_ready, computer(ann));
        }
        info.m_peers.push_back(ann.m_peer);
    }
    return ret;
}

} // namespace

class TxRequestTracker::Impl
{
    SequenceNumber m_current_sequence{0};
    // Declared before m_index, whose hash extractor keeps a reference to it; members are
    // initialised in declaration order.
    const PriorityComputer m_computer;
    Index m_index;
    std::unordered_map<int64_t, PeerInfo> m_peerinfo;

public:
    explicit Impl(bool deterministic)
        : m_computer(deterministic),
          m_index(boost::make_tuple(boost::make_tuple(ByPeerViewExtractor(), std::less<ByPeerView>()),
                                    boost::make_tuple(ByTxHashViewExtractor(m_computer), std::less<ByTxHashView>()),
                                    boost::make_tuple(ByTimeViewExtractor(), std::less<ByTimeView>())))
    {
    }

    void SanityCheck() const
    {
        Require(m_peerinfo == RecomputePeerInfo(m_index), "peer counters match the index");
        for (auto& [hash, info] : ComputeTxHashInfo(m_index, m_computer)) {
            Require(info.m_candidate_delayed + info.m_candidate_ready + info.m_candidate_best + info.m_requested > 0,
                    "every hash has an announcement that is not completed");
            Require(info.m_candidate_best + info.m_requested <= 1, "at most one selected per hash");
            // A ready candidate with nothing selected for its hash would be passed over, as
            // GetRequestable looks only at best entries.
            if (info.m_candidate_ready > 0) {
                Require(info.m_candidate_best + info.m_requested == 1, "ready candidates imply a selected one");
            }
            if (info.m_candidate_ready && info.m_candidate_best) {
                Require(info.m_priority_candidate_best >= info.m_priority_best_candidate_ready,
                        "the best candidate outranks the ready ones");
            }
            std::sort(info.m_peers.begin(), info.m_peers.end());
            Require(std::adjacent_find(info.m_peers.begin(), info.m_peers.end()) == info.m_peers.end(),
                    "one announcement per peer and hash");
        }
    }

    // Meant for right after GetRequestable with the same now. Later calls can break it, for
    // example ReceivedInv with a request time that has already passed.
    void PostGetRequestableSanityCheck(microseconds now) const
    {
        for (const Announcement& ann : m_index) {
            if (ann.IsWaiting()) {
                Require(ann.m_time > now, "waiting announcements lie in the future");
            } else if (ann.IsSelectable()) {
                Require(ann.m_time <= now, "ready announcements lie in the past");
            }
        }
    }

private:
    // Settles the peer's counters while the entry can still be read, and drops the peer's record
    // with its last announcement. Returns the next entry in the order of Tag.
    template <typename Tag>
    Iter<Tag> Erase(Iter<Tag> it)
    {
        auto peerit = m_peerinfo.find(it->m_peer);
        peerit->second.m_completed -= it->m_state == State::COMPLETED;
        peerit->second.m_requested -= it->m_state == State::REQUESTED;
        if (--peerit->second.m_total == 0) m_peerinfo.erase(peerit);
        return m_index.get<Tag>().erase(it);
    }

    // Takes the old state out of the counters, applies the modifier, then adds the new state. The
    // entry may move within the indexes, but the iterator stays valid, and callers go on using it.
    // modify() erases an entry whose new key collides in the unique peer index; having one
    // announcement per peer and hash rules that out.
    template <typename Tag, typename Modifier>
    void Modify(Iter<Tag> it, Modifier modifier)
    {
        auto peerit = m_peerinfo.find(it->m_peer);
        peerit->second.m_completed -= it->m_state == State::COMPLETED;
        peerit->second.m_requested -= it->m_state == State::REQUESTED;
        m_index.get<Tag>().modify(it, std::move(modifier));
        peerit->second.m_completed += it->m_state == State::COMPLETED;
        peerit->second.m_requested += it->m_state == State::REQUESTED;
    }

    void PromoteCandidateReady(Iter<ByTxHash> it)
    {
        assert(it != m_index.get<ByTxHash>().end());
        assert(it->m_state == State::CANDIDATE_DELAYED);
        Modify<ByTxHash>(it, [](Announcement& ann) { ann.m_state = State::CANDIDATE_READY; });
        // The neighbour after a ready entry tells the case. Another ready one ranks at least as
        // high, and a requested one means the hash is taken; both leave this entry ready.
        auto it_next = std::next(it);
        if (it_next == m_index.get<ByTxHash>().end() || it_next->m_txhash != it->m_txhash ||
            it_next->m_state == State::COMPLETED) {
            // Nothing selected for the hash, and this is the best ready one.
            Modify<ByTxHash>(it, [](Announcement& ann) { ann.m_state = State::CANDIDATE_BEST; });
        } else if (it_next->m_state == State::CANDIDATE_BEST) {
            const Priority priority_old = m_computer(*it_next);
            const Priority priority_new = m_computer(*it);
            // The old best steps down before the new one steps up, so two are not selected at
            // once. With old 5 and new 9 they swap; on a tie the old one stays.
            if (priority_new > priority_old) {
                Modify<ByTxHash>(it_next, [](Announcement& ann) { ann.m_state = State::CANDIDATE_READY; });
                Modify<ByTxHash>(it, [](Announcement& ann) { ann.m_state = State::CANDIDATE_BEST; });
            }
        }
    }

    // Takes an entry out of the running and, if it was the selected one, passes that role to the
    // strongest ready entry of the hash. The heir must be looked up first, because the state
    // change moves the entry away from it in the order.
    void ChangeAndReselect(Iter<ByTxHash> it, State new_state)
    {
        assert(new_state == State::COMPLETED || new_state == State::CANDIDATE_DELAYED);
        assert(it != m_index.get<ByTxHash>().end());
        if (it->IsSelected() && it != m_index.get<ByTxHash>().begin()) {
            auto it_prev = std::prev(it);
            // The entry just before is the best ready one, if any.
            if (it_prev->m_txhash == it->m_txhash && it_prev->m_state == State::CANDIDATE_READY) {
                Modify<ByTxHash>(it_prev, [](Announcement& ann) { ann.m_state = State::CANDIDATE_BEST; });
            }
        }
        Modify<ByTxHash>(it, [new_state](Announcement& ann) { ann.m_state = new_state; });
    }

    bool IsOnlyNonCompleted(Iter<ByTxHash> it)
    {
        assert(it != m_index.get<ByTxHash>().end());
        assert(it->m_state != State::COMPLETED);
        // Completed entries sort last within a hash, so a predecessor of the same hash must itself
        // be live. Only the successor's state has to be read.
        if (it != m_index.get<ByTxHash>().begin() && std::prev(it)->m_txhash == it->m_txhash) return false;
        if (std::next(it) != m_index.get<ByTxHash>().end() && std::next(it)->m_txhash == it->m_txhash &&
            std::next(it)->m_state != State::COMPLETED) {
            return false;
        }
        return true;
    }

    /** Returns whether it still exists. */
    bool MakeCompleted(Iter<ByTxHash> it)
    {
        assert(it != m_index.get<ByTxHash>().end());
        if (it->m_state == State::COMPLETED) return true;
        if (IsOnlyNonCompleted(it)) {
            // Nothing left that could lead to a request: forget the hash.
            const uint256 hash = it->m_txhash;
            // This walk needs its own copy of the hash, as the entry's field goes with the entry.
            // Nothing of the hash precedes its only live entry, so going forward reaches all the
            // completed ones too.
            do {
                it = Erase<ByTxHash>(it);
            } while (it != m_index.get<ByTxHash>().end() && it->m_txhash == hash);
            return false;
        }
        ChangeAndReselect(it, State::COMPLETED);
        return true;
    }

    // Brings the states in line with now. Each pass moves or erases the entry at one end of the
    // time order, so the loops end at the first one that needs no change. With a candidate due at
    // 100, a request expiring at 120 and now at 110, the candidate is promoted and the request
    // stops the first loop.
    void SetTimePoint(microseconds now, std::vector<std::pair<int64_t, GenTxid>>* expired)
    {
        if (expired) expired->clear();
        while (!m_index.empty()) {
            auto it = m_index.get<ByTime>().begin();
            if (it->m_state == State::CANDIDATE_DELAYED && it->m_time <= now) {
                PromoteCandidateReady(m_index.project<ByTxHash>(it));
            } else if (it->m_state == State::REQUESTED && it->m_time <= now) {
                // Recorded before MakeCompleted, which may erase the entry.
                if (expired) expired->emplace_back(it->m_peer, it->ToGenTxid());
                MakeCompleted(m_index.project<ByTxHash>(it));
            } else {
                break;
            }
        }
        while (!m_index.empty()) {
            // The clock went backwards: ready ones whose time is still ahead wait again.
            auto it = std::prev(m_index.get<ByTime>().end());
            if (it->IsSelectable() && it->m_time > now) {
                // A best entry sent back hands over to a ready one, which this loop then checks in
                // its turn if its time is ahead as well.
                ChangeAndReselect(m_index.project<ByTxHash>(it), State::CANDIDATE_DELAYED);
            } else {
                break;
            }
        }
    }

public:
    void DisconnectedPeer(int64_t peer)
    {
        auto& index = m_index.get<ByPeer>();
        // False sorts before true, so this is the start of the peer's whole range: its other
        // entries first, then its best ones.
        auto it = index.lower_bound(ByPeerView{peer, false, uint256::ZERO});
        while (it != index.end() && it->m_peer == peer) {
            // Chosen before anything changes. MakeCompleted may erase or promote other entries of
            // this hash, but those belong to other peers, so a saved entry of this peer stays in
            // place. One of another peer might be erased, hence the switch to end().
            auto it_next = std::next(it);
            if (it_next != index.end() && it_next->m_peer != peer) it_next = index.end();
            // A false result means that MakeCompleted has erased the entry already.
            if (MakeCompleted(m_index.project<ByTxHash>(it))) Erase<ByPeer>(it);
            it = it_next;
        }
    }

    void ForgetTxHash(const uint256& txhash)
    {
        // Delayed with priority 0 is the lowest key a hash can have, so the walk covers its
        // entries in every state, requests in flight included.
        auto it = m_index.get<ByTxHash>().lower_bound(ByTxHashView{txhash, State::CANDIDATE_DELAYED, 0});
        while (it != m_index.get<ByTxHash>().end() && it->m_txhash == txhash) it = Erase<ByTxHash>(it);
    }

    void ReceivedInv(int64_t peer, const GenTxid& gtxid, bool preferred, microseconds reqtime)
    {
        // The unique peer key contains the is-best flag, and a new entry starts with false. The
        // insert below would therefore not clash with a best entry of the same peer and hash,
        // which has to be looked for here.
        if (m_index.get<ByPeer>().count(ByPeerView{peer, true, gtxid.GetHash()})) return;
        auto ret = m_index.get<ByPeer>().emplace(gtxid, peer, preferred, reqtime, m_current_sequence);
        if (!ret.second) return;
        // Reached only after a real insert; a repeat leaves the first announcement's time,
        // preference and sequence as they were.
        ++m_peerinfo[peer].m_total;
        ++m_current_sequence;
    }

    std::vector<GenTxid> GetRequestable(int64_t peer, microseconds now, std::vector<std::pair<int64_t, GenTxid>>* expired)
    {
        // The clock moves for all peers, so expired may name others than the one asked about.
        SetTimePoint(now, expired);
        std::vector<const Announcement*> selected;
        // Best entries close the peer's range, so the search skips its other entries and stops at
        // the next peer.
        auto it_peer = m_index.get<ByPeer>().lower_bound(ByPeerView{peer, true, uint256::ZERO});
        while (it_peer != m_index.get<ByPeer>().end() && it_peer->m_peer == peer &&
               it_peer->m_state == State::CANDIDATE_BEST) {
            selected.emplace_back(&*it_peer);
            ++it_peer;
        }
        // The peer index yields them by hash; sorting by sequence restores the order of
        // announcement. The pointers hold because nothing alters the container before the return.
        std::sort(selected.begin(), selected.end(),
                  [](const Announcement* a, const Announcement* b) { return a->m_sequence < b->m_sequence; });
        std::vector<GenTxid> ret;
        ret.reserve(selected.size());
        for (const Announcement* ann : selected) ret.push_back(ann->ToGenTxid());
        return ret;
    }

    void RequestedTx(int64_t peer, const uint256& txhash, microseconds expiry)
    {
        auto it = m_index.get<ByPeer>().find(ByPeerView{peer, true, txhash});
        if (it == m_index.get<ByPeer>().end()) {
            // Not the best one: allowed for a plain candidate, which then takes
            // over the hash's selected role.
            it = m_index.get<ByPeer>().find(ByPeerView{peer, false, txhash});
            if (it == m_index.get<ByPeer>().end() ||
                (it->m_state != State::CANDIDATE_DELAYED && it->m_state != State::CANDIDATE_READY)) {
                return;
            }
            // This key is the lowest one above the ready entries, so it finds the selected entry
            // or, failing that, a completed one, which is left alone.
            auto it_old = m_index.get<ByTxHash>().lower_bound(ByTxHashView{txhash, State::CANDIDATE_BEST, 0});
            if (it_old != m_index.get<ByTxHash>().end() && it_old->m_txhash == txhash) {
                if (it_old->m_state == State::CANDIDATE_BEST) {
                    // The former best stays a candidate and can be selected again if this request
                    // fails, whereas an earlier request is given up.
                    Modify<ByTxHash>(it_old, [](Announcement& ann) { ann.m_state = State::CANDIDATE_READY; });
                } else if (it_old->m_state == State::REQUESTED) {
                    Modify<ByTxHash>(it_old, [](Announcement& ann) { ann.m_state = State::COMPLETED; });
                }
            }
        }
        // State and time change in one step, as the time index key is built from both.
        Modify<ByPeer>(it, [expiry](Announcement& ann) {
            ann.m_state = State::REQUESTED;
            ann.m_time = expiry;
        });
    }

    // Completes the peer's entry whatever its state, so an answer that was not asked for also ends
    // a candidacy. The peer key differs for best entries, so both forms are tried; an unknown hash
    // has no effect.
    void ReceivedResponse(int64_t peer, const uint256& txhash)
    {
        auto it = m_index.get<ByPeer>().find(ByPeerView{peer, false, txhash});
        if (it == m_index.get<ByPeer>().end()) it = m_index.get<ByPeer>().find(ByPeerView{peer, true, txhash});
        if (it != m_index.get<ByPeer>().end()) MakeCompleted(m_index.project<ByTxHash>(it));
    }

    size_t CountInFlight(int64_t peer) const
    {
        // A peer without announcements has no record, and find() does not create one.
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_requested;
    }

    size_t CountCandidates(int64_t peer) const
    {
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_total - it->second.m_requested - it->second.m_completed;
    }

    size_t Count(int64_t peer) const
    {
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_total;
    }

    size_t Size() const { return m_index.size(); }

    // Uses the tracker's own keys, so the result is the value that decides between ready
    // candidates.
    uint64_t ComputePriority(const uint256& txhash, int64_t peer, bool preferred) const
    {
        return m_computer(txhash, peer, preferred);
    }
};

TxRequestTracker::TxRequestTracker(bool deterministic) : m_impl(std::make_unique<Impl>(deterministic)) {}
// Defined where Impl is a complete type, which destroying it through m_impl requires.
TxRequestTracker::~TxRequestTracker() = default;

void TxRequestTracker::ForgetTxHash(const uint256& txhash) { m_impl->ForgetTxHash(txhash); }
void TxRequestTracker::DisconnectedPeer(int64_t peer) { m_impl->DisconnectedPeer(peer); }
size_t TxRequestTracker::CountInFlight(int64_t peer) const { return m_impl->CountInFlight(peer); }
size_t TxRequestTracker::CountCandidates(int64_t peer) const { return m_impl->CountCandidates(peer); }
size_t TxRequestTracker::Count(int64_t peer) const { return m_impl->Count(peer); }
size_t TxRequestTracker::Size() const { return m_impl->Size(); }
void TxRequestTracker::SanityCheck() const { m_impl->SanityCheck(); }
void TxRequestTracker::PostGetRequestableSanityCheck(std::chrono::microseconds now) const
{
    m_impl->PostGetRequestableSanityCheck(now);
}
void TxRequestTracker::ReceivedInv(int64_t peer, const GenTxid& gtxid, bool preferred, std::chrono::microseconds reqtime)
{
    m_impl->ReceivedInv(peer, gtxid, preferred, reqtime);
}
void TxRequestTracker::RequestedTx(int64_t peer, const uint256& txhash, std::chrono::microseconds expiry)
{
    m_impl->RequestedTx(peer, txhash, expiry);
}
void TxRequestTracker::ReceivedResponse(int64_t peer, const uint256& txhash) { m_impl->ReceivedResponse(peer, txhash); }
std::vector<GenTxid> TxRequestTracker::GetRequestable(int64_t peer, std::chrono::microseconds now,
                                                      std::vector<std::pair<int64_t, GenTxid>>* expired)
{
    return m_impl->GetRequestable(peer, now, expired);
}
uint64_t TxRequestTracker::ComputePriority(const uint256& txhash, int64_t peer, bool preferred) const
{
    return m_impl->ComputePriority(txhash, peer, preferred);
}
