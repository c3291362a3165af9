#ifndef ZELNO_SCRIPT_DESCRIPTOR_CHECKSUM_H
#define ZELNO_SCRIPT_DESCRIPTOR_CHECKSUM_H

// Private to the descriptor module: the checksum of a descriptor text.

#include <span.h>

#include <string>

namespace descriptor {

/** The 8 checksum characters of text, or empty when a character is outside the 95
 *  a descriptor may hold. */
std::string DescriptorChecksum(Span<const char> text);

/** text, "#" and its checksum. text holds only descriptor characters. */
std::string AddChecksum(const std::string& text);

} // namespace descriptor

#endif // ZELNO_SCRIPT_DESCRIPTOR_CHECKSUM_H
