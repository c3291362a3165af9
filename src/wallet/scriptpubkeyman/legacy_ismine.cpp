// Ownership of output scripts and whether the manager can provide solving data.

#include <wallet/scriptpubkeyman/legacy.h>

#include <crypto/ripemd160.h>
#include <hash.h>
#include <script/sign.h>
#include <script/standard.h>

#include <algorithm>

namespace wallet {

namespace {

/** Where a script is tested. */
enum class IsMineSigVersion {
    TOP_LEVEL = 0,     //!< the output script itself
    IN_P2SH = 1,       //!< a P2SH redeem script
    IN_WITNESS_V0 = 2, //!< a P2WSH witness script, or the P2PKH form of a P2WPKH program
};

/** Ordered: the greatest verdict of a nested test wins, and INVALID (a script that
 *  can never be spent in its context) wins every combination. */
enum class IsMineVerdict {
    NO = 0,
    WATCH_ONLY = 1,
    SPENDABLE = 2,
    INVALID = 3,
};

bool PermitsUncompressed(IsMineSigVersion context) { return context != IsMineSigVersion::IN_WITNESS_V0; }

/** Whether the key store's public key for id is uncompressed. A plain key knows
 *  its form: deriving its public key would cost an EC multiplication, which the
 *  ownership test of every key-hash output would pay. */
bool HaveUncompressedPubKey(const LegacyScriptPubKeyMan& keystore, const CKeyID& id)
{
    CKey key;
    if (keystore.FillableSigningProvider::GetKey(id, key)) return !key.IsCompressed();
    CPubKey pubkey;
    return keystore.GetPubKey(id, pubkey) && !pubkey.IsCompressed();
}

bool HaveKeys(const std::vector<std::vector<unsigned char>>& pubkeys, const LegacyScriptPubKeyMan& keystore)
{
    return std::all_of(pubkeys.begin(), pubkeys.end(),
                       [&](const auto& pubkey) { return keystore.HaveKey(CPubKey(pubkey).GetID()); });
}

IsMineVerdict IsMineInner(const LegacyScriptPubKeyMan& keystore, const CScript& script, IsMineSigVersion context,
                          bool recurse)
{
    IsMineVerdict ret = IsMineVerdict::NO;
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType kind = Solver(script, solutions);

    switch (kind) {
    case TxoutType::NONSTANDARD:
    case TxoutType::NULL_DATA:
    case TxoutType::WITNESS_V1_TAPROOT:
    case TxoutType::WITNESS_UNKNOWN:
        break;
    case TxoutType::PUBKEY: {
        if (!PermitsUncompressed(context) && solutions[0].size() != CPubKey::COMPRESSED_SIZE) return IsMineVerdict::INVALID;
        if (keystore.HaveKey(CKeyID(Hash160(solutions[0])))) ret = std::max(ret, IsMineVerdict::SPENDABLE);
        break;
    }
    case TxoutType::WITNESS_V0_KEYHASH: {
        if (context == IsMineSigVersion::IN_WITNESS_V0) return IsMineVerdict::INVALID;
        if (context == IsMineSigVersion::TOP_LEVEL &&
            !keystore.HaveCScript(CScriptID(CScript() << OP_0 << solutions[0]))) {
            // Owned only once its P2SH form is known; the key store learns that form
            // of every compressed key it holds.
            break;
        }
        ret = std::max(ret, IsMineInner(keystore, GetScriptForDestination(PKHash(uint160(solutions[0]))),
                                        IsMineSigVersion::IN_WITNESS_V0, true));
        break;
    }
    case TxoutType::PUBKEYHASH: {
        const CKeyID id{uint160(solutions[0])};
        if (!PermitsUncompressed(context) && HaveUncompressedPubKey(keystore, id)) return IsMineVerdict::INVALID;
        if (keystore.HaveKey(id)) ret = std::max(ret, IsMineVerdict::SPENDABLE);
        break;
    }
    case TxoutType::SCRIPTHASH: {
        if (context != IsMineSigVersion::TOP_LEVEL) return IsMineVerdict::INVALID;
        CScript redeem;
        if (keystore.GetCScript(CScriptID(uint160(solutions[0])), redeem)) {
            ret = std::max(ret, recurse ? IsMineInner(keystore, redeem, IsMineSigVersion::IN_P2SH, true)
                                        : IsMineVerdict::SPENDABLE);
        }
        break;
    }
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        if (context == IsMineSigVersion::IN_WITNESS_V0) return IsMineVerdict::INVALID;
        if (context == IsMineSigVersion::TOP_LEVEL &&
            !keystore.HaveCScript(CScriptID(CScript() << OP_0 << solutions[0]))) {
            break;
        }
        uint160 script_id;
        CRIPEMD160().Write(solutions[0].data(), solutions[0].size()).Finalize(script_id.begin());
        CScript witness_script;
        if (keystore.GetCScript(CScriptID(script_id), witness_script)) {
            ret = std::max(ret, recurse ? IsMineInner(keystore, witness_script, IsMineSigVersion::IN_WITNESS_V0, true)
                                        : IsMineVerdict::SPENDABLE);
        }
        break;
    }
    case TxoutType::MULTISIG: {
        // A bare multisig output is never owned, only watched.
        if (context == IsMineSigVersion::TOP_LEVEL) break;
        const std::vector<std::vector<unsigned char>> keys(solutions.begin() + 1, solutions.end() - 1);
        if (!PermitsUncompressed(context)) {
            for (const auto& key : keys) {
                if (key.size() != CPubKey::COMPRESSED_SIZE) return IsMineVerdict::INVALID;
            }
        }
        if (HaveKeys(keys, keystore)) ret = std::max(ret, IsMineVerdict::SPENDABLE);
        break;
    }
    case TxoutType::WITNESS_V2_MLDSA:
    case TxoutType::WITNESS_V3_SLHDSA: {
        // Post-quantum programs are owned only as bare outputs.
        if (context != IsMineSigVersion::TOP_LEVEL) return IsMineVerdict::INVALID;
        if (solutions.size() != 1 || solutions[0].size() != uint256::size()) return IsMineVerdict::INVALID;
        if (keystore.HavePQKey(uint256(solutions[0]))) ret = std::max(ret, IsMineVerdict::SPENDABLE);
        break;
    }
    }

    if (ret == IsMineVerdict::NO && keystore.HaveWatchOnly(script)) ret = IsMineVerdict::WATCH_ONLY;
    return ret;
}

} // namespace

isminetype LegacyScriptPubKeyMan::IsMine(const CScript& script) const
{
    switch (IsMineInner(*this, script, IsMineSigVersion::TOP_LEVEL, true)) {
    case IsMineVerdict::INVALID:
    case IsMineVerdict::NO:
        return ISMINE_NO;
    case IsMineVerdict::WATCH_ONLY:
        return ISMINE_WATCH_ONLY;
    case IsMineVerdict::SPENDABLE:
        return ISMINE_SPENDABLE;
    }
    return ISMINE_NO;
}

bool LegacyScriptPubKeyMan::CanProvide(const CScript& script, SignatureData& sigdata)
{
    const IsMineVerdict verdict = IsMineInner(*this, script, IsMineSigVersion::TOP_LEVEL, /*recurse=*/false);
    if (verdict == IsMineVerdict::WATCH_ONLY || verdict == IsMineVerdict::SPENDABLE) return true;
    // Solving data for a script the manager cannot call its own (a multisig it
    // holds a key of, for instance): what a dummy signature records.
    ProduceSignature(*this, DUMMY_SIGNATURE_CREATOR, script, sigdata);
    if (sigdata.signatures.empty()) return false;
    return std::any_of(sigdata.signatures.begin(), sigdata.signatures.end(),
                       [&](const auto& entry) { return HaveKey(entry.first); });
}

} // namespace wallet
