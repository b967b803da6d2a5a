#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvanelle::platform {

class CancellationToken;

// Unregisters its callback when destroyed, so a callback never outlives the wait it serves.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    ~CancellationRegistration();

private:
    friend class CancellationToken;
    struct State;
    CancellationRegistration(std::weak_ptr<void> owner, std::function<void(std::uint64_t)> remove, std::uint64_t id);
    void reset();

    std::weak_ptr<void> owner_;
    std::function<void(std::uint64_t)> remove_;
    std::uint64_t id_ = 0;
};

// The cancellation flag of one task. Cancelling is cooperative: it sets the flag, which the task
// reads, and wakes the stream waits registered on it. Nothing else the task awaits is interrupted,
// so a task that cancels itself (a loop running the cleanup that stops it) still completes its
// teardown calls.
class CancellationSource {
public:
    CancellationSource();

    // Sets the flag and runs the registered callbacks once, on the calling thread.
    void cancel() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] CancellationToken token() const;

private:
    friend class CancellationToken;
    struct State {
        std::mutex mutex;
        bool cancelled = false;
        std::uint64_t nextID = 1;
        std::map<std::uint64_t, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};

// The read side of a cancellation source. A default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    [[nodiscard]] bool isCancelled() const;
    // Runs `callback` once when the source is cancelled (at once, on this thread, if it already
    // is). The callback is dropped when the registration is destroyed first.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<CancellationSource::State> state) : state_(std::move(state)) {}
    std::shared_ptr<CancellationSource::State> state_;
};

}  // namespace orvanelle::platform
