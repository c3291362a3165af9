#include <txdb.h>

#include <chain.h>
#include <chainparams.h>
#include <node/blockfileinfo.h>
#include <uint256.h>

#include <test/lib/block_tree.h>
#include <test/node/storage_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A block map as the chain state keeps one: nodes made on first mention, none for
 *  the zero hash. */
class BlockMap
{
public:
    CBlockIndex* Insert(const uint256& hash)
    {
        if (hash.IsNull()) return nullptr;
        auto [it, inserted] = m_map.try_emplace(hash);
        if (inserted) {
            it->second = std::make_unique<CBlockIndex>();
            it->second->phashBlock = &it->first;
        }
        return it->second.get();
    }
    std::function<CBlockIndex*(const uint256&)> Inserter()
    {
        return [this](const uint256& hash) { return Insert(hash); };
    }
    const CBlockIndex* Find(const uint256& hash) const
    {
        const auto it = m_map.find(hash);
        return it == m_map.end() ? nullptr : it->second.get();
    }
    size_t size() const { return m_map.size(); }

private:
    std::map<uint256, std::unique_ptr<CBlockIndex>> m_map;
};

class BlockTreeDBTest : public test::StorageTest
{
protected:
    test::LogInstanceCapture m_log;

    bool Load(CBlockTreeDB& db, BlockMap& map, int& scale)
    {
        scale = 1;
        return db.LoadBlockIndexGuts(Params().GetConsensus(), map.Inserter(), scale);
    }
};

uint256 HashFrom(unsigned char first)
{
    std::vector<unsigned char> bytes(32, 0);
    bytes[0] = first;
    return uint256(bytes);
}

} // namespace

// Nodes, file records and the last file number written in one batch come back from
// the database into a new block map field for field, linked by their parents.
TEST_F(BlockTreeDBTest, BlockIndexRecordsRoundTrip)
{
    test::BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 20);
    CBlockIndex* fork = tree.Extend(tip->GetAncestor(12), 3);
    std::vector<const CBlockIndex*> nodes;
    for (CBlockIndex* n : {tip, fork}) {
        for (; n; n = n->pprev) {
            const int h = n->nHeight;
            static constexpr uint32_t have[] = {0, BLOCK_HAVE_DATA, BLOCK_HAVE_UNDO, BLOCK_HAVE_MASK};
            n->nStatus = have[h % 4] | BLOCK_VALID_SCRIPTS;
            n->nTx = 1 + h;
            n->nFile = h / 7;
            n->nDataPos = 8 + 1000 * h;
            n->nUndoPos = 8 + 300 * h;
            nodes.push_back(n);
        }
    }
    const CBlockFileInfo info0{7, 7000, 2100, 0, 6, 1000000, 1000006}, info2{3, 3000, 900, 14, 22, 1000014, 1000022};
    {
        CBlockTreeDB db(1 << 20);
        EXPECT_TRUE(db.WriteBatchSync({{0, &info0}, {2, &info2}}, 2, nodes));
    }
    CBlockTreeDB db(1 << 20);
    CBlockFileInfo info;
    EXPECT_TRUE(db.ReadBlockFileInfo(2, info));
    EXPECT_EQ(info, info2);
    EXPECT_FALSE(db.ReadBlockFileInfo(1, info));
    int last = -1;
    EXPECT_TRUE(db.ReadLastBlockFile(last));
    EXPECT_EQ(last, 2);

    BlockMap map;
    int scale = 0;
    ASSERT_TRUE(Load(db, map, scale));
    EXPECT_EQ(scale, 19);
    EXPECT_EQ(map.size(), 23u); // the shared ancestors once
    for (const CBlockIndex* want : nodes) {
        const CBlockIndex* got = map.Find(want->GetBlockHash());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->nHeight, want->nHeight);
        EXPECT_EQ(got->nStatus, want->nStatus);
        EXPECT_EQ(got->nTx, want->nTx);
        // Positions are stored only for the data the status says is there.
        EXPECT_EQ(got->nFile, want->nStatus & BLOCK_HAVE_MASK ? want->nFile : 0);
        EXPECT_EQ(got->nDataPos, want->nStatus & BLOCK_HAVE_DATA ? want->nDataPos : 0u);
        EXPECT_EQ(got->nUndoPos, want->nStatus & BLOCK_HAVE_UNDO ? want->nUndoPos : 0u);
        EXPECT_EQ(got->GetBlockHeader().GetHash(), want->GetBlockHash());
        if (want->pprev) {
            EXPECT_EQ(got->pprev, map.Find(want->pprev->GetBlockHash()));
        } else {
            EXPECT_EQ(got->pprev, nullptr);
        }
    }

    // The record lengths: the writer's version (2 bytes), height, status and count
    // (1 byte each here), the positions present, the 80-byte header.
    const struct {
        uint32_t status;
        unsigned int size;
    } sizes[] = {{0, 85}, {BLOCK_HAVE_DATA, 85 + 1 + 2}, {BLOCK_HAVE_UNDO, 85 + 1 + 1}, {BLOCK_HAVE_MASK, 85 + 1 + 2 + 1}};
    CBlockIndex* node = tip->GetAncestor(5);
    node->nFile = 3;
    node->nDataPos = 1000;
    node->nUndoPos = 100;
    for (const auto& s : sizes) {
        node->nStatus = s.status;
        db.WriteBatchSync({}, 0, {node});
        std::unique_ptr<CDBIterator> it(db.NewIterator());
        it->Seek(std::make_pair(uint8_t{'b'}, node->GetBlockHash()));
        ASSERT_TRUE(it->Valid());
        EXPECT_EQ(it->GetValueSize(), s.size) << s.status;
    }
}

TEST_F(BlockTreeDBTest, ProgressMessagesAndEndOfRecords)
{
    CBlockTreeDB db(1 << 20, true);
    BlockMap map;
    int scale = 0;
    // No key at or after the records' range: no message.
    EXPECT_TRUE(Load(db, map, scale));
    EXPECT_TRUE(m_hooks.init_messages.empty());

    // Only keys after the range: the 0% message still goes first.
    const CBlockFileInfo info;
    db.WriteBatchSync({{0, &info}}, 0, {});
    EXPECT_TRUE(Load(db, map, scale));
    EXPECT_EQ(m_hooks.init_messages, std::vector<std::string>{"Loading blocks... 0%"});

    // A long chain: rising multiples of ten, however the heights come in.
    test::BlockTree tree;
    std::vector<const CBlockIndex*> nodes;
    for (CBlockIndex* n = tree.Extend(nullptr, 200); n; n = n->pprev) nodes.push_back(n);
    db.WriteBatchSync({}, 0, nodes);
    // A key in the range too short to hold a hash ends the records.
    db.Write(std::make_pair(uint8_t{'b'}, uint16_t{0xffff}), uint8_t{0});
    m_hooks.init_messages.clear();
    ASSERT_TRUE(Load(db, map, scale));
    EXPECT_EQ(map.size(), 200u);
    EXPECT_EQ(scale, 199);
    ASSERT_FALSE(m_hooks.init_messages.empty());
    EXPECT_EQ(m_hooks.init_messages.front(), "Loading blocks... 0%");
    int previous = -1;
    for (const std::string& message : m_hooks.init_messages) {
        ASSERT_EQ(message.rfind("Loading blocks... ", 0), 0u);
        const int percent = std::stoi(message.substr(18));
        EXPECT_EQ(percent % 10, 0);
        EXPECT_GT(percent, previous);
        previous = percent;
    }
}

TEST_F(BlockTreeDBTest, LoadStopsOnShutdownAndOnUnreadableRecords)
{
    CBlockTreeDB db(1 << 20, true);
    test::BlockTree tree;
    std::vector<const CBlockIndex*> nodes;
    for (CBlockIndex* n = tree.Extend(nullptr, 10); n; n = n->pprev) nodes.push_back(n);
    db.WriteBatchSync({}, 0, nodes);

    // A shutdown requested while the third record is loaded.
    BlockMap map;
    int inserted = 0;
    int scale = 1;
    const auto insert = [&](const uint256& hash) {
        if (++inserted == 5) StartShutdown(); // each record inserts itself and its parent
        return map.Insert(hash);
    };
    EXPECT_FALSE(db.LoadBlockIndexGuts(Params().GetConsensus(), insert, scale));
    EXPECT_GE(map.size(), 3u); // what was loaded stays
    EXPECT_LT(map.size(), 10u);

    AbortShutdown();
    db.Write(std::make_pair(uint8_t{'b'}, HashFrom(0)), uint16_t{7}); // first in the range
    BlockMap fresh;
    EXPECT_FALSE(Load(db, fresh, scale));
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_NE(m_log.Written().find("ERROR: LoadBlockIndexGuts: failed to read value\n"), std::string::npos);
}

TEST_F(BlockTreeDBTest, ReindexingAndNamedFlags)
{
    CBlockTreeDB db(1 << 20, true);
    bool reindexing = true;
    db.ReadReindexing(reindexing);
    EXPECT_FALSE(reindexing);
    EXPECT_TRUE(db.WriteReindexing(true));
    db.ReadReindexing(reindexing);
    EXPECT_TRUE(reindexing);
    uint8_t stored = 0;
    EXPECT_TRUE(db.Read(uint8_t{'R'}, stored));
    EXPECT_EQ(stored, '1');
    EXPECT_TRUE(db.WriteReindexing(false));
    db.ReadReindexing(reindexing);
    EXPECT_FALSE(reindexing);

    bool value = true;
    EXPECT_FALSE(db.ReadFlag("prunedblockfiles", value)); // never written: left alone
    EXPECT_TRUE(value);
    for (const bool v : {false, true}) {
        EXPECT_TRUE(db.WriteFlag("prunedblockfiles", v));
        EXPECT_TRUE(db.ReadFlag("prunedblockfiles", value));
        EXPECT_EQ(value, v);
        EXPECT_TRUE(db.Read(std::make_pair(uint8_t{'F'}, std::string("prunedblockfiles")), stored));
        EXPECT_EQ(stored, v ? '1' : '0');
    }
    // Unobfuscated: a fresh block-tree database has no key.
    EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), std::vector<unsigned char>(8, 0));
}
