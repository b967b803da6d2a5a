/*
 * Fixes the value semantics of the small model types: how samples are read and turned into a
 * level, when two values are equal, and which raw strings map to enum cases. Two helpers build PCM
 * byte buffers for the audio tests. The equality tests change one thing at a time, either the case
 * or one payload, so that a comparison which overlooks it fails. The raw value tests go in both
 * directions and also try near misses that must be rejected.
 */
#include "model/OpenAICredential.h"
#include "model/PcmAudioChunk.h"
#include "model/RealtimeTranslationEvent.h"
#include "session/TranslationRuntimeEvent.h"
#include "model/TranslationSettings.h"
#include "model/TranslationStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace orvanelle {
namespace {

// Encodes the values as 16-bit samples, two bytes apiece, in the given order. Values must lie
// between -32768 and 32767, as the cast would change others.
Bytes samples(std::initializer_list<int> values) {
    Bytes bytes(values.size() * 2);
    std::size_t i = 0;
    for (int value : values) pcm16::setSample(bytes, i++, static_cast<std::int16_t>(value));
    return bytes;
}

// Repeats one value for count samples, so the buffer is twice count bytes long. A constant signal
// has an rms equal to its absolute value, which keeps expected levels easy to work out.
Bytes constant(int value, std::size_t count) {
    Bytes bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) pcm16::setSample(bytes, i, static_cast<std::int16_t>(value));
    return bytes;
}

// The low byte comes first: 0x01, 0x80 is 0x8001, which is -32767 as a signed 16-bit number, and
// 0xFF, 0x7F is 32767. Seven bytes make three samples, and the final 0xAA has no partner.
TEST(PcmSampleTest, ReadsLittleEndianSignedSamplesAndIgnoresATrailingByte) {
    const Bytes bytes{0x01, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0xAA};
    ASSERT_EQ(pcm16::sampleCount(bytes), 3u);
    EXPECT_EQ(pcm16::sample(bytes, 0), -32767);
    EXPECT_EQ(pcm16::sample(bytes, 1), 32767);
    EXPECT_EQ(pcm16::sample(bytes, 2), 0x1234);
}

// -2.5 separates this rule from rounding upwards, which would give -2. Values beyond the 16-bit
// range stop at its ends, so 40000 becomes 32767 instead of wrapping around.
TEST(PcmSampleTest, RoundsHalfAwayFromZeroAndClamps) {
    struct Case {
        double in;
        int out;
    };
    for (auto [in, out] : std::vector<Case>{{2.5, 3}, {-2.5, -3}, {2.4, 2}, {40000, 32767}, {-40000, -32768}, {-32768.4, -32768}}) {
        EXPECT_EQ(pcm16::roundAndClamp(in), out) << in;
    }
}

// The expected level is three times the square root of the rms as a fraction of 32767, limited to
// 1. For 328 the fraction is about 0.01, its root 0.1 and the level 0.3; the full-scale wave would
// reach about 3 and is cut to 1. Input without a whole sample gives 0, so there is no division by
// a zero count.
TEST(PcmAudioChunkTest, LevelRule) {
    struct Case {
        const char* name;
        Bytes pcm;
        double level;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0.0},
        {"one byte", {0x7F}, 0.0},
        {"silence", constant(0, 100), 0.0},
        {"full-scale square wave", samples({32767, -32768, 32767, -32768}), 1.0},
        {"constant 328 (rms about 0.01)", constant(328, 100), 3.0 * std::sqrt(328.0 / 32767.0)},
    };
    for (const auto& testCase : cases) {
        EXPECT_NEAR(PcmAudioChunk(testCase.pcm).level, testCase.level, 1e-9) << testCase.name;
    }
    EXPECT_NEAR(PcmAudioChunk(constant(328, 100)).level, 0.3, 0.001);
}

// A level passed in replaces the computed one and may exceed 1. The last line shows that it takes
// part in equality: the samples are the same silence, but 1.7 differs from the computed 0.
TEST(PcmAudioChunkTest, SuppliedLevelIsKeptUnclamped) {
    EXPECT_EQ(PcmAudioChunk(constant(0, 4), 1.7).level, 1.7);
    EXPECT_EQ(PcmAudioChunk(constant(0, 4), 1.7), PcmAudioChunk(constant(0, 4), 1.7));
    EXPECT_NE(PcmAudioChunk(constant(0, 4), 1.7), PcmAudioChunk(constant(0, 4)));
}

// Identifier and display name both count, so a renamed application or device is a different
// selection.
TEST(TranslationSettingsTest, PayloadCasesAreEqualOnlyWithEqualPayloads) {
    EXPECT_NE(CaptureSource::selectedApp("com.example.player", "Player"),
              CaptureSource::selectedApp("com.example.player", "Other name"));
    EXPECT_EQ(CaptureSource::selectedApp("com.example.player", "Player"),
              CaptureSource::selectedApp("com.example.player", "Player"));
    EXPECT_NE(CaptureSource::systemAudio(), CaptureSource::microphone());
    EXPECT_NE(OutputDeviceSelection::device("usb-1", "USB"), OutputDeviceSelection::device("usb-1", "Speakers"));
    // The case itself must be compared, as a device with empty strings is still not the system
    // default.
    EXPECT_NE(OutputDeviceSelection::systemDefault(), OutputDeviceSelection::device("", ""));

    // Four insertions leave three elements. The repeated app is dropped only if equal sources also
    // have equal hashes, so a field added to equality or hash has to respect that.
    std::unordered_set<CaptureSource> sources{CaptureSource::systemAudio(), CaptureSource::microphone(),
                                                 CaptureSource::selectedApp("a", "A"),
                                                 CaptureSource::selectedApp("a", "A")};
    EXPECT_EQ(sources.size(), 3u);

    TranslationSettings a;
    TranslationSettings b;
    EXPECT_EQ(a, b);
    b.outputDeviceSelection = OutputDeviceSelection::device("usb-1", "USB");
    EXPECT_NE(a, b);
}

// These strings must survive a round trip unchanged. Parsing ignores neither case nor spaces, and
// the enumerator's own spelling "apiKey" is refused too.
TEST(OpenAICredentialTest, KindRawValuesMatchExactly) {
    EXPECT_EQ(rawValue(OpenAICredentialKind::apiKey), "api_key");
    EXPECT_EQ(rawValue(OpenAICredentialKind::chatGPTAccessToken), "chatgpt_access_token");
    EXPECT_EQ(openAICredentialKind("api_key"), OpenAICredentialKind::apiKey);
    EXPECT_EQ(openAICredentialKind("chatgpt_access_token"), OpenAICredentialKind::chatGPTAccessToken);
    for (const char* other : {"API_KEY", "Api_Key", "", "api_key ", "apiKey"}) EXPECT_FALSE(openAICredentialKind(other)) << other;
}

// Starts from a fully filled credential and varies the last field, then the third. An absent value
// must differ from a present one, and the same token under another kind is another credential.
TEST(OpenAICredentialTest, EqualityCoversEveryFieldAndAbsentOptionals) {
    const OpenAICredential full(OpenAICredentialKind::chatGPTAccessToken, "access", "id", "refresh", 1700000000);
    EXPECT_EQ(full, OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access", "id", "refresh", 1700000000));
    EXPECT_NE(full, OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access", "id", "refresh", std::nullopt));
    EXPECT_NE(full, OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access", std::string(), "refresh", 1700000000));
    EXPECT_NE(OpenAICredential(OpenAICredentialKind::apiKey, "x"), OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "x"));
}

TEST(RealtimeTranslationEventTest, EqualityIsByCaseAndPayload) {
    using E = RealtimeTranslationEvent;
    EXPECT_EQ(E::outputAudio(Bytes{1, 2}), E::outputAudio(Bytes{1, 2}));
    EXPECT_NE(E::outputAudio(Bytes{1, 2}), E::outputAudio(Bytes{1, 3}));
    EXPECT_NE(E::inputTranscriptDelta("hi"), E::outputTranscriptDelta("hi"));
    // Both payloads are empty strings, so the case alone has to tell these events apart.
    EXPECT_NE(E::error(""), E::inputTranscriptDelta(""));
    EXPECT_EQ(E::sessionClosed(), E::sessionClosed());
    EXPECT_NE(E::sessionClosed(), E::ignored());
}

// rawValue and translationStatus must be inverse to each other, and a title's English text must
// equal the raw value. Parsing is exact, so "ready" and "Ready " give no status.
TEST(TranslationStatusTest, RawValuesAreExactAndTitlesHaveKeys) {
    struct Case {
        TranslationStatus status;
        const char* raw;
        const char* key;
    };
    for (auto [status, raw, key] : std::vector<Case>{{TranslationStatus::ready, "Ready", "status.ready"},
                                                     {TranslationStatus::connecting, "Connecting", "status.connecting"},
                                                     {TranslationStatus::listening, "Listening", "status.listening"},
                                                     {TranslationStatus::error, "Error", "status.error"}}) {
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(translationStatus(raw), status);
        EXPECT_EQ(title(status).key, key);
        EXPECT_EQ(title(status).englishText, raw);
    }
    for (const char* other : {"ready", "READY", "", "Ready "}) EXPECT_FALSE(translationStatus(other)) << other;
}

// Changes the case with the payload kept, and the payload with the case kept, including a count
// that differs by one.
TEST(TranslationRuntimeEventTest, EqualityIsByCaseAndPayload) {
    using E = TranslationRuntimeEvent;
    EXPECT_EQ(E::inputTranscriptDelta("a"), E::inputTranscriptDelta("a"));
    EXPECT_NE(E::inputTranscriptDelta("a"), E::outputTranscriptDelta("a"));
    EXPECT_NE(E::statusChanged(TranslationStatus::ready), E::statusChanged(TranslationStatus::error));
    EXPECT_NE(E::outputAudioReceived(10), E::outputAudioReceived(11));
    EXPECT_NE(E::fatalError("x"), E::inputTranscriptDelta("x"));
}

}  // namespace
}  // namespace orvanelle
