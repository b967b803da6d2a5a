#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// A cue's text as every cue file may hold it: valid UTF-8 (a malformed sequence becomes U+FFFD),
// each line break (CR LF, CR, LF, VT, FF, NEL, U+2028, U+2029) as one "\n", tabs as spaces, and
// no other control character.
[[nodiscard]] std::string cleanCueText(std::string_view text);

// The lines of cleaned text that hold more than spaces: a subtitle cue ends at an empty line, so
// none may stand inside its text.
[[nodiscard]] std::vector<std::string_view> nonBlankLines(std::string_view text);

}  // namespace orvanelle
