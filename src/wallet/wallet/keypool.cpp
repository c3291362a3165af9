#include <wallet/wallet.h>

#include <shutdown.h>
#include <util/args.h>
#include <util/parallel.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace wallet {
namespace {

/** A refill's step is sized to hold the wallet lock about this long: a
 *  position costs each pool its own work (a post-quantum key tens of times an
 *  elliptic-curve one), so no count of positions bounds a step's time. */
constexpr auto REFILL_STEP_AIM = std::chrono::milliseconds{40};
/** The positions a pool grows by in the first step, before any step was timed. */
constexpr unsigned int REFILL_FIRST_STEP = 32;
/** A refill this large reports its progress. */
constexpr uint64_t REFILL_PROGRESS_MIN = 1000;

/** The positions of the step after one of positions that took elapsed: scaled
 *  to the aim, at most twice as many (a step that found the pools filled
 *  already took no time), and at least one for each usable core: the
 *  post-quantum keys of a step are derived across the cores, so a step's
 *  shortest hold is one such key's derivation (tens of milliseconds for an
 *  SLH-DSA key), which fewer positions would pay once for each. */
unsigned int NextRefillStep(unsigned int positions, std::chrono::steady_clock::duration elapsed)
{
    const double aim = std::chrono::duration<double>(REFILL_STEP_AIM).count();
    const double took = std::chrono::duration<double>(elapsed).count();
    const double least = static_cast<double>(util::UsableCores());
    const double most = std::max(2.0 * positions, least);
    const double scaled = took > 0 ? positions * aim / took : most;
    return static_cast<unsigned int>(std::clamp(scaled, least, most));
}

} // namespace

size_t CWallet::KeypoolCountExternalKeys() const
{
    AssertLockHeld(m_wallet_lock);
    if (const LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan()) return legacy->KeypoolCountExternalKeys();
    // A manager active for two types counts twice.
    size_t count = 0;
    for (const auto& [type, spk_manager] : m_external_spk_managers) count += spk_manager->GetKeyPoolSize();
    return count;
}

bool CWallet::CanGetAddresses(bool internal) const
{
    LOCK(m_wallet_lock);
    if (m_spk_managers.empty()) return false;
    for (const OutputType type : OUTPUT_TYPES) {
        const ScriptPubKeyMan* spk_manager = GetScriptPubKeyMan(type, internal);
        if (spk_manager && spk_manager->CanGetAddresses(internal)) return true;
    }
    return false;
}

int64_t CWallet::GetOldestKeyPoolTime() const
{
    LOCK(m_wallet_lock);
    int64_t oldest = std::numeric_limits<int64_t>::max();
    for (const auto& [id, spk_manager] : m_spk_managers) oldest = std::min(oldest, spk_manager->GetOldestKeyPoolTime());
    return oldest;
}

bool CWallet::IsHDEnabled() const
{
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    if (active.empty()) return false;
    return std::all_of(active.begin(), active.end(), [](const ScriptPubKeyMan* m) { return m->IsHDEnabled(); });
}

unsigned int CWallet::GetKeyPoolSize() const
{
    AssertLockHeld(m_wallet_lock);
    unsigned int count = 0;
    for (const ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) count += spk_manager->GetKeyPoolSize();
    return count;
}

bool CWallet::TopUpKeyPool(unsigned int size)
{
    LOCK(m_wallet_lock);
    // Every manager's keys in one synced commit, not one (or more) each.
    WalletTxn txn(GetDatabase());
    bool all = true;
    for (ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) {
        if (!spk_manager->TopUp(size)) all = false;
    }
    return txn.Commit() && all;
}

uint64_t CWallet::KeysAfterTopUp(unsigned int size) const
{
    AssertLockHeld(m_wallet_lock);
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    uint64_t keys = 0;
    for (const auto& [id, spk_manager] : m_spk_managers) {
        keys += spk_manager->KeysAfterTopUp(active.count(spk_manager.get()) ? size : 0);
    }
    return keys;
}

unsigned int CWallet::MaxRefillSize() const
{
    AssertLockHeld(m_wallet_lock);
    const uint64_t bound = std::max(MAX_REFILL_KEYS, KeysAfterTopUp(0));
    // No pool grows past a descriptor's range; the keys grow with the size.
    unsigned int low = 0;
    unsigned int high = WalletDescriptor::MAX_RANGE_SIZE;
    if (KeysAfterTopUp(high) <= bound) return high;
    while (high - low > 1) {
        const unsigned int mid = low + (high - low) / 2;
        (KeysAfterTopUp(mid) <= bound ? low : high) = mid;
    }
    return low;
}

bool CWallet::RefillKeyPool(unsigned int size, bool* locked)
{
    AssertLockNotHeld(m_wallet_lock);
    // The steps go up to the size (0: -keypool) but not past a descriptor's most
    // positions: the last step asks for the size itself.
    const int64_t wanted = size > 0 ? int64_t{size} : gArgs.GetArg("-keypool", int64_t{DEFAULT_KEYPOOL_SIZE});
    const auto full = static_cast<unsigned int>(std::clamp<int64_t>(wanted, 1, WalletDescriptor::MAX_RANGE_SIZE));
    uint64_t start;
    uint64_t goal;
    {
        LOCK(m_wallet_lock);
        start = KeysAfterTopUp(0);
        goal = std::max(KeysAfterTopUp(full), start);
    }
    const uint64_t todo = goal - start;
    uint64_t next_tenth = 1;
    unsigned int step = 0;
    unsigned int positions = REFILL_FIRST_STEP;
    while (true) {
        positions = std::min(positions, full - step);
        step += positions;
        const bool last = step == full;
        uint64_t done;
        {
            LOCK(m_wallet_lock);
            // The last step asks for size itself, so that 0 keeps each manager's own default.
            const auto begun = std::chrono::steady_clock::now();
            if (!TopUpKeyPool(last ? size : step)) {
                if (locked) *locked = IsLocked();
                return false;
            }
            positions = NextRefillStep(positions, std::chrono::steady_clock::now() - begun);
            const uint64_t now = KeysAfterTopUp(0);
            done = std::min(now > start ? now - start : 0, todo);
            if (todo > REFILL_PROGRESS_MIN) {
                for (; next_tenth <= 10 && done * 10 >= next_tenth * todo; ++next_tenth) {
                    WalletLogPrintf("keypool refill: %d%% (%d of %d keys)\n", next_tenth * 10, done, todo);
                }
            }
            // Judged under the hold that filled the pool: a caller taking
            // addresses once it is let go does not undo the refill.
            if (last) {
                const bool full_enough = GetKeyPoolSize() >= size;
                if (locked) *locked = !full_enough && IsLocked();
                return full_enough;
            }
        }
        if (ShutdownRequested()) {
            WalletLogPrintf("keypool refill: stopped by the shutdown after %d of %d keys\n", done, todo);
            return false;
        }
        // The next step's hold takes its turn after the callers waiting now.
    }
}

} // namespace wallet
