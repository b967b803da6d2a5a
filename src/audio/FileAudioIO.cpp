/*
 * Plays an audio file as a live capture and writes translated speech to a WAV file. Public calls
 * hop onto the core's strand, which serialises access to the current run and its files, so no
 * mutex is needed. A run begins in start(), where a pacing task is spawned that reads, mixes down,
 * resamples and yields one chunk per tick. It ends through stopNow() or a read error, and both
 * finish the stream and close the files.
 */
#include "audio/FileAudioIO.h"

#include "audio/TranslationAudioIOError.h"
#include "platform/Task.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace orvanelle {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// 20 ms at 24 kHz: 24000 * 0.020 = 480 mono samples. This and chunkDuration must change together,
// or the file plays at the wrong speed.
constexpr std::size_t chunkSamples = 480;
constexpr auto chunkDuration = std::chrono::milliseconds(20);
constexpr sf_count_t readFrames = 1024;
// 64 chunks of 20 ms are 1.28 s of audio.
constexpr std::size_t streamLimit = 64;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

SndfilePtr openInput(const std::filesystem::path& path, SF_INFO& info) {
    // libsndfile wants the format field zero when it opens a file for reading, unless the file is
    // raw.
    info = SF_INFO{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // A failed open leaves no handle to ask, so the null handle fetches the library's last
        // open error.
        throw TranslationAudioIOError::audioFileFailed("Cannot read the audio file \"" + path.string() +
                                                              "\": " + sf_strerror(nullptr));
    }
    // Later code divides by the channel count and builds the resampler from the rate, so both must
    // be positive.
    if (info.channels < 1 || info.samplerate < 1) {
        throw TranslationAudioIOError::audioFileFailed("The audio file \"" + path.string() +
                                                              "\" has no channels or no sample rate.");
    }
    return file;
}

SndfilePtr createOutput(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = pcm16::sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        throw TranslationAudioIOError::audioFileFailed("Cannot create the output file \"" + path.string() +
                                                              "\": " + sf_strerror(nullptr));
    }
    return file;
}

SoxrPtr createResampler(const std::filesystem::path& path, int inputRate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One channel is enough because fill() averages the channels before resampling.
    SoxrPtr resampler(soxr_create(inputRate, pcm16::sampleRate, 1, &error, &io, &quality, nullptr));
    if (!resampler || error) {
        throw TranslationAudioIOError::audioFileFailed("Cannot convert the audio file \"" + path.string() +
                                                              "\" to 24 kHz: " + (error ? error : "unknown error"));
    }
    return resampler;
}

}  // namespace

// Everything below runs on `strand`; the pacing task keeps the core and its run alive while it
// runs, so a call that ends the run never leaves the task with freed state.
class FileAudioIO::Core : public std::enable_shared_from_this<Core> {
public:
    Core(const asio::any_io_executor& executor, std::optional<std::filesystem::path> inputFile,
         std::optional<std::filesystem::path> outputFile, std::chrono::milliseconds drainTime,
         std::function<void()> onDrained)
        : strand(asio::make_strand(executor)),
          inputFile_(std::move(inputFile)),
          outputFile_(std::move(outputFile)),
          drainTime_(drainTime),
          onDrained_(std::move(onDrained)) {}

    asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start() {
        // Ends any earlier run first, which closes its output before the same path is opened
        // again. This happens even if the new start then throws.
        stopNow();
        if (!inputFile_) throw TranslationAudioIOError::microphoneUnavailable();

        auto run = std::make_shared<Run>(strand);
        SF_INFO info{};
        // The files and resampler belong to the local run until everything has opened. If a step
        // throws, its owners close what was opened and run_ stays empty.
        run->input = openInput(*inputFile_, info);
        run->inputChannels = static_cast<std::size_t>(info.channels);
        run->resampler = createResampler(*inputFile_, info.samplerate);
        // Opened last because opening for writing truncates: an unreadable input leaves an
        // existing output file untouched.
        if (outputFile_) run->output = createOutput(*outputFile_);

        auto [stream, producer] = platform::AsyncStream<PcmAudioChunk>::make(platform::StreamBuffering::newest(streamLimit));
        run->producer = producer;
        // Must be set before the task runs, since pace() quits as soon as run_ is not its own run.
        run_ = run;
        platform::Task::Body body = [core = shared_from_this(), run](platform::CancellationToken token) {
            return pace(core, run, std::move(token));
        };
        run->task = platform::Task::spawn(strand, std::move(body));
        co_return std::move(stream);
    }

    asio::awaitable<void> playTranslatedAudio(Bytes audio) {
        if (!run_) co_return;
        // Noted even without an output file, because the drain timing depends on it.
        run_->lastTranslated = Clock::now();
        if (!run_->output) co_return;
        std::vector<short> samples(pcm16::sampleCount(audio));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = pcm16::sample(audio, i);
        // The count is in frames, which equals samples for mono. Pieces are appended back to back,
        // so pauses between them are not kept in the file.
        sf_writef_short(run_->output.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
    }

    asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() {
        // Taking the message clears it, so one failure is reported once.
        co_return std::exchange(unexpectedStop_, std::nullopt);
    }

    asio::awaitable<void> stop() {
        stopNow();
        co_return;
    }

    // Does nothing without a run, so repeated stops are harmless. Cancelling the timer wakes
    // pace() early, and it then sees the cancellation or the changed run_ and returns before
    // touching the closed files.
    void stopNow() {
        if (!run_) return;
        // The local pointer keeps the run alive through the teardown after run_ is cleared.
        const auto run = std::move(run_);
        run_.reset();
        run->task.cancel();
        run->timer.cancel();
        run->producer.finish();
        closeFiles(*run);
    }

    const asio::any_io_executor strand;

private:
    // State of one capture. The pacing task shares ownership, and comparing its pointer with run_
    // tells an old run from the current one.
    struct Run {
        explicit Run(const asio::any_io_executor& executor) : timer(executor) {}

        SndfilePtr input;
        SndfilePtr output;
        SoxrPtr resampler;
        std::size_t inputChannels = 1;
        std::vector<float> pending;  // converted samples not yet sent
        bool inputEnded = false;
        // Set when the last converted sample has been sent, which can be later than the end of
        // reading.
        std::optional<Clock::time_point> endOfFile;
        std::optional<Clock::time_point> lastTranslated;
        bool drainReported = false;
        platform::AsyncStream<PcmAudioChunk>::Producer producer;
        asio::steady_timer timer;
        platform::Task task;
    };

    // Closes at once instead of waiting for the last owner of the run to go. Closing the output
    // also lets libsndfile complete the WAV header.
    static void closeFiles(Run& run) {
        run.input.reset();
        run.output.reset();
        run.resampler.reset();
    }

    // Takes its pointers by value so that the coroutine frame owns them across each wait.
    static asio::awaitable<void> pace(std::shared_ptr<Core> core, std::shared_ptr<Run> run,
                                      platform::CancellationToken cancellation) {
        // Absolute deadlines, so a late wake-up shortens the next wait instead of adding up.
        auto deadline = Clock::now();
        // Delivers a cancelled wait as an error value rather than an exception, so the check after
        // the wait handles it.
        const auto waitToken = asio::as_tuple(asio::use_awaitable);
        while (true) {
            // With ticks due at 20 and 40 ms, a wake-up at 25 ms is followed by a wait of 15 ms.
            deadline += chunkDuration;
            run->timer.expires_at(deadline);
            co_await run->timer.async_wait(waitToken);
            // The second test catches a run that was replaced or ended while this task was
            // waiting.
            if (cancellation.isCancelled() || core->run_ != run) co_return;
            if (!core->deliverChunk(*run)) co_return;
        }
    }

    // Sends the next 20 ms; false when reading broke off and capture has ended.
    bool deliverChunk(Run& run) {
        // fill() has already stored the error message, so it is there to consume once the finished
        // stream reaches its reader. The task ends itself by returning false, with no need to
        // cancel.
        if (!fill(run)) {
            run_.reset();
            run.producer.finish();
            closeFiles(run);
            return false;
        }
        // Starts as zeros, so whatever the file cannot fill is silence: with 100 samples left, the
        // other 380 stay zero. After the end, whole chunks are silent.
        Bytes bytes(chunkSamples * 2, 0);
        const std::size_t available = std::min(chunkSamples, run.pending.size());
        for (std::size_t i = 0; i < available; ++i) {
            pcm16::setSample(bytes, i, pcm16::roundAndClamp(static_cast<double>(run.pending[i]) * pcm16::fullScale));
        }
        run.pending.erase(run.pending.begin(), run.pending.begin() + static_cast<std::ptrdiff_t>(available));
        const auto now = Clock::now();
        if (run.inputEnded && run.pending.empty() && !run.endOfFile) run.endOfFile = now;
        run.producer.yield(PcmAudioChunk(std::move(bytes)));

        if (run.endOfFile && !run.drainReported) {
            // Quiet time counts from the later of the two moments. If the file ends at 10 s and
            // speech last came at 12 s, a 3 s drain is reported with the first chunk at or after
            // 15 s.
            const auto quietSince = std::max(*run.endOfFile, run.lastTranslated.value_or(*run.endOfFile));
            if (now - quietSince >= drainTime_) {
                run.drainReported = true;
                // Runs on the strand, at most once per run; chunks keep flowing afterwards.
                if (onDrained_) onDrained_();
            }
        }
        return true;
    }

    // Reads and converts until a whole chunk is ready or the file has ended; false on a read error.
    bool fill(Run& run) {
        std::vector<float> frames;
        std::vector<float> mono;
        std::vector<float> converted;
        // Samples left from the last read may already fill a chunk, and then the file is not
        // touched.
        while (!run.inputEnded && run.pending.size() < chunkSamples) {
            frames.resize(static_cast<std::size_t>(readFrames) * run.inputChannels);
            const sf_count_t read = sf_readf_float(run.input.get(), frames.data(), readFrames);
            // A short read can be the end of the file or a failure, and only the error state tells
            // them apart.
            if (read < readFrames && sf_error(run.input.get()) != SF_ERR_NO_ERROR) {
                unexpectedStop_ = "Reading the audio file \"" + inputFile_->string() +
                                  "\" failed: " + sf_strerror(run.input.get());
                return false;
            }
            const auto count = static_cast<std::size_t>(std::max<sf_count_t>(read, 0));
            mono.assign(count, 0.0F);
            for (std::size_t frame = 0; frame < count; ++frame) {
                float sum = 0.0F;
                for (std::size_t channel = 0; channel < run.inputChannels; ++channel) {
                    sum += frames[frame * run.inputChannels + channel];
                }
                mono[frame] = sum / static_cast<float>(run.inputChannels);
            }
            // A short but non-empty read does not end the input. The loop reads on until it gets
            // zero frames or has a full chunk.
            if (count > 0) {
                resample(run, mono.data(), count, converted);
            } else {
                // End of input: take what the converter still holds.
                run.inputEnded = true;
                resample(run, nullptr, 0, converted);
            }
        }
        return true;
    }

    // Passing no input flushes the converter.
    static void resample(Run& run, const float* input, std::size_t count, std::vector<float>& converted) {
        // A full read of 1024 frames gets room for 8192 samples, a flush for 4096. Larger results
        // are collected over several passes.
        converted.resize(count * 4 + 4096);
        std::size_t consumed = 0;
        while (true) {
            std::size_t inputDone = 0;
            std::size_t outputDone = 0;
            const float* from = input ? input + consumed : nullptr;
            soxr_process(run.resampler.get(), from, input ? count - consumed : 0, &inputDone, converted.data(),
                         converted.size(), &outputDone);
            run.pending.insert(run.pending.end(), converted.begin(),
                               converted.begin() + static_cast<std::ptrdiff_t>(outputDone));
            consumed += inputDone;
            // With input, a completely filled output may mean more is waiting, so it goes round
            // again even when all input is consumed. A flush repeats until nothing comes out.
            if (input ? consumed >= count && outputDone < converted.size() : outputDone == 0) return;
        }
    }

    std::optional<std::filesystem::path> inputFile_;
    std::optional<std::filesystem::path> outputFile_;
    std::chrono::milliseconds drainTime_;
    std::function<void()> onDrained_;
    std::shared_ptr<Run> run_;
    std::optional<std::string> unexpectedStop_;
};

FileAudioIO::FileAudioIO(asio::any_io_executor executor,
                                               std::optional<std::filesystem::path> inputFile,
                                               std::optional<std::filesystem::path> outputFile,
                                               std::chrono::milliseconds drainTime, std::function<void()> onDrained)
    : core_(std::make_shared<Core>(executor, std::move(inputFile), std::move(outputFile), drainTime,
                                   std::move(onDrained))) {}

// The pacing task would otherwise keep running on the executor after its owner is gone.
FileAudioIO::~FileAudioIO() {
    // Posted because run_ may only be touched on the strand. The captured pointer keeps the core
    // alive until then.
    asio::post(core_->strand, [core = core_] { core->stopNow(); });
}

// The settings are not used; the files were fixed at construction. The closure shares ownership of
// the core, so the work does not depend on this object.
asio::awaitable<platform::AsyncStream<PcmAudioChunk>> FileAudioIO::start(TranslationSettings) {
    return platform::runOn<platform::AsyncStream<PcmAudioChunk>>(core_->strand, [core = core_] { return core->start(); });
}

asio::awaitable<void> FileAudioIO::updateSettings(TranslationSettings) { co_return; }

asio::awaitable<void> FileAudioIO::playTranslatedAudio(Bytes audio) {
    return platform::runOn<void>(core_->strand,
                                 [core = core_, audio = std::move(audio)] { return core->playTranslatedAudio(audio); });
}

asio::awaitable<std::optional<std::string>> FileAudioIO::consumeUnexpectedStopErrorMessage() {
    return platform::runOn<std::optional<std::string>>(core_->strand,
                                                       [core = core_] { return core->consumeUnexpectedStopErrorMessage(); });
}

asio::awaitable<void> FileAudioIO::stop() {
    return platform::runOn<void>(core_->strand, [core = core_] { return core->stop(); });
}

}  // namespace orvanelle
