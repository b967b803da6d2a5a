/*
 * Plays the part of a sound server by keeping clients, sinks, playbacks and handlers in memory and
 * letting the test trigger each event. Requests go through record, which logs them and may throw,
 * before they change any state or return a handle; destroying a handle ends what it stands for.
 * The handles refer back to the server, so it must outlive them. lock_ guards the data, while
 * handlerLock_ is held as capture handlers and sink watchers run. Where both are needed,
 * handlerLock_ is taken first, and handlers are copied out so that they run without lock_ and can
 * call the server again.
 */
#include "support/InMemorySoundServer.h"

#include <algorithm>

namespace orvanelle::test {

using platform::audio::CaptureRequest;
using platform::audio::FrameFormat;
using platform::audio::PlaybackRequest;
using platform::audio::Sink;
using platform::audio::SoundClient;
using platform::audio::SoundServerError;

class InMemorySoundServer::MemoryCapture final : public platform::audio::Capture {
public:
    MemoryCapture(InMemorySoundServer& server, FrameFormat format) : server_(server), format_(format) {}
    ~MemoryCapture() override {
        // Waits for a handler running on another thread, so none is still inside the capture's
        // owner once this returns. The mutex is recursive, so a handler may also destroy its own
        // capture.
        std::lock_guard handlers(server_.handlerLock_);
        std::lock_guard guard(server_.lock_);
        server_.calls_.push_back("capture.stop");
        server_.running_.reset();
        --server_.liveCaptures_;
    }
    [[nodiscard]] FrameFormat format() const override { return format_; }

private:
    InMemorySoundServer& server_;
    const FrameFormat format_;
};

// Shares its record with the server, so a test can still read what was played after the handle is
// gone.
class InMemorySoundServer::MemoryPlayback final : public platform::audio::Playback {
public:
    MemoryPlayback(InMemorySoundServer& server, std::shared_ptr<PlaybackRecord> record)
        : server_(server), record_(std::move(record)) {}
    ~MemoryPlayback() override {
        std::lock_guard guard(server_.lock_);
        // The stream name is part of this entry, while the start is logged as plain "play".
        server_.calls_.push_back("playback.stop " + record_->request.streamName);
        record_->open = false;
        --server_.livePlaybacks_;
    }
    void setGain(float gain) override {
        std::lock_guard guard(server_.lock_);
        record_->gain = gain;
    }
    void enqueue(std::span<const float> frames) override {
        std::lock_guard guard(server_.lock_);
        // Copies the frames, as the span is only a view of the caller's memory.
        record_->pieces.emplace_back(frames.begin(), frames.end());
        // The oldest whole pieces past the limit count as dropped, as a real queue's front would.
        std::size_t queued = 0;
        for (const auto& piece : record_->pieces) queued += piece.size();
        const std::size_t limit = record_->request.queueLimitFrames;
        // A limit of 0 means no limit, and the newest piece stays even if it alone is too big.
        // With a limit of 100 and pieces of 60, 30 and 50, the total of 140 loses the 60, leaving
        // 80 queued and 60 counted as dropped.
        while (limit > 0 && queued > limit && record_->pieces.size() > 1) {
            queued -= record_->pieces.front().size();
            record_->dropped += record_->pieces.front().size();
            record_->pieces.erase(record_->pieces.begin());
        }
    }
    void flush() override {
        std::lock_guard guard(server_.lock_);
        // Flushed pieces do not count as dropped.
        record_->pieces.clear();
    }
    [[nodiscard]] std::size_t queuedFrames() const override {
        std::lock_guard guard(server_.lock_);
        std::size_t queued = 0;
        // Nothing plays the pieces away, so the sum shrinks only through flush or the queue limit.
        for (const auto& piece : record_->pieces) queued += piece.size();
        return queued;
    }
    [[nodiscard]] std::size_t droppedFrames() const override {
        std::lock_guard guard(server_.lock_);
        return record_->dropped;
    }

private:
    InMemorySoundServer& server_;
    std::shared_ptr<PlaybackRecord> record_;
};

class InMemorySoundServer::MemorySubscription final : public platform::audio::Subscription {
public:
    MemorySubscription(InMemorySoundServer& server, std::uint64_t id) : server_(server), id_(id) {}
    ~MemorySubscription() override {
        // Waits for a round of notifications on another thread to finish before the watcher is
        // removed.
        std::lock_guard handlers(server_.handlerLock_);
        std::lock_guard guard(server_.lock_);
        server_.calls_.push_back("watchSinks.end");
        server_.sinkWatchers_.erase(id_);
    }

private:
    InMemorySoundServer& server_;
    const std::uint64_t id_;
};

InMemorySoundServer::~InMemorySoundServer() = default;

// Logs before it throws, so a failed call is in the log as well. Failures are used up in the order
// they were scripted: two for "play" make the next two plays throw and the third succeed. It takes
// lock_ itself, so callers must not hold it yet.
void InMemorySoundServer::record(const std::string& call) {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
    auto found = failures_.find(call);
    if (found == failures_.end() || found->second.empty()) return;
    // Copied first, because erasing destroys the element.
    const SoundServerError error = found->second.front();
    found->second.erase(found->second.begin());
    throw error;
}

void InMemorySoundServer::addClient(SoundClient client) {
    std::lock_guard guard(lock_);
    clients_.push_back(std::move(client));
}

void InMemorySoundServer::addSink(Sink sink) {
    {
        // The block releases lock_ before the watchers are told; notifySinkWatchers takes it
        // again, and it is not recursive.
        std::lock_guard guard(lock_);
        sinks_.push_back(std::move(sink));
    }
    notifySinkWatchers();
}

void InMemorySoundServer::removeSinkQuietly(const std::string& name) {
    std::lock_guard guard(lock_);
    // Removes each sink of that name and does nothing when there is none.
    std::erase_if(sinks_, [&](const Sink& sink) { return sink.name == name; });
}

void InMemorySoundServer::removeSink(const std::string& name) {
    // The watchers are told even if no sink matched.
    removeSinkQuietly(name);
    notifySinkWatchers();
}

void InMemorySoundServer::notifySinkWatchers() {
    std::lock_guard handlers(handlerLock_);
    std::vector<std::function<void()>> watchers;
    {
        std::lock_guard guard(lock_);
        // Works on copies, so a watcher may read the sinks, subscribe or end its own subscription
        // without disturbing the loop. Ids rise, so watchers run in the order they subscribed.
        for (const auto& [id, watcher] : sinkWatchers_) watchers.push_back(watcher);
    }
    for (const auto& watcher : watchers) watcher();
}

void InMemorySoundServer::failNext(const std::string& call, SoundServerError error) {
    std::lock_guard guard(lock_);
    failures_[call].push_back(std::move(error));
}

bool InMemorySoundServer::deliver(const std::vector<float>& frames, FrameFormat format) {
    std::lock_guard handlers(handlerLock_);
    platform::audio::FrameHandler handler;
    {
        std::lock_guard guard(lock_);
        if (!running_) return false;
        // The copy keeps the handler alive while it runs, even if it destroys the capture and so
        // resets running_.
        handler = running_->frames;
    }
    handler(frames, format);
    return true;
}

bool InMemorySoundServer::endCapture(const SoundServerError& reason) {
    std::lock_guard handlers(handlerLock_);
    platform::audio::CaptureEndHandler handler;
    {
        std::lock_guard guard(lock_);
        if (!running_) return false;
        // running_ stays set and the capture still counts as live until its handle is destroyed.
        handler = running_->ended;
    }
    handler(reason);
    return true;
}

void InMemorySoundServer::loseServer() {
    std::function<void()> listener;
    {
        std::lock_guard guard(lock_);
        // Runs later with neither lock held, so the listener may call the server or replace
        // itself.
        listener = lost_;
    }
    if (listener) listener();
}

std::vector<std::string> InMemorySoundServer::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void InMemorySoundServer::clearCalls() {
    std::lock_guard guard(lock_);
    // Empties only the log; counts, scripted failures and playback records stay.
    calls_.clear();
}

std::optional<CaptureRequest> InMemorySoundServer::lastCapture() const {
    std::lock_guard guard(lock_);
    return lastCapture_;
}

int InMemorySoundServer::liveCaptures() const {
    std::lock_guard guard(lock_);
    return liveCaptures_;
}

int InMemorySoundServer::mostCapturesAtOnce() const {
    std::lock_guard guard(lock_);
    return mostCaptures_;
}

int InMemorySoundServer::livePlaybacks() const {
    std::lock_guard guard(lock_);
    return livePlaybacks_;
}

int InMemorySoundServer::mostPlaybacksAtOnce() const {
    std::lock_guard guard(lock_);
    return mostPlaybacks_;
}

int InMemorySoundServer::liveSubscriptions() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(sinkWatchers_.size());
}

std::optional<InMemorySoundServer::PlaybackRecord> InMemorySoundServer::playback(const std::string& name) const {
    std::lock_guard guard(lock_);
    // Closed playbacks stay in the list, so the search goes from the newest back. The result is a
    // copy and does not follow later changes.
    for (auto it = playbacks_.rbegin(); it != playbacks_.rend(); ++it) {
        if ((*it)->request.streamName == name) return **it;
    }
    return std::nullopt;
}

std::vector<SoundClient> InMemorySoundServer::clients() {
    record("clients");
    std::lock_guard guard(lock_);
    return clients_;
}

std::vector<Sink> InMemorySoundServer::sinks() {
    record("sinks");
    std::lock_guard guard(lock_);
    return sinks_;
}

std::unique_ptr<platform::audio::Subscription> InMemorySoundServer::watchSinks(std::function<void()> changed) {
    record("watchSinks");
    std::lock_guard guard(lock_);
    // Ids start at 1 and are not reused, so ending an old subscription cannot remove a newer one.
    const std::uint64_t id = ++nextSubscription_;
    sinkWatchers_[id] = std::move(changed);
    return std::make_unique<MemorySubscription>(*this, id);
}

void InMemorySoundServer::setServerLostListener(std::function<void()> listener) {
    std::lock_guard guard(lock_);
    lost_ = std::move(listener);
}

std::unique_ptr<platform::audio::Capture> InMemorySoundServer::capture(const CaptureRequest& request,
                                                                       platform::audio::FrameHandler frames,
                                                                       platform::audio::CaptureEndHandler ended) {
    // Throws before anything changes, so a scripted failure leaves the last request and the counts
    // untouched.
    record("capture");
    std::lock_guard guard(lock_);
    lastCapture_ = request;
    // There is one slot, so a capture opened while another is live takes over delivery;
    // mostCapturesAtOnce reveals such an overlap.
    running_ = RunningCapture{std::move(frames), std::move(ended)};
    mostCaptures_ = std::max(mostCaptures_, ++liveCaptures_);
    // deliver passes on its own format argument without comparing it to this one, so a test
    // feeding a microphone capture has to give {48'000, 1} itself.
    const FrameFormat format = request.kind == CaptureRequest::Kind::microphone ? FrameFormat{48'000, 1}
                                                                                : FrameFormat{48'000, 2};
    return std::make_unique<MemoryCapture>(*this, format);
}

std::unique_ptr<platform::audio::Playback> InMemorySoundServer::play(const PlaybackRequest& request) {
    record("play");
    std::lock_guard guard(lock_);
    auto entry = std::make_shared<PlaybackRecord>();
    entry->request = request;
    // Starts at the requested gain; setGain changes only this field, so the request keeps the
    // original.
    entry->gain = request.gain;
    playbacks_.push_back(entry);
    mostPlaybacks_ = std::max(mostPlaybacks_, ++livePlaybacks_);
    return std::make_unique<MemoryPlayback>(*this, std::move(entry));
}

}  // namespace orvanelle::test
