/*
 * Holds the process-wide pointer to the installed hooks and sends fatal errors through it. The
 * pointer is atomic, so threads can fetch it without a lock.
 */
#include <node/storage_hooks.h>

#include <consensus/validation.h>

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

bool AbortNode(const std::string& message, const bilingual_str& user_message)
{
    GetStorageHooks().AbortNode(message, user_message);
    return false;
}

bool AbortNode(BlockValidationState& state, const std::string& message, const bilingual_str& user_message)
{
    AbortNode(message, user_message);
    // Error returns false too, so both overloads suit a direct return.
    return state.Error(message);
}

} // namespace node
