/*
 * Gives each connected player node its own server stream, so the mixing is left to the sound
 * server. A node collects samples in queued_ and pump moves them into the stream, called by the
 * server's write callback and whenever a node is given samples, told to play or opened. The engine
 * only keeps the lists: a node is attached, then connected with a format, and start opens a stream
 * for every connection. In a node the loop's lock guards stream_ and lock_ guards the queue,
 * volume and playing state; pump takes them in that order, so no other method may ask for the
 * loop's lock while it holds lock_.
 */
#include "platform/audio/pulse/PulseAudioPlaybackEngine.h"

#include "platform/audio/pulse/PulseAudioStatus.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>

namespace orvanelle::platform::audio::pulse {

PulseAudioPlayerNode::PulseAudioPlayerNode(std::shared_ptr<PulseAudioContext> context) : context_(std::move(context)) {}

PulseAudioPlayerNode::~PulseAudioPlayerNode() { close(); }

// Clamped before comparing, so 1.5 is stored as 1 and a later 1 does not count as quieter. Without
// an open stream the value is just kept for later writes.
void PulseAudioPlayerNode::setVolume(float volume) {
    bool quieter = false;
    {
        std::lock_guard guard(lock_);
        volume = std::clamp(volume, 0.0F, 1.0F);
        quieter = volume < volume_;
        volume_ = volume;
    }
    // What the server holds was written at the old volume: when it must get quieter, drop it so
    // the change is heard at once.
    PulseAudioContext::Lock loop(*context_);
    if (quieter && stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
    }
}

float PulseAudioPlayerNode::volume() const {
    std::lock_guard guard(lock_);
    return volume_;
}

// Queues the first channel of the buffer. Samples are accepted before the node is open or playing
// and wait until both are true.
void PulseAudioPlayerNode::scheduleBuffer(AudioPCMBuffer buffer) {
    if (buffer.channels.empty() || buffer.frameLength == 0) return;
    {
        std::lock_guard guard(lock_);
        const auto& samples = buffer.channels.front();
        const std::size_t limit =
            queueLimit_.value_or(static_cast<std::size_t>(buffer.format.sampleRate) * defaultQueueSeconds);
        // frameLength may claim more than the vector holds, so the smaller wins. With a limit of
        // 1000, 300 queued and 1200 arriving, 200 are skipped here, 1000 are appended and the 300
        // old ones go, which adds 500 to dropped_.
        const std::size_t count = std::min<std::size_t>(buffer.frameLength, samples.size());
        // Only the newest part of a buffer longer than the whole queue could ever be played.
        const std::size_t skipped = count > limit ? count - limit : 0;
        dropped_ += skipped;
        queued_.insert(queued_.end(), samples.begin() + static_cast<std::ptrdiff_t>(skipped),
                       samples.begin() + static_cast<std::ptrdiff_t>(count));
        dropOldestBeyond(limit);
    }
    PulseAudioContext::Lock loop(*context_);
    pump();
}

// Takes effect at once on what is already queued. Zero is a real limit that keeps nothing, unlike
// an unset one, which gives the default length.
void PulseAudioPlayerNode::limitQueue(std::size_t frames) {
    std::lock_guard guard(lock_);
    queueLimit_ = frames;
    dropOldestBeyond(frames);
}

// The caller must hold lock_. The oldest samples go first, which keeps the delay down when audio
// arrives faster than it plays.
void PulseAudioPlayerNode::dropOldestBeyond(std::size_t limit) {
    if (queued_.size() <= limit) return;
    const std::size_t excess = queued_.size() - limit;
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_ += excess;
}

// Counts what waits here, not what the server already holds.
std::size_t PulseAudioPlayerNode::queuedSamples() const {
    std::lock_guard guard(lock_);
    return queued_.size();
}

std::size_t PulseAudioPlayerNode::droppedSamples() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

bool PulseAudioPlayerNode::isPlaying() const {
    std::lock_guard guard(lock_);
    return playing_;
}

void PulseAudioPlayerNode::play() {
    {
        std::lock_guard guard(lock_);
        playing_ = true;
    }
    // Write callbacks that came before playing_ was set wrote nothing, so the samples waiting have
    // to be pushed from here.
    PulseAudioContext::Lock loop(*context_);
    pump();
}

// The stream stays open, so play can resume on it. Samples cleared here are not counted as
// dropped.
void PulseAudioPlayerNode::stop() {
    {
        std::lock_guard guard(lock_);
        playing_ = false;
        queued_.clear();
    }
    // Flushed after our queue is emptied, so that no write callback can refill the server with old
    // samples.
    PulseAudioContext::Lock loop(*context_);
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
    }
}

void PulseAudioPlayerNode::pump() {
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    std::lock_guard guard(lock_);
    if (!playing_ || queued_.empty()) return;
    // Never more than is queued: room for 9600 bytes is 2400 samples, but with 480 queued only 480
    // are asked for.
    std::size_t count = std::min(pa_stream_writable_size(stream_) / sizeof(float), queued_.size());
    if (count == 0) return;
    // Straight into the server's buffer: the loop's thread only copies.
    void* target = nullptr;
    std::size_t bytes = count * sizeof(float);
    if (pa_stream_begin_write(stream_, &target, &bytes) < 0 || target == nullptr) return;
    // The server may lend less than was asked for: 1024 bytes bring the count down to 256, and the
    // rest waits for the next call.
    count = std::min(count, bytes / sizeof(float));
    // The volume is applied here rather than by the server, which may restore a volume it
    // remembers for streams of this name.
    std::transform(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count), static_cast<float*>(target),
                   [this](float sample) { return sample * volume_; });
    // Samples are removed only once the server has them; otherwise the borrowed buffer is given
    // back and they stay queued.
    if (pa_stream_write(stream_, target, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) == 0) {
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
        pa_stream_cancel_write(stream_);
    }
}

// Returns nothing on success and a description of the failure otherwise. It connects first if need
// be, then blocks until the server has accepted or refused the stream.
std::optional<std::string> PulseAudioPlayerNode::open(const std::optional<std::string>& sink, AudioFormat format) {
    if (const int error = context_->connect(); error != PA_OK) return failureDescription("Connect to the sound server", error);
    PulseAudioContext::Lock loop(*context_);
    // The connection may have gone down between connect and taking the lock, so it is tested
    // again.
    if (!context_->isReady()) return failureDescription("Connect to the sound server", PA_ERR_CONNECTIONTERMINATED);
    format_ = format;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format.sampleRate),
                              static_cast<std::uint8_t>(format.channelCount)};
    if (!pa_sample_spec_valid(&sampleSpec)) return failureDescription("Open a playback stream", PA_ERR_INVALID);
    stream_ = pa_stream_new(context_->raw(), "Orvanelle playback", &sampleSpec, nullptr);
    if (stream_ == nullptr) return failureDescription("Open a playback stream", pa_context_errno(context_->raw()));
    pa_stream_set_write_callback(stream_, &PulseAudioPlayerNode::onWrite, this);
    pa_stream_set_state_callback(stream_, &PulseAudioPlayerNode::onState, context_->loop());
    // Up to 200 ms ahead; after running dry, playback starts again once 60 ms wait, which rides out
    // the jitter of audio that arrives in 10 ms pieces.
    const auto bytesPerSecond = static_cast<std::uint32_t>(format.sampleRate) * format.channelCount * sizeof(float);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // For 48 kHz mono a second is 192000 bytes, so this is 38400 and prebuf is 11520. The fields
    // set to -1 are left to the server.
    attributes.tlength = static_cast<std::uint32_t>(bytesPerSecond / 5);
    attributes.prebuf = static_cast<std::uint32_t>(bytesPerSecond * 6 / 100);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
    // Without this flag the server could move the stream to another sink when the chosen one goes
    // away.
    if (sink) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(stream_, sink ? sink->c_str() : nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        // Read before close, because disconnecting makes further calls on the context that may
        // change its last error. close locks the loop again while open still holds it, so that
        // lock has to be recursive.
        const int error = pa_context_errno(context_->raw());
        close();
        return failureDescription("Open a playback stream", error);
    }
    // Any state but "creating" ends the wait, so a refused stream gets out as well; onState
    // supplies the wake-ups.
    context_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        const int error = context_->isReady() ? pa_context_errno(context_->raw()) : PA_ERR_CONNECTIONTERMINATED;
        close();
        return failureDescription("Open a playback stream", error);
    }
    // Samples scheduled and started before the stream existed are sent now.
    pump();
    return std::nullopt;
}

// Can be called at any time, also on a node that never opened. The queue and playing state are
// kept, so a later open carries on with them.
void PulseAudioPlayerNode::close() {
    PulseAudioContext::Lock loop(*context_);
    if (stream_ == nullptr) return;
    // Cleared before disconnecting so that onWrite cannot reach a node that is going away.
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioPlayerNode::onWrite(pa_stream*, std::size_t, void* data) { static_cast<PulseAudioPlayerNode*>(data)->pump(); }

void PulseAudioPlayerNode::onState(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

PulseAudioPlaybackEngine::PulseAudioPlaybackEngine(std::shared_ptr<PulseAudioContext> context,
                                                   std::shared_ptr<PulseAudioHardware> hardware)
    : context_(std::move(context)), hardware_(std::move(hardware)) {}

PulseAudioPlaybackEngine::~PulseAudioPlaybackEngine() { stop(); }

std::shared_ptr<AudioPlayerNode> PulseAudioPlaybackEngine::makePlayerNode() {
    return std::make_shared<PulseAudioPlayerNode>(context_);
}

// A node of another kind is silently ignored.
void PulseAudioPlaybackEngine::attach(const std::shared_ptr<AudioPlayerNode>& node) {
    if (auto ours = std::dynamic_pointer_cast<PulseAudioPlayerNode>(node)) attached_.push_back(std::move(ours));
}

// Only remembers the pair; a node that was not attached first is silently left out.
void PulseAudioPlaybackEngine::connectToMainMixer(const std::shared_ptr<AudioPlayerNode>& node, AudioFormat format) {
    auto ours = std::dynamic_pointer_cast<PulseAudioPlayerNode>(node);
    if (ours && std::find(attached_.begin(), attached_.end(), ours) != attached_.end()) connections_.push_back({ours, format});
}

// An unknown device leaves the earlier choice in place. A new sink is used from the next start on,
// since open streams are not moved; with none chosen, nodes play on the default sink.
OSStatus PulseAudioPlaybackEngine::setOutputDevice(AudioObjectID device) {
    auto name = hardware_->sinkName(device);
    if (!name) return kAudioHardwareBadObjectError;
    sink_ = std::move(name);
    return noErr;
}

// All or nothing: if the second of three nodes fails, the first is closed again, and closing the
// third, which never opened, does nothing.
std::optional<std::string> PulseAudioPlaybackEngine::start() {
    for (const auto& connection : connections_) {
        if (auto failure = connection.node->open(sink_, connection.format)) {
            stop();
            return failure;
        }
    }
    return std::nullopt;
}

void PulseAudioPlaybackEngine::stop() {
    for (const auto& connection : connections_) connection.node->close();
}

void PulseAudioPlaybackEngine::reset() {
    // Must come first, because stop finds the open nodes through connections_.
    stop();
    connections_.clear();
    attached_.clear();
}

}  // namespace orvanelle::platform::audio::pulse
