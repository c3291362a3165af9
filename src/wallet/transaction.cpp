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
    if (index == -1 && m_confirm.hashBlock == ABANDONED_BLOCK_HASH) {
        m_confirm = Confirmation{ABANDONED, 0, uint256{}, 0};
    } else if (index == -1) {
        m_confirm.status = CONFLICTED;
    } else if (!m_confirm.hashBlock.IsNull()) {
        m_confirm.status = CONFIRMED;
        m_confirm.nIndex = index;
    }
}

void CWalletTx::ReadMapEntries()
{
    const auto n = mapValue.find("n");
    order_pos = n == mapValue.end() ? -1 : atoi64(n->second);
    const auto ts = mapValue.find("timesmart");
    smart_time = ts == mapValue.end() ? 0 : static_cast<uint32_t>(atoi64(ts->second));
    for (const char* key : {"fromaccount", "spent", "n", "timesmart"}) mapValue.erase(key);
}

} // namespace wallet
