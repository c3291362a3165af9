#ifndef ZELNO_SUPPORT_CLEANSE_H
#define ZELNO_SUPPORT_CLEANSE_H

#include <cstddef>

/** Overwrites len bytes at ptr with zeros in a way the optimiser cannot remove,
 *  even when the memory is freed right afterwards. Use it on every secret. */
void memory_cleanse(void* ptr, size_t len);

#endif // ZELNO_SUPPORT_CLEANSE_H
