#ifndef ZELNO_HEADERS_RANDOMX_CHECK_H
#define ZELNO_HEADERS_RANDOMX_CHECK_H

// RandomX work of a batch of received headers, hashed on several threads ahead
// of header acceptance. A light-mode hash takes tens of milliseconds, so a batch
// of thousands would hold header sync up for minutes on one thread; hashed here
// first, the passes land in the process's RandomX proof-of-work cache and the
// acceptance that follows, one header after another, finds them there. Nothing
// here judges a header: acceptance still checks every rule in order and decides.

#include <uint256.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

class CBlockHeader;
class CBlockIndex;
namespace Consensus {
struct Params;
}

/** One header's RandomX work to hash: the header and the seed of its height. */
struct RandomXHeaderWork {
    static constexpr size_t NO_HEADER = std::numeric_limits<size_t>::max();

    const CBlockHeader* header;
    uint256 seed;
    /** The index, in the headers the work was taken from, of the header whose
     *  hash the seed is; NO_HEADER when the seed block is prev or an ancestor. */
    size_t seed_header{NO_HEADER};
};

/** The work of the headers that count as RandomX at their heights, in order, for
 *  headers that follow one another on prev (headers[0] names prev as its parent):
 *  seeds come from prev's ancestors only. The first RandomX header whose seed is
 *  an earlier header of the list ends the part looked at: that seed has passed no
 *  check yet, and building its cache costs a second and 256 MiB, so the caller
 *  accepts headers[0 .. *seeded_end) first and asks again on the last of them.
 *  *seeded_end (when given) is that header's index, or headers.size() when there
 *  is none; it is never 0. Headers the process's cache already knows, and those
 *  whose seed cannot be resolved, are left out. The list also ends before the
 *  first RandomX header whose target is more than four times that required of a
 *  RandomX block on prev (or is not a valid target): nBits can only be checked in
 *  acceptance, and a peer must not get hashes for headers it made cheaply. The
 *  result points into headers. Reads prev's ancestors only. */
std::vector<RandomXHeaderWork> RandomXWorkOf(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                             const Consensus::Params& params, size_t* seeded_end = nullptr);

/** The same work for the whole list: past a seed change whose seed block is an
 *  earlier header of the list, the items carry that header's hash as their seed
 *  and its index in seed_header. Such a seed's cache may only be built once that
 *  header has been accepted (AcceptHeadersWithRandomXWork keeps to that). */
std::vector<RandomXHeaderWork> RandomXWorkOfAll(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                                const Consensus::Params& params);

/** Hashes work on threads threads (the caller's among them; at least one), taking
 *  items in order, and remembers every pass in the process's RandomX
 *  proof-of-work cache and, when the block-tree database is open, in its work
 *  record (so a restart does not hash it again). Takes cs_main only after the
 *  hashing, for the records. Once an item fails (or cannot be hashed) no later item is
 *  started, so work past the first failing header is at most the threads - 1
 *  hashes already under way: a peer cannot make a batch of bad headers cost more
 *  than one bad header. Returns the number of passes. */
size_t PrefillRandomXWork(const std::vector<RandomXHeaderWork>& work, const Consensus::Params& params, int threads);

/** Accepts headers through accept(begin, end) (headers[begin .. end) in order;
 *  false to stop), part after part, while work (RandomXWorkOfAll of these
 *  headers) is hashed ahead on threads threads of its own, across seed changes:
 *  the cache of a seed named by a header of the list is filled on one of them
 *  once accept took that header, while the others hash the headers whose cache is
 *  ready, and a part is handed to accept as soon as its work is hashed (or
 *  failed: acceptance then meets the failure itself). As PrefillRandomXWork, it
 *  remembers every pass (the records once the threads are done) and starts no
 *  item after one that failed. Returns false when accept did; accept runs on the
 *  calling thread, which holds no lock meanwhile. */
bool AcceptHeadersWithRandomXWork(const std::vector<CBlockHeader>& headers, const std::vector<RandomXHeaderWork>& work,
                                  const Consensus::Params& params, int threads,
                                  const std::function<bool(size_t begin, size_t end)>& accept);

#endif // ZELNO_HEADERS_RANDOMX_CHECK_H
