/*
 * Registers the compiled-in resource collection once, whichever thread asks first.
 */
#include <qt/resources.h>

#include <QtGlobal>

#include <mutex>

void InitZelnoResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(zelno); });
}
