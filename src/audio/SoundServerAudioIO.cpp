/*
 * Runs a capture and playback session on the sound server and hands the captured audio out as a
 * stream of PCM chunks. start() checks the settings, opens playback and capture into a local State
 * and publishes it under stateLock_; from then on captured frames go through the CaptureProcessor,
 * and translated audio goes straight to its own playback. A session that fails keeps a message and
 * finishes its stream, and the end of the stream then triggers the teardown. Stopping swaps the
 * State out under the lock and releases it outside.
 */
#include "audio/SoundServerAudioIO.h"

#include "audio/CapturePcmConverter.h"
#include "audio/CaptureProcessor.h"
#include "audio/MicrophonePcmConverter.h"
#include "audio/OutputDevices.h"
#include "audio/PcmPlaybackChannel.h"
#include "audio/PlayingApplications.h"
#include "audio/TranslationAudioIOError.h"
#include "model/PcmAudioChunk.h"
#include "platform/Task.h"
#include "settings/TranslationSettingsTitles.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace orvanelle {

namespace asio = boost::asio;
using platform::AsyncStream;
using platform::StreamBuffering;
using platform::audio::CaptureRequest;
using platform::audio::Playback;
using platform::audio::PlaybackRequest;
using platform::audio::SoundServer;
using platform::audio::SoundServerError;

namespace {

constexpr std::size_t maxQueuedCaptureChunks = 64;

// What `lower`, `mute` and `leaveAlone` mean for the re-played original.
double originalGain(OriginalAudioMode mode) { return mode == OriginalAudioMode::lower ? 0.2 : 0.0; }

// Both lower and mute ask the server to silence the originals; they differ in the re-play gain,
// 0.2 against 0.0. With leaveAlone the originals stay audible and the gain is 0.0 as well, so
// nothing is heard twice.
CaptureRequest captureRequest(const CaptureSource& source, OriginalAudioMode mode, std::string streamName) {
    CaptureRequest request;
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio: request.kind = CaptureRequest::Kind::everythingElse; break;
        case CaptureSource::Case::selectedApp:
            request.kind = CaptureRequest::Kind::applications;
            request.appIDs = {source.appID()};
            break;
        case CaptureSource::Case::microphone: request.kind = CaptureRequest::Kind::microphone; break;
    }
    // Lowering silences the original too; what is heard of it is our quiet re-play.
    request.silenceOriginals = mode != OriginalAudioMode::leaveAlone;
    request.streamName = std::move(streamName);
    return request;
}

}  // namespace

// Shared ownership lets work on the queue outlive SoundServerAudioIO, while callbacks given to the
// server, the stream and the watcher hold the core weakly so that they do not keep it alive.
class SoundServerAudioIO::Core : public std::enable_shared_from_this<Core> {
public:
    Core(std::shared_ptr<SoundServer> server, const asio::any_io_executor& executor,
         const platform::Localization& localization, std::shared_ptr<const platform::TextCollation> collation,
         Options options, const std::shared_ptr<platform::LogSink>& logSink)
        : server_(std::move(server)),
          executor_(executor),
          queue_(asio::make_strand(executor)),
          localization_(localization),
          collation_(std::move(collation)),
          options_(std::move(options)),
          logger_(logSink, options_.identifierPrefix, "audio") {}

    [[nodiscard]] const asio::strand<asio::any_io_executor>& queue() const { return queue_; }

    AsyncStream<PcmAudioChunk> start(const TranslationSettings& settings);
    void updateSettings(const TranslationSettings& settings);
    void playTranslatedAudio(const Bytes& audio);
    std::optional<std::string> consumeUnexpectedStopErrorMessage();
    void stop();
    // The stop a finished capture stream asks for: only its own session's, and it keeps the
    // message of an unexpected stop for the runtime to collect.
    void stopAfterTermination(std::uint64_t session);
    bool isActive() const;
    void listenForServerLoss();

private:
    // The resources of one session. Built locally while starting, then published whole.
    struct State {
        std::shared_ptr<Playback> translatedPlayback;
        std::shared_ptr<Playback> originalPlayback;
        std::shared_ptr<CaptureProcessor> captureProcessor;
        std::unique_ptr<platform::audio::Capture> capture;
        // Emptied by the first unexpected failure, which makes later ones do nothing; otherwise
        // release() finishes it.
        std::optional<AsyncStream<PcmAudioChunk>::Producer> captureProducer;
        std::shared_ptr<OutputDeviceWatcher> outputDeviceWatcher;
        std::unique_ptr<platform::audio::Subscription> sinkEvents;
        // Survives stopAfterTermination() but is discarded by stop().
        std::optional<std::string> unexpectedStopErrorMessage;
        // Stays true after a failure until the State is swapped out.
        bool isActive = false;
        // Translated audio cut before playback because more came at once than may wait.
        std::size_t droppedTranslatedFrames = 0;
        // Tells sessions apart, so that an old stream's end never stops a newer session.
        std::uint64_t session = 0;
    };

    void build(State& built, const TranslationSettings& settings, const AsyncStream<PcmAudioChunk>::Producer& producer);
    void watchOutputDevice(State& built, const OutputDeviceSelection& selection);
    void registerTermination(const AsyncStream<PcmAudioChunk>::Producer& producer, std::uint64_t session);
    // Ends the running session's capture stream with `message` for the runtime to collect; the
    // first reason wins, and a session that is not running (or another one's) is left alone.
    void failUnexpectedly(const std::string& message, const CaptureProcessor* of = nullptr);
    // Releases a session's resources in the fixed order; used by stop and by a failed start.
    void release(State& old) const;

    std::string label(const char* suffix) const { return options_.identifierPrefix + suffix; }

    const std::shared_ptr<SoundServer> server_;
    const asio::any_io_executor executor_;
    // Start and stop run here one at a time.
    const asio::strand<asio::any_io_executor> queue_;
    // A reference, so the localization must outlive the core and the callbacks that format
    // messages with it.
    const platform::Localization& localization_;
    const std::shared_ptr<const platform::TextCollation> collation_;
    const Options options_;
    const platform::Logger logger_;

    // `state_` is read and written only under this lock, and no call of the sound server runs under it.
    mutable std::mutex stateLock_;
    State state_;
    // Guarded by stateLock_ too; the first session is 1, so 0 marks a State without a session.
    std::uint64_t sessions_ = 0;
};

// Fills built step by step, so that after a throw release() can take down whatever was already
// opened. The application and the device are checked before any playback or capture is opened.
void SoundServerAudioIO::Core::build(State& built, const TranslationSettings& settings,
                                     const AsyncStream<PcmAudioChunk>::Producer& producer) {
    const CaptureSource& source = settings.captureSource;
    const bool microphone = source.kind() == CaptureSource::Case::microphone;
    PlayingApplications::requirePlaying(*server_, source);
    const auto sink = OutputDevices::sinkName(*server_, settings.outputDeviceSelection);

    const std::string name = "Orvanelle " + localization_.format(title(source));
    built.translatedPlayback = server_->play(PlaybackRequest{sink, playbackFormat(), 1.0F, translatedBacklogFrames, "Orvanelle"});
    std::shared_ptr<PcmPlaybackChannel> monitor;
    // The microphone is never re-played: the user hears the room already.
    if (!microphone) {
        // Playback and channel start from the same gain: at 0.2 the channel passes chunks on and
        // the playback attenuates them, at 0.0 the channel drops a chunk before converting it.
        const double gain = originalGain(settings.originalAudioMode);
        built.originalPlayback =
            server_->play(PlaybackRequest{sink, playbackFormat(), static_cast<float>(gain), replayBacklogFrames, name});
        monitor = std::make_shared<PcmPlaybackChannel>(built.originalPlayback, gain);
    }
    CaptureProcessor::Converter convert = &CapturePcmConverter::convert;
    if (microphone) {
        // Called on one thread only (the processor's, or the capture's delivery thread), so the
        // converter's filter needs no lock.
        auto resampler = std::make_shared<MicrophonePcmConverter>();
        // The converter cannot be copied, so copies of this lambda share the one instance and with
        // it the filter state.
        convert = [resampler](std::span<const float> frames, platform::audio::FrameFormat format) {
            return resampler->convert(frames, format);
        };
    }
    // Where the server's deliveries can carry the conversion and the re-play, no thread of ours
    // has to wake for every chunk.
    const auto processing = server_->framesMayBeProcessedOnDelivery() ? CaptureProcessor::Processing::onDelivery
                                                                      : CaptureProcessor::Processing::queued;
    built.captureProcessor = std::make_shared<CaptureProcessor>(std::move(convert), producer, std::move(monitor),
                                                                label(".capture.process"), processing);

    // Held weakly, so the callbacks do not prolong the processor's life: once its last owner lets
    // go, late frames and errors are ignored.
    std::weak_ptr<CaptureProcessor> processor = built.captureProcessor;
    std::weak_ptr<Core> weak = weak_from_this();
    const TranslationSettings started = settings;
    built.capture = server_->capture(
        captureRequest(source, settings.originalAudioMode, name),
        [processor](std::span<const float> frames, platform::audio::FrameFormat format) {
            if (auto alive = processor.lock()) alive->capture(frames, format);
        },
        [weak, processor, started](const SoundServerError& reason) {
            auto core = weak.lock();
            auto alive = processor.lock();
            if (!core || !alive) return;
            // The processor's address tells failUnexpectedly() which session failed, so an old
            // capture's error does not end a newer one.
            core->failUnexpectedly(TranslationAudioIOError::from(reason, started).localizedDescription(core->localization_),
                                   alive.get());
        });
    watchOutputDevice(built, settings.outputDeviceSelection);
}

void SoundServerAudioIO::Core::watchOutputDevice(State& built, const OutputDeviceSelection& selection) {
    if (selection.kind() != OutputDeviceSelection::Case::device) return;
    std::weak_ptr<Core> weak = weak_from_this();
    const std::string name = selection.name();
    auto onUnavailable = [weak, name] {
        if (auto core = weak.lock()) {
            core->failUnexpectedly(
                TranslationAudioIOError::outputDeviceUnavailable(name).localizedDescription(core->localization_));
        }
    };
    // Once the core is gone this returns an empty list, which the watcher takes for a missing
    // device; onUnavailable then finds no core either and does nothing.
    auto listDevices = [weak] {
        auto core = weak.lock();
        return core ? OutputDevices::outputDevices(*core->server_, *core->collation_) : std::vector<OutputDevice>{};
    };
    built.outputDeviceWatcher =
        std::make_shared<OutputDeviceWatcher>(selection, std::move(onUnavailable), executor_, std::move(listDevices),
                                              options_.watcherTiming, label(".output-device.watch"));
    std::weak_ptr<OutputDeviceWatcher> watcher = built.outputDeviceWatcher;
    // check() posts to the watcher's strand, so the sinks are not listed from inside the server's
    // event callback.
    built.sinkEvents = server_->watchSinks([watcher] {
        if (auto alive = watcher.lock()) alive->check();
    });
    // The first poll also catches a device that went away after build() checked it and before the
    // subscription above existed.
    built.outputDeviceWatcher->start();
}

AsyncStream<PcmAudioChunk> SoundServerAudioIO::Core::start(const TranslationSettings& settings) {
    auto [stream, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(maxQueuedCaptureChunks));
    State built;
    built.captureProducer = producer;
    try {
        build(built, settings, producer);
    } catch (const SoundServerError& error) {
        release(built);
        throw TranslationAudioIOError::from(error, settings);
    } catch (...) {
        release(built);
        throw;
    }
    std::uint64_t session = 0;
    {
        std::lock_guard guard(stateLock_);
        built.isActive = true;
        built.session = session = ++sessions_;
        state_ = std::move(built);
    }
    // Comes after publishing, since the handler needs the session number and compares it with the
    // one in state_.
    registerTermination(producer, session);
    // A structured binding is not moved implicitly on return.
    return std::move(stream);
}

void SoundServerAudioIO::Core::registerTermination(const AsyncStream<PcmAudioChunk>::Producer& producer,
                                                   std::uint64_t session) {
    std::weak_ptr<Core> weak = weak_from_this();
    const asio::any_io_executor executor = executor_;
    producer.setOnTermination([weak, executor, session](platform::StreamTermination) {
        if (weak.expired()) return;
        // finish() can be called while the watcher holds its lock, as when a device disappears,
        // and release() waits for that lock in cancel(). Going through a task and a post keeps the
        // teardown out of the finish() call.
        platform::Task::spawn(executor, [weak, session](platform::CancellationToken) -> asio::awaitable<void> {
            auto core = weak.lock();
            if (!core) co_return;
            co_await asio::post(core->queue(), asio::use_awaitable);
            core->stopAfterTermination(session);
        });
    });
}

void SoundServerAudioIO::Core::listenForServerLoss() {
    std::weak_ptr<Core> weak = weak_from_this();
    server_->setServerLostListener([weak] {
        if (auto core = weak.lock()) {
            core->failUnexpectedly(TranslationAudioIOError::soundServerStopped().localizedDescription(core->localization_));
        }
    });
}

void SoundServerAudioIO::Core::failUnexpectedly(const std::string& message, const CaptureProcessor* of) {
    std::optional<AsyncStream<PcmAudioChunk>::Producer> taken;
    {
        std::lock_guard guard(stateLock_);
        if (!state_.isActive || !state_.captureProducer) return;
        if (of != nullptr && state_.captureProcessor.get() != of) return;
        state_.unexpectedStopErrorMessage = message;
        taken = std::move(state_.captureProducer);
        // A moved-from optional still holds a value, so it needs an explicit reset to count as
        // taken.
        state_.captureProducer.reset();
    }
    // Called without stateLock_, because finishing leads to the termination handler and from there
    // to stopAfterTermination(), which takes it.
    if (taken) taken->finish();
}

// Must run without stateLock_: a watcher report in progress takes that lock in failUnexpectedly(),
// and cancel() waits for the report, so holding it here would deadlock. Empty members are skipped,
// which suits a partly built State as well as one whose stream has already been finished.
void SoundServerAudioIO::Core::release(State& old) const {
    // Counted before the playback is let go: frames cut in playTranslatedAudio() plus those the
    // playback dropped itself. 12,000 frames at 24 kHz are logged as 500 ms.
    std::size_t dropped = old.droppedTranslatedFrames;
    if (old.translatedPlayback) dropped += old.translatedPlayback->droppedFrames();
    if (dropped > 0) {
        const std::size_t milliseconds = dropped * 1000 / static_cast<std::size_t>(pcm16::sampleRate);
        logger_.info("Dropped " + std::to_string(milliseconds) + " ms of translated audio to keep up with the speech");
    }
    if (old.captureProcessor) old.captureProcessor->markStopped();
    old.sinkEvents.reset();
    if (old.outputDeviceWatcher) {
        old.outputDeviceWatcher->cancel();
        old.outputDeviceWatcher.reset();
    }
    if (old.captureProducer) old.captureProducer->finish();
    // The capture ends before the originals it silenced are given back, and both before playback stops.
    old.capture.reset();
    // The processor's re-play channel holds the original's playback too.
    old.captureProcessor.reset();
    old.originalPlayback.reset();
    old.translatedPlayback.reset();
}

void SoundServerAudioIO::Core::stop() {
    State old;
    {
        std::lock_guard guard(stateLock_);
        // Leaves a default State behind: inactive, session 0, no message. A second stop therefore
        // has nothing to release.
        std::swap(old, state_);
    }
    release(old);
}

void SoundServerAudioIO::Core::stopAfterTermination(std::uint64_t session) {
    State old;
    {
        std::lock_guard guard(stateLock_);
        // If session 1's stream ends after session 2 has been published, the numbers differ and
        // the newer one keeps running; after a plain stop() the number is 0 and does not match
        // either.
        if (state_.session != session) return;
        std::swap(old, state_);
        state_.unexpectedStopErrorMessage = std::move(old.unexpectedStopErrorMessage);
        old.unexpectedStopErrorMessage.reset();
    }
    release(old);
}

// Applies just the original's gain to a running session. The playback attenuates and the channel
// switches, so both get the value: going from 0.2 to 0.0 also stops the channel from enqueuing.
void SoundServerAudioIO::Core::updateSettings(const TranslationSettings& settings) {
    const double gain = originalGain(settings.originalAudioMode);
    std::lock_guard guard(stateLock_);
    if (state_.originalPlayback) state_.originalPlayback->setGain(static_cast<float>(gain));
    if (state_.captureProcessor && state_.captureProcessor->originalMonitor()) {
        state_.captureProcessor->originalMonitor()->setGain(gain);
    }
}

void SoundServerAudioIO::Core::playTranslatedAudio(const Bytes& audio) {
    if (audio.size() < 2) return;
    // A piece longer than may wait is cut to its newest part before it is converted.
    std::optional<Bytes> newest;
    std::size_t dropped = 0;
    if (pcm16::sampleCount(audio) > translatedBacklogFrames) {
        // The copy is made for oversized audio alone: 288,000 samples, 12 s, are cut to the newest
        // 240,000 and 48,000 are counted as dropped.
        newest = audio;
        dropped = keepNewestFrames(*newest, translatedBacklogFrames);
    }
    std::shared_ptr<Playback> playback;
    {
        std::lock_guard guard(stateLock_);
        if (!state_.isActive) return;
        // The copied pointer keeps the playback alive if a stop swaps the state out during the
        // conversion, which runs after the lock is released.
        playback = state_.translatedPlayback;
        state_.droppedTranslatedFrames += dropped;
    }
    if (!playback) return;
    const auto frames = playbackFrames(newest ? *newest : audio);
    if (!frames.empty()) playback->enqueue(frames);
}

// Hands the message over once; the next call returns nothing until another failure.
std::optional<std::string> SoundServerAudioIO::Core::consumeUnexpectedStopErrorMessage() {
    std::lock_guard guard(stateLock_);
    auto message = std::move(state_.unexpectedStopErrorMessage);
    state_.unexpectedStopErrorMessage.reset();
    return message;
}

bool SoundServerAudioIO::Core::isActive() const {
    std::lock_guard guard(stateLock_);
    return state_.isActive;
}

SoundServerAudioIO::SoundServerAudioIO(std::shared_ptr<SoundServer> server, const asio::any_io_executor& executor,
                                       const platform::Localization& localization,
                                       std::shared_ptr<const platform::TextCollation> collation, Options options,
                                       std::shared_ptr<platform::LogSink> logSink)
    : core_(std::make_shared<Core>(std::move(server), executor, localization, std::move(collation), std::move(options),
                                   logSink)) {
    // Not done in Core's constructor, where weak_from_this() would still be empty.
    core_->listenForServerLoss();
}

// Stops directly, since queued work may keep the core alive past this point and the session would
// otherwise go on.
SoundServerAudioIO::~SoundServerAudioIO() { core_->stop(); }

asio::awaitable<AsyncStream<PcmAudioChunk>> SoundServerAudioIO::start(TranslationSettings settings) {
    // The copy keeps the core alive for the queued work, even if this object is destroyed first.
    auto core = core_;
    return platform::runOn<AsyncStream<PcmAudioChunk>>(
        core->queue(), [core, settings]() -> asio::awaitable<AsyncStream<PcmAudioChunk>> {
            // A second start always begins from nothing.
            core->stop();
            co_return core->start(settings);
        });
}

// Does not go through the queue, so a change need not wait behind a start in progress; stateLock_
// guards the state instead.
asio::awaitable<void> SoundServerAudioIO::updateSettings(TranslationSettings settings) {
    core_->updateSettings(settings);
    co_return;
}

asio::awaitable<void> SoundServerAudioIO::playTranslatedAudio(Bytes audio) {
    core_->playTranslatedAudio(audio);
    co_return;
}

asio::awaitable<std::optional<std::string>> SoundServerAudioIO::consumeUnexpectedStopErrorMessage() {
    co_return core_->consumeUnexpectedStopErrorMessage();
}

asio::awaitable<void> SoundServerAudioIO::stop() {
    auto core = core_;
    return platform::runOn<void>(core->queue(), [core]() -> asio::awaitable<void> {
        core->stop();
        co_return;
    });
}

bool SoundServerAudioIO::isActive() const { return core_->isActive(); }

}  // namespace orvanelle
