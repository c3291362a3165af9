// New receive and change addresses, address reservations and the choice of a
// transaction's change type.

#include <wallet/wallet.h>

#include <util/time.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

namespace wallet {

namespace {

std::string NoAddressesError(OutputType type)
{
    return strprintf(_("Error: No %s addresses available.").translated, FormatOutputType(type));
}

} // namespace

// When false comes back, dest may already hold the address, since the hand-out fills it before the
// label and the commit are tried: a caller may use dest only on true.
bool CWallet::GetNewDestination(OutputType type, const std::string& label, CTxDestination& dest, std::string& error)
{
    LOCK(m_wallet_lock);
    error.clear();
    ScriptPubKeyMan* spk_man = GetScriptPubKeyMan(type, /*internal=*/false);
    if (!spk_man) {
        error = NoAddressesError(type);
        return false;
    }
    // The top-up, the hand-out and the label in one commit, made before the
    // address is given: once answered it is never handed out again.
    WalletTxn txn(GetDatabase());
    // The result of the top-up is not looked at; whether an address can be had is settled by the
    // hand-out below, which is also given error to fill.
    spk_man->TopUp();
    if (!spk_man->GetNewDestination(type, dest, error)) return false;
    // The entry is what records a post-quantum address as handed out.
    if (!SetAddressBook(dest, label, "receive") || !txn.Commit()) {
        error = NotStoredOrMayHold(GetDatabase(), "the new address", _(ADDRESS_NOT_STORED_ERROR).translated);
        return false;
    }
    return true;
}

// Unlike GetNewDestination this makes no address book entry. The commit comes after
// KeepDestination so that the keep is part of it.
bool CWallet::GetNewChangeDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    LOCK(m_wallet_lock);
    error.clear();
    WalletTxn txn(GetDatabase());
    ReserveDestination reserve(this, type);
    if (!reserve.GetReservedDestination(dest, /*internal=*/true, error)) return false;
    // dest was copied out by the reservation, so it outlives the reset of m_address in
    // KeepDestination.
    if (!reserve.KeepDestination() || !txn.Commit()) {
        error = NotStoredOrMayHold(GetDatabase(), "the new address", _(ADDRESS_NOT_STORED_ERROR).translated);
        return false;
    }
    return true;
}

// An explicit choice wins even where no manager of that type exists. Otherwise the first witness
// recipient settles it: with a BECH32 default, one legacy and one witness recipient, and an
// internal BECH32M manager, the answer is BECH32M.
OutputType CWallet::TransactionChangeType(const std::optional<OutputType>& change_type,
                                          const std::vector<CRecipient>& recipients) const
{
    if (change_type) return *change_type;
    if (m_default_address_type == OutputType::LEGACY) return OutputType::LEGACY;
    for (const CRecipient& recipient : recipients) {
        int version;
        std::vector<unsigned char> program;
        if (!recipient.scriptPubKey.IsWitnessProgram(version, program)) continue;
        if (GetScriptPubKeyMan(OutputType::BECH32M, /*internal=*/true)) return OutputType::BECH32M;
        if (GetScriptPubKeyMan(OutputType::BECH32, /*internal=*/true)) return OutputType::BECH32;
        return m_default_address_type;
    }
    return m_default_address_type;
}

bool ReserveDestination::GetReservedDestination(CTxDestination& dest, bool internal, std::string& error)
{
    m_spk_man = m_wallet->GetScriptPubKeyMan(m_type, internal);
    if (!m_spk_man) {
        error = NoAddressesError(m_type);
        return false;
    }
    // An index of -1 means nothing is reserved. A second call before the keep or the return gives
    // the same address and takes no further key.
    if (m_index == -1) {
        m_spk_man->TopUp();
        CKeyPool keypool;
        keypool.nTime = GetTime();
        keypool.fInternal = false;
        if (!m_spk_man->GetReservedDestination(m_type, internal, m_address, m_index, keypool, error)) return false;
        // The manager is handed the entry and may change fInternal, so this can differ from what
        // was asked. ReturnDestination needs this value, FromActiveManager the asked one.
        m_internal = keypool.fInternal;
        m_asked_internal = internal;
    }
    dest = m_address;
    return true;
}

bool ReserveDestination::ReserveWithoutWrite(CTxDestination& dest, bool internal)
{
    if (m_index != -1) {
        dest = m_address;
        return true;
    }
    ScriptPubKeyMan* spk_man = m_wallet->GetScriptPubKeyMan(m_type, internal);
    CKeyPool keypool;
    keypool.nTime = GetTime();
    keypool.fInternal = false;
    if (!spk_man || !spk_man->ReserveWithoutWrite(m_type, internal, m_address, m_index, keypool)) return false;
    m_spk_man = spk_man;
    m_internal = keypool.fInternal;
    m_asked_internal = internal;
    // Marks that no top-up was made here, so that KeepDestination makes it.
    m_without_write = true;
    dest = m_address;
    return true;
}

bool ReserveDestination::KeepDestination()
{
    // What a reservation that writes does first, now in the same commit.
    if (m_index != -1 && m_without_write) m_spk_man->TopUp();
    // With nothing reserved this succeeds. The reservation is forgotten even when the keep fails,
    // so it can be neither kept again nor returned afterwards.
    const bool kept = m_index == -1 || m_spk_man->KeepDestination(m_index, m_type);
    m_index = -1;
    m_address = CNoDestination();
    m_without_write = false;
    return kept;
}

bool ReserveDestination::FromActiveManager() const
{
    return m_index == -1 || m_wallet->GetScriptPubKeyMan(m_type, m_asked_internal) == m_spk_man;
}

void ReserveDestination::ReturnDestination()
{
    if (m_index != -1) m_spk_man->ReturnDestination(m_index, m_internal, m_address);
    m_index = -1;
    m_address = CNoDestination();
    m_without_write = false;
}

} // namespace wallet
