#ifndef ZELNO_NODE_ABORT_H
#define ZELNO_NODE_ABORT_H

#include <util/translation.h>

#include <string>

/** The node's fatal-error path, for failures after which it cannot go on (disk
 *  full, a database write failing). In this order: message becomes the node's
 *  miscellaneous warning, "*** <message>" is logged, user_message (or, when it is
 *  empty, "A fatal internal error occurred, see debug.log for details" in the
 *  user's language) is shown through InitError, and shutdown is requested. Never
 *  throws for its own reasons; always false, for "return AbortNode(...)". Any
 *  thread. Start-up installs it behind node::StorageHooks. */
bool AbortNode(const std::string& message, bilingual_str user_message = {});

#endif // ZELNO_NODE_ABORT_H
