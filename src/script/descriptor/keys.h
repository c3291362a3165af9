#ifndef ZELNO_SCRIPT_DESCRIPTOR_KEYS_H
#define ZELNO_SCRIPT_DESCRIPTOR_KEYS_H

// Private to the descriptor module: key expressions (an optional [origin], then a
// hex key, an x-only hex key, a WIF key, or an xpub/xprv with a path that may end
// in a wildcard) and the objects that give their keys per derivation position.

#include <extkey.h>
#include <key.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <script/keyorigin.h>
#include <script/signingprovider.h>
#include <span.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace descriptor {

/** Where an expression stands: decides which keys and functions are allowed. */
enum class ParseScriptContext {
    TOP_LEVEL, //!< the outermost expression
    IN_SH,     //!< directly inside sh()
    IN_WPKH,   //!< the key of wpkh()
    IN_WSH,    //!< directly inside wsh()
    IN_TR,     //!< the internal key of tr() and the scripts of its tree
};

/** Whether and how an extended key is ranged. */
enum class DeriveType : uint32_t {
    NONE,       //!< no wildcard
    UNHARDENED, //!< ends in "/*"
    HARDENED,   //!< ends in "/*'" or "/*h"
};

/** One key expression. m_key_index is its position among the key expressions of
 *  the descriptor text; caches are keyed by it. Immutable; all operations const. */
class PubkeyProvider
{
protected:
    const uint32_t m_key_index;

public:
    explicit PubkeyProvider(uint32_t key_index) : m_key_index(key_index) {}
    virtual ~PubkeyProvider() = default;

    /** The key at pos and, when info is not null, its origin. With read_cache,
     *  extended keys come only from it; write_cache receives what later expansions
     *  need. False when neither the cache nor a private key in arg can give the
     *  key, or a derivation fails. */
    virtual bool GetPubKey(int pos, const SigningProvider& arg, CPubKey& key, KeyOriginInfo* info,
                           const DescriptorCache* read_cache = nullptr,
                           DescriptorCache* write_cache = nullptr) const = 0;
    virtual bool IsRange() const = 0;
    /** Bytes of the serialized public key: 33 or 65. */
    virtual size_t GetSize() const = 0;
    virtual std::string ToString() const = 0;
    /** False, out untouched, when arg lacks the private key. */
    virtual bool ToPrivateString(const SigningProvider& arg, std::string& out) const = 0;
    /** The text starting at the last hardened step (see Descriptor). */
    virtual bool ToNormalizedString(const SigningProvider& arg, std::string& out,
                                    const DescriptorCache* cache = nullptr) const = 0;
    /** The private key at pos; false when arg lacks the root key or derivation fails. */
    virtual bool GetPrivKey(int pos, const SigningProvider& arg, CKey& key) const = 0;
};

/** A literal key. */
class ConstPubkeyProvider final : public PubkeyProvider
{
    CPubKey m_key;
    bool m_is_xonly; //!< written and used as 32 bytes; m_key has a 0x02/0x03 header

public:
    ConstPubkeyProvider(uint32_t key_index, const CPubKey& key, bool xonly)
        : PubkeyProvider(key_index), m_key(key), m_is_xonly(xonly)
    {
    }
    bool GetPubKey(int pos, const SigningProvider& arg, CPubKey& key, KeyOriginInfo* info,
                   const DescriptorCache* read_cache = nullptr, DescriptorCache* write_cache = nullptr) const override;
    bool IsRange() const override { return false; }
    size_t GetSize() const override { return m_key.size(); }
    std::string ToString() const override;
    bool ToPrivateString(const SigningProvider& arg, std::string& out) const override;
    bool ToNormalizedString(const SigningProvider& arg, std::string& out,
                            const DescriptorCache* cache = nullptr) const override;
    bool GetPrivKey(int pos, const SigningProvider& arg, CKey& key) const override;
};

/** An extended key, the path after it and its wildcard. */
class ZLP32PubkeyProvider final : public PubkeyProvider
{
    CExtPubKey m_root_xpub; //!< as written; neutered when an xprv was given
    std::vector<uint32_t> m_key_path;
    DeriveType m_derive;
    //! The root key's own fingerprint, the origin of every key it gives: hashed once.
    unsigned char m_root_fingerprint[4];

    bool GetExtKey(const SigningProvider& arg, CExtKey& ret) const;
    bool IsHardened() const;
    /** The private key along m_key_path; last_hardened gets the key after the last
     *  hardened step, when there is one. */
    bool DerivePath(const SigningProvider& arg, CExtKey& end, CExtKey* last_hardened) const;

public:
    ZLP32PubkeyProvider(uint32_t key_index, const CExtPubKey& root, std::vector<uint32_t> path, DeriveType derive);
    bool GetPubKey(int pos, const SigningProvider& arg, CPubKey& key, KeyOriginInfo* info,
                   const DescriptorCache* read_cache = nullptr, DescriptorCache* write_cache = nullptr) const override;
    bool IsRange() const override { return m_derive != DeriveType::NONE; }
    size_t GetSize() const override { return 33; }
    std::string ToString() const override;
    bool ToPrivateString(const SigningProvider& arg, std::string& out) const override;
    bool ToNormalizedString(const SigningProvider& arg, std::string& out,
                            const DescriptorCache* cache = nullptr) const override;
    bool GetPrivKey(int pos, const SigningProvider& arg, CKey& key) const override;
};

/** A key with the origin written in brackets before it. */
class OriginPubkeyProvider final : public PubkeyProvider
{
    KeyOriginInfo m_origin_info;
    std::unique_ptr<PubkeyProvider> m_inner;

    std::string OriginString() const;

public:
    OriginPubkeyProvider(uint32_t key_index, KeyOriginInfo info, std::unique_ptr<PubkeyProvider> inner)
        : PubkeyProvider(key_index), m_origin_info(std::move(info)), m_inner(std::move(inner))
    {
    }
    bool GetPubKey(int pos, const SigningProvider& arg, CPubKey& key, KeyOriginInfo* info,
                   const DescriptorCache* read_cache = nullptr, DescriptorCache* write_cache = nullptr) const override;
    bool IsRange() const override { return m_inner->IsRange(); }
    size_t GetSize() const override { return m_inner->GetSize(); }
    std::string ToString() const override;
    bool ToPrivateString(const SigningProvider& arg, std::string& out) const override;
    bool ToNormalizedString(const SigningProvider& arg, std::string& out,
                            const DescriptorCache* cache = nullptr) const override;
    bool GetPrivKey(int pos, const SigningProvider& arg, CKey& key) const override
    {
        return m_inner->GetPrivKey(pos, arg, key);
    }
};

/** Reads the path steps in split[1..] ("'" or "h" marks a hardened step) of the key
 *  expression numbered key_exp_index, which an error names. */
bool ParseKeyPath(uint32_t key_exp_index, const std::vector<Span<const char>>& split, std::vector<uint32_t>& out,
                  std::string& error);

/** A key expression with its optional origin; private keys found go to out's keys.
 *  Null with error set on failure. Extended keys of a user's text are held to the
 *  standard's rules; those of a stored one are read as earlier versions read them.
 *  An error never quotes the key text, which may be a secret: it names the key by
 *  its place in the descriptor ("Key 1" is the first) and says what is wrong. */
std::unique_ptr<PubkeyProvider> ParsePubkey(uint32_t key_exp_index, const Span<const char>& sp,
                                            ParseScriptContext ctx, DescriptorSource source, FlatSigningProvider& out,
                                            std::string& error);

} // namespace descriptor

#endif // ZELNO_SCRIPT_DESCRIPTOR_KEYS_H
