/*
 * Exercises FileAudioIO from outside: writes small WAV files into a temporary directory, runs the
 * object's coroutines on a test harness, and checks the chunks, timings, output file and errors
 * that result. A test writes its input first, then calls makeIO, then startCapture, whose
 * coroutine fills a shared Capture while the test drives the harness with runUntil or waitFor.
 * Translated audio goes in through play, and stop closes the output before it is read back. Pacing
 * runs against the real steady clock, so time checks carry tolerances instead of exact values.
 */
#include "audio/FileAudioIO.h"

#include "audio/TranslationAudioIOError.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The level check expects an RMS of 0.5 / sqrt(2), about 0.354, and the pitch check expects 880
// sign changes a second, two for each of the 440 periods.
constexpr double toneAmplitude = 0.5;
constexpr double toneFrequency = 440.0;

// unique_ptr skips its deleter for a null pointer, so a failed sf_open needs no special handling.
// Closing at the end of a helper also completes a written file before FileAudioIO opens it.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The ASSERT macros return from this helper but not from the calling test, which carries on after
// a failed write.
void writeSine(const fs::path& path, int rate, int channels, double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    // Rounds because a product of seconds and rate can land just below a whole number, and a plain
    // cast would then lose a frame. For 0.3 s at 44,100 Hz this gives 13,230 frames, so 26,460
    // stereo samples.
    const auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const auto value = static_cast<float>(toneAmplitude * std::sin(2 * std::numbers::pi * toneFrequency * t));
        for (int channel = 0; channel < channels; ++channel) {
            samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] = value;
        }
    }
    // The writef form counts frames, not single samples, so the stereo case passes and expects
    // 13,230 here. libsndfile scales floats from -1..1 to 16 bits by default.
    ASSERT_EQ(sf_writef_float(file.get(), samples.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
}

struct WavContents {
    SF_INFO info{};
    std::vector<short> samples;
};

// Throws instead of using ASSERT_TRUE, because the fatal assertions work just in functions that
// return void. The file has to be closed by its writer first, or its header may not yet give the
// final length.
WavContents readWav(const fs::path& path) {
    WavContents contents;
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &contents.info));
    if (!file) throw std::runtime_error(std::string("cannot read back: ") + sf_strerror(nullptr));
    // The buffer holds interleaved samples, so its size is frames times channels, while the read
    // below is given frames.
    contents.samples.resize(static_cast<std::size_t>(contents.info.frames * contents.info.channels));
    sf_readf_short(file.get(), contents.samples.data(), contents.info.frames);
    return contents;
}

// setSample takes a sample index, not a byte offset, so the buffer is sized to two bytes per
// sample up front.
Bytes pcmOf(const std::vector<std::int16_t>& samples) {
    Bytes bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) pcm16::setSample(bytes, i, samples[i]);
    return bytes;
}

// Demands exact zeros, with no threshold. A sine chunk still counts as sound although single
// samples in it may be zero, and a chunk without samples counts as silent.
bool isSilent(const PcmAudioChunk& chunk) {
    for (std::size_t i = 0; i < pcm16::sampleCount(chunk.pcm16); ++i) {
        if (pcm16::sample(chunk.pcm16, i) != 0) return false;
    }
    return true;
}

// Descriptors this process holds on files inside `directory`.
std::size_t openFilesIn(const fs::path& directory) {
    std::size_t count = 0;
    // Linux lists each open descriptor here as a symbolic link to its file. The iterator's own
    // descriptor refers to the /proc directory, so it does not add to the count.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // Descriptors whose link cannot be read are skipped through the error code instead of
        // ending the test with an exception.
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error);
        // Compares the path text and the direct parent alone, so files in subdirectories are not
        // counted.
        if (!error && target.parent_path() == directory) ++count;
    }
    return count;
}

// What a consumer of the capture stream saw.
struct Capture {
    std::vector<PcmAudioChunk> chunks;
    // Runs parallel to chunks: entry i is the time at which chunk i was received.
    std::vector<Clock::time_point> arrivals;
    // Set after a normal end and after an exception alike, so a test that waits for it must look
    // at startError to tell them apart.
    bool ended = false;
    std::exception_ptr startError;

    // Chunks up to and including the last that carries sound.
    [[nodiscard]] std::size_t soundingChunks() const {
        // i stays one above the index it looks at, so the unsigned counter stops at zero without
        // wrapping. With sound in chunks 0 to 14 and silence in 15 and 16, the result is 15.
        for (std::size_t i = chunks.size(); i > 0; --i) {
            if (!isSilent(chunks[i - 1])) return i;
        }
        return 0;
    }
    // A capture that is silent throughout gives false, so waiting for this also proves that sound
    // has arrived.
    [[nodiscard]] bool hasSilenceAfterSound() const {
        const auto sounding = soundingChunks();
        return sounding > 0 && chunks.size() > sounding;
    }
};

// Owns the harness, a directory of its own and the object under test, and records the drained
// reports. Each test gets a fresh instance, so counts and files do not carry over.
class FileTranslationAudioIOTest : public testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        std::random_device random;
        directory = fs::temp_directory_path() / ("orvanelle-file-audio-" + std::to_string(random()));
        fs::create_directories(directory);
    }
    void TearDown() override {
        // A test may end early on a failed assertion with capture still running. Stopping first
        // lets the coroutines finish while io exists; the second run handles whatever its
        // destruction queued.
        if (io) {
            harness.spawn([this]() -> asio::awaitable<void> { co_await io->stop(); });
            harness.runUntilIdle();
            io.reset();
            harness.runUntilIdle();
        }
        // The error code form keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // An empty optional means no input or no output file. The callback writes to this fixture,
    // which is why TearDown destroys io before the fixture goes away. drainedAt holds the time of
    // the latest report.
    void makeIO(std::optional<fs::path> input, std::optional<fs::path> output, std::chrono::milliseconds drainTime) {
        io = std::make_unique<FileAudioIO>(harness.io.get_executor(), std::move(input), std::move(output),
                                                      drainTime, [this] {
                                                          ++drainedCount;
                                                          drainedAt = Clock::now();
                                                      });
    }

    // Starts capture and collects every chunk until the stream ends.
    std::shared_ptr<Capture> startCapture() {
        // Shared between the test and the coroutine, so the record stays valid whichever of them
        // lets go first.
        auto capture = std::make_shared<Capture>();
        harness.spawn([this, capture]() -> asio::awaitable<void> {
            try {
                TranslationSettings settings;
                auto stream = co_await io->start(settings);
                // An empty result from next marks the end of the stream. Until then the coroutine
                // suspends, so chunks arrive just while the test runs the harness.
                while (auto chunk = co_await stream.next()) {
                    capture->chunks.push_back(std::move(*chunk));
                    capture->arrivals.push_back(Clock::now());
                }
            } catch (...) {
                // Keeps the exception for the test to inspect. One thrown by next would land here
                // as well as one from start.
                capture->startError = std::current_exception();
            }
            capture->ended = true;
        });
        return capture;
    }

    // The call has to complete by the time the harness is idle, so playing may not wait for the
    // pacing of the input file.
    void play(Bytes audio) {
        auto outcome = harness.spawn([this, audio]() -> asio::awaitable<void> { co_await io->playTranslatedAudio(audio); });
        harness.runUntilIdle();
        ASSERT_TRUE(outcome->done);
    }

    void stop() {
        auto outcome = harness.spawn([this]() -> asio::awaitable<void> { co_await io->stop(); });
        harness.runUntilIdle();
        ASSERT_TRUE(outcome->done);
    }

    // Keeps the harness running for the duration. A plain sleep would block the thread and hold up
    // the timers and coroutines being observed.
    void waitFor(std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        harness.runUntil([until] { return Clock::now() >= until; });
    }

    // Declared before io so that it is destroyed after it, since io works on this harness's
    // executor.
    test::IoHarness harness;
    fs::path directory;
    std::unique_ptr<FileAudioIO> io;
    int drainedCount = 0;
    Clock::time_point drainedAt;
};

// The name becomes the suffix of the test name, so it has to be unique and made of letters and
// digits.
struct ToneCase {
    const char* name;
    int rate;
    int channels;
};

class FileTranslationAudioIOToneTest : public FileTranslationAudioIOTest,
                                       public testing::WithParamInterface<ToneCase> {};

TEST_P(FileTranslationAudioIOToneTest, DeliversTheFileAsPacedTwentyFourKilohertzChunks) {
    const double seconds = 0.3;
    const auto input = directory / "tone.wav";
    writeSine(input, GetParam().rate, GetParam().channels, seconds);
    makeIO(input, std::nullopt, 200ms);

    const auto started = Clock::now();
    auto capture = startCapture();
    // The check for ended lets a failed start finish the wait at once instead of using up the five
    // seconds.
    ASSERT_TRUE(harness.runUntil([&] { return drainedCount > 0 || capture->ended; }, 5s));
    ASSERT_FALSE(capture->startError);

    // 960 bytes are 480 samples of 16 bits, or 20 ms at 24 kHz. The file's 0.3 s hold 7,200
    // samples and so fill 15 chunks, give or take one at the edges.
    for (const auto& chunk : capture->chunks) ASSERT_EQ(chunk.pcm16.size(), 960U);
    const auto expectedChunks = static_cast<double>(seconds * pcm16::sampleRate / 480.0);
    const auto sounding = capture->soundingChunks();
    EXPECT_NEAR(static_cast<double>(sounding), expectedChunks, 1.0);
    EXPECT_TRUE(capture->hasSilenceAfterSound());
    for (std::size_t i = sounding; i < capture->chunks.size(); ++i) EXPECT_TRUE(isSilent(capture->chunks[i])) << i;

    // The tone itself, away from the edges: its loudness, its pitch, and a level the chunk worked out.
    Bytes body;
    // Leaves out the first and last sounding chunks, which may be partly silent. Writing i + 1 <
    // sounding avoids the unsigned wrap that sounding - 1 would give for zero.
    for (std::size_t i = 1; i + 1 < sounding; ++i) {
        body.insert(body.end(), capture->chunks[i].pcm16.begin(), capture->chunks[i].pcm16.end());
        EXPECT_GT(capture->chunks[i].level, 0.0);
    }
    EXPECT_NEAR(pcm16::rms(body), toneAmplitude / std::numbers::sqrt2, 0.02);
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < pcm16::sampleCount(body); ++i) {
        // Counts changes of sign, with zero taken as positive. Thirteen chunks are 0.26 s, so
        // about 229 crossings are expected, and the tolerance of 20 a second allows about 5 either
        // way.
        if ((pcm16::sample(body, i - 1) < 0) != (pcm16::sample(body, i) < 0)) ++crossings;
    }
    const double bodySeconds = static_cast<double>(pcm16::sampleCount(body)) / pcm16::sampleRate;
    EXPECT_NEAR(static_cast<double>(crossings) / bodySeconds, 2 * toneFrequency, 20.0);

    // Real time: the last sound comes once the file's length has passed, and not much later.
    ASSERT_GT(sounding, 0U);
    const auto lastSound = capture->arrivals[sounding - 1] - started;
    // If the first chunk came at once, the fifteenth would follow 14 intervals of 20 ms later, at
    // 280 ms, which the lower bound of 270 ms still admits.
    EXPECT_GE(lastSound, std::chrono::duration<double>(seconds) - 30ms);
    EXPECT_LT(lastSound, std::chrono::duration<double>(seconds) + 200ms);
}

// The rates cover an uneven ratio with a down-mix, an exact halving, and a rate below 24 kHz that
// has to be raised.
INSTANTIATE_TEST_SUITE_P(Inputs, FileTranslationAudioIOToneTest,
                         testing::Values(ToneCase{"Stereo44100", 44'100, 2}, ToneCase{"Mono48000", 48'000, 1},
                                           ToneCase{"Mono16000", 16'000, 1}),
                         [](const testing::TestParamInfo<ToneCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FileTranslationAudioIOTest, ReportsDrainedOnceAfterDrainTimeWithoutTranslation) {
    const auto input = directory / "short.wav";
    writeSine(input, 48'000, 1, 0.1);
    makeIO(input, std::nullopt, 200ms);

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return drainedCount > 0; }, 5s));
    // The last sounding chunk stands for the end of the file. With no sound at all the index wraps
    // to a huge value and at throws, which fails the test cleanly.
    const auto endOfFile = capture->arrivals.at(capture->soundingChunks() - 1);
    EXPECT_GE(drainedAt - endOfFile, 200ms - 25ms);
    EXPECT_LT(drainedAt - endOfFile, 200ms + 150ms);

    // Silence goes on, and the report is not repeated.
    const auto chunksAtDrain = capture->chunks.size();
    // Longer than the 200 ms drain time, so a report that restarted its countdown would be seen a
    // second time.
    waitFor(300ms);
    EXPECT_EQ(drainedCount, 1);
    EXPECT_FALSE(capture->ended);
    EXPECT_GT(capture->chunks.size(), chunksAtDrain);
    for (std::size_t i = capture->soundingChunks(); i < capture->chunks.size(); ++i) {
        EXPECT_TRUE(isSilent(capture->chunks[i]));
    }
}

TEST_F(FileTranslationAudioIOTest, TranslatedAudioAfterTheEndPostponesDrained) {
    const auto input = directory / "short.wav";
    writeSine(input, 48'000, 1, 0.1);
    makeIO(input, std::nullopt, 200ms);

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return capture->hasSilenceAfterSound(); }, 5s));
    // Places the playback after the end of the file but inside the 200 ms window. Without a new
    // countdown the report would come roughly 60 ms later, well short of the 175 ms required
    // below.
    waitFor(120ms);
    play(pcmOf({100, -100}));
    const auto playedAt = Clock::now();
    ASSERT_EQ(drainedCount, 0);

    ASSERT_TRUE(harness.runUntil([&] { return drainedCount > 0; }, 5s));
    EXPECT_GE(drainedAt - playedAt, 200ms - 25ms);
    EXPECT_EQ(drainedCount, 1);
}

TEST_F(FileTranslationAudioIOTest, TranslatedAudioDuringTheFileDoesNotExtendPastItsDrainTime) {
    const auto input = directory / "tone.wav";
    writeSine(input, 48'000, 1, 0.3);
    makeIO(input, std::nullopt, 200ms);

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return !capture->chunks.empty(); }, 5s));
    // Played near the start of the 300 ms file, so 200 ms counted from here would run out before
    // the file does.
    play(pcmOf({1, 2, 3}));
    ASSERT_TRUE(harness.runUntil([&] { return drainedCount > 0; }, 5s));
    // Counted from the end of the file, which came later than the translation.
    const auto endOfFile = capture->arrivals.at(capture->soundingChunks() - 1);
    EXPECT_GE(drainedAt - endOfFile, 200ms - 25ms);
    EXPECT_LT(drainedAt - endOfFile, 200ms + 150ms);
}

TEST_F(FileTranslationAudioIOTest, WritesExactlyTheTranslatedSamplesWhileRunning) {
    const auto input = directory / "tone.wav";
    const auto output = directory / "translated.wav";
    writeSine(input, 16'000, 1, 0.3);
    makeIO(input, output, 200ms);

    // Includes both 16-bit extremes, so any scaling, limiting or trip through floats that changes
    // a value shows up in the exact comparison.
    const std::vector<std::int16_t> first{0, 1, -1, 32767, -32768, 1234};
    const std::vector<std::int16_t> second{-5, 5, 300, -300};
    play(pcmOf({7, 7, 7}));  // before start: dropped

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return capture->chunks.size() >= 2; }, 5s));
    play(pcmOf(first));
    Bytes oddLength = pcmOf(second);
    oddLength.push_back(0x7F);  // half a sample is not written
    play(oddLength);
    // Must come before readWav, so that the output is closed and its header complete.
    stop();
    play(pcmOf({9, 9}));  // after stop: dropped

    const auto written = readWav(output);
    EXPECT_EQ(written.info.samplerate, 24'000);
    EXPECT_EQ(written.info.channels, 1);
    EXPECT_EQ(written.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> expected(first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(written.samples, expected);
}

TEST_F(FileTranslationAudioIOTest, StopEndsTheStreamTheTimerAndClosesBothFiles) {
    const auto input = directory / "tone.wav";
    const auto output = directory / "translated.wav";
    writeSine(input, 44'100, 2, 0.3);
    makeIO(input, output, 200ms);

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return capture->chunks.size() >= 2; }, 5s));
    EXPECT_EQ(openFilesIn(directory), 2U);
    play(pcmOf({42, -42}));
    stop();

    EXPECT_TRUE(capture->ended);
    EXPECT_FALSE(capture->startError);
    EXPECT_EQ(openFilesIn(directory), 0U);
    // Nothing is left to run: the pacing timer is gone too.
    harness.io.restart();
    harness.io.run_for(200ms);
    // run_for returns early and leaves the context stopped when no work remains. A pending timer
    // would keep it waiting and this would be false.
    EXPECT_TRUE(harness.io.stopped());
    EXPECT_EQ(readWav(output).samples, (std::vector<short>{42, -42}));
    EXPECT_EQ(drainedCount, 0);

    // Starts with a value so that an empty result proves the coroutine ran and assigned it.
    std::optional<std::string> message{"unset"};
    harness.spawn([&]() -> asio::awaitable<void> { message = co_await io->consumeUnexpectedStopErrorMessage(); });
    harness.runUntilIdle();
    EXPECT_EQ(message, std::nullopt);
}

TEST_F(FileTranslationAudioIOTest, StopWhenIdleIsHarmlessAndASecondStartReplacesTheFirst) {
    const auto input = directory / "tone.wav";
    writeSine(input, 48'000, 1, 0.3);
    makeIO(input, std::nullopt, 200ms);
    stop();
    stop();

    auto first = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return !first->chunks.empty(); }, 5s));
    // Started without a stop in between: the first stream has to end by itself while the second
    // delivers.
    auto second = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return first->ended && second->chunks.size() >= 3; }, 5s));
    EXPECT_FALSE(second->startError);
    EXPECT_FALSE(second->ended);
    // The second run starts the file again from its beginning.
    EXPECT_FALSE(isSilent(second->chunks.front()));
    stop();
    EXPECT_TRUE(second->ended);
    stop();
}

struct StartFailureCase {
    const char* name;
    std::optional<const char*> input;   // relative to the test directory
    std::optional<const char*> output;  // relative to the test directory
    TranslationAudioIOError::Case kind;
    // Turned into a std::string by the test, so it must be an empty string and not null when no
    // file is named.
    const char* namedFile;  // empty when the error names none
};

class FileTranslationAudioIOStartFailureTest : public FileTranslationAudioIOTest,
                                               public testing::WithParamInterface<StartFailureCase> {};

TEST_P(FileTranslationAudioIOStartFailureTest, FailsStartBeforeSendingAnything) {
    writeSine(directory / "tone.wav", 48'000, 1, 0.3);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // start opens the file.
    std::ofstream(directory / "notes.wav") << "These are meeting notes, not audio.\n";
    const auto& param = GetParam();
    std::optional<fs::path> input;
    std::optional<fs::path> output;
    if (param.input) input = directory / *param.input;
    if (param.output) output = directory / *param.output;
    makeIO(input, output, 200ms);

    auto capture = startCapture();
    ASSERT_TRUE(harness.runUntil([&] { return capture->ended; }, 5s));
    EXPECT_TRUE(capture->chunks.empty());
    ASSERT_TRUE(capture->startError);
    try {
        // An exception of another type is not caught below and leaves the test body, which
        // GoogleTest reports as a failure.
        std::rethrow_exception(capture->startError);
    } catch (const TranslationAudioIOError& error) {
        EXPECT_EQ(error.kind(), param.kind);
        const std::string named = param.namedFile;
        if (!named.empty()) {
            EXPECT_NE(error.payload().find((directory / named).string()), std::string::npos) << error.payload();
            // The reason follows the file name.
            const auto reason = error.payload().substr(error.payload().find((directory / named).string()) +
                                                       (directory / named).string().size());
            EXPECT_GT(reason.size(), 5U) << error.payload();
        }
    }
    // Holds for each case: a failing start does not create the missing parent directory of the
    // output.
    EXPECT_FALSE(fs::exists(directory / "missing-dir"));
}

// UncreatableOutput pairs a readable input with a bad output path, so the failure and the file it
// names can come from the output alone.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, FileTranslationAudioIOStartFailureTest,
    testing::Values(
        StartFailureCase{"NoInput", std::nullopt, std::nullopt, TranslationAudioIOError::Case::microphoneUnavailable, ""},
        StartFailureCase{"MissingInput", "absent.wav", std::nullopt,
                         TranslationAudioIOError::Case::audioFileFailed, "absent.wav"},
        StartFailureCase{"TextRenamedWav", "notes.wav", std::nullopt,
                         TranslationAudioIOError::Case::audioFileFailed, "notes.wav"},
        StartFailureCase{"UncreatableOutput", "tone.wav", "missing-dir/out.wav",
                         TranslationAudioIOError::Case::audioFileFailed, "missing-dir/out.wav"}),
    [](const testing::TestParamInfo<StartFailureCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace orvanelle
