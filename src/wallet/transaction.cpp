/*
 * Rebuilds a wallet transaction's in-memory state from stored values: a block hash and index
 * become a confirmation status, and map entries become members or stay in mapValue.
 */
#include <wallet/transaction.h>

namespace wallet {

const uint256 CWalletTx::ABANDONED_BLOCK_HASH{uint256::ONE};

void CWalletTx::Reset()
{
    mapValue.clear();
    vOrderForm.clear();
    time_received_is_tx_time = 0;
    time_received = 0;
    from_me = false;
    order_pos = -1;
    smart_time = 0;
    m_confirm = Confirmation{};
}

void CWalletTx::SetConfirmationFromStored(int32_t index)
{
    // Needs m_confirm.hashBlock set beforehand: with index -1 the marker hash means abandoned and
    // is replaced by a null hash, while any other hash means conflicted and is kept.
    if (index == -1 && m_confirm.hashBlock == ABANDONED_BLOCK_HASH) {
        m_confirm = Confirmation{ABANDONED, 0, uint256{}, 0};
    } else if (index == -1) {
        m_confirm.status = CONFLICTED;
    } else if (!m_confirm.hashBlock.IsNull()) {
        m_confirm.status = CONFIRMED;
        m_confirm.nIndex = index;
    }
}

void CWalletTx::TakeMapEntry(std::string& key, std::string& value, unsigned int& seen)
{
    constexpr unsigned int SEEN_N = 1, SEEN_TIMESMART = 2;
    if (key == "n") {
        // The first "n" wins; seen carries that between calls, so it must start at 0 for each
        // transaction.
        if ((seen & SEEN_N) == 0) order_pos = atoi64(value);
        seen |= SEEN_N;
    } else if (key == "timesmart") {
        if ((seen & SEEN_TIMESMART) == 0) smart_time = static_cast<uint32_t>(atoi64(value));
        seen |= SEEN_TIMESMART;
    } else if (key != "fromaccount" && key != "spent") {
        // The end hint saves a search when keys arrive in ascending order.
        mapValue.emplace_hint(mapValue.end(), std::move(key), std::move(value));
    }
}

} // namespace wallet
