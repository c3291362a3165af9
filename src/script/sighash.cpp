/*
 * Computes the digests that signatures commit to, in four layouts: legacy, witness version 0,
 * taproot and post-quantum. Init first works out which transaction-wide hashes the inputs need and
 * stores them with ready flags; the digest functions then read them and mix in the data of one
 * input. SignatureHash can do without the stored hashes and recomputes them, while
 * SignatureHashSchnorr hands their absence to HandleMissingData and SignatureHashPQR asserts them.
 * Since existing signatures depend on each byte written, the order and width of the streamed
 * fields must not change.
 */
#include <script/sighash.h>

#include <hash.h>
#include <serialize.h>

#include <cassert>

bool HandleMissingData(MissingDataBehavior mdb)
{
    switch (mdb) {
    case MissingDataBehavior::ASSERT_FAIL:
        assert(!"Missing data");
        break;
    case MissingDataBehavior::FAIL:
        return false;
    }
    assert(!"Unknown MissingDataBehavior value");
    return false;
}

// No element count is written, only the outpoints in input order. The result is left at one
// SHA-256 round so that taproot can use it as it is and the version 0 digest can hash it once
// more.
template <class T>
uint256 GetPrevoutsSHA256(const T& tx)
{
    CHashWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) ss << in.prevout;
    return ss.GetSingleHash();
}

template <class T>
uint256 GetSequencesSHA256(const T& tx)
{
    CHashWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) ss << in.nSequence;
    return ss.GetSingleHash();
}

template <class T>
uint256 GetOutputsSHA256(const T& tx)
{
    CHashWriter ss(SER_GETHASH, 0);
    for (const auto& out : tx.vout) ss << out;
    return ss.GetSingleHash();
}

uint256 GetSpentAmountsSHA256(const std::vector<CTxOut>& outputs_spent)
{
    CHashWriter ss(SER_GETHASH, 0);
    for (const auto& out : outputs_spent) ss << out.nValue;
    return ss.GetSingleHash();
}

namespace {
uint256 GetSpentScriptsSHA256(const std::vector<CTxOut>& outputs_spent)
{
    CHashWriter ss(SER_GETHASH, 0);
    for (const auto& out : outputs_spent) ss << out.scriptPubKey;
    return ss.GetSingleHash();
}

/** Streams the legacy digest's modified transaction into a hash writer without
 *  building it: the signed input carries the script code, the others an empty
 *  script, and the hash type decides which inputs, sequences and outputs appear. */
template <class T>
class LegacySighashSerializer
{
    const T& m_tx;
    const CScript& m_script_code;
    const unsigned int m_in;
    const bool m_anyone_can_pay;
    const bool m_single;
    const bool m_none;

public:
    LegacySighashSerializer(const T& tx, const CScript& script_code, unsigned int in, int hash_type)
        : m_tx(tx), m_script_code(script_code), m_in(in), m_anyone_can_pay(hash_type & SIGHASH_ANYONECANPAY),
          m_single((hash_type & 0x1f) == SIGHASH_SINGLE), m_none((hash_type & 0x1f) == SIGHASH_NONE)
    {
    }

    /** The script code without its OP_CODESEPARATOR operations; 0xab bytes inside
     *  pushes stay. */
    void SerializeScriptCode(CHashWriter& s) const
    {
        // The length has to precede the bytes, so a first pass counts the separators and a second
        // one writes the pieces between them. For 0x51 0xab 0x52 the count is 1, the length 2, and
        // the pieces are 0x51 and 0x52. GetOp steps over pushed data, which is why a 0xab inside a
        // push is not counted.
        CScript::const_iterator it = m_script_code.begin();
        opcodetype opcode;
        unsigned int separators = 0;
        while (m_script_code.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR) ++separators;
        }
        WriteCompactSize(s, m_script_code.size() - separators);
        it = m_script_code.begin();
        CScript::const_iterator chunk_begin = it;
        while (m_script_code.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR) {
                s.write(reinterpret_cast<const char*>(&chunk_begin[0]), it - chunk_begin - 1);
                chunk_begin = it;
            }
        }
        // Everything after the last separator, a truncated final push included.
        s.write(reinterpret_cast<const char*>(m_script_code.data() + (chunk_begin - m_script_code.begin())),
                m_script_code.end() - chunk_begin);
    }

    void SerializeInput(CHashWriter& s, unsigned int input) const
    {
        if (m_anyone_can_pay) input = m_in;
        s << m_tx.vin[input].prevout;
        if (input == m_in) {
            SerializeScriptCode(s);
        } else {
            s << CScript();
        }
        // Under SINGLE and NONE the other inputs' sequences are written as zero, so changing them
        // later leaves this signature valid.
        if (input != m_in && (m_single || m_none)) {
            s << uint32_t{0};
        } else {
            s << m_tx.vin[input].nSequence;
        }
    }

    void SerializeOutput(CHashWriter& s, unsigned int output) const
    {
        if (m_single && output != m_in) {
            s << CTxOut(); // the null output: amount -1, empty script
        } else {
            s << m_tx.vout[output];
        }
    }

    void Serialize(CHashWriter& s) const
    {
        s << m_tx.nVersion;
        const unsigned int inputs = m_anyone_can_pay ? 1 : m_tx.vin.size();
        WriteCompactSize(s, inputs);
        for (unsigned int i = 0; i < inputs; ++i) SerializeInput(s, i);
        // SINGLE cuts the list after the output that matches the input: for input 1 of a
        // transaction with three outputs the count is 2, a null output followed by output 1. m_in
        // must be below vout.size() then, which SignatureHash ensures by returning uint256::ONE
        // first.
        const unsigned int outputs = m_none ? 0 : (m_single ? m_in + 1 : m_tx.vout.size());
        WriteCompactSize(s, outputs);
        for (unsigned int i = 0; i < outputs; ++i) SerializeOutput(s, i);
        s << m_tx.nLockTime;
    }
};

/** Double SHA-256 of one serialized output. */
uint256 OutputHash(const CTxOut& out)
{
    CHashWriter ss(SER_GETHASH, 0);
    ss << out;
    return ss.GetHash();
}
} // namespace

template <class T>
PrecomputedTransactionData::PrecomputedTransactionData(const T& tx)
{
    Init(tx, {});
}

template <class T>
void PrecomputedTransactionData::Init(const T& txTo, std::vector<CTxOut>&& spent_outputs, bool force)
{
    assert(!m_spent_outputs_ready);

    m_spent_outputs = std::move(spent_outputs);
    if (!m_spent_outputs.empty()) {
        assert(m_spent_outputs.size() == txTo.vin.size());
        m_spent_outputs_ready = true;
    }

    bool uses_zlp143 = force;
    bool uses_zlp341 = force;
    for (size_t i = 0; i < txTo.vin.size() && !(uses_zlp143 && uses_zlp341); ++i) {
        if (txTo.vin[i].scriptWitness.IsNull()) continue; // no witness, no digest that needs these
        if (m_spent_outputs_ready && m_spent_outputs[i].scriptPubKey.size() == 34 &&
            m_spent_outputs[i].scriptPubKey[0] == OP_1) {
            uses_zlp341 = true;
        } else {
            // Witness version 0, the post-quantum versions, unknown versions, P2SH
            // wrapped programs, or a spent output that is not known.
            uses_zlp143 = true;
        }
    }

    // Both sets build on these three, so a transaction with mixed inputs serializes its inputs and
    // outputs for them only once.
    if (uses_zlp143 || uses_zlp341) {
        m_prevouts_single_hash = GetPrevoutsSHA256(txTo);
        m_sequences_single_hash = GetSequencesSHA256(txTo);
        m_outputs_single_hash = GetOutputsSHA256(txTo);
    }
    if (uses_zlp143) {
        hashPrevouts = SHA256Uint256(m_prevouts_single_hash);
        hashSequence = SHA256Uint256(m_sequences_single_hash);
        hashOutputs = SHA256Uint256(m_outputs_single_hash);
        m_zlp143_segwit_ready = true;
    }
    if (uses_zlp341) {
        // Under force this also runs without spent outputs and then hashes empty lists, so the
        // taproot flag alone does not show that the spent outputs are known.
        m_spent_amounts_single_hash = GetSpentAmountsSHA256(m_spent_outputs);
        m_spent_scripts_single_hash = GetSpentScriptsSHA256(m_spent_outputs);
        m_zlp341_taproot_ready = true;
    }
}

template <class T>
uint256 SignatureHash(const CScript& scriptCode, const T& txTo, unsigned int nIn, int nHashType, const CAmount& amount,
                      SigVersion sigversion, const PrecomputedTransactionData* cache)
{
    assert(nIn < txTo.vin.size());
    const int base_type = nHashType & 0x1f;

    if (sigversion == SigVersion::WITNESS_V0) {
        uint256 hashPrevouts, hashSequence, hashOutputs; // zero unless committed to
        const bool anyone_can_pay = nHashType & SIGHASH_ANYONECANPAY;
        // An unready cache is treated like none: for a transaction whose witness inputs are all
        // taproot, Init without force leaves the three double hashes unset.
        const bool cache_ready = cache && cache->m_zlp143_segwit_ready;

        if (!anyone_can_pay) {
            hashPrevouts = cache_ready ? cache->hashPrevouts : SHA256Uint256(GetPrevoutsSHA256(txTo));
        }
        if (!anyone_can_pay && base_type != SIGHASH_SINGLE && base_type != SIGHASH_NONE) {
            hashSequence = cache_ready ? cache->hashSequence : SHA256Uint256(GetSequencesSHA256(txTo));
        }
        if (base_type != SIGHASH_SINGLE && base_type != SIGHASH_NONE) {
            hashOutputs = cache_ready ? cache->hashOutputs : SHA256Uint256(GetOutputsSHA256(txTo));
        } else if (base_type == SIGHASH_SINGLE && nIn < txTo.vout.size()) {
            // Only the matching output is hashed, so no transaction-wide hash fits. If there is
            // none, hashOutputs stays zero and, unlike in the legacy form, the digest is still
            // computed.
            hashOutputs = OutputHash(txTo.vout[nIn]);
        }

        CHashWriter ss(SER_GETHASH, 0);
        ss << txTo.nVersion << hashPrevouts << hashSequence << txTo.vin[nIn].prevout << scriptCode << amount
           << txTo.vin[nIn].nSequence << hashOutputs << txTo.nLockTime << nHashType;
        return ss.GetHash();
    }

    // Signing an output that does not exist: the constant one, which anyone can
    // sign for. Kept, since signatures over it are valid on the chain.
    if (base_type == SIGHASH_SINGLE && nIn >= txTo.vout.size()) return uint256::ONE;

    // amount and cache play no part from here on, so a legacy signature does not commit to the
    // value it spends.
    CHashWriter ss(SER_GETHASH, 0);
    LegacySighashSerializer<T>(txTo, scriptCode, nIn, nHashType).Serialize(ss);
    // The whole int goes in as four bytes, with the bits that the 0x1f mask drops: types 0x01 and
    // 0x41 select the same fields but give different digests.
    ss << nHashType;
    return ss.GetHash();
}

template <class T>
bool SignatureHashSchnorr(uint256& hash_out, const ScriptExecutionData& execdata, const T& tx_to, uint32_t in_pos,
                          uint8_t hash_type, SigVersion sigversion, const PrecomputedTransactionData& cache,
                          MissingDataBehavior mdb)
{
    uint8_t ext_flag, key_version;
    switch (sigversion) {
    case SigVersion::TAPROOT:
        ext_flag = 0;
        key_version = 0; // unused on the key path
        break;
    case SigVersion::TAPSCRIPT:
        ext_flag = 1;
        key_version = 0;
        break;
    default:
        assert(false);
        return false;
    }
    assert(in_pos < tx_to.vin.size());
    // Both flags are needed: the second one vouches for m_spent_outputs, which is indexed by
    // in_pos below and, by the assertion in Init, has one entry per input.
    if (!(cache.m_zlp341_taproot_ready && cache.m_spent_outputs_ready)) {
        return HandleMissingData(mdb);
    }

    // Accepts 0x00 to 0x03 and 0x81 to 0x83; 0x80 is refused, so DEFAULT cannot be combined with
    // ANYONECANPAY.
    if (!(hash_type <= 0x03 || (hash_type >= 0x81 && hash_type <= 0x83))) return false;
    // DEFAULT selects the same fields as ALL, but the raw byte is hashed below, so 0x00 and 0x01
    // still give different digests. For 0x83 the split is SINGLE and ANYONECANPAY.
    const uint8_t output_type = (hash_type == SIGHASH_DEFAULT) ? SIGHASH_ALL : (hash_type & SIGHASH_OUTPUT_MASK);
    const uint8_t input_type = hash_type & SIGHASH_INPUT_MASK;

    CHashWriter ss = HASHER_TAPSIGHASH;
    ss << uint8_t{0}; // epoch
    ss << hash_type;
    ss << tx_to.nVersion;
    ss << tx_to.nLockTime;
    if (input_type != SIGHASH_ANYONECANPAY) {
        ss << cache.m_prevouts_single_hash;
        ss << cache.m_spent_amounts_single_hash;
        ss << cache.m_spent_scripts_single_hash;
        ss << cache.m_sequences_single_hash;
    }
    if (output_type == SIGHASH_ALL) ss << cache.m_outputs_single_hash;

    assert(execdata.m_annex_init);
    // The key path gives 0 without an annex and 1 with one; tapscript gives 2 and 3.
    const uint8_t spend_type = (ext_flag << 1) + (execdata.m_annex_present ? 1 : 0);
    ss << spend_type;
    // With ANYONECANPAY the shared hashes were left out, so the input's own outpoint, spent output
    // and sequence stand in for them. Otherwise its index suffices, as those hashes cover its
    // data.
    if (input_type == SIGHASH_ANYONECANPAY) {
        ss << tx_to.vin[in_pos].prevout;
        ss << cache.m_spent_outputs[in_pos];
        ss << tx_to.vin[in_pos].nSequence;
    } else {
        ss << in_pos;
    }
    if (execdata.m_annex_present) ss << execdata.m_annex_hash;

    if (output_type == SIGHASH_SINGLE) {
        // hash_out has not been written at this point, so a caller must not use it after a false
        // result.
        if (in_pos >= tx_to.vout.size()) return false;
        CHashWriter sha_single_output(SER_GETHASH, 0);
        sha_single_output << tx_to.vout[in_pos];
        ss << sha_single_output.GetSingleHash();
    }

    if (sigversion == SigVersion::TAPSCRIPT) {
        assert(execdata.m_tapleaf_hash_init);
        ss << execdata.m_tapleaf_hash;
        ss << key_version;
        assert(execdata.m_codeseparator_pos_init);
        ss << execdata.m_codeseparator_pos;
    }

    hash_out = ss.GetSingleHash();
    return true;
}

template <class T>
uint256 SignatureHashPQR(const T& tx, unsigned int nIn, int witness_version, Span<const unsigned char> program,
                         const CAmount& amount, const PrecomputedTransactionData* cache)
{
    assert(witness_version == 2 || witness_version == 3);
    assert(program.size() == 32);
    // There is no fallback as in SignatureHash. Init readies these hashes for such inputs, since a
    // version 2 or 3 script does not start with OP_1.
    assert(cache && cache->m_zlp143_segwit_ready);
    assert(nIn < tx.vin.size());

    CScript script_code;
    // The opcode is part of the script code, so the same program under version 2 and version 3
    // signs different digests.
    script_code << (witness_version == 2 ? OP_2 : OP_3) << program;

    CHashWriter ss(SER_GETHASH, 0);
    // From nVersion on, the fields match the version 0 layout one for one; this leading byte is
    // what sets the two forms apart.
    ss << uint8_t{0};
    ss << tx.nVersion << cache->hashPrevouts << cache->hashSequence << tx.vin[nIn].prevout << script_code << amount
       << tx.vin[nIn].nSequence << cache->hashOutputs << tx.nLockTime << uint32_t{SIGHASH_ALL};
    return ss.GetHash();
}

// Both transaction forms.
#define ZELNO_SIGHASH_INSTANTIATE(T)                                                                                    \
    template PrecomputedTransactionData::PrecomputedTransactionData(const T&);                                         \
    template void PrecomputedTransactionData::Init(const T&, std::vector<CTxOut>&&, bool);                             \
    template uint256 GetPrevoutsSHA256(const T&);                                                                      \
    template uint256 GetSequencesSHA256(const T&);                                                                     \
    template uint256 GetOutputsSHA256(const T&);                                                                       \
    template uint256 SignatureHash(const CScript&, const T&, unsigned int, int, const CAmount&, SigVersion,            \
                                   const PrecomputedTransactionData*);                                                 \
    template bool SignatureHashSchnorr(uint256&, const ScriptExecutionData&, const T&, uint32_t, uint8_t, SigVersion,  \
                                       const PrecomputedTransactionData&, MissingDataBehavior);                        \
    template uint256 SignatureHashPQR(const T&, unsigned int, int, Span<const unsigned char>, const CAmount&,         \
                                      const PrecomputedTransactionData*);

// The templates are defined in this source file, so other source files can link only against these
// two instantiations; a further transaction type needs its own line.
ZELNO_SIGHASH_INSTANTIATE(CTransaction)
ZELNO_SIGHASH_INSTANTIATE(CMutableTransaction)
