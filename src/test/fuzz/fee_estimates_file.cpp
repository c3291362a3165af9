#include <clientversion.h>
#include <crypto/common.h>
#include <policy/fees.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <txmempool.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

// Arbitrary bytes as "fee_estimates.dat". Raw bytes rarely get past the version
// fields, so most inputs instead build a file from chosen fields (small bucket
// sets, chosen horizon shapes, arbitrary doubles) or damage a valid one. A file
// that reads must then answer estimates, take blocks and write a file that
// reads back to the same bytes.

namespace {

using Bytes = std::vector<unsigned char>;

using fuzz_node::MemoryFile;

/** est's file through Write, via an in-memory stdio stream. */
Bytes Written(const CBlockPolicyEstimator& est)
{
    char* buf = nullptr;
    size_t len = 0;
    {
        CAutoFile file(open_memstream(&buf, &len), SER_STORAGE, CLIENT_VERSION);
        assert(!file.IsNull());
        assert(est.Write(file));
        assert(file.fclose() == 0);
    }
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

/** A fresh estimator, whose path never exists. */
std::unique_ptr<CBlockPolicyEstimator> FreshEstimator()
{
    return std::make_unique<CBlockPolicyEstimator>("/nonexistent/fee_estimates.dat");
}

/** The file of a fresh estimator. */
const Bytes& FreshFile()
{
    static const Bytes fresh = Written(*FreshEstimator());
    return fresh;
}

double AnyDouble(FuzzedDataProvider& fdp)
{
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return 0;
    case 1: return fdp.ConsumeIntegralInRange<int>(0, 100);
    case 2: return fdp.ConsumeIntegralInRange<int64_t>(1000, 100000) / 10.0;
    default: return DecodeDouble(fdp.ConsumeIntegral<uint64_t>());
    }
}

std::vector<double> DoubleVector(FuzzedDataProvider& fdp, size_t n)
{
    // Usually the expected length, sometimes one off.
    const int off = fdp.ConsumeIntegralInRange<int>(-1, 8);
    if (off == -1 && n > 0) --n;
    if (off == 8) ++n;
    std::vector<double> v(n);
    for (double& d : v) d = AnyDouble(fdp);
    return v;
}

/** A file of chosen fields, with a small bucket set. */
Bytes BuiltFile(FuzzedDataProvider& fdp)
{
    Bytes out;
    CVectorWriter w(SER_STORAGE, CLIENT_VERSION, out, 0);
    const int32_t version = fdp.ConsumeBool() ? CBlockPolicyEstimator::ESTIMATES_FORMAT_VERSION
                                              : fdp.ConsumeIntegralInRange<int32_t>(149898, 149901);
    w << version << int32_t{CLIENT_VERSION};
    const uint32_t best = fdp.ConsumeIntegralInRange<uint32_t>(0, 3000);
    const uint32_t last = fdp.ConsumeIntegralInRange<uint32_t>(0, best + 1);
    const uint32_t first = fdp.ConsumeIntegralInRange<uint32_t>(0, last + 1);
    w << best << first << last;

    const size_t n = fdp.ConsumeIntegralInRange<size_t>(1, 8);
    std::vector<double> buckets;
    double b = 1000;
    for (size_t i = 0; i + 1 < n; ++i) {
        buckets.push_back(fdp.ConsumeIntegralInRange<int>(0, 9) == 0 ? AnyDouble(fdp) : b);
        b *= 2;
    }
    buckets.push_back(fdp.ConsumeIntegralInRange<int>(0, 9) == 0 ? AnyDouble(fdp) : CBlockPolicyEstimator::INF_FEERATE);
    w << Using<VectorFormatter<EncodedDoubleFormatter>>(buckets);

    for (int h = 0; h < 3; ++h) {
        const double decay = fdp.ConsumeIntegralInRange<int>(0, 9) == 0 ? AnyDouble(fdp) : 0.5 + fdp.ConsumeIntegralInRange<int>(0, 49) / 100.0;
        const uint32_t scale = fdp.ConsumeIntegralInRange<uint32_t>(0, 30);
        const size_t periods = fdp.ConsumeIntegralInRange<size_t>(0, 45);
        w << Using<EncodedDoubleFormatter>(decay) << scale;
        w << Using<VectorFormatter<EncodedDoubleFormatter>>(DoubleVector(fdp, n));
        w << Using<VectorFormatter<EncodedDoubleFormatter>>(DoubleVector(fdp, n));
        for (int rows = 0; rows < 2; ++rows) {
            const size_t count = fdp.ConsumeIntegralInRange<int>(0, 15) == 0 ? periods + 1 : periods;
            WriteCompactSize(w, count);
            for (size_t p = 0; p < count; ++p) w << Using<VectorFormatter<EncodedDoubleFormatter>>(DoubleVector(fdp, n));
        }
    }
    return out;
}

/** A valid file with a few bytes changed and perhaps cut short. */
Bytes DamagedFile(FuzzedDataProvider& fdp)
{
    Bytes out = FreshFile();
    const int changes = fdp.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < changes; ++i) {
        // Mostly in the header, the boundaries and the start of the first horizon.
        const size_t limit = fdp.ConsumeBool() ? 2700 : out.size() - 1;
        out[fdp.ConsumeIntegralInRange<size_t>(0, limit)] = fdp.ConsumeIntegral<uint8_t>();
    }
    if (fdp.ConsumeBool()) out.resize(fdp.ConsumeIntegralInRange<size_t>(0, out.size()));
    return out;
}

CTxMemPoolEntry Entry(CAmount fee, unsigned int height, uint32_t n)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256(), n));
    tx.vout.emplace_back(1000, CScript() << OP_1);
    return CTxMemPoolEntry(MakeTransactionRef(tx), fee, 0, height, false, 4, LockPoints{});
}

/** Estimates, then a block with transactions that entered at height, the best
 *  height the file gave. */
void Exercise(CBlockPolicyEstimator& est, unsigned int height, FuzzedDataProvider& fdp)
{
    for (FeeEstimateHorizon horizon : ALL_FEE_ESTIMATE_HORIZONS) {
        const unsigned int max = est.HighestTargetTracked(horizon);
        EstimationResult result;
        (void)est.estimateRawFee(fdp.ConsumeIntegralInRange<int>(0, static_cast<int>(max) + 1), 0.85, horizon, &result);
    }
    for (int i = 0; i < 4; ++i) {
        FeeCalculation calc;
        const int target = fdp.ConsumeIntegralInRange<int>(-1, 1010);
        const CFeeRate rate = est.estimateSmartFee(target, &calc, fdp.ConsumeBool());
        assert(rate.GetFeePerK() >= 0);
        assert(calc.requestedTarget == target);
    }

    std::deque<CTxMemPoolEntry> entries;
    for (uint32_t i = 0; i < 6; ++i) {
        const CAmount fee = fdp.ConsumeIntegralInRange<CAmount>(0, 10'000'000);
        est.processTransaction(entries.emplace_back(Entry(fee, height, i)), true);
    }
    std::vector<const CTxMemPoolEntry*> block;
    for (const CTxMemPoolEntry& e : entries) {
        if (fdp.ConsumeBool()) block.push_back(&e);
    }
    est.processBlock(height + 1 + fdp.ConsumeIntegralInRange<unsigned int>(0, 30), block);
    est.FlushUnconfirmed();
    for (int i = 0; i < 2; ++i) (void)est.estimateSmartFee(fdp.ConsumeIntegralInRange<int>(1, 1008), nullptr, fdp.ConsumeBool());
}

} // namespace

FUZZ_TARGET_INIT(fee_estimates_file, fuzz_args::DropLogLines)
{
    FuzzedDataProvider fdp(buffer);
    Bytes file;
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
    case 1: file = BuiltFile(fdp); break;
    case 2: file = DamagedFile(fdp); break;
    default: {
        const std::string raw = fdp.ConsumeRemainingBytesAsString();
        file.assign(raw.begin(), raw.end());
    }
    }

    auto est = FreshEstimator();
    bool read;
    {
        CAutoFile in(MemoryFile(file), SER_STORAGE, CLIENT_VERSION);
        read = est->Read(in);
    }
    if (!read) {
        // Refused: nothing of the file was installed. The whole file is the proof;
        // it is large, so only some inputs compare it.
        assert(est->HighestTargetTracked(FeeEstimateHorizon::LONG_HORIZON) == 1008);
        FeeCalculation calc;
        (void)est->estimateSmartFee(1008, &calc, false);
        assert(calc.usedTarget == 0);
        if (fdp.ConsumeIntegralInRange<int>(0, 7) == 7) assert(Written(*est) == FreshFile());
        return;
    }

    // A file of the current layout was installed; an older one changed nothing.
    const bool current = ReadLE32(file.data()) == static_cast<uint32_t>(CBlockPolicyEstimator::ESTIMATES_FORMAT_VERSION);

    // What reads writes back to a file that reads again to the same bytes. Files
    // of the built-in size are slow to write, so only some inputs check those.
    if ((current && file.size() < 100000) || fdp.ConsumeIntegralInRange<int>(0, 7) == 7) {
        Bytes first = Written(*est);
        auto again = FreshEstimator();
        CAutoFile in(MemoryFile(first), SER_STORAGE, CLIENT_VERSION);
        assert(again->Read(in));
        assert(Written(*again) == first);
    }
    Exercise(*est, current ? ReadLE32(file.data() + 8) : 0, fdp);
}
