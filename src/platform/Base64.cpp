#include "platform/Base64.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace orvanelle::platform {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Every 12-bit value as its two output characters, so three input bytes cost two lookups and two
// two-byte stores instead of four single-character lookups.
constexpr std::array<char, 2 * 4096> makePairTable() {
    std::array<char, 2 * 4096> table{};
    for (std::size_t value = 0; value < 4096; ++value) {
        table[2 * value] = kAlphabet[value >> 6];
        table[2 * value + 1] = kAlphabet[value & 0x3F];
    }
    return table;
}

constexpr std::array<char, 2 * 4096> kPairs = makePairTable();

// One table per position in a group of four characters, holding the character's six bits already
// shifted into place. Characters outside the alphabet (padding included) set bit 24, which no
// valid group can reach, so one OR of the four lookups both assembles and validates a group.
constexpr std::uint32_t kInvalid = 0x0100'0000;

constexpr std::array<std::uint32_t, 256> makeDecodeTable(unsigned shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
        table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<std::uint32_t>(value) << shift;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kDecode0 = makeDecodeTable(18);
constexpr std::array<std::uint32_t, 256> kDecode1 = makeDecodeTable(12);
constexpr std::array<std::uint32_t, 256> kDecode2 = makeDecodeTable(6);
constexpr std::array<std::uint32_t, 256> kDecode3 = makeDecodeTable(0);

inline std::uint32_t decodeGroup(const unsigned char* in) {
    return kDecode0[in[0]] | kDecode1[in[1]] | kDecode2[in[2]] | kDecode3[in[3]];
}

inline void storeTriple(std::uint8_t* out, std::uint32_t group) {
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    std::string text((whole + (rest != 0 ? 1 : 0)) * 4, '\0');

    const std::uint8_t* in = bytes.data();
    char* out = text.data();
    for (std::size_t i = 0; i < whole; ++i, in += 3, out += 4) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
        std::memcpy(out + 2, &kPairs[2 * (group & 0xFFF)], 2);
    }
    if (rest != 0) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0U);
        std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
        out[2] = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPad;
        out[3] = kPad;
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.empty()) {
        return std::vector<std::uint8_t>{};
    }
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }

    // Padding may only end the last group: "xx==" or "xxx=".
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    const unsigned char* last = in + 4 * (groups - 1);
    std::size_t padding = 0;
    if (last[3] == kPad) {
        padding = last[2] == kPad ? 2 : 1;
    }

    std::vector<std::uint8_t> bytes(3 * groups - padding);
    std::uint8_t* out = bytes.data();

    // Collect the invalid bit of every group and test once: valid input, the common case, then
    // runs without a branch per group.
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i + 1 < groups; ++i, in += 4, out += 3) {
        const std::uint32_t group = decodeGroup(in);
        seen |= group;
        storeTriple(out, group);
    }

    std::uint32_t group = 0;
    switch (padding) {
        case 0:
            group = decodeGroup(last);
            storeTriple(out, group);
            break;
        case 1:
            group = kDecode0[last[0]] | kDecode1[last[1]] | kDecode2[last[2]];
            out[0] = static_cast<std::uint8_t>(group >> 16);
            out[1] = static_cast<std::uint8_t>(group >> 8);
            break;
        default:
            group = kDecode0[last[0]] | kDecode1[last[1]];
            out[0] = static_cast<std::uint8_t>(group >> 16);
            break;
    }
    if (((seen | group) & kInvalid) != 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace orvanelle::platform
