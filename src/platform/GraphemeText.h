#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvanelle::platform {

// Byte offsets where each user-perceived character (extended grapheme cluster) of UTF-8 `text`
// starts, and its end.
[[nodiscard]] std::vector<std::size_t> graphemeBoundaries(const std::string& text);

// Counts user-perceived characters (extended grapheme clusters) of UTF-8 text.
[[nodiscard]] std::size_t graphemeCount(const std::string& text);

// Appends `piece` to `text` and keeps only the newest `limit` user-perceived characters, so a
// character made of several code points is never cut in two.
void appendKeepingNewest(std::string& text, const std::string& piece, std::size_t limit);

}  // namespace orvanelle::platform
