/*
 * Drives Task, its cancellation tokens and runOn on an io context that the test pumps by hand.
 * Nothing a spawned coroutine does can show before runUntilIdle, so each test can look at the
 * state before and after. Results come back through locals captured by reference, which must
 * outlive the pumping.
 */
#include "platform/Task.h"

#include "platform/AsyncStream.h"
#include "support/IoHarness.h"

#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

namespace orvanelle::platform {
namespace {

namespace asio = boost::asio;

class TaskTest : public testing::Test {
protected:
    orvanelle::test::IoHarness harness;
};

TEST_F(TaskTest, RunsOnlyFromTheExecutor) {
    bool ran = false;
    auto task = Task::spawn(harness.io.get_executor(), [&](CancellationToken) -> asio::awaitable<void> {
        ran = true;
        co_return;
    });
    // Spawning only queues the coroutine; its body must not run inside the call.
    EXPECT_FALSE(ran);
    harness.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(task.failure());
}

TEST_F(TaskTest, CancelWakesAStreamWaitAndTheTaskSeesItWasCancelled) {
    auto [stream, producer] = AsyncStream<int>::make();
    auto shared = std::make_shared<AsyncStream<int>>(std::move(stream));
    std::optional<bool> sawCancellation;
    auto task = Task::spawn(harness.io.get_executor(), [&, shared](CancellationToken token) -> asio::awaitable<void> {
        // Cancelling the token makes next give an empty value, the same as the end of a stream, so
        // the task has to ask the token which of the two happened.
        while (co_await shared->next(token)) {
        }
        sawCancellation = token.isCancelled();
    });
    harness.runUntilIdle();
    // Tests that the optional is still empty, meaning the task is still waiting, not that it holds
    // false.
    EXPECT_FALSE(sawCancellation);
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    harness.runUntilIdle();
    EXPECT_EQ(sawCancellation, true);
    EXPECT_TRUE(task.isFinished());
}

TEST_F(TaskTest, CancellationDoesNotInterruptOtherAwaits) {
    // A task that cancels itself keeps running its teardown to the end.
    bool finishedTeardown = false;
    // Declared apart from the spawn so that the body can reach its own handle. The assignment is
    // complete before the body runs, because spawning does not start it.
    Task task;
    task = Task::spawn(harness.io.get_executor(), [&](CancellationToken token) -> asio::awaitable<void> {
        task.cancel();
        auto [stream, producer] = AsyncStream<int>::make();
        producer.yield(1);
        auto value = co_await stream.next();  // no token: not tied to the task's cancellation
        finishedTeardown = token.isCancelled() && value == 1;
    });
    harness.runUntilIdle();
    EXPECT_TRUE(finishedTeardown);
}

TEST_F(TaskTest, AnEscapingExceptionIsKept) {
    auto task = Task::spawn(harness.io.get_executor(), [](CancellationToken) -> asio::awaitable<void> {
        throw std::runtime_error("broken");
        // Never reached, but its presence is what makes the lambda a coroutine.
        co_return;
    });
    harness.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(task.failure());
}

TEST_F(TaskTest, EmptyHandleIsHarmless) {
    Task task;
    task.cancel();
    EXPECT_FALSE(task.isCancelled());
    EXPECT_FALSE(task.isFinished());
}

TEST_F(TaskTest, RunOnHopsOntoTheExecutorAndBack) {
    auto strand = asio::make_strand(harness.io);
    bool onStrand = false;
    int result = 0;
    harness.spawn([&]() -> asio::awaitable<void> {
        result = co_await runOn<int>(strand, [&]() -> asio::awaitable<int> {
            onStrand = strand.running_in_this_thread();
            co_return 42;
        });
    });
    harness.runUntilIdle();
    EXPECT_TRUE(onStrand);
    EXPECT_EQ(result, 42);
}

TEST(CancellationTokenTest, RegistrationsRunOnceAndNotAfterTheyAreDropped) {
    CancellationSource source;
    int kept = 0;
    int dropped = 0;
    auto registration = source.token().onCancel([&] { ++kept; });
    { auto gone = source.token().onCancel([&] { ++dropped; }); }
    // The second call must not run the callback again, so kept stays at 1.
    source.cancel();
    source.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    int late = 0;
    // Registering on a source that is already cancelled runs the callback at once, so a late
    // caller does not miss it.
    auto afterwards = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

}  // namespace
}  // namespace orvanelle::platform
