#include <script/taproot_builder.h>

#include <script/interpreter.h>

#include <cassert>
#include <cstring>
#include <memory>

void TaprootSpendData::Merge(TaprootSpendData other)
{
    if (internal_key == XOnlyPubKey() && !(other.internal_key == XOnlyPubKey())) internal_key = other.internal_key;
    if (merkle_root.IsNull() && !other.merkle_root.IsNull()) merkle_root = other.merkle_root;
    for (auto& [key, control_blocks] : other.scripts) scripts[key].merge(control_blocks);
}

TaprootBuilder::NodeInfo TaprootBuilder::Combine(NodeInfo&& a, NodeInfo&& b)
{
    NodeInfo ret;
    for (LeafInfo& leaf : a.leaves) {
        leaf.merkle_branch.push_back(b.hash);
        ret.leaves.push_back(std::move(leaf));
    }
    for (LeafInfo& leaf : b.leaves) {
        leaf.merkle_branch.push_back(a.hash);
        ret.leaves.push_back(std::move(leaf));
    }
    ret.hash = ComputeTapbranchHash(a.hash, b.hash);
    return ret;
}

void TaprootBuilder::Insert(NodeInfo&& node, int depth)
{
    assert(depth >= 0 && static_cast<size_t>(depth) <= TAPROOT_CONTROL_MAX_NODE_COUNT);
    // A node above an unfinished deeper subtree can never be joined with it.
    if (static_cast<size_t>(depth) + 1 < m_branch.size()) {
        m_valid = false;
        return;
    }
    // Each waiting left sibling at this depth joins the node into their parent, one
    // level up; the slot at depth is always the last one here.
    while (m_branch.size() > static_cast<size_t>(depth) && m_branch[depth].has_value()) {
        node = Combine(std::move(node), std::move(*m_branch[depth]));
        m_branch.pop_back();
        if (depth == 0) {
            m_valid = false; // a sibling of the root
            return;
        }
        --depth;
    }
    if (m_branch.size() <= static_cast<size_t>(depth)) m_branch.resize(static_cast<size_t>(depth) + 1);
    assert(!m_branch[depth].has_value());
    m_branch[depth] = std::move(node);
}

bool TaprootBuilder::ValidDepths(const std::vector<int>& depths)
{
    // The builder's own walk over placeholder subtrees.
    TaprootBuilder walk;
    for (const int depth : depths) {
        if (depth < 0 || static_cast<size_t>(depth) > TAPROOT_CONTROL_MAX_NODE_COUNT) return false;
        walk.AddOmitted(depth, uint256());
    }
    return walk.IsComplete();
}

TaprootBuilder& TaprootBuilder::Add(int depth, const CScript& script, int leaf_version, bool track)
{
    assert((leaf_version & ~TAPROOT_LEAF_MASK) == 0);
    if (!m_valid) return *this;
    NodeInfo node;
    node.hash = ComputeTapleafHash(static_cast<uint8_t>(leaf_version), script);
    if (track) node.leaves.push_back(LeafInfo{script, leaf_version, {}});
    Insert(std::move(node), depth);
    return *this;
}

TaprootBuilder& TaprootBuilder::AddOmitted(int depth, const uint256& hash)
{
    if (!m_valid) return *this;
    NodeInfo node;
    node.hash = hash;
    Insert(std::move(node), depth);
    return *this;
}

bool TaprootBuilder::IsComplete() const
{
    return m_valid && (m_branch.empty() || (m_branch.size() == 1 && m_branch[0].has_value()));
}

TaprootBuilder& TaprootBuilder::Finalize(const XOnlyPubKey& internal_key)
{
    assert(IsComplete());
    m_internal_key = internal_key;
    const auto tweaked = m_internal_key.CreateTapTweak(m_branch.empty() ? nullptr : &m_branch[0]->hash);
    assert(tweaked.has_value());
    m_output_key = tweaked->first;
    m_parity = tweaked->second;
    return *this;
}

TaprootSpendData TaprootBuilder::GetSpendData() const
{
    assert(IsComplete());
    TaprootSpendData spd;
    spd.internal_key = m_internal_key;
    if (m_branch.empty()) return spd;
    spd.merkle_root = m_branch[0]->hash;
    for (const LeafInfo& leaf : m_branch[0]->leaves) {
        std::vector<unsigned char> control(TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * leaf.merkle_branch.size());
        control[0] = static_cast<unsigned char>(leaf.leaf_version | (m_parity ? 1 : 0));
        std::memcpy(control.data() + 1, m_internal_key.data(), 32);
        unsigned char* pos = control.data() + TAPROOT_CONTROL_BASE_SIZE;
        for (const uint256& node : leaf.merkle_branch) {
            std::memcpy(pos, node.data(), TAPROOT_CONTROL_NODE_SIZE);
            pos += TAPROOT_CONTROL_NODE_SIZE;
        }
        spd.scripts[{leaf.script, leaf.leaf_version}].insert(std::move(control));
    }
    return spd;
}

namespace {

/** A node of the tree being rebuilt; a zero hash means not known yet. */
struct TreeNode {
    uint256 hash;
    std::unique_ptr<TreeNode> sub[2]; //!< both or neither
    const std::pair<CScript, int>* leaf = nullptr;
    bool explored = false; //!< known to be a leaf or to have children
    bool inner = false;    //!< has children
    bool done = false;     //!< already written out
};

/** Whether a control block is well formed for leaf_version and proves merkle_root. */
bool ProvesRoot(int leaf_version, const std::vector<unsigned char>& control, const uint256& leaf_hash,
                const uint256& merkle_root)
{
    if (control.size() < TAPROOT_CONTROL_BASE_SIZE || control.size() > TAPROOT_CONTROL_MAX_SIZE ||
        (control.size() - TAPROOT_CONTROL_BASE_SIZE) % TAPROOT_CONTROL_NODE_SIZE != 0) {
        return false;
    }
    if ((control[0] & TAPROOT_LEAF_MASK) != leaf_version) return false;
    return ComputeTaprootMerkleRoot(control, leaf_hash) == merkle_root;
}

} // namespace

std::optional<std::vector<std::tuple<int, CScript, int>>> InferTaprootTree(const TaprootSpendData& spenddata,
                                                                             const XOnlyPubKey& output)
{
    std::vector<std::tuple<int, CScript, int>> ret;
    const uint256* root = spenddata.merkle_root.IsNull() ? nullptr : &spenddata.merkle_root;
    const auto tweaked = spenddata.internal_key.CreateTapTweak(root);
    if (!tweaked || !(tweaked->first == output)) return std::nullopt;
    if (!root) return ret;

    TreeNode tree;
    tree.hash = spenddata.merkle_root;
    for (const auto& record : spenddata.scripts) {
        const auto& [script, leaf_version] = record.first;
        if (leaf_version < 0 || leaf_version > 0xff || (leaf_version & 1)) continue;
        const uint256 leaf_hash = ComputeTapleafHash(static_cast<uint8_t>(leaf_version), script);
        for (const std::vector<unsigned char>& control : record.second) {
            if (!ProvesRoot(leaf_version, control, leaf_hash, spenddata.merkle_root)) continue;
            // Walk down from the root, taking the path hashes from the end of the
            // control block (nearest the root) toward its start.
            TreeNode* node = &tree;
            const size_t levels = (control.size() - TAPROOT_CONTROL_BASE_SIZE) / TAPROOT_CONTROL_NODE_SIZE;
            for (size_t depth = 0; depth < levels; ++depth) {
                if (node->explored && !node->inner) return std::nullopt; // a leaf has no children
                const unsigned char* at = control.data() + TAPROOT_CONTROL_BASE_SIZE +
                                          TAPROOT_CONTROL_NODE_SIZE * (levels - 1 - depth);
                uint256 hash;
                std::memcpy(hash.data(), at, TAPROOT_CONTROL_NODE_SIZE);
                if (node->sub[0]) {
                    // The path hash names one child; the walk goes on into the other.
                    bool descended = false;
                    for (int i = 0; i < 2; ++i) {
                        if (node->sub[i]->hash == hash || (node->sub[i]->hash.IsNull() && node->sub[1 - i]->hash != hash)) {
                            node->sub[i]->hash = hash;
                            node = node->sub[1 - i].get();
                            descended = true;
                            break;
                        }
                    }
                    if (!descended) return std::nullopt;
                } else {
                    node->explored = true;
                    node->inner = true;
                    node->sub[0] = std::make_unique<TreeNode>();
                    node->sub[1] = std::make_unique<TreeNode>();
                    node->sub[1]->hash = hash;
                    node = node->sub[0].get();
                }
            }
            if (node->sub[0]) return std::nullopt; // an inner node is no leaf
            node->explored = true;
            node->inner = false;
            node->leaf = &record.first;
            node->hash = leaf_hash;
        }
    }

    // Depth first, with an explicit stack: the tree may be 128 levels deep.
    std::vector<TreeNode*> stack{&tree};
    while (!stack.empty()) {
        TreeNode& node = *stack.back();
        if (!node.explored) return std::nullopt; // a part of the tree is unknown
        if (!node.inner) {
            ret.emplace_back(static_cast<int>(stack.size()) - 1, node.leaf->first, node.leaf->second);
            node.done = true;
            stack.pop_back();
        } else if (!node.sub[0]->done) {
            stack.push_back(node.sub[0].get());
        } else if (node.sub[1]->done) {
            node.sub[0]->done = false;
            node.sub[1]->done = false;
            node.done = true;
            stack.pop_back();
        } else if (!node.sub[1]->explored && !node.sub[1]->hash.IsNull() &&
                   ComputeTapbranchHash(node.sub[1]->hash, node.sub[1]->hash) == node.hash) {
            // Two identical subtrees: the control blocks only reached the left one,
            // so it is written out again in the right one's place.
            node.sub[0]->done = false;
            node.sub[1]->done = true;
        } else {
            stack.push_back(node.sub[1].get());
        }
    }
    return ret;
}
