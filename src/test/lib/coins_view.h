#ifndef ZELNO_TEST_LIB_COINS_VIEW_H
#define ZELNO_TEST_LIB_COINS_VIEW_H

#include <coins.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>
#include <version.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace test {

/** An in-memory coins view that iterates, as a database view does, for tests and
 *  benchmarks. Its cursor visits `entries` in the order they are stored (call
 *  SortByKey for a database's key order) and can be made to fail a read. */
class CursorCoinsView : public CCoinsView
{
public:
    std::vector<std::pair<COutPoint, Coin>> entries;
    uint256 best_block;
    size_t estimate_size{0};
    /** A cursor's GetKey (or GetValue) fails at this position (0 is the first entry). */
    size_t fail_key_at{std::numeric_limits<size_t>::max()};
    size_t fail_value_at{std::numeric_limits<size_t>::max()};

    void SortByKey()
    {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override
    {
        for (const auto& [key, value] : entries) {
            if (key == outpoint) {
                coin = value;
                return true;
            }
        }
        return false;
    }
    uint256 GetBestBlock() const override { return best_block; }
    size_t EstimateSize() const override { return estimate_size; }
    std::unique_ptr<CCoinsViewCursor> Cursor() const override { return std::make_unique<VectorCursor>(*this); }

private:
    class VectorCursor : public CCoinsViewCursor
    {
    public:
        explicit VectorCursor(const CursorCoinsView& view) : CCoinsViewCursor(view.best_block), m_view(view) {}
        bool GetKey(COutPoint& key) const override
        {
            if (!Valid() || m_pos == m_view.fail_key_at) return false;
            key = m_view.entries[m_pos].first;
            return true;
        }
        bool GetValue(Coin& coin) const override
        {
            if (!Valid() || m_pos == m_view.fail_value_at) return false;
            coin = m_view.entries[m_pos].second;
            return true;
        }
        unsigned int GetValueSize() const override
        {
            return Valid() ? static_cast<unsigned int>(SerializedSize(m_view.entries[m_pos].second, PROTOCOL_VERSION)) : 0;
        }
        bool Valid() const override { return m_pos < m_view.entries.size(); }
        void Next() override { ++m_pos; }

    private:
        const CursorCoinsView& m_view;
        size_t m_pos{0};
    };
};

} // namespace test

#endif // ZELNO_TEST_LIB_COINS_VIEW_H
