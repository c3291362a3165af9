/*
 * Stores and finds extended public keys in three maps, one for each kind of key. A lookup that
 * misses returns false and leaves the caller's key as it was, while a store replaces an existing
 * entry without comparing. MergeAndDiff builds on both and is where conflicting keys are detected.
 */
#include <script/descriptor.h>

#include <stdexcept>

void DescriptorCache::CacheParentExtPubKey(uint32_t key_exp_pos, const CExtPubKey& xpub)
{
    m_parent_xpubs[key_exp_pos] = xpub;
}

bool DescriptorCache::GetCachedParentExtPubKey(uint32_t key_exp_pos, CExtPubKey& xpub) const
{
    const auto it = m_parent_xpubs.find(key_exp_pos);
    if (it == m_parent_xpubs.end()) return false;
    xpub = it->second;
    return true;
}

void DescriptorCache::CacheDerivedExtPubKey(uint32_t key_exp_pos, uint32_t der_index, const CExtPubKey& xpub)
{
    // The first index stored for a key expression also creates its inner map.
    m_derived_xpubs[key_exp_pos][der_index] = xpub;
}

bool DescriptorCache::GetCachedDerivedExtPubKey(uint32_t key_exp_pos, uint32_t der_index, CExtPubKey& xpub) const
{
    // Two finds rather than operator[], which would insert an empty inner map on a miss and cannot
    // be used on a const map.
    const auto outer = m_derived_xpubs.find(key_exp_pos);
    if (outer == m_derived_xpubs.end()) return false;
    const auto inner = outer->second.find(der_index);
    if (inner == outer->second.end()) return false;
    xpub = inner->second;
    return true;
}

void DescriptorCache::CacheLastHardenedExtPubKey(uint32_t key_exp_pos, const CExtPubKey& xpub)
{
    m_last_hardened_xpubs[key_exp_pos] = xpub;
}

bool DescriptorCache::GetCachedLastHardenedExtPubKey(uint32_t key_exp_pos, CExtPubKey& xpub) const
{
    const auto it = m_last_hardened_xpubs.find(key_exp_pos);
    if (it == m_last_hardened_xpubs.end()) return false;
    xpub = it->second;
    return true;
}

DescriptorCache DescriptorCache::MergeAndDiff(const DescriptorCache& other)
{
    // Local to the call, so when a conflict throws, the list of what was already merged is lost.
    DescriptorCache diff;
    for (const auto& [pos, xpub] : other.GetCachedParentExtPubKeys()) {
        CExtPubKey have;
        if (GetCachedParentExtPubKey(pos, have)) {
            // Compared before storing, since the store itself would silently replace the old key.
            if (!(have == xpub)) {
                throw std::runtime_error(std::string(__func__) +
                                         ": New cached parent xpub does not match already cached parent xpub");
            }
            // Equal entries stay out of diff. With {0: A} here and {0: A, 1: B} in other, only {1:
            // B} is added and returned. Merging a cache with itself hits every time, so the map
            // being iterated never grows.
            continue;
        }
        CacheParentExtPubKey(pos, xpub);
        diff.CacheParentExtPubKey(pos, xpub);
    }
    for (const auto& [pos, derived] : other.GetCachedDerivedExtPubKeys()) {
        for (const auto& [index, xpub] : derived) {
            CExtPubKey have;
            if (GetCachedDerivedExtPubKey(pos, index, have)) {
                if (!(have == xpub)) {
                    throw std::runtime_error(std::string(__func__) +
                                             ": New cached derived xpub does not match already cached derived xpub");
                }
                continue;
            }
            // Checked per index, so a range cached up to position 9 can be extended by a cache
            // that holds 5 to 20: only 10 to 20 are new.
            CacheDerivedExtPubKey(pos, index, xpub);
            diff.CacheDerivedExtPubKey(pos, index, xpub);
        }
    }
    for (const auto& [pos, xpub] : other.GetCachedLastHardenedExtPubKeys()) {
        CExtPubKey have;
        if (GetCachedLastHardenedExtPubKey(pos, have)) {
            if (!(have == xpub)) {
                throw std::runtime_error(
                    std::string(__func__) +
                    ": New cached last hardened xpub does not match already cached last hardened xpub");
            }
            continue;
        }
        CacheLastHardenedExtPubKey(pos, xpub);
        diff.CacheLastHardenedExtPubKey(pos, xpub);
    }
    return diff;
}
