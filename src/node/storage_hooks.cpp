#include <node/storage_hooks.h>

#include <atomic>
#include <cassert>

namespace node {

static std::atomic<StorageHooks*> g_storage_hooks{nullptr};

void SetStorageHooks(StorageHooks* hooks)
{
    g_storage_hooks.store(hooks);
}

StorageHooks& GetStorageHooks()
{
    StorageHooks* hooks = g_storage_hooks.load();
    assert(hooks != nullptr);
    return *hooks;
}

} // namespace node
