#include <primitives/transaction.h>

#include <hash.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <stdexcept>

std::string COutPoint::ToString() const
{
    return strprintf("COutPoint(%s, %u)", hash.ToString().substr(0, 10), n);
}

CTxIn::CTxIn(COutPoint prevoutIn, CScript scriptSigIn, uint32_t nSequenceIn)
    : prevout(std::move(prevoutIn)), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn)
{
}

CTxIn::CTxIn(const uint256& hashPrevTx, uint32_t nOut, CScript scriptSigIn, uint32_t nSequenceIn)
    : prevout(hashPrevTx, nOut), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn)
{
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(" + prevout.ToString();
    if (prevout.IsNull()) {
        str += strprintf(", coinbase %s", HexStr(scriptSig));
    } else {
        str += strprintf(", scriptSig=%s", HexStr(scriptSig).substr(0, 24));
    }
    if (nSequence != SEQUENCE_FINAL) str += strprintf(", nSequence=%u", nSequence);
    return str + ")";
}

std::string CTxOut::ToString() const
{
    return strprintf("CTxOut(nValue=%d.%08d, scriptPubKey=%s)", nValue / COIN, nValue % COIN,
                     HexStr(scriptPubKey).substr(0, 30));
}

CMutableTransaction::CMutableTransaction(const CTransaction& tx)
    : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime)
{
}

uint256 CMutableTransaction::GetHash() const
{
    return SerializeHash(*this, SER_GETHASH, SERIALIZE_TRANSACTION_NO_WITNESS);
}

namespace {
bool AnyWitness(const std::vector<CTxIn>& vin)
{
    for (const CTxIn& in : vin) {
        if (!in.scriptWitness.IsNull()) return true;
    }
    return false;
}
} // namespace

bool CMutableTransaction::HasWitness() const { return AnyWitness(vin); }
bool CTransaction::HasWitness() const { return AnyWitness(vin); }

uint256 CTransaction::ComputeHash() const
{
    return SerializeHash(*this, SER_GETHASH, SERIALIZE_TRANSACTION_NO_WITNESS);
}

uint256 CTransaction::ComputeWitnessHash() const
{
    // Without witness data both forms are the same bytes.
    if (!HasWitness()) return hash;
    return SerializeHash(*this, SER_GETHASH, 0);
}

CTransaction::CTransaction(const CMutableTransaction& tx)
    : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime), hash{ComputeHash()},
      m_witness_hash{ComputeWitnessHash()}
{
}

CTransaction::CTransaction(CMutableTransaction&& tx)
    : vin(std::move(tx.vin)), vout(std::move(tx.vout)), nVersion(tx.nVersion), nLockTime(tx.nLockTime),
      hash{ComputeHash()}, m_witness_hash{ComputeWitnessHash()}
{
}

CAmount CTransaction::GetValueOut() const
{
    CAmount total = 0;
    for (const CTxOut& out : vout) {
        if (!MoneyRange(out.nValue)) throw std::runtime_error("GetValueOut: value out of range");
        total += out.nValue;
        if (!MoneyRange(total)) throw std::runtime_error("GetValueOut: value out of range");
    }
    return total;
}

unsigned int CTransaction::GetTotalSize() const
{
    return static_cast<unsigned int>(SerializedSize(*this, PROTOCOL_VERSION));
}

std::string CTransaction::ToString() const
{
    std::string str = strprintf("CTransaction(hash=%s, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%u)\n",
                                GetHash().ToString().substr(0, 10), nVersion, vin.size(), vout.size(), nLockTime);
    for (const CTxIn& in : vin) str += "    " + in.ToString() + "\n";
    for (const CTxIn& in : vin) str += "    " + in.scriptWitness.ToString() + "\n";
    for (const CTxOut& out : vout) str += "    " + out.ToString() + "\n";
    return str;
}
