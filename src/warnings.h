#ifndef ZELNO_WARNINGS_H
#define ZELNO_WARNINGS_H

#include <util/translation.h>

/** Process-wide conditions the user must be told about while the node runs. All
 *  three functions may be called from any thread. */

/** Replaces the miscellaneous warning (both texts); one whose original text is
 *  empty clears it. */
void SetMiscWarning(const bilingual_str& warning);

/** Raised by validation when a chain with much more work than ours was invalid. */
void SetfLargeWorkInvalidChainFound(bool flag);

/** The current warnings. Short form (verbose false, for RPC): the large-work
 *  warning when raised, else the miscellaneous warning, else empty. Verbose form
 *  (for the GUI): every current warning, miscellaneous first, joined by "<hr />"
 *  in both texts. */
bilingual_str GetWarnings(bool verbose);

#endif // ZELNO_WARNINGS_H
