#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// What the server says about one client: a connected program.
struct PulseClient {
    std::uint32_t index = 0;
    std::int32_t pid = 0;
    // `application.id`, else the executable's name: what the audio service calls a application ID.
    std::string appID;
    std::string applicationName;
    std::string binary;
};

// One playback stream of a client, on a sink.
struct PulseSinkInput {
    std::uint32_t index = 0;
    std::uint32_t client = 0;  // PA_INVALID_INDEX for the server's own streams
    std::uint32_t sink = 0;
    bool corked = false;
};

struct PulseSink {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::string monitorSource;
    std::uint32_t channels = 0;
    std::uint32_t ownerModule = 0;
};

struct PulseServerState {
    std::vector<PulseClient> clients;
    std::vector<PulseSinkInput> inputs;
    std::vector<PulseSink> sinks;
    std::string defaultSink;
    std::string defaultSource;

    [[nodiscard]] const PulseSink* sink(std::uint32_t index) const;
    [[nodiscard]] const PulseSink* sink(const std::string& name) const;
    [[nodiscard]] const PulseClient* client(std::uint32_t index) const;
};

// One connection to the sound server on a threaded main loop, shared by the whole layer. The
// loop's thread only runs libpulse's callbacks; every request here is made from another thread and
// waits for its answer. Results are 0 or a libpulse error code (PA_ERR_...). Requests use the
// connection there is and never make one: only `connect()` does, so that what ran on a lost
// connection (a capture, a private sink) never carries on against a server that came back.
class PulseAudioContext {
public:
    struct Options {
        std::string applicationName = "Orvanelle";
        std::string applicationID = "app.orvanelle";
        // Names of private sinks start with this and ".private.".
        std::string identifierPrefix = "app.orvanelle";
    };

    // `sinkGuardProgram` gives silenced streams back should we die without doing it ourselves
    // (SIGKILL, a crash); empty runs none.
    explicit PulseAudioContext(Options options, std::string sinkGuardProgram = {});
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext&) = delete;
    PulseAudioContext& operator=(const PulseAudioContext&) = delete;

    // Holds the main loop's lock: needed for any direct use of `raw()` and of streams.
    class Lock {
    public:
        // On the loop's own thread (a stream callback) the loop is already held: nothing to take.
        explicit Lock(const PulseAudioContext& context)
            : loop_(pa_threaded_mainloop_in_thread(context.loop_) != 0 ? nullptr : context.loop_) {
            if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Connects unless connected; a fresh connection runs the connected listener before this returns.
    int connect();
    // Which connection is up: a new number for each one made, 0 while there is none.
    [[nodiscard]] std::uint64_t connection() const { return connection_; }
    int readState(PulseServerState& state);
    int moveSinkInput(std::uint32_t input, const std::string& sink);
    int loadModule(const std::string& name, const std::string& arguments, std::uint32_t& index);
    int unloadModule(std::uint32_t index);
    int setDefaultSink(const std::string& sink);
    // The sample rate and channels of the default source; PA_ERR_NOENTITY when there is none.
    int defaultSourceFormat(std::uint32_t& rate, std::uint32_t& channels);

    // With the lock held: the connection (nullptr when there is none) and whether it is usable.
    [[nodiscard]] pa_context* raw() const { return context_; }
    [[nodiscard]] bool isReady() const;
    [[nodiscard]] pa_threaded_mainloop* loop() const { return loop_; }
    // How long a request or a connection attempt may wait for the server.
    static constexpr std::chrono::milliseconds requestLimit{5'000};

    // With the lock held, off the loop's thread: waits until `done()`, the connection drops or
    // `limit` has passed; answers `done()`.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const;
    // With the lock held, off the loop's thread, after connecting `stream`: waits until the server
    // has set it up; 0 once it is ready, else libpulse's error (a timeout past `requestLimit`).
    int waitUntilReady(pa_stream* stream) const;

    // Buffer attributes that leave every size to the server; callers set the ones they care about.
    [[nodiscard]] static pa_buffer_attr serverChosenBuffers();

    // Server events (sinks, sink inputs, clients, the default sink), stream failures and a lost
    // connection bump the `any` counter; events about sinks and each new connection also bump the
    // `sinks` one. Waiters wait for a counter to move, or for `stop` to hold after a `wake()`.
    enum class Events { any, sinks };
    [[nodiscard]] std::uint64_t eventCount(Events events) const;
    void waitForEvent(Events events, std::uint64_t seen, std::chrono::milliseconds timeout,
                      const std::function<bool()>& stop) const;
    void notifyEvent(Events events = Events::any);
    void wake() const;

    void setServerLostListener(std::function<void()> listener);
    // Runs after every new connection, off the loop's thread (private sinks left behind).
    void setConnectedListener(std::function<void()> listener);

    [[nodiscard]] const Options& options() const { return options_; }
    [[nodiscard]] const std::string& sinkGuardProgram() const { return sinkGuardProgram_; }
    [[nodiscard]] std::int32_t ownPID() const { return ownPID_; }
    [[nodiscard]] bool isPrivateSink(const std::string& name) const;
    // The process that made a private sink, from its name; 0 when it names none.
    [[nodiscard]] std::int32_t privateSinkOwner(const std::string& name) const;
    [[nodiscard]] std::string newPrivateSinkName();

private:
    // Starts the requests with the lock held, then waits until every one has finished.
    int run(const std::function<std::vector<pa_operation*>(pa_context*)>& start);
    void dropContext();
    void notifierLoop();

    static void onState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    const Options options_;
    const std::string sinkGuardProgram_;
    const std::int32_t ownPID_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // guarded by the loop's lock
    bool wasReady_ = false;          // guarded by the loop's lock
    std::atomic<std::uint64_t> connection_{0};
    std::uint64_t connections_ = 0;  // guarded by connectLock_
    std::mutex connectLock_;         // one connection attempt at a time

    mutable std::mutex eventLock_;
    mutable std::condition_variable eventChanged_;
    std::uint64_t events_ = 0;
    std::uint64_t sinkEvents_ = 0;
    std::uint64_t privateSinks_ = 0;

    // The notifier thread calls the listeners, never the loop's thread.
    std::mutex notifierLock_;
    std::condition_variable notifierWake_;
    std::uint64_t losses_ = 0;
    bool exiting_ = false;
    std::function<void()> serverLost_;
    std::function<void()> connected_;
    std::thread notifier_;
};

}  // namespace orvanelle::platform::audio::pulse
