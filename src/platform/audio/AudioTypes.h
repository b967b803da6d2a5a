#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanelle::platform::audio {

// Objects of the sound layer (processes, devices, taps) are numbered; 0 names none.
using AudioObjectID = std::uint32_t;
// Every call of the sound layer answers with a 32-bit status: 0 is success, anything else a
// failure code, often four printable characters such as 'nope'.
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;

[[nodiscard]] constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
[[nodiscard]] constexpr OSStatus statusCode(const char (&code)[5]) {
    return static_cast<OSStatus>(fourCharCode(code));
}

// Common failure statuses of the layer.
inline constexpr OSStatus kAudioHardwareUnspecifiedError = statusCode("what");
inline constexpr OSStatus kAudioHardwareBadObjectError = statusCode("!obj");
inline constexpr OSStatus kAudioHardwareIllegalOperationError = statusCode("nope");
inline constexpr OSStatus kAudioHardwareNotRunningError = statusCode("stop");
inline constexpr OSStatus kAudioDevicePermissionsError = statusCode("!hog");
inline constexpr OSStatus kAudio_ParamError = -50;

// The layout of the audio a tap delivers.
struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    friend bool operator==(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};

inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1U << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 1U << 1;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1U << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1U << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1U << 5;

// Packed little-endian float32 at `sampleRate`, interleaved or one buffer per channel.
[[nodiscard]] inline AudioStreamBasicDescription float32Format(double sampleRate, std::uint32_t channels,
                                                               bool nonInterleaved = false) {
    const std::uint32_t frameBytes = nonInterleaved ? 4 : 4 * channels;
    return {sampleRate,
            kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | (nonInterleaved ? kAudioFormatFlagIsNonInterleaved : 0U),
            frameBytes,
            1,
            frameBytes,
            channels,
            32,
            0};
}

// One buffer of a delivery: a view of memory owned by the layer, valid during the callback only.
struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    const void* mData = nullptr;
};
using AudioBufferList = std::span<const AudioBuffer>;

// The engines' sample format: float32, one buffer per channel.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Audio in the engines' format: `channels[c][i]` is sample i of channel c, for i < frameLength.
struct AudioPCMBuffer {
    AudioFormat format;
    std::uint32_t frameLength = 0;
    std::vector<std::vector<float>> channels;
};

}  // namespace orvanelle::platform::audio
