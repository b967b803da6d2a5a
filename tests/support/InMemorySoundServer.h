#pragma once

#include "platform/audio/SoundServer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// A scriptable sound server for unit tests: clients and sinks set by the test, a failure for any
// call, frames and capture ends pushed by the test on its own thread, sink events and a lost
// server on demand, and a log of every call in order.
class InMemorySoundServer final : public platform::audio::SoundServer {
public:
    // One playback as the test sees it.
    struct PlaybackRecord {
        platform::audio::PlaybackRequest request;
        float gain = 1.0F;
        std::vector<std::vector<float>> pieces;
        std::size_t dropped = 0;
        bool open = true;
    };

    InMemorySoundServer() = default;
    ~InMemorySoundServer() override;

    // --- scripting ---
    void addClient(platform::audio::SoundClient client);
    void addSink(platform::audio::Sink sink);
    // Removes the sink and tells every sink watcher, as the server's event would.
    void removeSink(const std::string& name);
    // Removes the sink without an event, as when the event is lost.
    void removeSinkQuietly(const std::string& name);
    // The next call named `call` ("clients", "sinks", "watchSinks", "capture", "play") throws `error`.
    void failNext(const std::string& call, platform::audio::SoundServerError error);
    // Hands frames to the running capture's handler; false when none runs.
    bool deliver(const std::vector<float>& frames, platform::audio::FrameFormat format = {48'000, 2});
    // Ends the running capture on its own with `reason`; false when none runs.
    bool endCapture(const platform::audio::SoundServerError& reason);
    void loseServer();
    // Says that handlers may process frames where `deliver` calls them (off by default).
    void processFramesOnDelivery(bool allowed) { processOnDelivery_ = allowed; }

    // --- what the test reads ---
    [[nodiscard]] std::vector<std::string> calls() const;
    void clearCalls();
    [[nodiscard]] std::optional<platform::audio::CaptureRequest> lastCapture() const;
    [[nodiscard]] int liveCaptures() const;
    [[nodiscard]] int mostCapturesAtOnce() const;
    [[nodiscard]] int livePlaybacks() const;
    [[nodiscard]] int mostPlaybacksAtOnce() const;
    [[nodiscard]] int liveSubscriptions() const;
    // The newest playback whose stream is called `name`.
    [[nodiscard]] std::optional<PlaybackRecord> playback(const std::string& name) const;

    // --- SoundServer ---
    [[nodiscard]] std::vector<platform::audio::SoundClient> clients() override;
    [[nodiscard]] std::vector<platform::audio::Sink> sinks() override;
    [[nodiscard]] std::unique_ptr<platform::audio::Subscription> watchSinks(std::function<void()> changed) override;
    void setServerLostListener(std::function<void()> listener) override;
    [[nodiscard]] std::unique_ptr<platform::audio::Capture> capture(const platform::audio::CaptureRequest& request,
                                                                    platform::audio::FrameHandler frames,
                                                                    platform::audio::CaptureEndHandler ended) override;
    [[nodiscard]] std::unique_ptr<platform::audio::Playback> play(const platform::audio::PlaybackRequest& request) override;
    [[nodiscard]] bool framesMayBeProcessedOnDelivery() const override { return processOnDelivery_; }

private:
    class MemoryCapture;
    class MemoryPlayback;
    class MemorySubscription;
    struct RunningCapture {
        platform::audio::FrameHandler frames;
        platform::audio::CaptureEndHandler ended;
    };

    // Logs the call and throws its scripted failure, if any.
    void record(const std::string& call);
    void notifySinkWatchers();

    std::atomic<bool> processOnDelivery_{false};
    mutable std::mutex lock_;
    // Held while a handler runs and by whatever ends a capture or subscription: once ended, never called.
    std::recursive_mutex handlerLock_;
    std::vector<std::string> calls_;
    std::map<std::string, std::vector<platform::audio::SoundServerError>> failures_;
    std::vector<platform::audio::SoundClient> clients_;
    std::vector<platform::audio::Sink> sinks_;
    std::function<void()> lost_;
    std::optional<platform::audio::CaptureRequest> lastCapture_;
    std::optional<RunningCapture> running_;
    int liveCaptures_ = 0;
    int mostCaptures_ = 0;
    int livePlaybacks_ = 0;
    int mostPlaybacks_ = 0;
    std::uint64_t nextSubscription_ = 0;
    std::map<std::uint64_t, std::function<void()>> sinkWatchers_;
    std::vector<std::shared_ptr<PlaybackRecord>> playbacks_;
};

}  // namespace orvanelle::test
