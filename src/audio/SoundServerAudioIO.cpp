#include "audio/SoundServerAudioIO.h"

#include "audio/AudioObjects.h"
#include "audio/OutputDevices.h"
#include "audio/PlayingApplications.h"
#include "audio/MicrophonePcmConverter.h"
#include "audio/PcmPlaybackChannel.h"
#include "model/PcmAudioChunk.h"
#include "audio/CaptureProcessor.h"
#include "audio/TranslationAudioIOError.h"
#include "platform/Task.h"
#include "settings/TranslationSettingsTitles.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace orvanelle {

namespace asio = boost::asio;
using platform::AsyncStream;
using platform::StreamBuffering;
using namespace platform::audio;

namespace {

constexpr std::size_t maxQueuedCaptureChunks = 64;

struct Gains {
    double original = 0.0;
    double translated = 1.0;
};

// What `lower`, `mute` and `leaveAlone` mean for the re-played original.
double originalGain(OriginalAudioMode mode) { return mode == OriginalAudioMode::lower ? 0.2 : 0.0; }

TapMuteBehavior muteBehavior(OriginalAudioMode mode) {
    return mode == OriginalAudioMode::leaveAlone ? TapMuteBehavior::unmuted : TapMuteBehavior::mutedWhenTapped;
}

std::string newUUID() {
    std::string text = boost::uuids::to_string(boost::uuids::random_generator()());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Waits for the one answer of a permission request, resumed on the caller's executor.
asio::awaitable<bool> requestMicrophonePermission(CaptureAuthorization& authorization) {
    CaptureAuthorization* asking = &authorization;
    auto initiation = [asking](auto handler) {
        using Handler = decltype(handler);
        auto pending = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        asking->requestAudioCaptureAccess([pending, answered](bool granted) {
            if (answered->exchange(true)) return;
            auto resume = std::move(**pending);
            pending->reset();
            auto executor = asio::get_associated_executor(resume);
            asio::post(executor, [resume = std::move(resume), granted]() mutable { std::move(resume)(granted); });
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(initiation),
                                                                                      asio::use_awaitable);
}

}  // namespace

class SoundServerAudioIO::Core : public std::enable_shared_from_this<Core> {
public:
    Core(AudioLayer layer, const asio::any_io_executor& executor, const platform::Localization& localization,
         std::shared_ptr<const platform::TextCollation> collation, Options options,
         const std::shared_ptr<platform::LogSink>& logSink)
        : layer_(std::move(layer)),
          executor_(executor),
          queue_(asio::make_strand(executor)),
          localization_(localization),
          collation_(std::move(collation)),
          options_(std::move(options)),
          logger_(logSink, options_.identifierPrefix, "audio") {}

    [[nodiscard]] const asio::strand<asio::any_io_executor>& queue() const { return queue_; }
    [[nodiscard]] CaptureAuthorization& authorization() const { return *layer_.authorization; }

    AsyncStream<PcmAudioChunk> startProcessTapCapture(const TranslationSettings& settings);
    AsyncStream<PcmAudioChunk> startMicrophoneCapture(const TranslationSettings& settings, bool granted);
    void updateSettings(const TranslationSettings& settings);
    void playTranslatedAudio(const Bytes& audio);
    std::optional<std::string> consumeUnexpectedStopErrorMessage();
    void stop();
    // The stop a finished capture stream asks for: only its own session's, and it keeps the
    // message of an unexpected stop for the runtime to collect.
    void stopAfterTermination(std::uint64_t session);
    bool isActive() const;
    // The sound server went away: a running session's capture ends with a message saying so.
    void failFromServiceLoss();
    void listenForServiceLoss();

private:
    struct Playback {
        std::unique_ptr<PlaybackEngine> engine;
        std::shared_ptr<AudioPlayerNode> translated;
        std::shared_ptr<AudioPlayerNode> original;
    };

    // The resources of one session. Built locally while starting, then published whole.
    struct State {
        AudioObjectID tapID = 0;
        AudioObjectID aggregateDeviceID = 0;
        std::optional<AudioDeviceIOProcID> ioProcID;
        std::unique_ptr<PlaybackEngine> playbackEngine;
        std::shared_ptr<AudioPlayerNode> translatedPlayerNode;
        std::shared_ptr<AudioPlayerNode> originalPlayerNode;
        double translatedGain = 1.0;
        std::shared_ptr<CaptureProcessor> captureProcessor;
        std::optional<AsyncStream<PcmAudioChunk>::Producer> captureProducer;
        std::unique_ptr<InputCaptureEngine> microphoneCaptureEngine;
        std::shared_ptr<OutputDeviceWatcher> outputDeviceWatcher;
        std::optional<std::string> unexpectedStopErrorMessage;
        bool isActive = false;
        // Translated audio dropped this session because more waited than could be played in time.
        std::size_t droppedTranslatedFrames = 0;
        // Tells sessions apart, so that an old stream's end never stops a newer session.
        std::uint64_t session = 0;

        void adopt(Playback playback) {
            playbackEngine = std::move(playback.engine);
            translatedPlayerNode = std::move(playback.translated);
            originalPlayerNode = std::move(playback.original);
        }
    };

    Playback startPlaybackEngine(Gains gains, const OutputDeviceSelection& selection) const;
    AudioObjectID createTap(const CaptureSource& source, TapMuteBehavior behavior) const;
    std::string tapUID(AudioObjectID tap) const;
    AudioStreamBasicDescription tapFormat(AudioObjectID tap) const;
    AudioObjectID createAggregateDevice(const std::string& tapUID) const;
    std::shared_ptr<OutputDeviceWatcher> startOutputDeviceWatcherIfNeeded(
        const OutputDeviceSelection& selection);
    void registerTermination(const AsyncStream<PcmAudioChunk>::Producer& producer, std::uint64_t session);
    void publish(State built);
    void failFromOutputDeviceChange(const std::string& message);
    // Releases a session's resources in the fixed order; used by stop and by a failed start.
    void release(State& old) const;

    AudioHardware& hardware() const { return *layer_.hardware; }
    std::string label(const char* suffix) const { return options_.identifierPrefix + suffix; }

    const AudioLayer layer_;
    const asio::any_io_executor executor_;
    // Start and stop run here one at a time.
    const asio::strand<asio::any_io_executor> queue_;
    const platform::Localization& localization_;
    const std::shared_ptr<const platform::TextCollation> collation_;
    const Options options_;
    const platform::Logger logger_;

    // The state queue: `state_` is read and written only under this lock, and no call of the
    // sound layer that may block runs under it.
    mutable std::mutex stateLock_;
    State state_;
    std::uint64_t sessions_ = 0;
};

void SoundServerAudioIO::Core::publish(State built) {
    built.translatedGain = 1.0;
    built.isActive = true;
    std::lock_guard guard(stateLock_);
    built.session = ++sessions_;
    state_ = std::move(built);
}

SoundServerAudioIO::Core::Playback SoundServerAudioIO::Core::startPlaybackEngine(
    Gains gains, const OutputDeviceSelection& selection) const {
    auto engine = layer_.engines->makePlaybackEngine();
    if (!engine) throw TranslationAudioIOError::audioEngineStartUnavailable();
    Playback playback{std::move(engine), nullptr, nullptr};
    playback.translated = playback.engine->makePlayerNode();
    playback.original = playback.engine->makePlayerNode();
    if (!playback.translated || !playback.original) throw TranslationAudioIOError::audioEngineStartUnavailable();

    const auto device = OutputDevices::deviceID(hardware(), selection);
    const AudioFormat format = playbackFormat();
    playback.translated->limitQueue(translatedBacklogFrames);
    playback.original->limitQueue(replayBacklogFrames);
    playback.translated->setVolume(static_cast<float>(gains.translated));
    playback.original->setVolume(static_cast<float>(gains.original));
    playback.engine->attach(playback.translated);
    playback.engine->attach(playback.original);
    playback.engine->connectToMainMixer(playback.translated, format);
    playback.engine->connectToMainMixer(playback.original, format);
    playback.engine->prepare();
    if (device && playback.engine->hasOutputUnit()) {
        try {
            AudioObjects::check(playback.engine->setOutputDevice(*device), "Select translated audio output device");
        } catch (const TranslationAudioIOError& error) {
            throw TranslationAudioIOError::audioEngineStartFailed(error.localizedDescription(localization_));
        }
    }
    if (auto failure = playback.engine->start()) throw TranslationAudioIOError::audioEngineStartFailed(*failure);
    playback.translated->play();
    playback.original->play();
    return playback;
}

AudioObjectID SoundServerAudioIO::Core::createTap(const CaptureSource& source, TapMuteBehavior behavior) const {
    TapDescription description;
    switch (source.kind()) {
        case CaptureSource::Case::microphone:
            throw TranslationAudioIOError::systemAudioCaptureStartFailed(
                "Microphone capture does not use application taps.");
        case CaptureSource::Case::selectedApp:
            description.kind = TapDescription::Kind::mixdownOfProcesses;
            description.processes = PlayingApplications::processObjectIDs(hardware(), source);
            // Follow the application's processes as they come and go during the session.
            description.appIDs = {source.appID()};
            description.processRestoreEnabled = true;
            break;
        case CaptureSource::Case::systemAudio:
            description.kind = TapDescription::Kind::globalExcludingProcesses;
            // Leaving out our own process keeps translated speech out of what is captured.
            description.processes = {AudioObjects::processObjectID(hardware(), hardware().currentProcessID(),
                                                                   "Find Orvanelle audio process")};
            break;
    }
    description.stereo = true;
    description.name = "Orvanelle " + localization_.format(title(source));
    description.isPrivate = true;
    description.muteBehavior = behavior;

    AudioObjectID tap = 0;
    AudioObjects::check(hardware().createProcessTap(description, tap), "Create audio tap");
    if (tap == 0) throw TranslationAudioIOError::systemAudioCaptureStartFailed("The sound server did not return a system audio tap.");
    return tap;
}

std::string SoundServerAudioIO::Core::tapUID(AudioObjectID tap) const {
    std::optional<std::string> uid;
    AudioObjects::check(hardware().tapUID(tap, uid), "Read system audio tap identifier");
    if (!uid) {
        throw TranslationAudioIOError::systemAudioCaptureStartFailed(
            "The sound server did not return a system audio tap identifier.");
    }
    return *uid;
}

AudioStreamBasicDescription SoundServerAudioIO::Core::tapFormat(AudioObjectID tap) const {
    AudioStreamBasicDescription format{};
    AudioObjects::check(hardware().tapFormat(tap, format), "Read system audio tap format");
    if (!(format.mSampleRate > 0) || format.mChannelsPerFrame == 0) {
        throw TranslationAudioIOError::unsupportedCaptureFormat();
    }
    return format;
}

AudioObjectID SoundServerAudioIO::Core::createAggregateDevice(const std::string& tapUID) const {
    AggregateDeviceDescription description;
    description.name = "Orvanelle System Audio Capture";
    description.uid = label(".system-audio.") + newUUID();
    description.isPrivate = true;
    description.taps = {AggregateDeviceDescription::SubTap{tapUID, true, 96}};
    AudioObjectID device = 0;
    AudioObjects::check(hardware().createAggregateDevice(description, device), "Create system audio capture device");
    if (device == 0) throw TranslationAudioIOError::systemAudioCaptureStartFailed("The sound server did not return a capture device.");
    return device;
}

AsyncStream<PcmAudioChunk> SoundServerAudioIO::Core::startProcessTapCapture(const TranslationSettings& settings) {
    auto [stream, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(maxQueuedCaptureChunks));
    const Gains gains{originalGain(settings.originalAudioMode), 1.0};
    const TapMuteBehavior behavior = muteBehavior(settings.originalAudioMode);

    State built;
    built.captureProducer = producer;
    try {
        built.adopt(startPlaybackEngine(gains, settings.outputDeviceSelection));
        built.tapID = createTap(settings.captureSource, behavior);
        const std::string uid = tapUID(built.tapID);
        const AudioStreamBasicDescription format = tapFormat(built.tapID);
        built.aggregateDeviceID = createAggregateDevice(uid);
        auto monitor = std::make_shared<PcmPlaybackChannel>(built.originalPlayerNode, gains.original);
        built.captureProcessor = std::make_shared<CaptureProcessor>(
            format, producer, std::move(monitor), label(".macos-system-audio.process"));

        std::weak_ptr<CaptureProcessor> processor = built.captureProcessor;
        AudioObjects::check(hardware().createIOProcID(
                                built.aggregateDeviceID,
                                [processor](AudioBufferList input) {
                                    if (auto alive = processor.lock()) alive->capture(input);
                                },
                                built.ioProcID),
                            "Create capture callback");
        if (!built.ioProcID) {
            throw TranslationAudioIOError::systemAudioCaptureStartFailed("The sound server did not return a capture callback.");
        }
        AudioObjects::check(hardware().deviceStart(built.aggregateDeviceID, *built.ioProcID), "Start audio capture");
    } catch (...) {
        release(built);
        throw;
    }

    publish(std::move(built));
    std::uint64_t session = 0;
    auto watcher = startOutputDeviceWatcherIfNeeded(settings.outputDeviceSelection);
    {
        std::lock_guard guard(stateLock_);
        state_.outputDeviceWatcher = std::move(watcher);
        session = state_.session;
    }
    registerTermination(producer, session);
    return std::move(stream);
}

AsyncStream<PcmAudioChunk> SoundServerAudioIO::Core::startMicrophoneCapture(const TranslationSettings& settings,
                                                                                bool granted) {
    if (!granted) throw TranslationAudioIOError::microphonePermissionDenied();
    auto [stream, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(maxQueuedCaptureChunks));
    const Gains gains{originalGain(settings.originalAudioMode), 1.0};

    State built;
    built.captureProducer = producer;
    try {
        built.adopt(startPlaybackEngine(gains, settings.outputDeviceSelection));
        built.microphoneCaptureEngine = layer_.engines->makeInputCaptureEngine();
        if (!built.microphoneCaptureEngine) throw TranslationAudioIOError::microphoneUnavailable();
        auto& engine = *built.microphoneCaptureEngine;
        const AudioFormat format = engine.inputFormat();
        if (format.channelCount == 0 || !(format.sampleRate > 0)) throw TranslationAudioIOError::microphoneUnavailable();
        engine.installTap(1024, format, [producer](const AudioPCMBuffer& buffer) {
            auto pcm = MicrophonePcmConverter::convert(buffer);
            if (!pcm || pcm->empty()) return;
            producer.yield(PcmAudioChunk(std::move(*pcm)));
        });
        engine.prepare();
        if (auto failure = engine.start()) {
            engine.removeTap();
            throw TranslationAudioIOError::audioEngineStartFailed(*failure);
        }
        built.outputDeviceWatcher = startOutputDeviceWatcherIfNeeded(settings.outputDeviceSelection);
    } catch (...) {
        release(built);
        throw;
    }

    publish(std::move(built));
    std::uint64_t session = 0;
    {
        std::lock_guard guard(stateLock_);
        session = state_.session;
    }
    registerTermination(producer, session);
    return std::move(stream);
}

std::shared_ptr<OutputDeviceWatcher> SoundServerAudioIO::Core::startOutputDeviceWatcherIfNeeded(
    const OutputDeviceSelection& selection) {
    if (selection.kind() != OutputDeviceSelection::Case::device) return nullptr;
    std::weak_ptr<Core> weak = weak_from_this();
    const std::string name = selection.name();
    auto onUnavailable = [weak, name] {
        if (auto core = weak.lock()) {
            core->failFromOutputDeviceChange(
                TranslationAudioIOError::outputDeviceUnavailable(name).localizedDescription(core->localization_));
        }
    };
    auto listDevices = [weak] {
        auto core = weak.lock();
        return core ? OutputDevices::outputDevices(core->hardware(), *core->collation_)
                    : std::vector<OutputDevice>{};
    };
    auto watcher = std::make_shared<OutputDeviceWatcher>(selection, std::move(onUnavailable), executor_,
                                                                     std::move(listDevices), options_.watcherTiming,
                                                                     label(".macos-output-device.watch"));
    watcher->start();
    return watcher;
}

void SoundServerAudioIO::Core::registerTermination(const AsyncStream<PcmAudioChunk>::Producer& producer,
                                                        std::uint64_t session) {
    std::weak_ptr<Core> weak = weak_from_this();
    const asio::any_io_executor executor = executor_;
    producer.setOnTermination([weak, executor, session](platform::StreamTermination) {
        if (weak.expired()) return;
        platform::Task::spawn(executor, [weak, session](platform::CancellationToken) -> asio::awaitable<void> {
            auto core = weak.lock();
            if (!core) co_return;
            co_await asio::post(core->queue(), asio::use_awaitable);
            core->stopAfterTermination(session);
        });
    });
}

void SoundServerAudioIO::Core::failFromServiceLoss() {
    failFromOutputDeviceChange(localization_.text(
        "error.soundServerStopped", "The sound server stopped. Start translation again when audio is back."));
}

void SoundServerAudioIO::Core::listenForServiceLoss() {
    std::weak_ptr<Core> weak = weak_from_this();
    hardware().setServiceLostListener([weak] {
        if (auto core = weak.lock()) core->failFromServiceLoss();
    });
}

void SoundServerAudioIO::Core::failFromOutputDeviceChange(const std::string& message) {
    std::optional<AsyncStream<PcmAudioChunk>::Producer> taken;
    {
        std::lock_guard guard(stateLock_);
        if (!state_.isActive) return;
        state_.unexpectedStopErrorMessage = message;
        taken = std::move(state_.captureProducer);
        state_.captureProducer.reset();
    }
    if (taken) taken->finish();
}

void SoundServerAudioIO::Core::release(State& old) const {
    if (old.droppedTranslatedFrames > 0) {
        const std::size_t milliseconds = old.droppedTranslatedFrames * 1000 / static_cast<std::size_t>(pcm16::sampleRate);
        logger_.info("Dropped " + std::to_string(milliseconds) + " ms of translated audio to keep up with the speech");
    }
    if (old.captureProcessor) old.captureProcessor->markStopped();
    if (old.outputDeviceWatcher) {
        old.outputDeviceWatcher->cancel();
        old.outputDeviceWatcher.reset();
    }
    if (old.captureProducer) old.captureProducer->finish();
    if (old.microphoneCaptureEngine) {
        old.microphoneCaptureEngine->removeTap();
        old.microphoneCaptureEngine->stop();
        old.microphoneCaptureEngine->reset();
    }
    if (old.aggregateDeviceID != 0 && old.ioProcID) {
        hardware().deviceStop(old.aggregateDeviceID, *old.ioProcID);
        hardware().destroyIOProcID(old.aggregateDeviceID, *old.ioProcID);
    }
    if (old.aggregateDeviceID != 0) hardware().destroyAggregateDevice(old.aggregateDeviceID);
    if (old.tapID != 0) hardware().destroyProcessTap(old.tapID);
    if (old.originalPlayerNode) old.originalPlayerNode->stop();
    if (old.translatedPlayerNode) old.translatedPlayerNode->stop();
    if (old.playbackEngine) {
        old.playbackEngine->stop();
        old.playbackEngine->reset();
    }
}

void SoundServerAudioIO::Core::stop() {
    State old;
    {
        std::lock_guard guard(stateLock_);
        std::swap(old, state_);
    }
    release(old);
}

void SoundServerAudioIO::Core::stopAfterTermination(std::uint64_t session) {
    State old;
    {
        std::lock_guard guard(stateLock_);
        if (state_.session != session) return;
        std::swap(old, state_);
        state_.unexpectedStopErrorMessage = std::move(old.unexpectedStopErrorMessage);
        old.unexpectedStopErrorMessage.reset();
    }
    release(old);
}

void SoundServerAudioIO::Core::updateSettings(const TranslationSettings& settings) {
    const double gain = originalGain(settings.originalAudioMode);
    std::lock_guard guard(stateLock_);
    state_.translatedGain = 1.0;
    if (state_.translatedPlayerNode) state_.translatedPlayerNode->setVolume(1.0F);
    if (state_.originalPlayerNode) state_.originalPlayerNode->setVolume(static_cast<float>(gain));
    if (state_.captureProcessor && state_.captureProcessor->originalMonitor()) {
        state_.captureProcessor->originalMonitor()->setGain(gain);
    }
}

void SoundServerAudioIO::Core::playTranslatedAudio(const Bytes& audio) {
    if (audio.empty()) return;
    // A piece longer than the backlog allows is cut to its newest part before it is converted.
    std::optional<Bytes> newest;
    std::size_t dropped = 0;
    if (pcm16::sampleCount(audio) > translatedBacklogFrames) {
        newest = audio;
        dropped = keepNewestFrames(*newest, translatedBacklogFrames);
    }
    std::shared_ptr<AudioPlayerNode> node;
    {
        std::lock_guard guard(stateLock_);
        if (!state_.isActive || state_.translatedGain <= 0.001) return;
        node = state_.translatedPlayerNode;
        state_.droppedTranslatedFrames += dropped;
    }
    if (!node) return;
    if (auto buffer = makePlaybackBuffer(newest ? *newest : audio)) schedule(*node, std::move(*buffer));
}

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

SoundServerAudioIO::SoundServerAudioIO(AudioLayer layer, const asio::any_io_executor& executor,
                                                 const platform::Localization& localization,
                                                 std::shared_ptr<const platform::TextCollation> collation,
                                                 Options options, std::shared_ptr<platform::LogSink> logSink)
    : core_(std::make_shared<Core>(std::move(layer), executor, localization, std::move(collation), std::move(options),
                                   logSink)) {
    core_->listenForServiceLoss();
}

SoundServerAudioIO::~SoundServerAudioIO() { core_->stop(); }

asio::awaitable<AsyncStream<PcmAudioChunk>> SoundServerAudioIO::start(TranslationSettings settings) {
    auto core = core_;
    return platform::runOn<AsyncStream<PcmAudioChunk>>(
        core->queue(), [core, settings]() -> asio::awaitable<AsyncStream<PcmAudioChunk>> {
            // A second start always begins from nothing.
            core->stop();
            if (settings.captureSource.kind() == CaptureSource::Case::microphone) {
                const bool granted = co_await requestMicrophonePermission(core->authorization());
                co_return core->startMicrophoneCapture(settings, granted);
            }
            co_return core->startProcessTapCapture(settings);
        });
}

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
