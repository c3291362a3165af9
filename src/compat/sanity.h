#ifndef ZELNO_COMPAT_SANITY_H
#define ZELNO_COMPAT_SANITY_H

/** Start-up self-test of the standard library the program was linked with:
 *  character widening and narrowing through the default locale, a doubly linked
 *  list, and range errors. True when all three behave as the standard says. */
bool glibcxx_sanity_test();

/** The range-error part: std::string::at past the end raises std::out_of_range
 *  (any other exception, or none, is a failure). */
bool sanity_test_range_fmt();

#endif // ZELNO_COMPAT_SANITY_H
