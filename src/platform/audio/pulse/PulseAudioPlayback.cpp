/*
 * Plays queued samples through one server stream, with the gain applied as they are written.
 * Callers' threads put frames in queue_ and then call pump, and the server's write callback calls
 * pump too, so data moves whenever either side has something new. The loop's lock guards the
 * stream and lock_ guards the queue and gain. Where both are needed the loop's lock is taken
 * first, which is why the public methods let go of lock_ before they lock the loop; the opposite
 * order could deadlock with pump.
 */
#include "platform/audio/pulse/PulseAudioPlayback.h"

#include "platform/audio/pulse/PulseAudioError.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>

namespace orvanelle::platform::audio::pulse {

namespace {

using Operation = SoundServerError::Operation;

// Zero means no limit was given: at 48000 Hz the default is then 480000 frames, whatever the
// channel count.
std::size_t queueLimit(const PlaybackRequest& request) {
    return request.queueLimitFrames != 0 ? request.queueLimitFrames
                                         : std::size_t{request.format.sampleRate} * PulseAudioPlayback::defaultQueueSeconds;
}

}  // namespace

std::unique_ptr<PulseAudioPlayback> PulseAudioPlayback::start(std::shared_ptr<PulseAudioContext> context,
                                                              const PlaybackRequest& request) {
    std::unique_ptr<PulseAudioPlayback> playback(new PulseAudioPlayback(std::move(context), request));
    // Whatever `open` did before it threw is undone by the destructor.
    playback->open(request);
    return playback;
}

PulseAudioPlayback::PulseAudioPlayback(std::shared_ptr<PulseAudioContext> context, const PlaybackRequest& request)
    : context_(std::move(context)), queue_(request.format.channels, queueLimit(request)), gain_(std::max(request.gain, 0.0F)) {}

PulseAudioPlayback::~PulseAudioPlayback() { close(); }

void PulseAudioPlayback::open(const PlaybackRequest& request) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, request.format.sampleRate,
                                    static_cast<std::uint8_t>(request.format.channels)};
    // The cast above keeps only eight bits, so the original channel count needs its own test.
    if (request.format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sampleSpec)) {
        throw pulseAudioError(Operation::play, PA_ERR_INVALID);
    }
    // Checked up front so that a missing sink gets its own error kind. A private sink is reported
    // as missing, even though the server may list it.
    if (request.sink) {
        PulseServerState state;
        if (const int error = context_->readState(state); error != PA_OK) throw pulseAudioError(Operation::play, error);
        if (state.sink(*request.sink) == nullptr || context_->isPrivateSink(*request.sink)) {
            throw SoundServerError(SoundServerError::Kind::sinkUnavailable, Operation::play, 0,
                                   "No sink named " + *request.sink);
        }
    }
    PulseAudioContext::Lock loop(*context_);
    if (!context_->isReady()) throw pulseAudioError(Operation::play, PA_ERR_CONNECTIONTERMINATED);
    const std::string name = request.streamName.empty() ? "Orvanelle playback" : request.streamName;
    stream_ = pa_stream_new(context_->raw(), name.c_str(), &sampleSpec, nullptr);
    if (stream_ == nullptr) throw pulseAudioError(Operation::play, pa_context_errno(context_->raw()));
    pa_stream_set_write_callback(stream_, &PulseAudioPlayback::onWrite, this);
    // Given the loop instead of this object, since all it does is wake the thread waiting in open.
    pa_stream_set_state_callback(stream_, &PulseAudioPlayback::onState, context_->loop());
    // Up to 200 ms ahead; after running dry, playback starts again once 60 ms wait, which rides out
    // the jitter of audio that arrives in 10 ms pieces.
    const std::uint32_t bytesPerSecond = request.format.sampleRate * request.format.channels * sizeof(float);
    pa_buffer_attr attributes = PulseAudioContext::serverChosenBuffers();
    // For 48 kHz stereo a second is 384000 bytes, so this is 76800 and prebuf is 23040.
    attributes.tlength = bytesPerSecond / 5;
    attributes.prebuf = bytesPerSecond * 6 / 100;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
    // A chosen sink is kept to: when it goes away the stream ends instead of playing elsewhere.
    if (request.sink) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(stream_, request.sink ? request.sink->c_str() : nullptr, &attributes, flags, nullptr,
                                   nullptr) < 0) {
        throw pulseAudioError(Operation::play, pa_context_errno(context_->raw()));
    }
    if (const int error = context_->waitUntilReady(stream_); error != PA_OK) throw pulseAudioError(Operation::play, error);
    pump();
}

void PulseAudioPlayback::close() {
    PulseAudioContext::Lock loop(*context_);
    if (stream_ == nullptr) return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioPlayback::setGain(float gain) {
    bool quieter = false;
    {
        std::lock_guard guard(lock_);
        gain = std::max(gain, 0.0F);
        quieter = gain < gain_;
        gain_ = gain;
    }
    // What the server holds was written at the old gain: when it must get quieter, it goes.
    PulseAudioContext::Lock loop(*context_);
    if (quieter) flushServer();
}

void PulseAudioPlayback::enqueue(std::span<const float> frames) {
    {
        std::lock_guard guard(lock_);
        queue_.push(frames);
    }
    // The server may have asked for data while the queue was empty, and it need not ask again, so
    // new frames are offered at once.
    PulseAudioContext::Lock loop(*context_);
    pump();
}

void PulseAudioPlayback::flush() {
    {
        std::lock_guard guard(lock_);
        // Our queue goes first: were the server flushed first, a write callback in between could
        // hand it old frames again.
        queue_.clear();
    }
    PulseAudioContext::Lock loop(*context_);
    flushServer();
}

std::size_t PulseAudioPlayback::queuedFrames() const {
    std::lock_guard guard(lock_);
    return queue_.queuedFrames();
}

std::size_t PulseAudioPlayback::droppedFrames() const {
    std::lock_guard guard(lock_);
    return queue_.droppedFrames();
}

void PulseAudioPlayback::flushServer() {
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    // Nobody waits for the flush. Releasing the operation only gives up our reference and does not
    // cancel it.
    if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseAudioPlayback::pump() {
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    // Taken inside the loop's lock and kept until the write is settled, so the samples copied are
    // the ones consumed.
    std::lock_guard guard(lock_);
    if (queue_.empty()) return;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable < sizeof(float)) return;
    // Straight into the server's buffer: the loop's thread only copies.
    void* target = nullptr;
    // Passed in as the wish and returned as the size of the buffer lent, which may differ; hence
    // the smaller of the two below.
    std::size_t bytes = writable;
    if (pa_stream_begin_write(stream_, &target, &bytes) < 0 || target == nullptr) return;
    // The gain is applied here rather than by the server, which may restore a volume it
    // remembers for streams of this name.
    const std::size_t samples = queue_.take(static_cast<float*>(target), std::min(bytes, writable) / sizeof(float), gain_);
    // The samples leave the queue only after the server has accepted them, so a failed write can
    // be tried again on the next pump.
    if (samples > 0 && pa_stream_write(stream_, target, samples * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) == 0) {
        queue_.consume(samples);
    } else {
        // A buffer that was begun must be either written or cancelled.
        pa_stream_cancel_write(stream_);
    }
}

// Called on the loop's thread with its lock held, as pump requires.
void PulseAudioPlayback::onWrite(pa_stream*, std::size_t, void* data) { static_cast<PulseAudioPlayback*>(data)->pump(); }

void PulseAudioPlayback::onState(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace orvanelle::platform::audio::pulse
