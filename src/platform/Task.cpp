/*
 * Implements cooperative cancellation and the handle on a spawned coroutine that builds on it. A
 * source and its tokens share one state, guarded by its mutex, which holds the flag and the
 * callbacks to run on cancellation. A registration removes its callback when it is destroyed.
 * `Task::spawn` gives the body a token from the task's own source, and the completion handler
 * records how the body ended.
 */
#include "platform/Task.h"

#include <boost/asio/use_awaitable.hpp>

namespace orvanelle::platform {

CancellationRegistration::CancellationRegistration(std::weak_ptr<void> owner, std::function<void(std::uint64_t)> remove,
                                                   std::uint64_t id)
    : owner_(std::move(owner)), remove_(std::move(remove)), id_(id) {}

// Clearing the other id leaves the moved-from registration with nothing to remove, so its
// destructor cannot unregister the callback.
CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : owner_(std::move(other.owner_)), remove_(std::move(other.remove_)), id_(std::exchange(other.id_, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        // Drops the callback this object held until now; otherwise it would stay registered with
        // nobody left to remove it.
        reset();
        owner_ = std::move(other.owner_);
        remove_ = std::move(other.remove_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() { reset(); }

// An id of 0 means nothing is registered, which also makes repeated calls harmless. It does not
// wait for a callback that `cancel` has already taken out and may be running.
void CancellationRegistration::reset() {
    if (id_ != 0 && remove_) {
        if (auto owner = owner_.lock()) remove_(id_);
    }
    id_ = 0;
    remove_ = nullptr;
    owner_.reset();
}

CancellationSource::CancellationSource() : state_(std::make_shared<State>()) {}

// Callbacks run on the calling thread, in the order they were registered, since the map is sorted
// by rising id. Later calls return early, so each callback runs at most once.
void CancellationSource::cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        // Taken out under the lock but run after it is released: a callback may query the token or
        // drop a registration, which locks the same mutex.
        callbacks.swap(state_->callbacks);
    }
    for (auto& [id, callback] : callbacks) callback();
}

bool CancellationSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

CancellationToken CancellationSource::token() const { return CancellationToken(state_); }

bool CancellationToken::isCancelled() const {
    // A token without a source can never be cancelled.
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

// Checking the flag and storing the callback under one lock means a concurrent `cancel` either
// finds the callback or is noticed here; it cannot be missed.
CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state_) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            id = state_->nextID++;
            state_->callbacks.emplace(id, std::move(callback));
        }
    }
    // Still 0 means cancellation came first, so the callback runs at once on this thread, outside
    // the lock. This relies on real ids never being 0.
    if (id == 0) {
        callback();
        return {};
    }
    std::weak_ptr<CancellationSource::State> weak = state_;
    auto remove = [weak](std::uint64_t registered) {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->callbacks.erase(registered);
        }
    };
    return CancellationRegistration(std::weak_ptr<void>(state_), std::move(remove), id);
}

Task Task::spawn(const asio::any_io_executor& executor, Body body) {
    Task task;
    task.state_ = std::make_shared<State>();
    // The token shares the cancellation state, so the body can go on asking it after the handle is
    // gone.
    auto token = task.state_->source.token();
    // The completion keeps only a weak reference: the coroutine frame owns the body, the handle
    // owns the state, and neither keeps the other alive.
    std::weak_ptr<State> weak = task.state_;
    asio::co_spawn(
        executor,
        [body = std::move(body), token]() -> asio::awaitable<void> { co_await body(token); },
        [weak](std::exception_ptr failure) {
            // If the last handle has been dropped, the outcome is discarded, including any
            // exception.
            if (auto state = weak.lock()) {
                // Stored before `finished`, so a thread that sees `isFinished()` return true can
                // then read the failure.
                state->failure = failure;
                state->finished = true;
            }
        });
    return task;
}

void Task::cancel() const {
    if (state_) state_->source.cancel();
}

bool Task::isCancelled() const { return state_ && state_->source.isCancelled(); }

bool Task::isFinished() const { return state_ && state_->finished; }

// Null for an empty handle, a task still running or a body that ended normally; `isFinished` tells
// the last two apart.
std::exception_ptr Task::failure() const { return state_ ? state_->failure : nullptr; }

}  // namespace orvanelle::platform
