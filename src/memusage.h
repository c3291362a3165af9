#ifndef ZELNO_MEMUSAGE_H
#define ZELNO_MEMUSAGE_H

#include <prevector.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/** Estimates of the heap memory that containers own, for cache and pool limits.
 *  The model is the 64-bit glibc allocator: a block of n > 0 bytes costs n plus 16
 *  bytes of header and slack, rounded up to a multiple of 16; the estimates add
 *  that cost for each block a container allocates. They count the container's own
 *  blocks only, not memory owned by its elements. */
namespace memusage {

/** Cost of one heap block of alloc bytes: 0 for 0, else (alloc + 31) rounded down
 *  to a multiple of 16. */
constexpr size_t MallocUsage(size_t alloc)
{
    return alloc == 0 ? 0 : ((alloc + 31) >> 4) << 4;
}

// Node layouts of the standard containers, as the estimates count them.
struct stl_tree_node_header {
    int color;
    void* parent;
    void* left;
    void* right;
};
template <typename X>
struct stl_tree_node {
    stl_tree_node_header header;
    X x;
};
template <typename X>
struct unordered_node {
    void* next;
    X x;
};
/** The control block of a shared pointer as the node's memory figures count it:
 *  the deleter's table and two word-sized counts (24 bytes). */
struct stl_shared_counter {
    void* vtable;
    size_t use_count;
    size_t weak_count;
};

template <typename X, typename A>
size_t DynamicUsage(const std::vector<X, A>& v)
{
    return MallocUsage(v.capacity() * sizeof(X));
}

template <unsigned int N, typename X, typename S, typename D>
size_t DynamicUsage(const prevector<N, X, S, D>& v)
{
    return MallocUsage(v.allocated_memory());
}

template <typename X, typename C, typename A>
size_t DynamicUsage(const std::set<X, C, A>& s)
{
    return MallocUsage(sizeof(stl_tree_node<X>)) * s.size();
}
/** What one more element adds. */
template <typename X, typename C, typename A>
size_t IncrementalDynamicUsage(const std::set<X, C, A>&)
{
    return MallocUsage(sizeof(stl_tree_node<X>));
}

template <typename K, typename V, typename C, typename A>
size_t DynamicUsage(const std::map<K, V, C, A>& m)
{
    return MallocUsage(sizeof(stl_tree_node<std::pair<const K, V>>)) * m.size();
}
template <typename K, typename V, typename C, typename A>
size_t IncrementalDynamicUsage(const std::map<K, V, C, A>&)
{
    return MallocUsage(sizeof(stl_tree_node<std::pair<const K, V>>));
}

template <typename X, typename H, typename E, typename A>
size_t DynamicUsage(const std::unordered_set<X, H, E, A>& s)
{
    return MallocUsage(sizeof(unordered_node<X>)) * s.size() + MallocUsage(sizeof(void*) * s.bucket_count());
}

template <typename K, typename V, typename H, typename E, typename A>
size_t DynamicUsage(const std::unordered_map<K, V, H, E, A>& m)
{
    return MallocUsage(sizeof(unordered_node<std::pair<const K, V>>)) * m.size() + MallocUsage(sizeof(void*) * m.bucket_count());
}

/** The object and its control block; 0 for a null pointer. */
template <typename X>
size_t DynamicUsage(const std::shared_ptr<X>& p)
{
    return p ? MallocUsage(sizeof(X)) + MallocUsage(sizeof(stl_shared_counter)) : 0;
}

template <typename X>
size_t DynamicUsage(const std::unique_ptr<X>& p)
{
    return p ? MallocUsage(sizeof(X)) : 0;
}

} // namespace memusage

#endif // ZELNO_MEMUSAGE_H
