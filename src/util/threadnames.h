#ifndef ZELNO_UTIL_THREADNAMES_H
#define ZELNO_UTIL_THREADNAMES_H

#include <string>

// This build keeps no thread names: not in a per-thread store, not in the
// operating system. A name given to util::TraceThread appears only in its log
// lines. The calls stay so that the threads say who they are where they start.
namespace util {

/** Takes the name and keeps nothing; name is left empty. */
void ThreadRename(std::string&& name);

/** The same. */
void ThreadSetInternalName(std::string&& name);

/** One process-wide empty string, whichever thread asks. */
const std::string& ThreadGetInternalName();

} // namespace util

#endif // ZELNO_UTIL_THREADNAMES_H
