#include <miner.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/amount.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <sync.h>
#include <txmempool.h>
#include <uint256.h>
#include <validation.h>

#include <test/lib/mempool_entry.h>
#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Package selection on pools alone: the assembler's selection steps run without a
// chain, at a chosen height, lock-time cutoff and witness setting.

namespace {

using test::AddToPool;
using test::ConfirmedOutpoint;
using test::MempoolEntryBuilder;

constexpr int HEIGHT = 200;
constexpr int64_t CUTOFF = 1'700'000'000;

/** Exposes the selection steps of an assembler whose chain state is never read. */
class SelectionHarness : public BlockAssembler
{
public:
    SelectionHarness(CChainState& chainstate, const CTxMemPool& pool, const Options& options)
        : BlockAssembler(chainstate, pool, Params(), options)
    {
    }
    /** With the options read from gArgs. */
    SelectionHarness(CChainState& chainstate, const CTxMemPool& pool) : BlockAssembler(chainstate, pool, Params()) {}

    struct Result {
        std::vector<uint256> txids; //!< block order, coinbase left out
        std::vector<CAmount> fees;
        std::vector<int64_t> sigops_costs;
        int packages{0};
        int updated{0};
        uint64_t weight{0};
        uint64_t sigops{0};
        CAmount total_fees{0};
        uint64_t tx_count{0};
    };

    Result Select(bool include_witness, int height = HEIGHT, int64_t cutoff = CUTOFF)
    {
        resetBlock();
        m_template = std::make_unique<CBlockTemplate>();
        m_template->block.vTransactions.emplace_back();
        m_template->fees.push_back(-1);
        m_template->sigops_costs.push_back(-1);
        m_height = height;
        m_lock_time_cutoff = cutoff;
        m_include_witness = include_witness;

        Result r;
        {
            LOCK(m_mempool.cs_pool);
            addPackageTxs(r.packages, r.updated);
        }
        for (size_t i = 1; i < m_template->block.vTransactions.size(); ++i) {
            r.txids.push_back(m_template->block.vTransactions[i]->GetHash());
            r.fees.push_back(m_template->fees[i]);
            r.sigops_costs.push_back(m_template->sigops_costs[i]);
        }
        r.weight = m_block_weight;
        r.sigops = m_block_sigops_cost;
        r.total_fees = m_block_fees;
        r.tx_count = m_block_tx_count;
        return r;
    }

    uint32_t MaxWeight() const { return m_max_weight; }
    CFeeRate MinFeeRate() const { return m_min_fee_rate; }
};

/** Regtest parameters and a chain state the selection never reads. */
class MinerSelection : public testing::Test
{
protected:
    static void SetUpTestSuite() { SelectParams(CBaseChainParams::REGTEST); }

    MinerSelection() : chainstate(nullptr, nullptr, blockman) {}

    /** An assembler on pool_in (the fixture's pool by default) with these options. */
    SelectionHarness Harness(size_t max_weight, CAmount min_rate, const CTxMemPool* pool_in = nullptr)
    {
        BlockAssembler::Options options;
        options.max_block_weight = max_weight;
        options.min_fee_rate = CFeeRate(min_rate);
        return SelectionHarness(chainstate, pool_in ? *pool_in : pool, options);
    }

    BlockManager blockman;
    CChainState chainstate;
    CTxMemPool pool{nullptr, 0};
};

/** A transaction spending inputs, with outputs of the given script sizes. */
CMutableTransaction Tx(const std::vector<COutPoint>& inputs, const std::vector<size_t>& output_scripts = {1})
{
    CMutableTransaction tx;
    for (const COutPoint& in : inputs) tx.vin.emplace_back(in);
    for (size_t len : output_scripts) {
        const std::vector<unsigned char> bytes(len, 0x51);
        tx.vout.emplace_back(1000, CScript(bytes.begin(), bytes.end()));
    }
    return tx;
}

// --- The reference ---------------------------------------------------------
//
// An independent model of the selection: packages recomputed from the graph on
// every step, exact integer rate comparisons, and the same two candidate
// sources (the pool in its original order, and the entries with an ancestor in
// the block), including that an entry which failed from the second source and
// later regains it carries only the ancestors added since.

struct RefTx {
    uint256 txid;
    std::vector<size_t> parents;
    CAmount base_fee{0};
    CAmount mod_fee{0};
    int64_t vsize{0};
    int64_t weight{0};
    int64_t sigops{0};
    bool final{true};
    bool witness{false};
};

struct RefFigures {
    CAmount fee{0};
    int64_t size{0};
    int64_t sigops{0};
};

struct RefResult {
    std::vector<uint256> txids;
    int packages{0};
    int updated{0};
    uint64_t weight{0};
    uint64_t sigops{0};
    CAmount fees{0};
};

class Reference
{
public:
    explicit Reference(std::vector<RefTx> txs) : m_txs(std::move(txs)), m_anc(m_txs.size()), m_desc(m_txs.size())
    {
        for (size_t i = 0; i < m_txs.size(); ++i) {
            std::vector<size_t> todo = m_txs[i].parents;
            while (!todo.empty()) {
                const size_t p = todo.back();
                todo.pop_back();
                if (!m_anc[i].insert(p).second) continue;
                for (size_t q : m_txs[p].parents) todo.push_back(q);
            }
            for (size_t a : m_anc[i]) m_desc[a].insert(i);
        }
    }

    RefResult Run(uint64_t max_weight, CAmount min_rate, bool witness_allowed) const
    {
        const size_t n = m_txs.size();
        std::vector<size_t> pool_order(n);
        for (size_t i = 0; i < n; ++i) pool_order[i] = i;
        std::sort(pool_order.begin(), pool_order.end(),
                  [&](size_t a, size_t b) { return Before(a, Full(a), b, Full(b)); });

        std::vector<bool> in_block(n), failed(n), has_mod(n);
        std::vector<std::set<size_t>> subtracted(n);
        auto modified = [&](size_t t) {
            RefFigures f = Full(t);
            for (size_t a : subtracted[t]) {
                f.fee -= m_txs[a].mod_fee;
                f.size -= m_txs[a].vsize;
                f.sigops -= m_txs[a].sigops;
            }
            return f;
        };

        RefResult r;
        uint64_t weight = 4000, sigops = 400;
        size_t cursor = 0;
        int consecutive = 0;
        while (true) {
            std::optional<size_t> best_mod;
            for (size_t t = 0; t < n; ++t) {
                if (has_mod[t] && (!best_mod || Before(t, modified(t), *best_mod, modified(*best_mod)))) best_mod = t;
            }
            if (cursor == n && !best_mod) break;
            if (cursor < n) {
                const size_t c = pool_order[cursor];
                if (has_mod[c] || in_block[c] || failed[c]) {
                    ++cursor;
                    continue;
                }
            }
            size_t cand;
            bool from_mod;
            if (cursor == n) {
                cand = *best_mod;
                from_mod = true;
            } else {
                const size_t c = pool_order[cursor];
                if (best_mod && Before(*best_mod, modified(*best_mod), c, Full(c))) {
                    cand = *best_mod;
                    from_mod = true;
                } else {
                    cand = c;
                    from_mod = false;
                    ++cursor;
                }
            }
            const RefFigures pkg = from_mod ? modified(cand) : Full(cand);

            // The fee of the rate for the size, rounded up.
            const CAmount min_fee = (min_rate * pkg.size + 999) / 1000;
            if (pkg.fee < min_fee) break;

            const bool fits = weight + 4 * static_cast<uint64_t>(pkg.size) < max_weight &&
                              static_cast<int64_t>(sigops) + pkg.sigops < 80000;
            if (!fits) {
                if (from_mod) {
                    has_mod[cand] = false;
                    failed[cand] = true;
                }
                if (++consecutive > 1000 && weight > max_weight - 4000) break;
                continue;
            }

            std::vector<size_t> package{cand};
            for (size_t a : m_anc[cand]) {
                if (!in_block[a]) package.push_back(a);
            }
            bool ok = true;
            for (size_t m : package) {
                if (!m_txs[m].final || (m_txs[m].witness && !witness_allowed)) ok = false;
            }
            if (!ok) {
                if (from_mod) {
                    has_mod[cand] = false;
                    failed[cand] = true;
                }
                continue;
            }
            consecutive = 0;

            std::sort(package.begin(), package.end(), [&](size_t a, size_t b) {
                if (m_anc[a].size() != m_anc[b].size()) return m_anc[a].size() < m_anc[b].size();
                return m_txs[a].txid < m_txs[b].txid;
            });
            for (size_t m : package) {
                in_block[m] = true;
                has_mod[m] = false;
                weight += static_cast<uint64_t>(m_txs[m].weight);
                sigops += static_cast<uint64_t>(m_txs[m].sigops);
                r.fees += m_txs[m].base_fee;
                r.txids.push_back(m_txs[m].txid);
            }
            ++r.packages;
            const std::set<size_t> members(package.begin(), package.end());
            for (size_t a : package) {
                for (size_t t : m_desc[a]) {
                    if (members.count(t)) continue;
                    ++r.updated;
                    if (!has_mod[t]) {
                        has_mod[t] = true;
                        subtracted[t].clear();
                    }
                    subtracted[t].insert(a);
                }
            }
        }
        r.weight = weight;
        r.sigops = sigops;
        return r;
    }

private:
    RefFigures Full(size_t t) const
    {
        RefFigures f{m_txs[t].mod_fee, m_txs[t].vsize, m_txs[t].sigops};
        for (size_t a : m_anc[t]) {
            f.fee += m_txs[a].mod_fee;
            f.size += m_txs[a].vsize;
            f.sigops += m_txs[a].sigops;
        }
        return f;
    }

    /** Whether a (with package figures fa) ranks before b: by the lower of own and
     *  package rate, then by txid. */
    bool Before(size_t a, const RefFigures& fa, size_t b, const RefFigures& fb) const
    {
        using I = __int128;
        auto score = [&](size_t t, const RefFigures& f) {
            const RefTx& tx = m_txs[t];
            // Own rate above the package's: the package rate counts.
            if (I{tx.mod_fee} * f.size > I{f.fee} * tx.vsize) return std::pair<I, I>{f.fee, f.size};
            return std::pair<I, I>{tx.mod_fee, tx.vsize};
        };
        const auto [af, as] = score(a, fa);
        const auto [bf, bs] = score(b, fb);
        if (af * bs == bf * as) return m_txs[a].txid < m_txs[b].txid;
        return af * bs > bf * as;
    }

    std::vector<RefTx> m_txs;
    std::vector<std::set<size_t>> m_anc;
    std::vector<std::set<size_t>> m_desc;
};

} // namespace

// Random pools of up to 12 transactions with random dependencies, fees (with
// many exact rate ties), sizes, sigop costs, witnesses, lock times and a few
// prioritised entries, under random weight limits and minimum fee rates: the
// assembler's block equals the reference's, transaction for transaction.
TEST_F(MinerSelection, RandomPoolsMatchTheReference)
{
    std::mt19937_64 rng(20260709);
    auto rand = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };

    int with_failures = 0, with_modified_picks = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        CTxMemPool round_pool(nullptr, 0);
        const size_t n = 1 + rand(12);
        std::vector<RefTx> ref;
        std::vector<CMutableTransaction> txs;
        std::vector<uint32_t> next_output;
        std::vector<std::pair<uint256, CAmount>> late_deltas;
        for (size_t i = 0; i < n; ++i) {
            RefTx r;
            std::vector<COutPoint> inputs{ConfirmedOutpoint(static_cast<uint32_t>(round * 16 + i))};
            const size_t parent_count = i == 0 ? 0 : rand(3);
            for (size_t k = 0; k < parent_count; ++k) {
                const size_t p = rand(i);
                if (std::count(r.parents.begin(), r.parents.end(), p)) continue;
                r.parents.push_back(p);
                inputs.emplace_back(txs[p].GetHash(), next_output[p]++);
            }
            std::vector<size_t> scripts;
            for (int o = 0; o < 4; ++o) scripts.push_back(1 + rand(60));
            CMutableTransaction tx = Tx(inputs, scripts);
            r.witness = rand(5) == 0;
            if (r.witness) tx.vin[0].scriptWitness.stack.emplace_back(1 + rand(100), 0x02);
            // Not final: a lock time not yet passed, by height or by time.
            r.final = rand(7) != 0;
            if (!r.final) {
                tx.nLockTime = rand(2) ? static_cast<uint32_t>(HEIGHT + rand(3)) : static_cast<uint32_t>(CUTOFF + rand(3));
                for (CTxIn& in : tx.vin) in.nSequence = 0;
            } else if (rand(3) == 0) {
                tx.nLockTime = rand(2) ? static_cast<uint32_t>(HEIGHT - 1 - rand(3)) : static_cast<uint32_t>(CUTOFF - 1 - rand(3));
                for (CTxIn& in : tx.vin) in.nSequence = 0;
            }
            txs.push_back(tx);
            next_output.push_back(0);

            r.sigops = rand(10) == 0 ? 20000 + static_cast<int64_t>(rand(30000)) : static_cast<int64_t>(rand(9));
            CTxMemPoolEntry probe = MempoolEntryBuilder().SigOpCost(r.sigops).FromTx(tx);
            r.weight = static_cast<int64_t>(probe.GetTxWeight());
            r.vsize = (std::max<int64_t>(r.weight, r.sigops * 20) + 3) / 4;
            // Whole rates per byte give exact ties between transactions of any size.
            r.base_fee = rand(2) ? static_cast<CAmount>(rand(6)) * 100 * r.vsize : static_cast<CAmount>(rand(200000));
            const CAmount delta = rand(8) == 0 ? static_cast<CAmount>(rand(50000)) : 0;
            r.mod_fee = r.base_fee + delta;
            r.txid = tx.GetHash();

            // A delta given before the transaction arrives applies on arrival; one
            // given later moves the totals of its relatives too.
            const bool delta_first = rand(2);
            if (delta != 0 && delta_first) round_pool.PrioritiseTransaction(r.txid, delta);
            const CTxMemPoolEntry entry = MempoolEntryBuilder().Fee(r.base_fee).SigOpCost(r.sigops).FromTx(tx);
            ASSERT_EQ(entry.GetTxSize(), r.vsize);
            AddToPool(round_pool, entry);
            if (delta != 0 && !delta_first) late_deltas.emplace_back(r.txid, delta);
            ref.push_back(r);
        }
        for (const auto& [txid, delta] : late_deltas) round_pool.PrioritiseTransaction(txid, delta);

        int64_t total_weight = 0;
        for (const RefTx& r : ref) total_weight += r.weight + r.sigops * 20;
        const uint64_t max_weight = rand(4) == 0 ? DEFAULT_BLOCK_MAX_WEIGHT : 4001 + rand(static_cast<uint64_t>(total_weight));
        const CAmount rates[] = {0, 1000, 50000, 100000, 400000};
        const CAmount min_rate = rates[rand(5)];
        const bool witness = rand(2);

        SelectionHarness harness = Harness(max_weight, min_rate, &round_pool);
        const SelectionHarness::Result got = harness.Select(witness);
        const RefResult want = Reference(ref).Run(harness.MaxWeight(), min_rate, witness);

        EXPECT_EQ(got.txids, want.txids);
        EXPECT_EQ(got.packages, want.packages);
        EXPECT_EQ(got.updated, want.updated);
        EXPECT_EQ(got.weight, want.weight);
        EXPECT_EQ(got.sigops, want.sigops);
        EXPECT_EQ(got.total_fees, want.fees);
        EXPECT_EQ(got.tx_count, got.txids.size());
        // The template lists base fees and the entries' sigop costs.
        for (size_t i = 0; i < got.txids.size(); ++i) {
            const auto it = std::find_if(ref.begin(), ref.end(), [&](const RefTx& r) { return r.txid == got.txids[i]; });
            ASSERT_NE(it, ref.end());
            EXPECT_EQ(got.fees[i], it->base_fee);
            EXPECT_EQ(got.sigops_costs[i], it->sigops);
        }
        if (got.txids.size() < n) ++with_failures;
        if (got.updated > 0) ++with_modified_picks;
    }
    // The rounds reach both the refusals and the modified-entry path.
    EXPECT_GT(with_failures, 100);
    EXPECT_GT(with_modified_picks, 100);
}

// The limits are strict: a package that would bring the weight to the limit, or
// the sigop cost to 80,000, is refused; one unit less fits. The rate floor is
// inclusive: a package paying exactly the floor's fee for its size is taken.
TEST_F(MinerSelection, LimitsAndFeeFloorAtTheirBoundaries)
{
    const CMutableTransaction tx = Tx({ConfirmedOutpoint(1)}, {40});
    const int64_t vsize = MempoolEntryBuilder().SigOpCost(0).FromTx(tx).GetTxSize();
    const uint64_t exact_weight = 4000 + 4 * static_cast<uint64_t>(vsize);
    const CAmount floor_fee = CFeeRate(100'000).GetFee(static_cast<uint32_t>(vsize)); // 100 per vbyte, rounded up
    ASSERT_EQ(floor_fee, 100 * vsize);
    // 80,000 less the 400 reserved for the coinbase; large enough to set the size.
    const int64_t sigop_edge = 79'600;

    struct Case {
        const char* what;
        int64_t sigops;
        CAmount fee;
        uint64_t max_weight;
        CAmount min_rate;
        bool taken;
    };
    const Case cases[] = {
        {"weight reaches the limit", 0, 0, exact_weight, 0, false},
        {"weight one below the limit", 0, 0, exact_weight + 1, 0, true},
        {"sigops reach 80,000", sigop_edge, 0, DEFAULT_BLOCK_MAX_WEIGHT, 0, false},
        {"sigops at 79,999", sigop_edge - 1, 0, DEFAULT_BLOCK_MAX_WEIGHT, 0, true},
        {"fee equals the floor", 0, floor_fee, DEFAULT_BLOCK_MAX_WEIGHT, 100'000, true},
        {"fee one below the floor", 0, floor_fee - 1, DEFAULT_BLOCK_MAX_WEIGHT, 100'000, false},
        {"zero fee at a zero floor", 0, 0, DEFAULT_BLOCK_MAX_WEIGHT, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTxMemPool case_pool(nullptr, 0);
        AddToPool(case_pool, MempoolEntryBuilder().Fee(c.fee).SigOpCost(c.sigops).FromTx(tx));
        const auto r = Harness(c.max_weight, c.min_rate, &case_pool).Select(true);
        EXPECT_EQ(r.txids.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(r.packages, c.taken ? 1 : 0);
    }
}

// Once the block is within 4,000 weight units of full, more than 1,000 packages
// in a row that do not fit end the selection, so a small, cheap transaction
// after them is left out; with 1,000 failures, or with room left, it is reached.
TEST_F(MinerSelection, ConsecutiveFailuresEndTheSelectionOnlyWhenNearlyFull)
{
    const CMutableTransaction filler = Tx({ConfirmedOutpoint(1)}, std::vector<size_t>(40, 40));
    const CMutableTransaction small = Tx({ConfirmedOutpoint(2)});
    const CTxMemPoolEntry filler_entry = MempoolEntryBuilder().Fee(1'000'000'000).SigOpCost(0).FromTx(filler);
    const CTxMemPoolEntry small_entry = MempoolEntryBuilder().Fee(1).SigOpCost(0).FromTx(small);
    const uint64_t filled = 4000 + filler_entry.GetTxWeight();
    const uint64_t small_vsize = static_cast<uint64_t>(small_entry.GetTxSize());

    std::vector<CTxMemPoolEntry> big;
    for (uint32_t i = 0; i < 1001; ++i) {
        big.push_back(MempoolEntryBuilder().Fee(1'000'000).SigOpCost(0).FromTx(Tx({ConfirmedOutpoint(100 + i)}, std::vector<size_t>(30, 40))));
    }
    const uint64_t big_vsize = static_cast<uint64_t>(big[0].GetTxSize());
    ASSERT_GT(big_vsize, 1000u);

    struct Case {
        size_t big_count;
        uint64_t max_weight;
        bool small_taken;
    };
    const uint64_t near_full = filled + 4 * small_vsize + 1; // the small one just fits
    const uint64_t roomy = filled + 4 * big_vsize;           // a big one just misses
    const Case cases[] = {
        {1000, near_full, true},
        {1001, near_full, false},
        {1001, roomy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.big_count << " failures, limit " << c.max_weight);
        CTxMemPool case_pool(nullptr, 0);
        AddToPool(case_pool, filler_entry);
        AddToPool(case_pool, small_entry);
        for (size_t i = 0; i < c.big_count; ++i) AddToPool(case_pool, big[i]);
        const auto r = Harness(c.max_weight, 0, &case_pool).Select(true);
        std::vector<uint256> want{filler.GetHash()};
        if (c.small_taken) want.push_back(small.GetHash());
        EXPECT_EQ(r.txids, want);
    }
}

// The options as given, from gArgs, and clamped: the weight to [4,000,
// 3,996,000] (a negative value, taken as unsigned, is huge), the floor from an
// amount in ZLN per 1,000 vbytes, or 100,000 when it is absent or malformed.
TEST_F(MinerSelection, OptionsAreReadAndClamped)
{
    struct Case {
        std::string max_weight;
        std::string min_fee;
        uint32_t want_weight;
        CAmount want_rate;
    };
    const Case cases[] = {
        {"", "", 3'996'000, 100'000},
        {"0", "abc", 4000, 100'000},
        {"4000", "0.0002", 4000, 20'000},
        {"4001", "0", 4001, 0},
        {"100000", "1.5", 100'000, 150'000'000},
        {"3995999", " 0.002 ", 3'995'999, 200'000},
        {"5000000", "-0.001", 3'996'000, 100'000},
        {"-1", "0.000000001", 3'996'000, 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_weight + " / " + c.min_fee);
        const test::ScopedArg max_weight("-blockmaxweight", c.max_weight);
        const test::ScopedArg min_fee("-blockmintxfee", c.min_fee);
        SelectionHarness harness(chainstate, pool);
        EXPECT_EQ(harness.MaxWeight(), c.want_weight);
        EXPECT_EQ(harness.MinFeeRate(), CFeeRate(c.want_rate));
    }

    // Options given directly are clamped the same way.
    for (const auto& [given, want] : std::vector<std::pair<size_t, uint32_t>>{
             {0, 4000}, {4000, 4000}, {4001, 4001}, {3'996'000, 3'996'000}, {SIZE_MAX, 3'996'000}}) {
        EXPECT_EQ(Harness(given, 0).MaxWeight(), want) << given;
    }
}
