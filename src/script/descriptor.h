#ifndef ZELNO_SCRIPT_DESCRIPTOR_H
#define ZELNO_SCRIPT_DESCRIPTOR_H

#include <extkey.h>
#include <outputtype.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <span.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Output descriptors: a text language that describes a set of output scripts
// (pk, pkh, wpkh, combo, multi, sortedmulti, sh, wsh, addr, raw, tr; key origins,
// extended keys with ranges, a "#" checksum), and its objects, which expand to
// scripts per derivation position and render back to text. Witness versions 2 and
// 3 have no function of their own: they are written as addr() or raw().
//
// Nothing here throws except DescriptorCache::MergeAndDiff on a conflict. Parsing,
// inference and descriptors share no state: descriptors are immutable, and any
// number of threads may use one at once, each with its own output provider and
// cache.

using ExtPubKeyMap = std::unordered_map<uint32_t, CExtPubKey>;
using ExtPubKeyMapMap = std::unordered_map<uint32_t, ExtPubKeyMap>;

/** The extended public keys a descriptor's expansion needs, by key expression index
 *  (the position of the key expression in the descriptor text, from 0): the key at
 *  the end of the fixed path (parent), the key per position of a range (derived;
 *  needed for a hardened range, a saved derivation for an unhardened one), and the
 *  key after the last hardened step of the fixed path. With it a
 *  descriptor expands again without private keys. A plain value; no lock. */
class DescriptorCache
{
public:
    void CacheParentExtPubKey(uint32_t key_exp_pos, const CExtPubKey& xpub);
    bool GetCachedParentExtPubKey(uint32_t key_exp_pos, CExtPubKey& xpub) const;
    void CacheDerivedExtPubKey(uint32_t key_exp_pos, uint32_t der_index, const CExtPubKey& xpub);
    bool GetCachedDerivedExtPubKey(uint32_t key_exp_pos, uint32_t der_index, CExtPubKey& xpub) const;
    void CacheLastHardenedExtPubKey(uint32_t key_exp_pos, const CExtPubKey& xpub);
    bool GetCachedLastHardenedExtPubKey(uint32_t key_exp_pos, CExtPubKey& xpub) const;

    /** Whether it holds no key at all. */
    bool empty() const { return m_parent_xpubs.empty() && m_derived_xpubs.empty() && m_last_hardened_xpubs.empty(); }

    // Valid while the cache lives and is not changed.
    const ExtPubKeyMap& GetCachedParentExtPubKeys() const { return m_parent_xpubs; }
    const ExtPubKeyMapMap& GetCachedDerivedExtPubKeys() const { return m_derived_xpubs; }
    const ExtPubKeyMap& GetCachedLastHardenedExtPubKeys() const { return m_last_hardened_xpubs; }

    /** Adds other's entries that this cache lacks and returns exactly those. An entry
     *  present in both with different keys throws std::runtime_error; what was merged
     *  before it stays. */
    DescriptorCache MergeAndDiff(const DescriptorCache& other);

private:
    ExtPubKeyMap m_parent_xpubs;
    ExtPubKeyMapMap m_derived_xpubs;
    ExtPubKeyMap m_last_hardened_xpubs;
};

/** A parsed or inferred descriptor. */
class Descriptor
{
public:
    virtual ~Descriptor() = default;

    /** Whether some key expression has a range wildcard. */
    virtual bool IsRange() const = 0;
    /** Whether the scripts can be signed for from keys and scripts (false for addr()
     *  and raw(), also inside). */
    virtual bool IsSolvable() const = 0;
    /** The public text with its checksum. */
    virtual std::string ToString() const = 0;
    /** False only for combo(), whose scripts are of several output types. */
    virtual bool IsSingleType() const = 0;
    /** The text with private keys from provider. False when one is missing; out is
     *  then not a usable descriptor. */
    virtual bool ToPrivateString(const SigningProvider& provider, std::string& out) const = 0;
    /** The text with every extended key rewritten from its last hardened step on
     *  (with an origin), so a watch-only holder can expand it. The keys at those
     *  steps come from cache or are derived from provider's private keys; false
     *  when neither has one. */
    virtual bool ToNormalizedString(const SigningProvider& provider, std::string& out,
                                    const DescriptorCache* cache = nullptr) const = 0;
    /** The scripts at pos (ignored without a range) into output_scripts, and the
     *  public keys, scripts, origins and taproot data that signing them needs into
     *  out. Private keys come from provider where a hardened step needs them. The
     *  extended keys used are stored in write_cache when given. False, with both
     *  outputs untouched, when a key cannot be derived. */
    virtual bool Expand(int pos, const SigningProvider& provider, std::vector<CScript>& output_scripts,
                        FlatSigningProvider& out, DescriptorCache* write_cache = nullptr) const = 0;
    /** Expand with no private keys: extended keys only from read_cache. The keys
     *  of ranged positions that had to be derived from a cached parent key are
     *  stored in write_cache when given. */
    virtual bool ExpandFromCache(int pos, const DescriptorCache& read_cache, std::vector<CScript>& output_scripts,
                                 FlatSigningProvider& out, DescriptorCache* write_cache = nullptr) const = 0;
    /** ExpandFromCache without the key origins: out gets the keys and scripts the
     *  scripts pay to, what finding a script's or a key's position needs, and not
     *  all that signing needs. */
    virtual bool ExpandScriptsFromCache(int pos, const DescriptorCache& read_cache,
                                        std::vector<CScript>& output_scripts, FlatSigningProvider& out,
                                        DescriptorCache* write_cache = nullptr) const = 0;
    /** Adds the private keys at pos that provider can give to out's keys; missing
     *  ones are skipped. */
    virtual void ExpandPrivate(int pos, const SigningProvider& provider, FlatSigningProvider& out) const = 0;
    /** The single output type of the scripts, if there is one. */
    virtual std::optional<OutputType> GetOutputType() const = 0;
};

/** Whose text a descriptor is. A user's (every RPC call, an import) is held to the
 *  standards its parts follow; a stored one (a wallet's descriptor record) is read
 *  as the earlier versions that wrote it read it, so that it still loads. */
enum class DescriptorSource { USER, STORED };

/** Parses a descriptor text. Private keys met in it go to out (kept also when the
 *  parse fails later). Null on failure, with one message in error. With
 *  require_checksum the text must end in "#" and its checksum. */
std::unique_ptr<Descriptor> Parse(const std::string& descriptor, FlatSigningProvider& out, std::string& error,
                                  bool require_checksum = false, DescriptorSource source = DescriptorSource::USER);

/** The most specific descriptor of script that provider's keys, scripts, origins and
 *  taproot data allow; addr() or raw() when nothing more is known. Never null. The
 *  result may not be accepted by Parse (say addr() inside sh()). */
std::unique_ptr<Descriptor> InferDescriptor(const CScript& script, const SigningProvider& provider);

/** Checks an optional "#" checksum at the end of sp. On success narrows sp to the
 *  text before "#", stores the computed checksum in *out_checksum when given, and
 *  leaves error alone; on failure sets error and leaves sp as it was. The error of
 *  a wrong checksum holds the computed one only when no word of the text is a
 *  private key or has the length of one (ClassifySecretText). */
bool CheckChecksum(Span<const char>& sp, bool require_checksum, std::string& error,
                   std::string* out_checksum = nullptr);

/** The checksum of a descriptor text given with or without one; empty when the text
 *  has characters outside the descriptor set or carries a wrong checksum. */
std::string GetDescriptorChecksum(const std::string& descriptor);

#endif // ZELNO_SCRIPT_DESCRIPTOR_H
