#include "platform/audio/pulse/PulseAudioStreamCapture.h"

#include "platform/audio/pulse/PulseAudioError.h"

#include <pthread.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>

namespace orvanelle::platform::audio::pulse {

namespace {

constexpr std::size_t bytesPerFrame = sizeof(float) * PulseAudioStreamCapture::channels;
constexpr std::size_t blockFrames = PulseAudioStreamCapture::framesPerTick;
// An input that holds this much more than the slowest one no longer waits for it: the slow one
// stopped (paused, corked) or lags, and counts as silence until it has a block again.
constexpr std::size_t mostBehindFrames = 3 * blockFrames;
// Never more than 100 ms waits in an input: a slow drift between clocks must not grow into delay.
constexpr std::size_t mostWaitingFrames = 5 * blockFrames;
constexpr auto tick = std::chrono::milliseconds(20);
// Silence starts once no audio has come for this long; it then covers the whole gap. Shorter would
// take a late delivery for a gap.
constexpr auto quietAfter = std::chrono::milliseconds(100);
// The inputs are looked at again when the server reports a change; a failed look is retried soon,
// and a long fallback covers an event that never came. Looking costs a round of requests that
// wakes the server and the loop, so it is not done on a timer.
constexpr auto retryInterval = std::chrono::milliseconds(250);
constexpr auto fallbackInterval = std::chrono::seconds(5);

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::unique_ptr<PulseAudioStreamCapture> PulseAudioStreamCapture::start(std::shared_ptr<PulseAudioContext> context,
                                                                        const CaptureRequest& request,
                                                                        FrameHandler frames, CaptureEndHandler ended) {
    std::unique_ptr<PulseAudioStreamCapture> capture(
        new PulseAudioStreamCapture(std::move(context), request, std::move(frames), std::move(ended)));
    // Whatever `begin` did before it threw is undone by the destructor.
    capture->begin();
    return capture;
}

PulseAudioStreamCapture::PulseAudioStreamCapture(std::shared_ptr<PulseAudioContext> context, const CaptureRequest& request,
                                                 FrameHandler frames, CaptureEndHandler ended)
    : context_(std::move(context)),
      request_(request),
      operation_(request.kind == CaptureRequest::Kind::applications ? SoundServerError::Operation::captureApplications
                                                                    : SoundServerError::Operation::captureEverything),
      frames_(std::move(frames)),
      ended_(std::move(ended)),
      mix_(blockFrames * channels),
      scratch_(blockFrames * channels),
      silence_(blockFrames * channels) {}

PulseAudioStreamCapture::~PulseAudioStreamCapture() {
    stopping_ = true;
    context_->wake();
    if (controller_.joinable()) controller_.join();
    {
        PulseAudioContext::Lock lock(*context_);
        if (silenceTimer_ != nullptr) pa_threaded_mainloop_get_api(context_->loop())->time_free(silenceTimer_);
        silenceTimer_ = nullptr;
        for (auto& input : inputs_) closeMonitor(*input);
        inputs_.clear();
    }
    privateSink_.reset();
}

void PulseAudioStreamCapture::begin() {
    connection_ = context_->connection();
    if (connection_ == 0) throw pulseAudioError(operation_, PA_ERR_CONNECTIONTERMINATED);
    PulseAudioPrivateSink::recoverLeftBehind(*context_);
    if (request_.silenceOriginals) {
        privateSink_.emplace(*context_);
        if (const int error = privateSink_->load(); error != PA_OK) {
            privateSink_.reset();
            throw pulseAudioError(operation_, error);
        }
    }
    // No monitor and no timer runs yet.
    lastBlock_ = Clock::now();
    lastArrivedBlock_ = lastBlock_ - quietAfter;
    // Counted before the first look, so that a change during it is looked at again.
    const std::uint64_t seen = context_->eventCount(PulseAudioContext::Events::any);
    bool complete = true;
    if (const int error = reconcile(complete); error != PA_OK) throw pulseAudioError(operation_, error);
    {
        PulseAudioContext::Lock lock(*context_);
        if (context_->raw() == nullptr) throw pulseAudioError(operation_, PA_ERR_CONNECTIONTERMINATED);
        silenceTimer_ = pa_context_rttime_new(context_->raw(), pa_rtclock_now() + silenceDelay(lastArrivedBlock_ + quietAfter),
                                              &PulseAudioStreamCapture::onSilenceTimer, this);
        if (silenceTimer_ == nullptr) throw pulseAudioError(operation_, PA_ERR_INTERNAL);
    }
    controller_ = std::thread([this, seen, complete] {
        pthread_setname_np(pthread_self(), "orv-capture-ctl");
        controlLoop(seen, complete);
    });
}

bool PulseAudioStreamCapture::follows(const PulseSinkInput& input, const PulseServerState& state) const {
    const PulseClient* client = state.client(input.client);
    if (client == nullptr || client->pid == context_->ownPID()) return false;
    return request_.kind == CaptureRequest::Kind::everythingElse || contains(request_.appIDs, client->appID);
}

int PulseAudioStreamCapture::reconcile(bool& complete) {
    complete = true;
    PulseServerState state;
    if (const int error = context_->readState(state); error != PA_OK) return error;
    std::vector<PulseSinkInput> followed;
    for (const auto& input : state.inputs) {
        if (follows(input, state)) followed.push_back(input);
    }
    if (privateSink_) {
        bool moved = false;
        for (const auto& input : followed) {
            const PulseSink* sink = state.sink(input.sink);
            // A stream the server has not placed yet (PipeWire links new streams a moment later)
            // has no sink to go back to: it is taken once it has one.
            if (sink != nullptr && sink->name != privateSink_->name()) {
                privateSink_->take(input, state);
                moved = true;
            }
        }
        // Read again: the moved inputs are on the private sink now.
        if (moved) {
            if (const int error = context_->readState(state); error != PA_OK) return error;
        }
        privateSink_->keepOffDefault(state);
    }

    PulseAudioContext::Lock lock(*context_);
    // Close the monitors of inputs that are gone or no longer followed, and those the server ended
    // (on PulseAudio a moved input ends its monitor).
    std::erase_if(inputs_, [&](const std::shared_ptr<Input>& input) {
        const bool wanted = std::any_of(followed.begin(), followed.end(),
                                        [&](const PulseSinkInput& candidate) { return candidate.index == input->sinkInput; });
        const bool healthy = input->stream != nullptr && PA_STREAM_IS_GOOD(pa_stream_get_state(input->stream));
        if (wanted && healthy) return false;
        closeMonitor(*input);
        return true;
    });
    for (const auto& candidate : followed) {
        const bool open = std::any_of(inputs_.begin(), inputs_.end(),
                                      [&](const std::shared_ptr<Input>& input) { return input->sinkInput == candidate.index; });
        const PulseSink* sink = state.sink(candidate.sink);
        if (open || sink == nullptr) continue;
        auto input = std::make_shared<Input>(*this, candidate.index);
        if (openMonitor(*input, sink->monitorSource)) {
            inputs_.push_back(std::move(input));
        } else {
            complete = false;
        }
    }
    return PA_OK;
}

bool PulseAudioStreamCapture::openMonitor(Input& input, const std::string& monitorSource) {
    if (!context_->isReady()) return false;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, sampleRate, channels};
    const std::string name = request_.streamName.empty() ? "Orvanelle capture" : request_.streamName;
    pa_stream* stream = pa_stream_new(context_->raw(), name.c_str(), &sampleSpec, nullptr);
    if (stream == nullptr) return false;
    pa_stream_set_monitor_stream(stream, input.sinkInput);
    pa_stream_set_read_callback(stream, &PulseAudioStreamCapture::onRead, &input);
    pa_stream_set_state_callback(stream, &PulseAudioStreamCapture::onStreamState, context_.get());
    pa_buffer_attr attributes = PulseAudioContext::serverChosenBuffers();
    attributes.fragsize = static_cast<std::uint32_t>(framesPerFragment * bytesPerFrame);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, monitorSource.c_str(), &attributes, flags) < 0) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return false;
    }
    input.stream = stream;
    return true;
}

void PulseAudioStreamCapture::closeMonitor(Input& input) {
    if (input.stream == nullptr) return;
    pa_stream_set_read_callback(input.stream, nullptr, nullptr);
    pa_stream_set_state_callback(input.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(input.stream))) pa_stream_disconnect(input.stream);
    pa_stream_unref(input.stream);
    input.stream = nullptr;
}

void PulseAudioStreamCapture::controlLoop(std::uint64_t seen, bool complete) {
    using Events = PulseAudioContext::Events;
    std::chrono::milliseconds wait = complete ? fallbackInterval : retryInterval;
    while (!stopping_) {
        context_->waitForEvent(Events::any, seen, wait, [this] { return stopping_.load(); });
        seen = context_->eventCount(Events::any);
        if (stopping_) break;
        // Never against another connection: the streams and the private sink were on this one.
        if (context_->connection() != connection_) {
            {
                // No block goes out after the end is reported.
                PulseAudioContext::Lock lock(*context_);
                lost_ = true;
            }
            if (ended_ && !stopping_) ended_(pulseAudioError(operation_, PA_ERR_CONNECTIONTERMINATED));
            return;
        }
        const bool looked = reconcile(complete) == PA_OK;
        wait = looked && complete ? fallbackInterval : retryInterval;
    }
}

pa_usec_t PulseAudioStreamCapture::silenceDelay(Clock::time_point at) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - Clock::now()).count();
    return left > 0 ? static_cast<pa_usec_t>(left) : 0;
}

void PulseAudioStreamCapture::armSilence(Clock::time_point at) {
    // Without a connection the capture is ending: the controller reports it.
    if (silenceTimer_ == nullptr || context_->raw() == nullptr) return;
    pa_context_rttime_restart(context_->raw(), silenceTimer_, pa_rtclock_now() + silenceDelay(at));
}

void PulseAudioStreamCapture::onSilenceTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    auto& self = *static_cast<PulseAudioStreamCapture*>(data);
    if (self.stopping_ || self.lost_) return;
    const auto now = Clock::now();
    if (now - self.lastArrivedBlock_ < quietAfter) {
        self.armSilence(self.lastArrivedBlock_ + quietAfter);
        return;
    }
    // After a stall (a suspended machine, a debugger) start afresh instead of catching up.
    if (now - self.lastBlock_ > quietAfter + 5 * tick) self.lastBlock_ = now - tick;
    while (now - self.lastBlock_ >= tick) self.emit(self.silence_, self.lastBlock_ + tick);
    self.armSilence(self.lastBlock_ + tick);
}

void PulseAudioStreamCapture::mixArrived() {
    if (stopping_ || lost_) return;
    while (mixOneBlock()) {
    }
}

bool PulseAudioStreamCapture::mixOneBlock() {
    bool anyPrimed = false;
    std::size_t fewest = mostWaitingFrames;
    std::size_t most = 0;
    for (auto& input : inputs_) {
        std::size_t waiting = input->ring.available();
        if (waiting > mostWaitingFrames) {
            input->ring.keepNewest(blockFrames);
            waiting = blockFrames;
        }
        if (!input->primed && waiting >= blockFrames) input->primed = true;
        if (!input->primed) continue;
        anyPrimed = true;
        fewest = std::min(fewest, waiting);
        most = std::max(most, waiting);
    }
    if (!anyPrimed || most < blockFrames) return false;
    if (fewest < blockFrames && most < blockFrames + mostBehindFrames) return false;

    std::fill(mix_.begin(), mix_.end(), 0.0F);
    for (auto& input : inputs_) {
        if (!input->primed) continue;
        const std::size_t frames = input->ring.read(scratch_.data(), blockFrames);
        for (std::size_t i = 0; i < frames * channels; ++i) mix_[i] += scratch_[i];
        if (frames < blockFrames) input->primed = false;
    }
    const auto now = Clock::now();
    lastArrivedBlock_ = now;
    emit(mix_, now);
    // Moving the timer costs no wake-up: while audio flows it never fires.
    armSilence(now + quietAfter);
    return true;
}

void PulseAudioStreamCapture::emit(std::span<const float> block, Clock::time_point at) {
    lastBlock_ = at;
    if (frames_) frames_(block, format());
}

void PulseAudioStreamCapture::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* input = static_cast<Input*>(data);
    while (pa_stream_readable_size(stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) break;
        if (bytes != nullptr) {
            input->ring.writeDroppingOldest(static_cast<const float*>(bytes), size / bytesPerFrame);
        } else {
            // A hole (no data) is silence of its length, so what follows keeps its time.
            const auto& zeros = input->owner.silence_;
            for (std::size_t frames = size / bytesPerFrame; frames > 0;) {
                const std::size_t part = std::min(frames, zeros.size() / channels);
                input->ring.writeDroppingOldest(zeros.data(), part);
                frames -= part;
            }
        }
        pa_stream_drop(stream);
    }
    input->owner.mixArrived();
}

void PulseAudioStreamCapture::onStreamState(pa_stream* stream, void* data) {
    // A monitor the server ended is opened again by the controller.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseAudioContext*>(data)->notifyEvent();
}

}  // namespace orvanelle::platform::audio::pulse
