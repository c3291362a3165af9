#ifndef ZELNO_UTIL_TRANSLATION_H
#define ZELNO_UTIL_TRANSLATION_H

#include <util/strprintf.h>

#include <string>
#include <type_traits>
#include <utility>

/** A message for the user in two forms: `original`, the English text that goes to
 *  the log and to RPC, and `translated`, the same message in the user's language
 *  (the English again when there is no translation). Emptiness is judged by
 *  `original` alone. Concatenation works on both forms pairwise, so Join over a
 *  list of these with a bilingual separator joins each half with its own half. */
struct bilingual_str {
    std::string original;
    std::string translated;

    bilingual_str& operator+=(const bilingual_str& rhs)
    {
        original += rhs.original;
        translated += rhs.translated;
        return *this;
    }

    bool empty() const { return original.empty(); }

    void clear()
    {
        original.clear();
        translated.clear();
    }

    friend bool operator==(const bilingual_str&, const bilingual_str&) = default;
};

inline bilingual_str operator+(bilingual_str lhs, const bilingual_str& rhs)
{
    lhs += rhs;
    return lhs;
}

/** A text that is not translated: both forms are `original`. */
inline bilingual_str Untranslated(std::string original)
{
    std::string translated = original;
    return {std::move(original), std::move(translated)};
}

/** The process's translation function, from an English source text to its
 *  translation; null when none is installed (node, tests). A plain function pointer,
 *  so it is null before any code runs: the GUI may install it during static
 *  initialisation of its own files, and must do so before other threads start. It
 *  is only read afterwards, from any thread. */
using TranslationFunction = std::string (*)(const char* source);
extern TranslationFunction G_TRANSLATION_FUN;

/** A translatable message: `original` is text, `translated` is its translation
 *  through G_TRANSLATION_FUN when one is installed, else text again. text must not
 *  be null. */
inline bilingual_str _(const char* text)
{
    return {text, G_TRANSLATION_FUN ? G_TRANSLATION_FUN(text) : std::string(text)};
}

namespace util::detail {
/** A bilingual argument lends the formatted form its matching half; any other
 *  argument is used as it is in both forms. */
template <typename T>
const auto& TranslationHalf(const T& arg, bool translated)
{
    if constexpr (std::is_same_v<T, bilingual_str>) {
        return translated ? arg.translated : arg.original;
    } else {
        return arg;
    }
}
} // namespace util::detail

/** Formats each form of format with the same printf-style arguments. A bilingual
 *  argument fills the original form with its original text and the translated form
 *  with its translated text. A format that does not fit its arguments throws
 *  fmt::format_error, as strprintf does. */
template <typename... Args>
bilingual_str strprintf(const bilingual_str& format, const Args&... args)
{
    return bilingual_str{
        strprintf(format.original, util::detail::TranslationHalf(args, false)...),
        strprintf(format.translated, util::detail::TranslationHalf(args, true)...)};
}

#endif // ZELNO_UTIL_TRANSLATION_H
