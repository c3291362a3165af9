#ifndef ZELNO_UTIL_URL_H
#define ZELNO_UTIL_URL_H

#include <string>

/** Percent-decodes text ("%20" becomes a space; "+" stays "+"). The result ends at the
 *  first NUL byte that decoding produces; undecodable input gives "". */
std::string urlDecode(const std::string& text);

#endif // ZELNO_UTIL_URL_H
