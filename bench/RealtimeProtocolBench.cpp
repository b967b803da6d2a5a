// Cost of the wire protocol's per-message work: parsing the service's audio deltas (JSON and base64
// decode together), building the append message for each captured chunk, and base64 on its own.
// bench/compare-with-node.sh sets these figures beside Node's for the same work.
#include "platform/Base64.h"
#include "platform/Localization.h"
#include "realtime/RealtimeTranslationEventParser.h"
#include "realtime/RealtimeTranslationRequestBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using orvanelle::Bytes;

// Audio-like bytes: a cheap pseudo-random sequence, so base64 sees every character.
Bytes noise(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 0x2545F491;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// An audio delta message of about `messageSize` bytes, shaped like the service's.
std::string audioDeltaMessage(std::size_t messageSize) {
    const std::string head = R"({"type":"session.output_audio.delta","event_id":"event_8xQ2","delta":")";
    const std::string tail = "\"}";
    const std::size_t audioSize = (messageSize - head.size() - tail.size()) / 4 * 3;
    return head + orvanelle::platform::base64Encode(noise(audioSize)) + tail;
}

void parseAudioDelta(benchmark::State& state) {
    const std::string message = audioDeltaMessage(static_cast<std::size_t>(state.range(0)));
    const orvanelle::platform::Localization localization;
    for (auto _ : state) {
        auto event = orvanelle::RealtimeTranslationEventParser::parse(message, localization);
        if (event.kind() != orvanelle::RealtimeTranslationEvent::Case::outputAudio) {
            state.SkipWithError("the message did not parse as audio");
            break;
        }
        benchmark::DoNotOptimize(event.data().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(parseAudioDelta)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

// 960 bytes is 20 ms and 4800 bytes 100 ms of 24 kHz PCM16.
void buildAppendEvent(benchmark::State& state) {
    const Bytes chunk = noise(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto message = orvanelle::RealtimeTranslationRequestBuilder::inputAudioAppendEvent(chunk);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(buildAppendEvent)->Arg(960)->Arg(4800);

void base64Encode(benchmark::State& state) {
    const Bytes bytes = noise(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto text = orvanelle::platform::base64Encode(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(base64Encode)->Arg(1 << 20);

// Counted in decoded bytes, like the encoder, so the two figures compare.
void base64Decode(benchmark::State& state) {
    const Bytes bytes = noise(static_cast<std::size_t>(state.range(0)));
    const std::string text = orvanelle::platform::base64Encode(bytes);
    for (auto _ : state) {
        auto decoded = orvanelle::platform::base64Decode(text);
        if (!decoded) {
            state.SkipWithError("the text did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded->data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(base64Decode)->Arg(1 << 20);

}  // namespace
