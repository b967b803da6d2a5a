#pragma once

#include <string_view>

namespace orvanelle::platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::string_view text);

}  // namespace orvanelle::platform
