#ifndef ZELNO_RANDOMX_HASHER_SHARED_H
#define ZELNO_RANDOMX_HASHER_SHARED_H

#include <randomx_hasher.h>
#include <randomx_hasher/cache.h>

/** The process's RandomX caches and machines (see RandomXHasherCache): shared by
 *  every thread that checks or searches RandomX work, so that a seed's cache is
 *  filled once for all of them. */
RandomXHasherCache<ZelnoRandomXCache, ZelnoRandomXHasher>& SharedRandomXHashers();

#endif // ZELNO_RANDOMX_HASHER_SHARED_H
