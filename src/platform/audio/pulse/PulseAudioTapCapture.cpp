/*
 * Records the playback of chosen clients and hands a mixed 10 ms block to the IO block, with three
 * threads sharing the list of inputs. The controller reads the server's state, moves muted
 * playback to the private sink and opens or closes one monitor stream per followed sink input. The
 * server's loop thread copies what each monitor delivers into that input's ring, and the mixer
 * drains the rings on its own clock. Where both are needed, the loop's lock is taken before
 * inputsLock_.
 */
#include "platform/audio/pulse/PulseAudioTapCapture.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>
#include <chrono>

namespace orvanelle::platform::audio::pulse {

namespace {

constexpr std::size_t bytesPerFrame = sizeof(float) * PulseAudioTapCapture::channels;
// An input starts to count once it has 20 ms waiting, and never keeps more than 100 ms: monitors
// deliver in bursts, and a slow drift between clocks must not grow into delay.
constexpr std::size_t primeFrames = 2 * PulseAudioTapCapture::framesPerTick;
constexpr std::size_t mostWaitingFrames = 10 * PulseAudioTapCapture::framesPerTick;
// Must match framesPerTick: 480 frames at 48 kHz last 10 ms, and another pairing would drain the
// rings faster or slower than they fill.
constexpr auto tick = std::chrono::milliseconds(10);
constexpr auto reconcileInterval = std::chrono::milliseconds(250);

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

PulseAudioTapCapture::PulseAudioTapCapture(PulseAudioContext& context, PulseAudioTapTarget target, AudioDeviceIOBlock block)
    : context_(context), target_(std::move(target)), block_(std::move(block)) {}

// Both threads are joined before the locks are taken: either may need inputsLock_ to finish its
// pass, so joining under it would deadlock. The private sink goes last, once the monitors are
// closed.
PulseAudioTapCapture::~PulseAudioTapCapture() {
    stopping_ = true;
    clockWake_.notify_all();
    context_.notifyEvent();
    if (mixer_.joinable()) mixer_.join();
    if (controller_.joinable()) controller_.join();
    {
        PulseAudioContext::Lock lock(context_);
        std::lock_guard guard(inputsLock_);
        for (auto& input : inputs_) closeMonitor(*input);
        inputs_.clear();
    }
    privateSink_.reset();
}

// The first reconcile runs before either thread exists, so it cannot overlap the controller's.
// When the private sink fails to load, no thread starts and the destructor has nothing to join.
int PulseAudioTapCapture::start() {
    PulseAudioPrivateSink::recoverLeftBehind(context_);
    if (target_.muted) {
        privateSink_.emplace(context_);
        if (const int error = privateSink_->load(); error != PA_OK) {
            privateSink_.reset();
            return error;
        }
    }
    reconcile();
    mixer_ = std::thread([this] { mixLoop(); });
    controller_ = std::thread([this] { controlLoop(); });
    return PA_OK;
}

std::vector<std::uint32_t> PulseAudioTapCapture::tappedInputs() const {
    std::lock_guard guard(inputsLock_);
    std::vector<std::uint32_t> indices;
    for (const auto& input : inputs_) indices.push_back(input->sinkInput);
    return indices;
}

bool PulseAudioTapCapture::follows(const PulseSinkInput& input, const PulseServerState& state) const {
    const PulseClient* client = state.client(input.client);
    // Without a client there is no process ID to compare with ours, so such an input is left out.
    if (client == nullptr || client->pid == context_.ownPID()) return false;
    const bool named = contains(target_.clients, input.client) || contains(target_.appIDs, client->appID);
    return target_.everythingExcept ? !contains(target_.clients, input.client) : named;
}

void PulseAudioTapCapture::reconcile() {
    PulseServerState state;
    // A failed read leaves the open monitors as they are until the next pass.
    if (context_.readState(state) != PA_OK) return;
    std::vector<PulseSinkInput> tapped;
    for (const auto& input : state.inputs) {
        if (follows(input, state)) tapped.push_back(input);
    }
    if (privateSink_) {
        bool moved = false;
        for (const auto& input : tapped) {
            const PulseSink* sink = state.sink(input.sink);
            // Inputs already on the private sink are not moved again on later passes.
            if (sink == nullptr || sink->name != privateSink_->name()) {
                privateSink_->take(input, state);
                moved = true;
            }
        }
        // Read again: the moved inputs are on the private sink now.
        if (moved && context_.readState(state) != PA_OK) return;
        privateSink_->keepOffDefault(state);
    }

    PulseAudioContext::Lock lock(context_);
    std::lock_guard guard(inputsLock_);
    // Close the monitors of inputs that are gone or no longer followed, and those the server ended
    // (on PulseAudio a moved input ends its monitor).
    std::erase_if(inputs_, [&](const std::shared_ptr<Input>& input) {
        const bool wanted = std::any_of(tapped.begin(), tapped.end(),
                                        [&](const PulseSinkInput& candidate) { return candidate.index == input->sinkInput; });
        // Good covers a stream still connecting as well as a ready one, so a slow connect is not
        // torn down and restarted on each pass.
        const bool healthy = input->stream != nullptr && PA_STREAM_IS_GOOD(pa_stream_get_state(input->stream));
        if (wanted && healthy) return false;
        closeMonitor(*input);
        return true;
    });
    for (const auto& candidate : tapped) {
        // An input whose monitor was just erased above counts as not open, so it gets a new
        // monitor and an empty ring in this same pass.
        const bool open = std::any_of(inputs_.begin(), inputs_.end(),
                                      [&](const std::shared_ptr<Input>& input) { return input->sinkInput == candidate.index; });
        const PulseSink* sink = state.sink(candidate.sink);
        if (open || sink == nullptr) continue;
        // Allocated on its own because onRead keeps a raw pointer to it, which must survive
        // inputs_ growing. If the monitor does not open, the input is dropped here and the next
        // pass tries again.
        auto input = std::make_shared<Input>(candidate.index);
        if (openMonitor(*input, sink->monitorSource)) inputs_.push_back(std::move(input));
    }
}

bool PulseAudioTapCapture::openMonitor(Input& input, const std::string& monitorSource) {
    if (!context_.isReady()) return false;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, sampleRate, channels};
    pa_stream* stream = pa_stream_new(context_.raw(), "Orvanelle capture", &sampleSpec, nullptr);
    if (stream == nullptr) return false;
    // Has to come before the connect; it narrows the sink's monitor source to this one sink input.
    pa_stream_set_monitor_stream(stream, input.sinkInput);
    pa_stream_set_read_callback(stream, &PulseAudioTapCapture::onRead, &input);
    pa_stream_set_state_callback(stream, &PulseAudioTapCapture::onStreamState, &context_);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // 480 frames of 8 bytes ask for fragments of 3840 bytes, or 10 ms; the fields set to -1 leave
    // the choice to the server.
    attributes.fragsize = static_cast<std::uint32_t>(framesPerTick * bytesPerFrame);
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

// Call with the loop's lock held. Clearing the callbacks first means the disconnect wakes no one
// and onRead cannot reach an Input about to be freed.
void PulseAudioTapCapture::closeMonitor(Input& input) {
    if (input.stream == nullptr) return;
    pa_stream_set_read_callback(input.stream, nullptr, nullptr);
    pa_stream_set_state_callback(input.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(input.stream))) pa_stream_disconnect(input.stream);
    pa_stream_unref(input.stream);
    input.stream = nullptr;
}

void PulseAudioTapCapture::controlLoop() {
    std::uint64_t seen = context_.eventCount();
    while (!stopping_) {
        context_.waitForEvent(seen, reconcileInterval);
        // Taken before reconcile, so an event that arrives during the pass still differs from the
        // count waited on next.
        seen = context_.eventCount();
        if (stopping_) break;
        reconcile();
    }
}

void PulseAudioTapCapture::mixLoop() {
    std::vector<float> mix(framesPerTick * channels);
    std::vector<float> scratch(framesPerTick * channels);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock clock(clockLock_);
    while (!stopping_) {
        // Advances from the planned time, not the actual wake-up, so late wake-ups do not add up.
        next += tick;
        clockWake_.wait_until(clock, next, [&] { return stopping_.load(); });
        if (stopping_) break;
        // After a stall (a suspended machine, a debugger) start afresh instead of catching up.
        if (std::chrono::steady_clock::now() - next > 10 * tick) next = std::chrono::steady_clock::now();

        std::fill(mix.begin(), mix.end(), 0.0F);
        {
            std::lock_guard guard(inputsLock_);
            for (auto& input : inputs_) {
                const std::size_t waiting = input->ring.available();
                // With 700 frames waiting, a new input stays silent; at 960 it joins. A short
                // read, say 300 of 480, is mixed with silence after it, and the input must gather
                // 960 again.
                if (!input->primed && waiting < primeFrames) continue;
                input->primed = true;
                // With 5000 frames waiting, the newest 960 are kept and 480 of them read now,
                // leaving about one tick in reserve.
                if (waiting > mostWaitingFrames) input->ring.keepNewest(primeFrames);
                const std::size_t frames = input->ring.read(scratch.data(), framesPerTick);
                for (std::size_t i = 0; i < frames * channels; ++i) mix[i] += scratch[i];
                if (frames < framesPerTick) input->primed = false;
            }
        }
        // Points into mix, which the next tick overwrites, so the samples hold only during the
        // call. The call is made outside inputsLock_, so a slow block does not hold up reconcile.
        const AudioBuffer buffer{channels, static_cast<std::uint32_t>(mix.size() * sizeof(float)), mix.data()};
        block_(AudioBufferList(&buffer, 1));
    }
}

void PulseAudioTapCapture::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* input = static_cast<Input*>(data);
    while (pa_stream_readable_size(stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
        // A hole (no data) is skipped: the mixer counts the gap as silence.
        if (bytes != nullptr) input->ring.writeDroppingOldest(static_cast<const float*>(bytes), size / bytesPerFrame);
        // Needed for holes too: peek returns the same fragment until it is dropped. An empty
        // buffer returns earlier, as there is nothing to drop.
        pa_stream_drop(stream);
    }
}

void PulseAudioTapCapture::onStreamState(pa_stream* stream, void* data) {
    // A monitor the server ended is opened again by the controller.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseAudioContext*>(data)->notifyEvent();
}

}  // namespace orvanelle::platform::audio::pulse
