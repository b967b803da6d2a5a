#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle::platform {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
[[nodiscard]] std::string base64Encode(std::span<const std::uint8_t> bytes);
// Strict: the length must be a multiple of four, only alphabet characters and correct padding
// (at most two "=" at the end); anything else gives nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace orvanelle::platform
