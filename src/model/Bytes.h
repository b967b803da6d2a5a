#pragma once

#include <cstdint>
#include <vector>

namespace orvanelle {

// A byte buffer: PCM16 audio, base64-decoded service audio.
using Bytes = std::vector<std::uint8_t>;

}  // namespace orvanelle
