// The base bodies: what a key manager answers for an operation it does not provide.

#include <wallet/scriptpubkeyman.h>

#include <util/time.h>

namespace wallet {

// False leaves dest and error as the caller passed them, so no reason is reported here.
bool ScriptPubKeyMan::GetNewDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    return false;
}

isminetype ScriptPubKeyMan::IsMine(const CScript& script) const
{
    return ISMINE_NO;
}

bool ScriptPubKeyMan::CheckDecryptionKey(const SecureBytes& master_key, bool accept_no_keys)
{
    return false;
}

bool ScriptPubKeyMan::Encrypt(const SecureBytes& master_key, WalletBatch* batch)
{
    return false;
}

bool ScriptPubKeyMan::GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index, CKeyPool& keypool, std::string& error)
{
    return false;
}

// Address and index stay unset on false, which tells the caller that nothing was reserved and
// there is nothing to keep or return.
bool ScriptPubKeyMan::ReserveWithoutWrite(OutputType, bool, CTxDestination&, int64_t&, CKeyPool&) { return false; }

// True because nothing is stored here that could fail; false would mean the address must not be
// given out.
bool ScriptPubKeyMan::KeepDestination(int64_t index, const OutputType& type)
{
    return true;
}

void ScriptPubKeyMan::ReturnDestination(int64_t index, bool internal, const CTxDestination& addr)
{}

bool ScriptPubKeyMan::TopUp(unsigned int size)
{
    return false;
}

void ScriptPubKeyMan::MarkUnusedAddresses(const CScript& script)
{}

bool ScriptPubKeyMan::SetupGeneration(bool force)
{
    return false;
}

bool ScriptPubKeyMan::IsHDEnabled() const
{
    return false;
}

bool ScriptPubKeyMan::CanGetAddresses(bool internal) const
{
    return false;
}

// Having nothing to upgrade counts as success, and error is left untouched.
bool ScriptPubKeyMan::Upgrade(int prev_version, int new_version, bilingual_str& error)
{
    return true;
}

bool ScriptPubKeyMan::HavePrivateKeys() const
{
    return false;
}

void ScriptPubKeyMan::RewriteDB()
{}

// The present moment is the latest answer possible, so a minimum taken over several managers is
// not pulled down by one without a pool.
int64_t ScriptPubKeyMan::GetOldestKeyPoolTime() const
{
    return GetTime();
}

unsigned int ScriptPubKeyMan::GetKeyPoolSize() const
{
    return 0;
}

// Goes through the virtual GetKeyPoolSize, so a manager overriding only that gets its own count
// here; size is ignored because the base TopUp adds nothing.
uint64_t ScriptPubKeyMan::KeysAfterTopUp(unsigned int /*size*/) const
{
    return GetKeyPoolSize();
}

int64_t ScriptPubKeyMan::GetTimeFirstKey() const
{
    return 0;
}

std::unique_ptr<CKeyMetadata> ScriptPubKeyMan::GetMetadata(const CTxDestination& dest) const
{
    return nullptr;
}

std::unique_ptr<SigningProvider> ScriptPubKeyMan::GetSolvingProvider(const CScript& script) const
{
    return nullptr;
}

bool ScriptPubKeyMan::CanProvide(const CScript& script, SignatureData& sigdata)
{
    return false;
}

// Neither tx nor input_errors is touched, so false arrives without a per-input reason.
bool ScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash, std::map<int, std::string>& input_errors) const
{
    return false;
}

SigningResult ScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    return SigningResult::SIGN_FAILED;
}

TransactionError ScriptPubKeyMan::FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata, int sighash_type, bool sign, bool zlp32derivs, int* n_signed) const
{
    return TransactionError::PSBT_MALFORMED;
}

// The same value for every manager that does not override it, so it cannot tell two apart.
// DescriptorScriptPubKeyMan, whose records are written under its id, returns the SHA-256 of its
// descriptor text instead.
uint256 ScriptPubKeyMan::GetID() const
{
    return uint256();
}

} // namespace wallet
