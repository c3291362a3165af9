/*
 * Keeps two process-wide warning conditions behind one mutex: the setters overwrite them, and
 * GetWarnings builds its text from both.
 */
#include <warnings.h>

#include <util/string.h>

#include <mutex>
#include <vector>

static std::mutex g_warnings_mutex;
static bilingual_str g_misc_warnings;
static bool fLargeWorkInvalidChainFound = false;

void SetMiscWarning(const bilingual_str& warning)
{
    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    g_misc_warnings = warning;
}

void SetfLargeWorkInvalidChainFound(bool flag)
{
    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    fLargeWorkInvalidChainFound = flag;
}

bilingual_str GetWarnings(bool verbose)
{
    bilingual_str warnings_concise;
    std::vector<bilingual_str> warnings_verbose;

    // Held until return, so no setter can change either condition between the two checks.
    std::lock_guard<std::mutex> lock(g_warnings_mutex);

    if (!g_misc_warnings.empty()) {
        warnings_concise = g_misc_warnings;
        warnings_verbose.push_back(warnings_concise);
    }

    if (fLargeWorkInvalidChainFound) {
        // Replaces the miscellaneous text in the concise form, so this check must come second for
        // the large-work warning to win; the verbose list keeps both.
        warnings_concise = _("Warning: We do not appear to fully agree with our peers! You may need to upgrade, or other nodes may need to upgrade.");
        warnings_verbose.push_back(warnings_concise);
    }

    if (verbose) return Join(warnings_verbose, Untranslated("<hr />"));
    return warnings_concise;
}
