/*
 * Records from the microphone through a PulseAudio stream and hands the sound to a tap block in
 * buffers of a fixed frame count. Samples pass from onRead, on the server's thread, through
 * `staging_` into the ring `waiting_`, and from there to deliverLoop on a separate thread, which
 * splits them by channel and calls the block. A slow block therefore doesn't hold up the server's
 * thread. installTap has to come before start(), which sizes the buffers from its values; stop()
 * ends the stream first and the delivery thread second.
 */
#include "platform/audio/pulse/PulseAudioInputCaptureEngine.h"

#include "platform/audio/pulse/PulseAudioStatus.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>

namespace orvanelle::platform::audio::pulse {

PulseAudioInputCaptureEngine::PulseAudioInputCaptureEngine(std::shared_ptr<PulseAudioContext> context)
    : context_(std::move(context)) {}

// Removing the tap first waits for a block in progress and keeps buffers still queued from
// reaching it while stop() shuts down.
PulseAudioInputCaptureEngine::~PulseAudioInputCaptureEngine() {
    removeTap();
    stop();
}

AudioFormat PulseAudioInputCaptureEngine::inputFormat() {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    if (context_->sourceFormat("", rate, channels) != PA_OK) return {};
    return {static_cast<double>(rate), channels};
}

void PulseAudioInputCaptureEngine::installTap(std::uint32_t bufferFrames, AudioFormat format, InputTapBlock block) {
    std::lock_guard guard(blockLock_);
    bufferFrames_ = bufferFrames;
    format_ = format;
    block_ = std::move(block);
}

// Waits for a running block, because deliverLoop holds `blockLock_` during the call; once this
// returns, the block is not called again. For the same reason the block itself must not call this.
void PulseAudioInputCaptureEngine::removeTap() {
    std::lock_guard guard(blockLock_);
    block_ = nullptr;
}

// Returns nullopt on success and a description of the failure otherwise.
std::optional<std::string> PulseAudioInputCaptureEngine::start() {
    // The negated comparison also rejects a NaN sample rate, which `sampleRate <= 0` would let
    // through.
    if (bufferFrames_ == 0 || format_.channelCount == 0 || !(format_.sampleRate > 0)) {
        return failureDescription("Open the microphone", PA_ERR_INVALID);
    }
    if (const int error = context_->connect(); error != PA_OK) return failureDescription("Connect to the sound server", error);
    // The buffers must exist before the stream connects, because onRead writes to them. With 1024
    // frames of 2 channels, `staging_` holds 2048 floats and the ring 32 * 1024 = 32768 frames.
    staging_.assign(std::size_t{bufferFrames_} * format_.channelCount, 0.0F);
    stagedFrames_ = 0;
    waiting_ = std::make_unique<PulseAudioFrameRing>(maxWaitingBuffers * bufferFrames_, format_.channelCount);
    {
        PulseAudioContext::Lock loop(*context_);
        if (!context_->isReady()) return failureDescription("Connect to the sound server", PA_ERR_CONNECTIONTERMINATED);
        const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                                  static_cast<std::uint8_t>(format_.channelCount)};
        if (!pa_sample_spec_valid(&sampleSpec)) return failureDescription("Open the microphone", PA_ERR_INVALID);
        stream_ = pa_stream_new(context_->raw(), "Orvanelle microphone", &sampleSpec, nullptr);
        if (stream_ == nullptr) return failureDescription("Open the microphone", pa_context_errno(context_->raw()));
        pa_stream_set_read_callback(stream_, &PulseAudioInputCaptureEngine::onRead, this);
        pa_stream_set_state_callback(stream_, &PulseAudioInputCaptureEngine::onState, context_->loop());
        pa_buffer_attr attributes{};
        // The value -1 leaves a setting to the server. Only `fragsize` is chosen here: one tap
        // buffer in bytes, 8192 for 1024 stereo frames.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(staging_.size() * sizeof(float));
        int error = PA_OK;
        if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            error = pa_context_errno(context_->raw());
        } else {
            // onState signals the loop at each state change, so this wait can test the state
            // again.
            context_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
            if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
                error = context_->isReady() ? pa_context_errno(context_->raw()) : PA_ERR_CONNECTIONTERMINATED;
                // A stream that isn't ready must not pass as success, so a missing error code is
                // replaced by one.
                if (error == PA_OK) error = PA_ERR_NOENTITY;
            }
        }
        if (error != PA_OK) {
            // Callbacks go first, so nothing calls into this object during the teardown. A stream
            // that has already failed or ended is not disconnected, only released.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
            return failureDescription("Open the microphone", error);
        }
    }
    {
        std::lock_guard guard(wakeLock_);
        // An earlier stop() leaves this true, and deliverLoop would return at once if it were not
        // cleared before the thread starts.
        stopping_ = false;
    }
    deliverer_ = std::thread([this] { deliverLoop(); });
    return std::nullopt;
}

// With the stream gone no new buffers arrive, then the delivery thread is woken and joined.
// Buffers still waiting are discarded. Calling it again, or without a start, does nothing harmful:
// both the stream and the thread are checked. The block must not call it, since the thread would
// then join itself.
void PulseAudioInputCaptureEngine::stop() {
    {
        PulseAudioContext::Lock loop(*context_);
        if (stream_ != nullptr) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    {
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (deliverer_.joinable()) deliverer_.join();
}

void PulseAudioInputCaptureEngine::deliverLoop() {
    const std::uint32_t channels = format_.channelCount;
    std::vector<float> interleaved(std::size_t{bufferFrames_} * channels);
    for (;;) {
        {
            std::unique_lock guard(wakeLock_);
            // Waits for a whole buffer, so the read below always fills `interleaved`: this thread
            // is the ring's only reader.
            wake_.wait(guard, [&] { return stopping_ || waiting_->available() >= bufferFrames_; });
            if (stopping_) return;
        }
        waiting_->read(interleaved.data(), bufferFrames_);
        AudioPCMBuffer buffer{format_, bufferFrames_, std::vector<std::vector<float>>(channels, std::vector<float>(bufferFrames_))};
        for (std::uint32_t frame = 0; frame < bufferFrames_; ++frame) {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                // Frame 1 of channel 1 in a stereo buffer comes from sample 1 * 2 + 1 = 3.
                buffer.channels[channel][frame] = interleaved[std::size_t{frame} * channels + channel];
            }
        }
        // Held during the call so that removeTap can wait for it. Without a block the buffer is
        // simply discarded, which keeps the ring from filling up.
        std::lock_guard guard(blockLock_);
        if (block_) block_(buffer);
    }
}

void PulseAudioInputCaptureEngine::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseAudioInputCaptureEngine*>(data);
    const std::uint32_t channels = self->format_.channelCount;
    while (pa_stream_readable_size(stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        // Size 0 means nothing is left to read, and then there is no fragment to drop.
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
        // Null bytes with a size mark a gap in the recording. It is dropped below without adding
        // silence, so later samples follow on directly.
        if (bytes != nullptr) {
            const auto* samples = static_cast<const float*>(bytes);
            std::size_t frames = size / (sizeof(float) * channels);
            while (frames > 0) {
                // Fragments needn't match the buffer size. With 1024-frame buffers, 900 frames
                // staged and 480 arriving, 124 complete the buffer and the other 356 begin the
                // next one.
                const std::size_t take = std::min<std::size_t>(frames, self->bufferFrames_ - self->stagedFrames_);
                std::copy_n(samples, take * channels, self->staging_.data() + self->stagedFrames_ * channels);
                samples += take * channels;
                frames -= take;
                self->stagedFrames_ += take;
                if (self->stagedFrames_ < self->bufferFrames_) continue;
                self->stagedFrames_ = 0;
                // When the ring is full the new buffer is lost as a whole and the waiting ones
                // stay, so the block still gets complete buffers in order.
                if (!self->waiting_->writeAll(self->staging_.data(), self->bufferFrames_)) {
                    ++self->dropped_;
                    continue;
                }
                {
                    // Taking the lock for a moment ensures deliverLoop is either before its check,
                    // and sees the new buffer, or already asleep, and gets the notification.
                    // Otherwise the wake-up could fall between the two and be lost.
                    std::lock_guard guard(self->wakeLock_);
                }
                self->wake_.notify_one();
            }
        }
        pa_stream_drop(stream);
    }
}

// Receives the main loop, not the engine, as its data; the signal wakes the wait in start().
void PulseAudioInputCaptureEngine::onState(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace orvanelle::platform::audio::pulse
