#include <util/threadnames.h>

namespace util {

void ThreadRename(std::string&& name)
{
    name.clear();
}

void ThreadSetInternalName(std::string&& name)
{
    name.clear();
}

const std::string& ThreadGetInternalName()
{
    static const std::string empty;
    return empty;
}

} // namespace util
