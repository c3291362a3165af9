/*
 * Declares a tree of descriptor nodes, in which a node holds its key expressions, its function
 * name and its sub-descriptors. The base class fixes how text is rendered and positions are
 * expanded, and leaves what differs between functions to virtual hooks. In an expansion the keys
 * at a position and the scripts of the sub-descriptors go into MakeScripts, which returns the
 * output scripts. Nodes for an address or a raw script carry their content themselves and cannot
 * be solved for.
 */
#ifndef ZELNO_SCRIPT_DESCRIPTOR_IMPL_H
#define ZELNO_SCRIPT_DESCRIPTOR_IMPL_H

// Private to the descriptor module: the descriptor types the parser and inference
// build. Each owns its key expressions and sub-descriptors and is immutable.

#include <script/descriptor.h>
#include <script/descriptor/keys.h>
#include <script/standard.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace descriptor {

// A new function derives from this class, passes its name to the constructor and implements
// MakeScripts. The other hooks have defaults that suit a function with no extra text, a single
// type of script and no output type to report.
class DescriptorImpl : public Descriptor
{
protected:
    // Only the keys written directly in this function; those of nested functions belong to the
    // sub-descriptors. Cache indexes nevertheless run through the whole text: in tr(A,pk(B)) A is
    // 0 and B is 1, though B is held by the leaf.
    const std::vector<std::unique_ptr<PubkeyProvider>> m_key_args;
    const std::string m_func_name;
    // Empty for functions of keys alone, one entry for sh() and wsh(), and one per leaf for tr().
    const std::vector<std::unique_ptr<DescriptorImpl>> m_subdescriptor_args;

    // Matches the three public renderings. The private form fails when the provider lacks a key,
    // the normalized one when neither cache nor provider can give the key at a last hardened step.
    enum class StringType {
        PUBLIC_KEYS,
        PRIVATE_KEYS,
        NORMALIZED_KEYS,
    };

    /** Text after "(" and before the keys. */
    virtual std::string ToStringExtra() const { return ""; }
    /** The scripts of this type for the keys (in key-expression order) and the
     *  sub-descriptors' scripts (one each); may add what signing needs to out. */
    virtual std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                             FlatSigningProvider& out) const = 0;
    /** The sub-descriptors' texts; false when a private key is missing. */
    virtual bool ToStringSubScriptHelper(const SigningProvider* arg, std::string& ret, StringType type,
                                         const DescriptorCache* cache) const;

public:
    // For functions that take keys only, such as pk() or multi().
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys, std::string name);
    // For a function around exactly one script; ownership of it passes to this object.
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys, std::unique_ptr<DescriptorImpl> script,
                   std::string name);
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> pubkeys,
                   std::vector<std::unique_ptr<DescriptorImpl>> scripts, std::string name);

    // Not final, because addr() and raw() answer false. A function that wraps one of them must
    // answer false as well.
    bool IsSolvable() const override;
    bool IsRange() const final;
    bool IsSingleType() const override { return true; }
    std::string ToString() const final;
    bool ToPrivateString(const SigningProvider& arg, std::string& out) const final;
    bool ToNormalizedString(const SigningProvider& arg, std::string& out,
                            const DescriptorCache* cache = nullptr) const final;
    // The three expansions differ in where extended keys come from and in whether origins are
    // reported: this one may use private keys from provider, the next two take extended keys only
    // from read_cache, and the last also leaves out the origins.
    bool Expand(int pos, const SigningProvider& provider, std::vector<CScript>& output_scripts,
                FlatSigningProvider& out, DescriptorCache* write_cache = nullptr) const final;
    bool ExpandFromCache(int pos, const DescriptorCache& read_cache, std::vector<CScript>& output_scripts,
                         FlatSigningProvider& out, DescriptorCache* write_cache = nullptr) const final;
    bool ExpandScriptsFromCache(int pos, const DescriptorCache& read_cache, std::vector<CScript>& output_scripts,
                                FlatSigningProvider& out, DescriptorCache* write_cache = nullptr) const final;
    void ExpandPrivate(int pos, const SigningProvider& provider, FlatSigningProvider& out) const final;
    // This default stands for pk(), combo() and multi(), which do not override it.
    std::optional<OutputType> GetOutputType() const override { return std::nullopt; }

    /** The text in one of the three key forms, without checksum. */
    bool ToStringHelper(const SigningProvider* arg, std::string& out, StringType type,
                        const DescriptorCache* cache = nullptr) const;
    /** Expansion at pos with the given caches (see Expand); the key origins go to
     *  out only with origins. */
    bool ExpandHelper(int pos, const SigningProvider& arg, const DescriptorCache* read_cache,
                      std::vector<CScript>& output_scripts, FlatSigningProvider& out,
                      DescriptorCache* write_cache, bool origins = true) const;
};

/** pk(K); inside tr() the key is written into the script as 32 bytes. */
class PKDescriptor final : public DescriptorImpl
{
    // A compressed key has 33 bytes; the x-only form is the last 32, without the leading byte that
    // tells the parity.
    const bool m_xonly_script;

protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    PKDescriptor(std::unique_ptr<PubkeyProvider> prov, bool xonly = false);
};

// pkh(K): the script holds only a hash of the key, so a signer has to get the full key from the
// expansion's provider.
class PKHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    explicit PKHDescriptor(std::unique_ptr<PubkeyProvider> prov);
    std::optional<OutputType> GetOutputType() const override { return OutputType::LEGACY; }
};

// wpkh(K): a version 0 witness program with the 20-byte hash of the key.
class WPKHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    explicit WPKHDescriptor(std::unique_ptr<PubkeyProvider> prov);
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32; }
};

/** combo(K): pay-to-key and pay-to-key-hash, and for a compressed key also the
 *  witness key hash and its P2SH-wrapped form. */
class ComboDescriptor final : public DescriptorImpl
{
protected:
    // Four scripts for a compressed key and two for an uncompressed one, so a caller must not
    // count on one script per position.
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    explicit ComboDescriptor(std::unique_ptr<PubkeyProvider> prov);
    bool IsSingleType() const override { return false; }
};

/** multi(k,...) and sortedmulti(k,...). */
class MultisigDescriptor final : public DescriptorImpl
{
    // The number of signatures needed: 2 in multi(2,A,B,C), where any two of the three keys can
    // sign.
    const int m_required;
    // Kept as a flag because the order can be settled only once the keys are derived: with ranges,
    // the same expressions may sort differently at each position. When set, swapping two keys in
    // the text leaves the script unchanged.
    const bool m_sort_keys;

protected:
    // Gives the threshold, which stands before the keys in the text.
    std::string ToStringExtra() const override;
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    MultisigDescriptor(int threshold, std::vector<std::unique_ptr<PubkeyProvider>> providers, bool sorted = false);
};

// sh(script): the output holds only the hash of the inner script, so spending needs that script as
// well as the keys.
class SHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    explicit SHDescriptor(std::unique_ptr<DescriptorImpl> desc);
    std::optional<OutputType> GetOutputType() const override;
};

// wsh(script): like sh(), but a witness program with the 32-byte SHA256 of the inner script. It
// can itself stand inside sh().
class WSHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;

public:
    explicit WSHDescriptor(std::unique_ptr<DescriptorImpl> desc);
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32; }
};

// addr(address): has neither keys nor sub-descriptors, so its script comes from the stored
// destination alone and is the same at every position.
class AddressDescriptor final : public DescriptorImpl
{
    const CTxDestination m_dest;

protected:
    std::string ToStringExtra() const override;
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>&, Span<const CScript>,
                                     FlatSigningProvider&) const override;

public:
    explicit AddressDescriptor(CTxDestination destination);
    bool IsSolvable() const override { return false; }
    std::optional<OutputType> GetOutputType() const override;
};

// raw(hex): holds the script itself, and so can also describe scripts that have no address form.
class RawDescriptor final : public DescriptorImpl
{
    const CScript m_raw_script;

protected:
    std::string ToStringExtra() const override;
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>&, Span<const CScript>,
                                     FlatSigningProvider&) const override;

public:
    explicit RawDescriptor(CScript script);
    bool IsSolvable() const override { return false; }
    std::optional<OutputType> GetOutputType() const override;
};

/** tr(K) or tr(K,tree): the leaves are the sub-descriptors, with their depths. */
class TRDescriptor final : public DescriptorImpl
{
    // One depth per leaf, in the order of the sub-descriptors; together they fix the shape of the
    // tree. tr(K,{A,{B,C}}) has depths 1, 2, 2, a single leaf has depth 0, and tr(K) has no
    // entries.
    const std::vector<int> m_depths;

protected:
    std::vector<CScript> MakeScripts(const std::vector<CPubKey>& keys, Span<const CScript> scripts,
                                     FlatSigningProvider& out) const override;
    // Overridden because the braces of the tree must be rebuilt from the depths, which the base
    // class does not know.
    bool ToStringSubScriptHelper(const SigningProvider* arg, std::string& ret, StringType type,
                                 const DescriptorCache* cache) const override;

public:
    // descs and depths run in parallel and must have equal length.
    TRDescriptor(std::unique_ptr<PubkeyProvider> internal_key, std::vector<std::unique_ptr<DescriptorImpl>> descs,
                 std::vector<int> depths);
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32M; }
};

} // namespace descriptor

#endif // ZELNO_SCRIPT_DESCRIPTOR_IMPL_H
