/*
 * Pairs a mutex-guarded record of the first completion with a stream that wakes the waiter.
 * `complete` writes the record, then yields the same value; `wait` takes it from the stream, or
 * from the record when the stream gives none.
 */
#include "realtime/OneShotLatch.h"

#include "platform/Sleep.h"

namespace orvanelle {

OneShotLatch::OneShotLatch() {
    auto [stream, producer] = platform::AsyncStream<Completion>::make(platform::StreamBuffering::newest(1));
    waiter_ = std::move(stream);
    resume_ = std::move(producer);
}

boost::asio::awaitable<void> OneShotLatch::wait(platform::CancellationToken cancellation) {
    auto completion = co_await waiter_.next(cancellation);
    if (!completion) {
        // Cancelled: the cancellation is this latch's completion unless another came first.
        complete(Completion::failure(std::make_exception_ptr(platform::CancellationError())));
        std::lock_guard lock(mutex_);
        completion = completion_;
    }
    if (completion->error) std::rethrow_exception(completion->error);
}

void OneShotLatch::complete(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        if (completion_) return;
        completion_ = completion;
    }
    // Yielded after the lock is released, so that a waiter resumed from here can take `mutex_`
    // itself.
    resume_.yield(std::move(completion));
}

bool OneShotLatch::isCompleted() const {
    std::lock_guard lock(mutex_);
    return completion_.has_value();
}

}  // namespace orvanelle
