#ifndef ZELNO_TEST_FUZZ_FUZZ_H
#define ZELNO_TEST_FUZZ_FUZZ_H

#include <cstdint>
#include <functional>
#include <span>

// A fuzz target takes one input of arbitrary bytes. It must never crash, hang,
// leak or trip a sanitizer, whatever the bytes are; it may assert invariants
// (round trips, equivalences) with assert(), which stays on in every build.

using FuzzBufferType = std::span<const uint8_t>;
using FuzzTargetFn = std::function<void(FuzzBufferType)>;
using FuzzInitFn = std::function<void()>;

/** Registers a target under a unique name; done by the macros below at static initialisation. */
void FuzzRegisterTarget(const char* name, FuzzTargetFn target, FuzzInitFn init);

#define FUZZ_TARGET_INIT(name, init_fun)                                            \
    static void name##_fuzz_target(FuzzBufferType);                                 \
    struct name##_Before_Main {                                                     \
        name##_Before_Main() { FuzzRegisterTarget(#name, name##_fuzz_target, init_fun); } \
    } const static g_##name##_before_main;                                          \
    static void name##_fuzz_target(FuzzBufferType buffer)

#define FUZZ_TARGET(name) FUZZ_TARGET_INIT(name, [] {})

#endif // ZELNO_TEST_FUZZ_FUZZ_H
