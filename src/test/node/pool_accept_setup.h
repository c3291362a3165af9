#ifndef ZELNO_TEST_NODE_POOL_ACCEPT_SETUP_H
#define ZELNO_TEST_NODE_POOL_ACCEPT_SETUP_H

// What the acceptance and reorganisation tests share: a regtest chain state with a
// mempool and a stem pool that check themselves on every call, mature witness
// key-hash coins to spend, and a journal of the pools' validation events.

#include <consensus/validation.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/settings.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/mempool_setup.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** The added and removed events the fixture's dispatcher delivers, for its
 *  lifetime. */
class PoolEvents final : public CValidationInterface
{
public:
    PoolEvents()
    {
        // Only what happens from now on.
        SyncWithValidationInterfaceQueue();
        RegisterValidationInterface(this);
    }
    ~PoolEvents()
    {
        SyncWithValidationInterfaceQueue();
        UnregisterValidationInterface(this);
    }
    PoolEvents(const PoolEvents&) = delete;
    PoolEvents& operator=(const PoolEvents&) = delete;

    /** (txid, sequence) of each addition since the last call. */
    std::vector<std::pair<uint256, uint64_t>> TakeAdded()
    {
        SyncWithValidationInterfaceQueue();
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_added, {});
    }
    /** (txid, reason) of each removal since the last call. */
    std::vector<std::pair<uint256, MemPoolRemovalReason>> TakeRemoved()
    {
        SyncWithValidationInterfaceQueue();
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_removed, {});
    }

    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t sequence) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_added.emplace_back(tx->GetHash(), sequence);
    }
    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed.emplace_back(tx->GetHash(), reason);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<uint256, uint64_t>> m_added;
    std::vector<std::pair<uint256, MemPoolRemovalReason>> m_removed;
};

/** Forces options for its lifetime. */
class ScopedArgs
{
public:
    explicit ScopedArgs(std::vector<std::pair<std::string, std::string>> args) : m_args(std::move(args))
    {
        for (const auto& [name, value] : m_args) gArgs.ForceSetArg(name, value);
    }
    ~ScopedArgs()
    {
        gArgs.LockSettings([&](util::Settings& settings) {
            for (const auto& arg : m_args) settings.forced_settings.erase(arg.first.substr(1));
        });
    }
    ScopedArgs(const ScopedArgs&) = delete;
    ScopedArgs& operator=(const ScopedArgs&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_args;
};

/** Sets a variable for its lifetime. */
template <typename T>
class ScopedValue
{
public:
    ScopedValue(T& target, T value) : m_target(target), m_old(target) { m_target = value; }
    ~ScopedValue() { m_target = m_old; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_target;
    const T m_old;
};

class PoolAcceptTest : public ValidationTest
{
protected:
    explicit PoolAcceptTest(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : ValidationTest(std::move(extra_args))
    {
        m_pool_check_ratio = 1;
        m_with_stempool = true;
    }

    /** Mines coins_wanted blocks paying to the witness key hash, then enough for
     *  all of them to mature. */
    void SetUp() override;

    /** The next unused mature coin. */
    Spendable NextCoin();

    /** An output of value to the witness key hash. */
    CTxOut PayTo(CAmount value) const;

    /** A signed spend of spent into outputs, every input with sequence, the
     *  transaction with lock_time. */
    CMutableTransaction Pay(const std::vector<Spendable>& spent, std::vector<CTxOut> outputs,
                            uint32_t sequence = CTxIn::SEQUENCE_FINAL, uint32_t lock_time = 0) const;

    /** A signed spend of spent into one witness key-hash output paying fee. */
    CMutableTransaction PayFee(const std::vector<Spendable>& spent, CAmount fee,
                               uint32_t sequence = CTxIn::SEQUENCE_FINAL) const;

    /** AcceptToMemoryPool under cs_main into pool (the mempool when null), then
     *  the consistency check of both pools. */
    MempoolAcceptResult Accept(const CMutableTransaction& tx, CTxMemPool* pool = nullptr, bool bypass_limits = false,
                               bool test_accept = false);
    /** Accept that must succeed. */
    CTransactionRef AcceptOrFail(const CMutableTransaction& tx, CTxMemPool* pool = nullptr);

    /** Both pools' consistency checks against the tip, and the mempool's totals
     *  against its transaction graph. */
    void CheckPools();

    /** The vsize acceptance measures tx by. */
    static int64_t VSize(const CMutableTransaction& tx);

    int m_coins_wanted{40};

private:
    std::vector<Spendable> m_coins;
    size_t m_next_coin{0};
};

/** Expects a refusal with this result and reason (and, when given, debug text). */
void ExpectRejected(const MempoolAcceptResult& result, TxValidationResult kind, const std::string& reason,
                    const std::string& debug = "");

} // namespace test

#endif // ZELNO_TEST_NODE_POOL_ACCEPT_SETUP_H
