#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::auth {

// Length of a UTF-8 text counted in UTF-16 code units: two for a character outside the Basic
// Multilingual Plane, one for any other.
std::size_t utf16Length(std::string_view utf8);

// Cuts a UTF-8 text into consecutive pieces of at most `maxUnits` UTF-16 units each, never
// splitting a character. An empty text gives one empty piece.
std::vector<std::string> splitByUtf16Units(std::string_view utf8, std::size_t maxUnits);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, so that it can travel in JSON.
std::string validUtf8(std::string_view bytes);

}  // namespace orbeka::auth
