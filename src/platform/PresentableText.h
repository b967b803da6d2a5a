#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanelle::platform {

// Makes text that came from outside (a server's body or close reason, an application's or device's
// name) safe to show or log: control and direction-override characters are removed, line breaks
// and tabs become one space, malformed UTF-8 becomes U+FFFD, and text longer than `limit`
// user-perceived characters ends in "…" within the limit, never cutting a character in two.
[[nodiscard]] std::string presentableText(std::string_view text, std::size_t limit = 200);

// The same cleaning for text of any length that is shown whole, such as a transcript printed to a
// terminal: each line break or tab becomes one space in place, nothing is trimmed or cut.
[[nodiscard]] std::string withoutControlCharacters(std::string_view text);

}  // namespace orvanelle::platform
