#ifndef ZELNO_SCRIPT_TAPROOT_BUILDER_H
#define ZELNO_SCRIPT_TAPROOT_BUILDER_H

#include <pubkey.h>
#include <script/script.h>
#include <script/standard.h>
#include <uint256.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

// Taproot script trees (ZLP341): building one from leaves in depth-first order,
// the spend data that signers need, and rebuilding a tree from spend data.

/** Orders byte vectors shorter first, then bytewise. */
struct ShortestVectorFirstComparator {
    bool operator()(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) const
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};

/** What spending a taproot output needs, as far as it is known. */
struct TaprootSpendData {
    /** The internal key; all zero when unknown. */
    XOnlyPubKey internal_key;
    /** The root of the script tree; all zero when there is none or it is unknown. */
    uint256 merkle_root;
    /** The control blocks of each (leaf script, leaf version); a script that sits at
     *  several places of the tree has several. */
    std::map<std::pair<CScript, int>, std::set<std::vector<unsigned char>, ShortestVectorFirstComparator>> scripts;

    /** Adds what other knows: its key and root where these are unknown (a known
     *  value is kept even when other's differs) and all its control blocks. */
    void Merge(TaprootSpendData other);
};

/** Builds a script tree from leaves and omitted subtrees given in depth-first order,
 *  left to right, each with its depth (0 is the root). A sequence that cannot form
 *  a tree makes the builder invalid; later additions are then ignored, and
 *  IsComplete tells the caller. Misuse (a leaf version with bit 0 set, a depth
 *  outside 0..128, finalizing an incomplete tree) stops the process. */
class TaprootBuilder
{
    struct LeafInfo {
        CScript script;
        int leaf_version;
        std::vector<uint256> merkle_branch; //!< sibling hashes, nearest first
    };
    struct NodeInfo {
        uint256 hash;                //!< leaf or branch hash
        std::vector<LeafInfo> leaves; //!< tracked leaves below, with paths up to here
    };

    bool m_valid = true;
    /** Slot d holds the finished left subtree waiting at depth d for its sibling. */
    std::vector<std::optional<NodeInfo>> m_branch;
    XOnlyPubKey m_internal_key;
    XOnlyPubKey m_output_key;
    bool m_parity = false;

    static NodeInfo Combine(NodeInfo&& a, NodeInfo&& b);
    void Insert(NodeInfo&& node, int depth);

public:
    /** Whether leaves at these depths, in this order, form a complete tree (an
     *  empty list does). Depths outside 0..128 are simply false. */
    static bool ValidDepths(const std::vector<int>& depths);

    /** Adds a leaf; with track, GetSpendData gives its control block. leaf_version
     *  must have bit 0 clear. */
    TaprootBuilder& Add(int depth, const CScript& script, int leaf_version, bool track);
    /** Adds a subtree known only by its hash. */
    TaprootBuilder& AddOmitted(int depth, const uint256& hash);

    bool IsValid() const { return m_valid; }
    /** Valid, and either empty (no scripts) or a single finished root. */
    bool IsComplete() const;

    /** Tweaks internal_key with the root (none for an empty tree) into the output
     *  key. Requires IsComplete and a fully valid internal_key. */
    TaprootBuilder& Finalize(const XOnlyPubKey& internal_key);
    /** The output of a finalized builder. */
    WitnessV1Taproot GetOutput() const { return WitnessV1Taproot(m_output_key); }
    /** The spend data of a finalized builder: key, root and a control block for
     *  every tracked leaf. */
    TaprootSpendData GetSpendData() const;
};

/** The leaves (depth, script, leaf version), depth first and left to right, of the
 *  tree that spenddata describes for the output key output; an empty list for a
 *  key-path-only output. Empty optional when the key and root do not give output,
 *  or the control blocks do not cover the whole tree consistently. Records with an
 *  impossible leaf version, a malformed control block or another root are skipped. */
std::optional<std::vector<std::tuple<int, CScript, int>>> InferTaprootTree(const TaprootSpendData& spenddata,
                                                                             const XOnlyPubKey& output);

#endif // ZELNO_SCRIPT_TAPROOT_BUILDER_H
