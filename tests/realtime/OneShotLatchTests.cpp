/*
 * Checks that a one-shot latch keeps its first completion and hands it to a waiter that arrives
 * before or after it. Each wait runs as a coroutine on a test harness and reports into a shared
 * outcome, which is read once the harness has run. The latch is completed from the test's own
 * thread, through a cancelled token and from a second thread.
 */
#include "realtime/OneShotLatch.h"

#include "platform/Sleep.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using Completion = OneShotLatch::Completion;

// With the default token nothing in these tests can cancel the wait, so it ends only when the
// latch completes.
std::shared_ptr<test::IoHarness::Outcome> waitOn(test::IoHarness& harness, std::shared_ptr<OneShotLatch> latch,
                                                    platform::CancellationToken token = {}) {
    return harness.spawn([latch, token]() -> asio::awaitable<void> { co_await latch->wait(token); });
}

TEST(OneShotLatchTest, FirstCompletionWinsWhetherBeforeOrAfterTheWait) {
    test::IoHarness harness;
    for (bool completeFirst : {true, false}) {
        SCOPED_TRACE(completeFirst);
        auto latch = std::make_shared<OneShotLatch>();
        std::shared_ptr<test::IoHarness::Outcome> outcome;
        if (!completeFirst) {
            outcome = waitOn(harness, latch);
            // Lets the coroutine reach wait() and suspend there before the latch completes.
            // Without this run the second pass might start its wait late and repeat the first
            // order.
            harness.runUntilIdle();
            EXPECT_FALSE(outcome->done);
        }
        latch->complete(Completion::failure(std::make_exception_ptr(std::runtime_error("first"))));
        // This success comes too late and must be dropped; if it replaced the failure,
        // outcome->error would be empty.
        latch->complete(Completion::success());
        if (completeFirst) outcome = waitOn(harness, latch);
        harness.runUntilIdle();
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->error);
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "first");
        }
    }
}

TEST(OneShotLatchTest, SuccessReturnsAndCancellationCompletesWithTheCancellationError) {
    test::IoHarness harness;
    auto succeeded = std::make_shared<OneShotLatch>();
    auto outcome = waitOn(harness, succeeded);
    succeeded->complete(Completion::success());
    harness.runUntilIdle();
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);

    auto cancelledLatch = std::make_shared<OneShotLatch>();
    platform::CancellationSource source;
    auto cancelled = waitOn(harness, cancelledLatch, source.token());
    harness.runUntilIdle();
    // The wait is already suspended, so the cancel has to wake it. isCompleted() below shows that
    // the latch itself completes, not just this one wait.
    source.cancel();
    harness.runUntilIdle();
    ASSERT_TRUE(cancelled->error);
    EXPECT_THROW(std::rethrow_exception(cancelled->error), platform::CancellationError);
    EXPECT_TRUE(cancelledLatch->isCompleted());
}

TEST(OneShotLatchTest, CompletesFromAnotherThread) {
    test::IoHarness harness;
    auto latch = std::make_shared<OneShotLatch>();
    auto outcome = waitOn(harness, latch);
    harness.runUntilIdle();
    std::thread other([latch] { latch->complete(Completion::success()); });
    // After join() complete() has returned, but the waiting coroutine still has to be resumed
    // through the harness, hence runUntil().
    other.join();
    EXPECT_TRUE(harness.runUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
}

}  // namespace
}  // namespace orvanelle
