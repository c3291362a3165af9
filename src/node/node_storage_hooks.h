#ifndef ZELNO_NODE_NODE_STORAGE_HOOKS_H
#define ZELNO_NODE_NODE_STORAGE_HOOKS_H

#include <node/storage_hooks.h>

namespace node {

/** The running node's storage hooks: the fatal-error path of node/abort.h,
 *  progress texts through the user-interface hub, and the chain state's own
 *  RandomX and signet checks. One process-wide instance that lives until exit,
 *  so start-up installs it once and nothing uninstalls it. */
StorageHooks& NodeStorageHooks();

} // namespace node

#endif // ZELNO_NODE_NODE_STORAGE_HOOKS_H
