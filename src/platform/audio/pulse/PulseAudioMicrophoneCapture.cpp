/*
 * Moves microphone samples from the sound server to the caller's handler across two threads. On
 * the loop's thread, onRead cuts what arrives into fixed pieces and puts them in waiting_;
 * deliverLoop, on a thread begin starts last, takes them out and calls frames_. A failed stream is
 * reported through brokenBy_ and broken_, a lost connection is found by comparing connection
 * numbers, and either one leads to a single call of ended_. Destruction silences the stream's
 * callbacks before it stops and joins the thread.
 */
#include "platform/audio/pulse/PulseAudioMicrophoneCapture.h"

#include "platform/audio/pulse/PulseAudioError.h"

#include <pthread.h>
#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>
#include <chrono>

namespace orvanelle::platform::audio::pulse {

namespace {

using Operation = SoundServerError::Operation;

// How often the deliverer looks at the connection when no frames come.
constexpr auto connectionCheck = std::chrono::milliseconds(250);

}  // namespace

std::unique_ptr<PulseAudioMicrophoneCapture> PulseAudioMicrophoneCapture::start(std::shared_ptr<PulseAudioContext> context,
                                                                                const CaptureRequest& request,
                                                                                FrameHandler frames, CaptureEndHandler ended) {
    std::unique_ptr<PulseAudioMicrophoneCapture> capture(
        new PulseAudioMicrophoneCapture(std::move(context), std::move(frames), std::move(ended)));
    // Whatever `begin` did before it threw is undone by the destructor.
    capture->begin(request);
    return capture;
}

PulseAudioMicrophoneCapture::PulseAudioMicrophoneCapture(std::shared_ptr<PulseAudioContext> context, FrameHandler frames,
                                                         CaptureEndHandler ended)
    : context_(std::move(context)), frames_(std::move(frames)), ended_(std::move(ended)) {}

// Must not run inside frames_ or ended_, which are called on the very thread joined here. After a
// failed begin there is no thread yet, hence the joinable test.
PulseAudioMicrophoneCapture::~PulseAudioMicrophoneCapture() {
    closeStream();
    {
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (deliverer_.joinable()) deliverer_.join();
}

void PulseAudioMicrophoneCapture::begin(const CaptureRequest& request) {
    // Kept so that a reconnect is noticed: deliverLoop takes any other number, not just zero, as
    // the loss of this stream.
    connection_ = context_->connection();
    if (connection_ == 0) throw pulseAudioError(Operation::captureMicrophone, PA_ERR_CONNECTIONTERMINATED);
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    if (const int error = context_->defaultSourceFormat(rate, channels); error != PA_OK) {
        throw pulseAudioError(Operation::captureMicrophone, error);
    }
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
    // The full channel count is tested as well, because the eight-bit field can hide a bad one:
    // 258 would be stored as 2 and pass the library's check.
    if (channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sampleSpec)) {
        throw SoundServerError(SoundServerError::Kind::noMicrophone, Operation::captureMicrophone, PA_ERR_INVALID,
                               pa_strerror(PA_ERR_INVALID));
    }
    // onRead uses the format, staging_ and waiting_, so all three must be set before the callbacks
    // are. In stereo, staging_ holds 2048 floats; the ring's 32768 frames last about 0.68 s at 48
    // kHz.
    format_ = {rate, channels};
    staging_.assign(framesPerPiece * channels, 0.0F);
    waiting_ = std::make_unique<PulseAudioFrameRing>(maxWaitingPieces * framesPerPiece, channels);

    PulseAudioContext::Lock loop(*context_);
    if (!context_->isReady()) throw pulseAudioError(Operation::captureMicrophone, PA_ERR_CONNECTIONTERMINATED);
    const std::string name = request.streamName.empty() ? "Orvanelle microphone" : request.streamName;
    stream_ = pa_stream_new(context_->raw(), name.c_str(), &sampleSpec, nullptr);
    if (stream_ == nullptr) throw pulseAudioError(Operation::captureMicrophone, pa_context_errno(context_->raw()));
    pa_stream_set_read_callback(stream_, &PulseAudioMicrophoneCapture::onRead, this);
    pa_stream_set_state_callback(stream_, &PulseAudioMicrophoneCapture::onState, this);
    pa_buffer_attr attributes = PulseAudioContext::serverChosenBuffers();
    // Asks for fragments of one piece: 1024 stereo frames are 8192 bytes, about 21 ms at 48 kHz.
    // onRead copes with other sizes.
    attributes.fragsize = static_cast<std::uint32_t>(staging_.size() * sizeof(float));
    if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        throw pulseAudioError(Operation::captureMicrophone, pa_context_errno(context_->raw()));
    }
    if (const int error = context_->waitUntilReady(stream_); error != PA_OK) throw pulseAudioError(Operation::captureMicrophone, error);
    // Started only once the stream is ready, so a start that throws has called neither handler.
    deliverer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "orv-mic");
        deliverLoop();
    });
}

void PulseAudioMicrophoneCapture::closeStream() {
    PulseAudioContext::Lock loop(*context_);
    if (stream_ == nullptr) return;
    // The callbacks hold a bare pointer to this object and disconnecting changes the state, so
    // they are cleared first.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioMicrophoneCapture::deliverLoop() {
    std::vector<float> piece(framesPerPiece * format_.channels);
    for (;;) {
        {
            std::unique_lock guard(wakeLock_);
            // The time-out lets a lost connection be found even when no callback wakes this
            // thread.
            wake_.wait_for(guard, connectionCheck,
                           [&] { return stopping_ || broken_ || waiting_->available() >= framesPerPiece; });
            if (stopping_) return;
        }
        // Looked at before reading, so pieces still waiting when the end is noticed are not
        // delivered. A lost connection takes precedence over the stream's own error.
        const bool lost = context_->connection() != connection_;
        if (lost || broken_) {
            if (ended_) {
                ended_(pulseAudioError(Operation::captureMicrophone, lost ? PA_ERR_CONNECTIONTERMINATED : brokenBy_.load()));
            }
            return;
        }
        // One wake-up may stand for several pieces, so all are drained. No lock is held during
        // frames_: a slow handler costs dropped pieces but does not hold up the server's thread.
        while (waiting_->available() >= framesPerPiece) {
            waiting_->read(piece.data(), framesPerPiece);
            if (frames_) frames_(std::span<const float>(piece), format_);
        }
    }
}

void PulseAudioMicrophoneCapture::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseAudioMicrophoneCapture*>(data);
    const std::uint32_t channels = self->format_.channels;
    while (pa_stream_readable_size(stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        // An empty peek must not be followed by a drop, so this leaves at once.
        if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
        // A size without data is a hole in the recording. It is skipped, with no silence put in
        // its place, but still has to be dropped to move on.
        if (bytes != nullptr) {
            const auto* samples = static_cast<const float*>(bytes);
            std::size_t frames = size / (sizeof(float) * channels);
            while (frames > 0) {
                // Fills up the current piece first. With 1000 frames staged and 1200 arriving, the
                // passes take 24, 1024 and 152, which completes two pieces and leaves 152 staged.
                const std::size_t take = std::min(frames, framesPerPiece - self->stagedFrames_);
                std::copy_n(samples, take * channels, self->staging_.data() + self->stagedFrames_ * channels);
                samples += take * channels;
                frames -= take;
                self->stagedFrames_ += take;
                if (self->stagedFrames_ < framesPerPiece) continue;
                self->stagedFrames_ = 0;
                // When the ring is full the newest piece is the one lost; the count is already
                // back at zero, so staging_ is simply filled again.
                if (!self->waiting_->writeAll(self->staging_.data(), framesPerPiece)) {
                    ++self->dropped_;
                    continue;
                }
                {
                    // Held for an instant so that the notice cannot fall between the deliverer's
                    // test of its condition and its going to sleep, where it would be missed.
                    std::lock_guard guard(self->wakeLock_);
                }
                self->wake_.notify_one();
            }
        }
        pa_stream_drop(stream);
    }
}

void PulseAudioMicrophoneCapture::onState(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseAudioMicrophoneCapture*>(data);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED || pa_stream_get_state(stream) == PA_STREAM_TERMINATED) {
        const int error = pa_context_errno(pa_stream_get_context(stream));
        // Stored before broken_, so whoever sees the flag also finds the error. The fallback keeps
        // ended_ from being told "OK" when the context has no error of its own.
        self->brokenBy_ = error != PA_OK ? error : PA_ERR_KILLED;
        {
            std::lock_guard guard(self->wakeLock_);
            self->broken_ = true;
        }
        self->wake_.notify_one();
    }
    // Wakes a thread waiting on the loop for a state change, as begin does while the stream
    // connects.
    pa_threaded_mainloop_signal(self->context_->loop(), 0);
}

}  // namespace orvanelle::platform::audio::pulse
