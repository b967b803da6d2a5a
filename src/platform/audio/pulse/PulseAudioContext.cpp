/*
 * Keeps one libpulse connection on a threaded main loop and turns the library's callbacks into
 * blocking calls that return an error code. A request starts its operations in run() under the
 * loop's lock and sleeps in waitUntil(), while callbacks on the loop's thread fill a Collector and
 * signal the loop. connect() has to succeed first, as requests on a missing connection fail at
 * once. News from the server goes the other way: it bumps counters that waitForEvent() watches,
 * and a lost connection is passed to a notifier thread, where a listener may block without
 * stalling the loop.
 */
#include "platform/audio/pulse/PulseAudioContext.h"

#include <pthread.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <charconv>
#include <stdexcept>
#include <unistd.h>

namespace orvanelle::platform::audio::pulse {

namespace {

// A missing list or key becomes an empty string; building a std::string from a null pointer would
// be undefined.
std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties != nullptr ? pa_proplist_gets(properties, key) : nullptr;
    return value != nullptr ? value : "";
}

// The whole text has to be a number that fits: "1234" gives 1234, while "", "12ab" and an
// overflowing number give 0, the value for an unknown process.
std::int32_t parsePID(const std::string& text) {
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return error == std::errc() && end == text.data() + text.size() ? pid : 0;
}

// What one synchronous request collects; written on the loop's thread under its lock.
struct Collector {
    pa_threaded_mainloop* loop = nullptr;
    PulseServerState* state = nullptr;
    // Starts as success; onSuccess() only ever clears it.
    int success = 1;
    // Stays invalid unless the server answers with a module's index, which is how loadModule()
    // notices a failed load.
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    bool found = false;
};

// The 0 means not waiting for the woken thread to accept. Waiters test their condition again after
// each wakeup, so an extra signal does no harm.
void signal(Collector* collector) { pa_threaded_mainloop_signal(collector->loop, 0); }

// Rings on the loop's thread when a wait's time is up.
struct Alarm {
    pa_threaded_mainloop* loop = nullptr;
    bool rang = false;
};

// `data` points into the stack frame of waitUntil(), which frees the event before it returns.
void onAlarm(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* alarm = static_cast<Alarm*>(data);
    alarm->rang = true;
    pa_threaded_mainloop_signal(alarm->loop, 0);
}

void onSuccess(pa_context*, int success, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (success == 0) collector->success = 0;
    signal(collector);
}

void onIndex(pa_context*, std::uint32_t index, void* data) {
    auto* collector = static_cast<Collector*>(data);
    collector->index = index;
    signal(collector);
}

// Called once for each client with `eol` 0, then a last time without one to end the list or report
// an error. The signal for that last call is enough to finish the wait: the loop keeps its lock
// until the operation is marked done.
void onClient(pa_context*, const pa_client_info* info, int eol, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (eol == 0 && info != nullptr) {
        PulseClient client;
        client.index = info->index;
        client.pid = parsePID(property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID));
        client.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
        client.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        client.appID = property(info->proplist, PA_PROP_APPLICATION_ID);
        // Needs `binary` to be set already. A client with no application ID but the binary
        // "player" is known as "player"; with neither, the ID stays empty.
        if (client.appID.empty()) client.appID = client.binary;
        collector->state->clients.push_back(std::move(client));
    }
    signal(collector);
}

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (eol == 0 && info != nullptr) {
        collector->state->inputs.push_back({info->index, info->client, info->sink, info->corked != 0});
    }
    signal(collector);
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (eol == 0 && info != nullptr) {
        // The strings are copied because libpulse owns `info` and keeps it only for the duration
        // of the callback.
        collector->state->sinks.push_back({info->index, info->name != nullptr ? info->name : "",
                                           info->description != nullptr ? info->description : "",
                                           info->monitor_source_name != nullptr ? info->monitor_source_name : "",
                                           info->sample_spec.channels, info->owner_module});
    }
    signal(collector);
}

// A single answer, not a list, so there is no `eol`. On failure `info` is null and both default
// names stay empty.
void onServer(pa_context*, const pa_server_info* info, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (info != nullptr) {
        collector->state->defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        collector->state->defaultSource = info->default_source_name != nullptr ? info->default_source_name : "";
    }
    signal(collector);
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (eol == 0 && info != nullptr) {
        // Tells a source that was described from a request that ended without one, as the
        // operation counts as done either way.
        collector->found = true;
        collector->rate = info->sample_spec.rate;
        collector->channels = info->sample_spec.channels;
    }
    signal(collector);
}

}  // namespace

// The pointer leads into `sinks`, so it holds only while this state lives and that vector is
// unchanged.
const PulseSink* PulseServerState::sink(std::uint32_t index) const {
    for (const auto& candidate : sinks) {
        if (candidate.index == index) return &candidate;
    }
    return nullptr;
}

const PulseSink* PulseServerState::sink(const std::string& name) const {
    for (const auto& candidate : sinks) {
        if (candidate.name == name) return &candidate;
    }
    return nullptr;
}

// Gives nullptr for a stream of the server's own, whose client is PA_INVALID_INDEX, so callers
// have to check.
const PulseClient* PulseServerState::client(std::uint32_t index) const {
    for (const auto& candidate : clients) {
        if (candidate.index == index) return &candidate;
    }
    return nullptr;
}

// Starts the loop and the notifier thread but does not connect; that is left to connect().
PulseAudioContext::PulseAudioContext(Options options, std::string sinkGuardProgram)
    : options_(std::move(options)), sinkGuardProgram_(std::move(sinkGuardProgram)), ownPID_(getpid()) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) throw std::runtime_error("Could not make the sound server's main loop.");
    pa_threaded_mainloop_set_name(loop_, "orvanelle-pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        // The destructor does not run when the constructor throws, so the loop has to be freed
        // here.
        pa_threaded_mainloop_free(loop_);
        throw std::runtime_error("Could not start the sound server's main loop.");
    }
    notifier_ = std::thread([this] {
        // Linux allows thread names of at most 15 characters; this one has 14.
        pthread_setname_np(pthread_self(), "orv-pulse-lost");
        notifierLoop();
    });
}

PulseAudioContext::~PulseAudioContext() {
    {
        std::lock_guard guard(notifierLock_);
        exiting_ = true;
    }
    notifierWake_.notify_all();
    // Joined before the loop's lock is taken: a listener still running may need that lock to
    // finish, and holding it here would deadlock.
    notifier_.join();
    {
        Lock lock(*this);
        dropContext();
    }
    // Has to be called without the loop's lock, since it waits for the loop's thread to end; hence
    // the scope around the drop above.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Needs the loop's lock. The callbacks go first because disconnecting changes the context's state,
// and onState() would otherwise report a deliberate drop as a lost connection.
void PulseAudioContext::dropContext() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    wasReady_ = false;
    connection_ = 0;
}

bool PulseAudioContext::isReady() const {
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// The order of the checks picks the most telling error: a stream that became ready wins even at
// the last moment, then a lost connection, then the time limit, then the context's last error.
int PulseAudioContext::waitUntilReady(pa_stream* stream) const {
    const bool settled = waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, requestLimit);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) return PA_OK;
    if (!isReady()) return PA_ERR_CONNECTIONTERMINATED;
    if (!settled) return PA_ERR_TIMEOUT;
    const int error = pa_context_errno(context_);
    // A failed stream may leave no error on the context; the fallback keeps the failure from being
    // returned as 0.
    return error != PA_OK ? error : PA_ERR_NOENTITY;
}

pa_buffer_attr PulseAudioContext::serverChosenBuffers() {
    constexpr auto serverChosen = static_cast<std::uint32_t>(-1);
    return {serverChosen, serverChosen, serverChosen, serverChosen, serverChosen};
}

bool PulseAudioContext::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    // Kept to notice when context_ is dropped or replaced during the wait. The loop compares the
    // two before asking for the state, as a dropped context may already be freed.
    pa_context* const context = context_;
    if (done() || context == nullptr) return done();
    Alarm alarm{loop_};
    const auto microseconds = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
    // The deadline is absolute, in microseconds: a limit of 5,000 ms is 5,000,000 added to the
    // current clock.
    pa_time_event* event = pa_context_rttime_new(context, pa_rtclock_now() + microseconds, onAlarm, &alarm);
    // Another thread may drop a failed connection while we wait: then the wait is over too.
    while (!done() && !alarm.rang && context_ == context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        // Releases the loop's lock while asleep, which lets the callbacks run, and may wake for a
        // signal meant for another waiter, so everything is tested again.
        pa_threaded_mainloop_wait(loop_);
    }
    // The event points at `alarm` on this stack, so it must not outlive the call. It is freed
    // through the loop, which is still there even if the context is gone.
    if (event != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
}

int PulseAudioContext::connect() {
    bool fresh = false;
    {
        // waitUntil() gives up the loop's lock while it sleeps, so that lock alone would let a
        // second caller start its own attempt. With this one the second caller waits, then finds
        // the connection ready and returns without running the listener again.
        std::lock_guard attempt(connectLock_);
        Lock lock(*this);
        if (isReady()) return PA_OK;
        dropContext();
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, options_.applicationName.c_str());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, options_.applicationID.c_str());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), options_.applicationName.c_str(),
                                                properties);
        pa_proplist_free(properties);
        if (context_ == nullptr) return PA_ERR_INTERNAL;
        pa_context_set_state_callback(context_, &PulseAudioContext::onState, this);
        pa_context_set_subscribe_callback(context_, &PulseAudioContext::onSubscription, this);
        // No server name means the default one; the flag keeps libpulse from starting a server
        // that is not running.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const int error = pa_context_errno(context_);
            dropContext();
            return error;
        }
        if (!waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, requestLimit)) {
            // Read before dropContext() clears context_. A refused connection gives the context's
            // error, one still being set up after five seconds gives PA_ERR_TIMEOUT.
            const bool failed = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
            const int error = failed ? pa_context_errno(context_) : PA_ERR_TIMEOUT;
            dropContext();
            return error != PA_OK ? error : PA_ERR_CONNECTIONREFUSED;
        }
        // Set only now, so that onState() reports the loss of a working connection but not a
        // failed attempt.
        wasReady_ = true;
        // Numbers are not reused: the first connection is 1, its loss sets 0, and the next is 2.
        // Work tied to connection 1 can thus tell that it is not on the same one.
        connection_ = ++connections_;
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                              PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SERVER);
        // The answer is not waited for; dropping our reference leaves the operation running.
        if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(operation);
        fresh = true;
    }
    std::function<void()> connected;
    {
        std::lock_guard guard(notifierLock_);
        // Copied so that it can be called with no lock held, which lets it make requests or set
        // listeners.
        connected = connected_;
    }
    if (fresh && connected) connected();
    // Sinks may have come and gone while there was no connection.
    if (fresh) notifyEvent(Events::sinks);
    return PA_OK;
}

// PA_OK means every request was answered, not that the server agreed; callers look at what their
// Collector holds for that.
int PulseAudioContext::run(const std::function<std::vector<pa_operation*>(pa_context*)>& start) {
    Lock lock(*this);
    if (!isReady()) return PA_ERR_CONNECTIONTERMINATED;
    std::vector<pa_operation*> operations = start(context_);
    int result = PA_OK;
    for (pa_operation* operation : operations) {
        // A request that could not be started sets the error, but the others are still waited for
        // because they use the same Collector.
        if (operation == nullptr) result = pa_context_errno(context_);
    }
    auto running = [&] {
        for (pa_operation* operation : operations) {
            if (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return true;
        }
        return false;
    };
    const bool finished = waitUntil([&] { return !running(); }, requestLimit);
    for (pa_operation* operation : operations) {
        if (operation == nullptr) continue;
        if (pa_operation_get_state(operation) != PA_OPERATION_DONE) {
            // Without the cancel, a late answer would write to the caller's Collector after its
            // stack frame is gone.
            pa_operation_cancel(operation);
            result = isReady() && !finished ? PA_ERR_TIMEOUT : PA_ERR_CONNECTIONTERMINATED;
        }
        pa_operation_unref(operation);
    }
    return result;
}

int PulseAudioContext::readState(PulseServerState& state) {
    // Filled apart from `state`, so a failed read leaves the caller's last snapshot as it was.
    PulseServerState read;
    Collector collector{loop_, &read};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_get_client_info_list(context, onClient, &collector),
                                          pa_context_get_sink_input_info_list(context, onSinkInput, &collector),
                                          pa_context_get_sink_info_list(context, onSink, &collector),
                                          pa_context_get_server_info(context, onServer, &collector)};
    });
    if (error != PA_OK) return error;
    state = std::move(read);
    return PA_OK;
}

int PulseAudioContext::moveSinkInput(std::uint32_t input, const std::string& sink) {
    Collector collector{loop_};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_move_sink_input_by_name(context, input, sink.c_str(), onSuccess, &collector)};
    });
    if (error != PA_OK) return error;
    // A refusal arrives as a flag without a reason, so it is reported as PA_ERR_NOENTITY.
    return collector.success != 0 ? PA_OK : PA_ERR_NOENTITY;
}

// `index` is written only on success.
int PulseAudioContext::loadModule(const std::string& name, const std::string& arguments, std::uint32_t& index) {
    Collector collector{loop_};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_load_module(context, name.c_str(), arguments.c_str(), onIndex, &collector)};
    });
    if (error != PA_OK) return error;
    if (collector.index == PA_INVALID_INDEX) return PA_ERR_MODINITFAILED;
    index = collector.index;
    return PA_OK;
}

int PulseAudioContext::unloadModule(std::uint32_t index) {
    Collector collector{loop_};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_unload_module(context, index, onSuccess, &collector)};
    });
    if (error != PA_OK) return error;
    return collector.success != 0 ? PA_OK : PA_ERR_NOENTITY;
}

int PulseAudioContext::setDefaultSink(const std::string& sink) {
    Collector collector{loop_};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_set_default_sink(context, sink.c_str(), onSuccess, &collector)};
    });
    if (error != PA_OK) return error;
    return collector.success != 0 ? PA_OK : PA_ERR_NOENTITY;
}

// Takes two requests, first the default source's name and then its format. A source that
// disappears in between ends as an error, with `rate` and `channels` untouched.
int PulseAudioContext::defaultSourceFormat(std::uint32_t& rate, std::uint32_t& channels) {
    PulseServerState state;
    if (const int error = readState(state); error != PA_OK) return error;
    const std::string name = state.defaultSource;
    if (name.empty()) return PA_ERR_NOENTITY;
    Collector collector{loop_};
    const int error = run([&](pa_context* context) {
        return std::vector<pa_operation*>{pa_context_get_source_info_by_name(context, name.c_str(), onSource, &collector)};
    });
    if (error != PA_OK) return error;
    if (!collector.found) return PA_ERR_NOENTITY;
    rate = collector.rate;
    channels = collector.channels;
    return PA_OK;
}

std::uint64_t PulseAudioContext::eventCount(Events events) const {
    std::lock_guard guard(eventLock_);
    return events == Events::sinks ? sinkEvents_ : events_;
}

// Take `seen` from eventCount() before looking at the state. If `seen` is 7 and an event arrives
// before this call, the counter is 8 and the wait ends at once. `stop` runs with eventLock_ held,
// so it must not call eventCount() or notifyEvent().
void PulseAudioContext::waitForEvent(Events events, std::uint64_t seen, std::chrono::milliseconds timeout,
                                     const std::function<bool()>& stop) const {
    const std::uint64_t& counter = events == Events::sinks ? sinkEvents_ : events_;
    std::unique_lock guard(eventLock_);
    eventChanged_.wait_for(guard, timeout, [&] { return counter != seen || stop(); });
}

void PulseAudioContext::notifyEvent(Events events) {
    {
        std::lock_guard guard(eventLock_);
        ++events_;
        if (events == Events::sinks) ++sinkEvents_;
    }
    // Waiters for both counters share one condition variable, so all are woken and each checks its
    // own.
    eventChanged_.notify_all();
}

void PulseAudioContext::wake() const {
    // Taking the lock orders the waker's `stop` before the waiter's next look at it.
    { std::lock_guard guard(eventLock_); }
    eventChanged_.notify_all();
}

// Does not wait for a call of the former listener that is under way, as notifierLoop() works on a
// copy.
void PulseAudioContext::setServerLostListener(std::function<void()> listener) {
    std::lock_guard guard(notifierLock_);
    serverLost_ = std::move(listener);
}

// A listener set while a connection is up first runs at the next new one.
void PulseAudioContext::setConnectedListener(std::function<void()> listener) {
    std::lock_guard guard(notifierLock_);
    connected_ = std::move(listener);
}

bool PulseAudioContext::isPrivateSink(const std::string& name) const {
    const std::string prefix = options_.identifierPrefix + ".private.";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return name.rfind(prefix, 0) == 0;
}

// With the default prefix, "app.orvanelle.private.4321.2" loses its first 22 characters, leaving
// "4321.2", and the part before the dot gives 4321.
std::int32_t PulseAudioContext::privateSinkOwner(const std::string& name) const {
    if (!isPrivateSink(name)) return 0;
    const std::string rest = name.substr(options_.identifierPrefix.size() + std::string(".private.").size());
    return parsePID(rest.substr(0, rest.find('.')));
}

// The process ID keeps names of different running processes apart, the counter those within one:
// process 4321 makes names ending in "4321.1", then "4321.2".
std::string PulseAudioContext::newPrivateSinkName() {
    std::lock_guard guard(eventLock_);
    return options_.identifierPrefix + ".private." + std::to_string(ownPID_) + "." + std::to_string(++privateSinks_);
}

// Compares counts instead of using a flag, so a loss during a listener's call is not missed. If
// losses_ goes from 1 to 3 meanwhile, one more call covers both.
void PulseAudioContext::notifierLoop() {
    std::uint64_t reported = 0;
    std::unique_lock guard(notifierLock_);
    for (;;) {
        notifierWake_.wait(guard, [&] { return exiting_ || losses_ != reported; });
        if (exiting_) return;
        reported = losses_;
        auto listener = serverLost_;
        // The listener runs unlocked; otherwise onState() would block the loop's thread on this
        // lock until it returned.
        guard.unlock();
        if (listener) listener();
        guard.lock();
    }
}

void PulseAudioContext::onState(pa_context* context, void* data) {
    auto* self = static_cast<PulseAudioContext*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state) && self->wasReady_) {
        // Cleared so that one connection is counted as lost only once. The dead context itself
        // stays in context_ until connect() or the destructor drops it.
        self->wasReady_ = false;
        self->connection_ = 0;
        {
            std::lock_guard guard(self->notifierLock_);
            ++self->losses_;
        }
        self->notifierWake_.notify_all();
        self->notifyEvent();
    }
    // Sent for every state change, as connect() sleeps until the context is ready or has failed.
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioContext::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* data) {
    // The type combines what changed with how it changed, so it is masked before comparing. The
    // sink facility is 0, which a plain bit test could not detect.
    const bool sink = (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK;
    static_cast<PulseAudioContext*>(data)->notifyEvent(sink ? Events::sinks : Events::any);
}

}  // namespace orvanelle::platform::audio::pulse
