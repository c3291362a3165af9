#ifndef ZELNO_HASH_H
#define ZELNO_HASH_H

#include <crypto/common.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <serialize.h>
#include <span.h>
#include <uint256.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

// Identifiers are hashes of serialized objects: double SHA-256 for blocks and
// transactions, SHA-256 then RIPEMD-160 for keys and scripts. The writers below
// hash an object's encoding as it is produced, without building it in memory.

/** Incremental double SHA-256: SHA-256 of the SHA-256 digest of everything written. */
class CDoubleSHA256
{
private:
    CSHA256 sha;

public:
    static constexpr size_t OUTPUT_SIZE = CSHA256::OUTPUT_SIZE;

    CDoubleSHA256& Write(Span<const unsigned char> input)
    {
        sha.Write(input.data(), input.size());
        return *this;
    }
    /** Writes the 32-byte double hash (output must be exactly that long). Does not
     *  reset: Reset before hashing another message. */
    void Finalize(Span<unsigned char> output)
    {
        assert(output.size() == OUTPUT_SIZE);
        unsigned char buf[CSHA256::OUTPUT_SIZE];
        sha.Finalize(buf);
        sha.Reset().Write(buf, sizeof(buf)).Finalize(output.data());
    }
    CDoubleSHA256& Reset()
    {
        sha.Reset();
        return *this;
    }
};

/** Double SHA-256 of the concatenation of the arguments, each a byte container
 *  or span (vectors, strings, blobs, arrays). */
template <typename... T>
uint256 Hash(const T&... in)
{
    uint256 result;
    CDoubleSHA256 h;
    (h.Write(MakeUCharSpan(in)), ...);
    h.Finalize(result);
    return result;
}

/** RIPEMD-160 of the SHA-256 of the concatenation of the arguments: the 160-bit
 *  hash of keys and scripts. */
template <typename... T>
uint160 Hash160(const T&... in)
{
    CSHA256 sha;
    (sha.Write(MakeUCharSpan(in).data(), MakeUCharSpan(in).size()), ...);
    unsigned char buf[CSHA256::OUTPUT_SIZE];
    sha.Finalize(buf);
    uint160 result;
    CRIPEMD160().Write(buf, sizeof(buf)).Finalize(result.data());
    return result;
}

/** A write-only serialization stream whose bytes go straight into SHA-256. Each
 *  of the three results finishes the writer: it is not written to afterwards.
 *  A copy continues independently (the tagged writers below are copied). */
class CHashWriter
{
private:
    CSHA256 ctx;
    int nType;
    int nVersion;

public:
    CHashWriter(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    void write(const char* pch, size_t size) { ctx.Write(reinterpret_cast<const unsigned char*>(pch), size); }

    /** The double SHA-256 of everything written. */
    uint256 GetHash()
    {
        uint256 result;
        ctx.Finalize(result.data());
        ctx.Reset().Write(result.data(), result.size()).Finalize(result.data());
        return result;
    }

    /** The single SHA-256 of everything written (the tagged hashes use this). */
    uint256 GetSingleHash()
    {
        uint256 result;
        ctx.Finalize(result.data());
        return result;
    }

    /** The first 8 bytes of GetHash, read as a little-endian number. */
    uint64_t GetShortHash()
    {
        const uint256 result = GetHash();
        return ReadLE64(result.data());
    }

    template <typename T>
    CHashWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
};

/** A reading stream over source that also hashes every byte it passes on, for
 *  records that end in a checksum: read the record through it, then the stored
 *  checksum straight from the source, and compare it with GetHash. Bytes written
 *  into it (with <<) are hashed without being read. Failures are the source's,
 *  with its messages; the source must outlive the verifier. */
template <typename Source>
class CHashVerifier : public CHashWriter
{
private:
    Source* m_source;

public:
    explicit CHashVerifier(Source* source) : CHashWriter(source->GetType(), source->GetVersion()), m_source(source) {}

    void read(char* pch, size_t nSize)
    {
        m_source->read(pch, nSize);
        this->write(pch, nSize);
    }

    /** Skips by reading (and hashing) in pieces of at most 1,024 bytes, so a short
     *  source fails with its read messages. */
    void ignore(size_t nSize)
    {
        char data[1024];
        while (nSize > 0) {
            const size_t now = std::min<size_t>(nSize, sizeof(data));
            read(data, now);
            nSize -= now;
        }
    }

    template <typename T>
    CHashVerifier<Source>& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
};

/** The double SHA-256 of obj's serialization. */
template <typename T>
uint256 SerializeHash(const T& obj, int nType = SER_GETHASH, int nVersion = PROTOCOL_VERSION)
{
    CHashWriter ss(nType, nVersion);
    ss << obj;
    return ss.GetHash();
}

/** The single SHA-256 of a 256-bit value's 32 bytes. */
uint256 SHA256Uint256(const uint256& input);

/** A writer (SER_GETHASH, version 0) that has absorbed SHA-256(tag) twice: write
 *  the message and take GetSingleHash for the tagged hash
 *  SHA-256(SHA-256(tag) || SHA-256(tag) || message). */
CHashWriter TaggedHash(const std::string& tag);

/** The tagged writers in use, built once before main; copy one, then write. */
extern const CHashWriter HASHER_TAPTWEAK;   //!< "TapTweak": the taproot key tweak
extern const CHashWriter HASHER_TAPSIGHASH; //!< "TapSighash": the taproot signature hash
extern const CHashWriter HASHER_TAPLEAF;    //!< "TapLeaf": leaf hashes of script trees
extern const CHashWriter HASHER_TAPBRANCH;  //!< "TapBranch": branch hashes of script trees

/** The ZLP32 child-derivation step: HMAC-SHA512 keyed with the 32-byte chain code
 *  over the 37 bytes header, data[0..31], nChild (big-endian), into output[0..63]. */
void ZLP32Hash(const uint256& chaincode, uint32_t nChild, unsigned char header, const unsigned char data[32], unsigned char output[64]);

/** MurmurHash3 x86 32-bit of the bytes with the given seed (blocks read
 *  little-endian; the length enters the final mix modulo 2^32). */
uint32_t MurmurHash3(uint32_t nHashSeed, Span<const unsigned char> vDataToHash);

#endif // ZELNO_HASH_H
