#ifndef ZELNO_UTIL_TIME_H
#define ZELNO_UTIL_TIME_H

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/time.h>

/** Sleeps for n, resuming after interruptions by signals; n <= 0 returns at once. */
void UninterruptibleSleep(const std::chrono::microseconds& n);

/** The node's notion of now, in seconds since the epoch: the mock time while one is
 *  set, else the system clock. Use it for anything that follows chain or network
 *  time, so tests and regtest can freeze it. */
int64_t GetTime();

/** The same, in T (std::chrono::seconds, milliseconds or microseconds). A mock time
 *  is taken as whole seconds, so a mocked clock reads mock × 1000 ms. */
template <typename T>
T GetTime();

/** The system clock, never mocked: for durations, timeouts and log timestamps. */
int64_t GetTimeMillis();
int64_t GetTimeMicros();
int64_t GetTimeSeconds();

/** Sets the mock time in seconds since the epoch; 0 turns mocking off. A negative
 *  value is a programming error (assertion). The mocked clock stands still. */
void SetMockTime(int64_t mock_time_in);
void SetMockTime(std::chrono::seconds mock_time_in);

/** The mock time in seconds, 0 when none is set. */
int64_t GetMockTime();

/** A time-value record for socket and event timeouts: ms / 1000 seconds and the rest
 *  in microseconds (both truncated toward zero). */
struct timeval MillisToTimeval(int64_t ms);
struct timeval MillisToTimeval(std::chrono::milliseconds ms);

/** "YYYY-MM-DDTHH:MM:SSZ" in UTC; empty when the time has no calendar date. */
std::string FormatISO8601DateTime(int64_t seconds);
/** "YYYY-MM-DD" in UTC; empty when the time has no calendar date. */
std::string FormatISO8601Date(int64_t seconds);

/** Seconds since the epoch for "YYYY-MM-DDTHH:MM:SSZ". 0 for a text that does not
 *  parse and for a moment before the epoch (so the epoch itself also reads 0). */
int64_t ParseISO8601DateTime(const std::string& str);

/** True when time 0 converts to 1970-01-01 00:00:00 UTC, i.e. the clock's epoch is
 *  the Unix epoch. Start-up refuses to go on otherwise. */
bool ChronoSanityCheck();

#endif // ZELNO_UTIL_TIME_H
