/*
 * The first call builds one instance, which later calls return.
 */
#include <randomx_hasher/shared.h>

RandomXHasherCache<ZelnoRandomXCache, ZelnoRandomXHasher>& SharedRandomXHashers()
{
    static RandomXHasherCache<ZelnoRandomXCache, ZelnoRandomXHasher> hashers;
    return hashers;
}
