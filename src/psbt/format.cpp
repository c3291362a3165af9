// The PSBT byte format: magic, global map, input maps, output maps; each map a
// run of (key, value) records closed by an empty key.

#include <psbt.h>

#include <serialize.h>
#include <util/strencodings.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <ios>
#include <set>

namespace {

using Bytes = std::vector<unsigned char>;

// Throws the type CDataStream itself uses for reads past the end, so malformed data gives callers
// one kind of exception.
[[noreturn]] void Fail(const char* message) { throw std::ios_base::failure(message); }

/** A value that is one object: its byte length at version, then the object. */
template <typename T>
void SerializeToVector(CDataStream& s, const T& obj, int version)
{
    // The length must be computed at the same version as the write below. Counting witness bytes
    // that the stream then leaves out would state a size the reader rejects.
    WriteCompactSize(s, SerializedSize(obj, version));
    OverrideStream<CDataStream> os(&s, s.GetType(), version);
    os << obj;
}

/** Reads obj at version from a value that must hold exactly it. */
template <typename T>
void UnserializeFromVector(CDataStream& s, T& obj, int version)
{
    const uint64_t expected = ReadCompactSize(s);
    // Taken after the length prefix is consumed, so only the object counts: with 100 bytes left
    // before and 90 after, 10 were used and the stated size must be 10. Spare bytes behind the
    // object fail the test just as a short value does.
    const size_t before = s.size();
    OverrideStream<CDataStream> os(&s, s.GetType(), version);
    os >> obj;
    if (before - s.size() != expected) Fail("Size of value was not the stated size");
}

/** A key of one type byte, written as a one-byte object. */
void WriteTypeKey(CDataStream& s, uint8_t type)
{
    // The leading length makes this an ordinary map key: the sighash type 0x03 is written as the
    // bytes 01 03.
    WriteCompactSize(s, 1);
    s.write(reinterpret_cast<const char*>(&type), 1);
}

/** A key made of a type byte and a public key. */
void WritePubKeyKey(CDataStream& s, uint8_t type, const CPubKey& pubkey)
{
    // A 33-byte compressed key gives length 34 and a 65-byte one gives 66, the two sizes
    // PubKeyOfKey accepts.
    WriteCompactSize(s, 1 + pubkey.size());
    s.write(reinterpret_cast<const char*>(&type), 1);
    s.write(reinterpret_cast<const char*>(pubkey.data()), pubkey.size());
}

void SerializeHDKeypaths(CDataStream& s, const PSBTKeyPaths& paths, uint8_t type)
{
    for (const auto& [pubkey, origin] : paths) {
        // An invalid CPubKey has size zero and would be written as a bare type byte, which
        // PubKeyOfKey refuses on reading. Records written before the failure stay in the stream.
        if (!pubkey.IsValid()) Fail("Invalid CPubKey being serialized");
        WritePubKeyKey(s, type, pubkey);
        // The value is a 4-byte fingerprint plus 4 bytes per path index: a path of 5 indexes gives
        // 4 * (1 + 5) = 24.
        WriteCompactSize(s, 4 * (1 + origin.path.size()));
        s.write(reinterpret_cast<const char*>(origin.fingerprint), 4);
        for (const uint32_t index : origin.path) ser_writedata32(s, index);
    }
}

/** The public key after the type byte of a key of 34 or 66 bytes. */
CPubKey PubKeyOfKey(const Bytes& key, const char* size_message)
{
    // Must come before the Span is built, so that there is a type byte to skip and key.size() - 1
    // cannot wrap.
    if (key.size() != CPubKey::COMPRESSED_SIZE + 1 && key.size() != CPubKey::SIZE + 1) Fail(size_message);
    const CPubKey pubkey(Span<const unsigned char>(key.data() + 1, key.size() - 1));
    // IsFullyValid also tests that the point lies on the curve, which size and leading byte alone
    // do not show.
    if (!pubkey.IsFullyValid()) Fail("Invalid pubkey");
    return pubkey;
}

void DeserializeHDKeypaths(CDataStream& s, const Bytes& key, PSBTKeyPaths& paths)
{
    const CPubKey pubkey = PubKeyOfKey(key, "Size of key was not the expected size for the type ZLP32 keypath");
    if (paths.count(pubkey)) Fail("Duplicate Key, pubkey derivation path already provided");
    const uint64_t length = ReadCompactSize(s);
    // A length of 4 is a fingerprint with an empty path. Zero would have no fingerprint, and a
    // remainder would leave part of an index unread.
    if (length == 0 || length % 4 != 0) Fail("Invalid length for HD key path");
    KeyOriginInfo origin;
    s.read(reinterpret_cast<char*>(origin.fingerprint), 4);
    // Starts at 4 because the fingerprint is already read. Nothing is reserved from length: a huge
    // stated value runs into the end of the stream, where the read throws, so memory grows only
    // with bytes received.
    for (uint64_t i = 4; i < length; i += 4) origin.path.push_back(ser_readdata32(s));
    paths.emplace(pubkey, std::move(origin));
}

void SerializeUnknown(CDataStream& s, const PSBTUnknownMap& unknown)
{
    // The stored key still has its type byte, so key and value go out as they came in, though in
    // the map's key order and not the order read.
    for (const auto& [key, value] : unknown) s << key << value;
}

void DeserializeUnknown(CDataStream& s, const Bytes& key, PSBTUnknownMap& unknown)
{
    if (unknown.count(key)) Fail("Duplicate Key, key for unknown value already provided");
    Bytes value;
    s >> value;
    unknown.emplace(key, std::move(value));
}

/** The duplicate test of a single-value record, then its key-length test. */
void CheckSingleKey(std::set<Bytes>& seen, const Bytes& key, const char* duplicate, const char* too_long)
{
    // A set of keys is needed because the fields cannot show a repeat: a script record with an
    // empty value leaves its field looking unset. Each map read has its own set, so the same type
    // may recur in the next map.
    if (!seen.insert(key).second) Fail(duplicate);
    if (key.size() != 1) Fail(too_long);
}

/** Reads records up to the separator, handing each key to read_record (which
 *  reads the value); fails with missing when the data ends first. */
template <typename Fn>
void ReadMap(CDataStream& s, const char* missing, Fn read_record)
{
    while (!s.empty()) {
        Bytes key;
        s >> key;
        // Returning here guarantees that read_record gets at least one byte, which the tests of
        // key[0] rely on. In turn, read_record must consume exactly its value, or the next key
        // would be read from the middle of it.
        if (key.empty()) return;
        read_record(key);
    }
    Fail(missing);
}

constexpr int TX_WITH_WITNESS = PROTOCOL_VERSION;
constexpr int TX_NO_WITNESS = PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS;

} // namespace

void PSBTInput::Serialize(CDataStream& s) const
{
    if (non_witness_utxo) {
        WriteTypeKey(s, PSBT_IN_NON_WITNESS_UTXO);
        // The txid does not cover witness data, so the reader can still match this shorter form to
        // its outpoint.
        SerializeToVector(s, *non_witness_utxo, TX_NO_WITNESS);
    }
    if (!witness_utxo.IsNull()) {
        WriteTypeKey(s, PSBT_IN_WITNESS_UTXO);
        SerializeToVector(s, witness_utxo, s.GetVersion());
    }
    // FromSignatureData clears these fields on completion, but a record that got its final data
    // through Merge may still hold them.
    if (final_scriptSig.empty() && final_scriptwitness.IsNull()) {
        for (const auto& [keyid, sig] : partial_signatures) {
            // The map's key ID is not written, as the reader derives it again from the public key.
            WritePubKeyKey(s, PSBT_IN_PARTIAL_SIG, sig.first);
            s << sig.second;
        }
        if (sighash > 0) {
            WriteTypeKey(s, PSBT_IN_SIGHASH);
            // SIGHASH_ALL, which is 1, becomes the bytes 04 01 00 00 00: the length, then four
            // little-endian bytes.
            WriteCompactSize(s, 4);
            ser_writedata32(s, static_cast<uint32_t>(sighash));
        }
        if (!redeem_script.empty()) {
            WriteTypeKey(s, PSBT_IN_REDEEMSCRIPT);
            s << redeem_script;
        }
        if (!witness_script.empty()) {
            WriteTypeKey(s, PSBT_IN_WITNESSSCRIPT);
            s << witness_script;
        }
        SerializeHDKeypaths(s, zlp32_derivs, PSBT_IN_ZLP32_DERIVATION);
    }
    if (!final_scriptSig.empty()) {
        WriteTypeKey(s, PSBT_IN_SCRIPTSIG);
        s << final_scriptSig;
    }
    if (!final_scriptwitness.IsNull()) {
        WriteTypeKey(s, PSBT_IN_SCRIPTWITNESS);
        // A vector of items starts with an item count, not a byte length, so the stack needs the
        // extra prefix. A script's own prefix is already its byte length, so << alone is enough
        // there.
        SerializeToVector(s, final_scriptwitness.stack, s.GetVersion());
    }
    SerializeUnknown(s, unknown);
    s << PSBT_SEPARATOR;
}

void PSBTInput::Unserialize(CDataStream& s)
{
    std::set<Bytes> seen;
    // Single-value types are tracked in seen, while signatures, key origins and unknown records
    // are tested against this record's maps. The reader of the whole PSBT passes a new record each
    // time, so only repeats within one map count.
    ReadMap(s, "Separator is missing at the end of an input map", [&](const Bytes& key) {
        switch (key[0]) {
        case PSBT_IN_NON_WITNESS_UTXO: {
            CheckSingleKey(seen, key, "Duplicate Key, input non-witness utxo already provided",
                           "Non-witness utxo key is more than one byte type");
            CMutableTransaction prev;
            // Reading allows witness data, so a previous transaction is accepted in either form,
            // although Serialize writes it without.
            UnserializeFromVector(s, prev, TX_WITH_WITNESS);
            non_witness_utxo = MakeTransactionRef(std::move(prev));
            break;
        }
        case PSBT_IN_WITNESS_UTXO:
            CheckSingleKey(seen, key, "Duplicate Key, input witness utxo already provided",
                           "Witness utxo key is more than one byte type");
            UnserializeFromVector(s, witness_utxo, s.GetVersion());
            break;
        case PSBT_IN_PARTIAL_SIG: {
            const CPubKey pubkey =
                PubKeyOfKey(key, "Size of key was not the expected size for the type partial signature pubkey");
            if (partial_signatures.count(pubkey.GetID())) {
                Fail("Duplicate Key, input partial signature for pubkey already provided");
            }
            Bytes sig;
            s >> sig;
            partial_signatures.emplace(pubkey.GetID(), std::make_pair(pubkey, std::move(sig)));
            break;
        }
        case PSBT_IN_SIGHASH: {
            CheckSingleKey(seen, key, "Duplicate Key, input sighash type already provided",
                           "Sighash type key is more than one byte type");
            const uint64_t expected = ReadCompactSize(s);
            sighash = static_cast<int32_t>(ser_readdata32(s));
            if (expected != 4) Fail("Size of value was not the stated size");
            break;
        }
        case PSBT_IN_REDEEMSCRIPT:
            CheckSingleKey(seen, key, "Duplicate Key, input redeemScript already provided",
                           "Input redeemScript key is more than one byte type");
            s >> redeem_script;
            break;
        case PSBT_IN_WITNESSSCRIPT:
            CheckSingleKey(seen, key, "Duplicate Key, input witnessScript already provided",
                           "Input witnessScript key is more than one byte type");
            s >> witness_script;
            break;
        case PSBT_IN_ZLP32_DERIVATION:
            DeserializeHDKeypaths(s, key, zlp32_derivs);
            break;
        case PSBT_IN_SCRIPTSIG:
            CheckSingleKey(seen, key, "Duplicate Key, input final scriptSig already provided",
                           "Final scriptSig key is more than one byte type");
            s >> final_scriptSig;
            break;
        case PSBT_IN_SCRIPTWITNESS:
            CheckSingleKey(seen, key, "Duplicate Key, input final scriptWitness already provided",
                           "Final scriptWitness key is more than one byte type");
            UnserializeFromVector(s, final_scriptwitness.stack, s.GetVersion());
            break;
        default:
            // Kept instead of rejected, so that records of other programs survive being read and
            // written again.
            DeserializeUnknown(s, key, unknown);
        }
    });
}

void PSBTOutput::Serialize(CDataStream& s) const
{
    if (!redeem_script.empty()) {
        WriteTypeKey(s, PSBT_OUT_REDEEMSCRIPT);
        s << redeem_script;
    }
    if (!witness_script.empty()) {
        WriteTypeKey(s, PSBT_OUT_WITNESSSCRIPT);
        s << witness_script;
    }
    SerializeHDKeypaths(s, zlp32_derivs, PSBT_OUT_ZLP32_DERIVATION);
    SerializeUnknown(s, unknown);
    s << PSBT_SEPARATOR;
}

void PSBTOutput::Unserialize(CDataStream& s)
{
    std::set<Bytes> seen;
    ReadMap(s, "Separator is missing at the end of an output map", [&](const Bytes& key) {
        // Type numbers belong to their own map: 0x00 is a redeem script here but a non-witness
        // UTXO in an input map.
        switch (key[0]) {
        case PSBT_OUT_REDEEMSCRIPT:
            CheckSingleKey(seen, key, "Duplicate Key, output redeemScript already provided",
                           "Output redeemScript key is more than one byte type");
            s >> redeem_script;
            break;
        case PSBT_OUT_WITNESSSCRIPT:
            CheckSingleKey(seen, key, "Duplicate Key, output witnessScript already provided",
                           "Output witnessScript key is more than one byte type");
            s >> witness_script;
            break;
        case PSBT_OUT_ZLP32_DERIVATION:
            DeserializeHDKeypaths(s, key, zlp32_derivs);
            break;
        default:
            DeserializeUnknown(s, key, unknown);
        }
    });
}

void PartiallySignedTransaction::Serialize(CDataStream& s) const
{
    assert(tx);
    s.write(reinterpret_cast<const char*>(PSBT_MAGIC_BYTES), sizeof(PSBT_MAGIC_BYTES));
    WriteTypeKey(s, PSBT_GLOBAL_UNSIGNED_TX);
    SerializeToVector(s, *tx, TX_NO_WITNESS);
    SerializeUnknown(s, unknown);
    s << PSBT_SEPARATOR;
    // No record counts are written. The reader takes them from the unsigned transaction, so inputs
    // and outputs must match vin and vout in number.
    for (const PSBTInput& input : inputs) s << input;
    for (const PSBTOutput& output : outputs) s << output;
}

void PartiallySignedTransaction::Unserialize(CDataStream& s)
{
    unsigned char magic[sizeof(PSBT_MAGIC_BYTES)];
    s.read(reinterpret_cast<char*>(magic), sizeof(magic));
    if (!std::equal(magic, magic + sizeof(magic), PSBT_MAGIC_BYTES)) Fail("Invalid PSBT magic bytes");

    std::set<Bytes> seen;
    ReadMap(s, "Separator is missing at the end of the global map", [&](const Bytes& key) {
        if (key[0] == PSBT_GLOBAL_UNSIGNED_TX) {
            CheckSingleKey(seen, key, "Duplicate Key, unsigned tx already provided",
                           "Global unsigned tx key is more than one byte type");
            CMutableTransaction mtx;
            // The no-witness form matters for a transaction without inputs: its zero input count
            // would otherwise look like the marker of the witness format.
            UnserializeFromVector(s, mtx, TX_NO_WITNESS);
            for (const CTxIn& txin : mtx.vin) {
                if (!txin.scriptSig.empty() || !txin.scriptWitness.IsNull()) {
                    Fail("Unsigned tx does not have empty scriptSigs and scriptWitnesses.");
                }
            }
            tx = std::move(mtx);
        } else {
            DeserializeUnknown(s, key, unknown);
        }
    });
    if (!tx) Fail("No unsigned transcation was provided");

    // Each transaction input and output took real bytes of the stream, so these
    // reservations stay within the size of the data.
    inputs.reserve(tx->vin.size());
    outputs.reserve(tx->vout.size());
    // Stopping at the transaction's input count is what separates input maps from output maps, as
    // nothing in the stream marks the change.
    while (!s.empty() && inputs.size() < tx->vin.size()) {
        PSBTInput input;
        s >> input;
        inputs.push_back(std::move(input));
        const CTransactionRef& prev = inputs.back().non_witness_utxo;
        // The record just added has index inputs.size() - 1. Only the hash is compared here; the
        // range of prevout.n is tested in GetInputUTXO and SignPSBTInput.
        if (prev && prev->GetHash() != tx->vin[inputs.size() - 1].prevout.hash) {
            Fail("Non-witness UTXO does not match outpoint hash");
        }
    }
    // Data that ends early, such as 2 maps for 3 transaction inputs, fails here.
    if (inputs.size() != tx->vin.size()) Fail("Inputs provided does not match the number of inputs in transaction.");

    while (!s.empty() && outputs.size() < tx->vout.size()) {
        PSBTOutput output;
        s >> output;
        outputs.push_back(std::move(output));
    }
    if (outputs.size() != tx->vout.size()) {
        Fail("Outputs provided does not match the number of outputs in transaction.");
    }
}

bool DecodeRawPSBT(PartiallySignedTransaction& psbt, const std::string& raw, std::string& error)
{
    CDataStream s(MakeUCharSpan(raw), SER_NETWORK, PROTOCOL_VERSION);
    try {
        // A failure can leave psbt partly filled, so its contents are meaningful only after a true
        // result.
        s >> psbt;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Unserialize stops after the last output map, so bytes behind it show up only here.
    if (!s.empty()) {
        error = "extra data after PSBT";
        return false;
    }
    return true;
}

bool DecodeBase64PSBT(PartiallySignedTransaction& psbt, const std::string& base64, std::string& error)
{
    bool invalid = false;
    const std::string raw = DecodeBase64(base64, &invalid);
    if (invalid) {
        error = "invalid base64";
        return false;
    }
    return DecodeRawPSBT(psbt, raw, error);
}

std::string EncodeBase64PSBT(const PartiallySignedTransaction& psbt)
{
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    // A missing tx asserts, and the exception for an invalid public key passes through to the
    // caller.
    psbt.Serialize(s);
    return EncodeBase64(MakeUCharSpan(s));
}
