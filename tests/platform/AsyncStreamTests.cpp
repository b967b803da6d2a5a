/*
 * Exercises an asynchronous stream whose producer side is called from ordinary code or from
 * threads while a coroutine awaits the values. Most tests hand the stream to a coroutine that
 * copies values into a shared record, run the harness until it is idle, and then inspect that
 * record. Whatever is yielded or finished later becomes visible there once the harness runs again.
 * Other tests look at the result of each yield, at the reason given to the termination handler,
 * and at which executor or thread the consumer resumes on.
 */
#include "platform/AsyncStream.h"

#include "support/IoHarness.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace orvanelle::platform {
namespace {

namespace asio = boost::asio;
using testing::ElementsAre;

// Shared by the coroutine and the test. The flag tells a loop that has ended from one that is
// still waiting, which the received values alone cannot show.
struct Consumer {
    std::vector<int> received;
    bool ended = false;
};

// Takes its arguments by value because the detached coroutine outlives the call that starts it;
// references would dangle at the first suspension. The loop tests the optional and not the number
// in it, so a yielded 0 is an ordinary element.
asio::awaitable<void> drain(AsyncStream<int> stream, std::shared_ptr<Consumer> consumer, CancellationToken token = {}) {
    while (auto value = co_await stream.next(token)) consumer->received.push_back(*value);
    consumer->ended = true;
}

class AsyncStreamTest : public testing::Test {
protected:
    // Returns once the harness has no more work, which may leave the coroutine suspended inside
    // next. The record is therefore shared, and a test that yields more must run the harness again
    // before reading it.
    std::shared_ptr<Consumer> consume(AsyncStream<int> stream, CancellationToken token = {}) {
        auto consumer = std::make_shared<Consumer>();
        asio::co_spawn(harness.io, drain(std::move(stream), consumer, token), asio::detached);
        harness.runUntilIdle();
        return consumer;
    }

    orvanelle::test::IoHarness harness;
};

TEST_F(AsyncStreamTest, DeliversInOrderBothBufferedAndToAWaitingConsumer) {
    auto [stream, producer] = AsyncStream<int>::make();
    // No consumer exists yet, so this element has to wait in the buffer, while 2 and 3 arrive with
    // the coroutine already waiting.
    EXPECT_EQ(producer.yield(1), StreamYieldResult::enqueued);
    auto consumer = consume(std::move(stream));
    producer.yield(2);
    producer.yield(3);
    harness.runUntilIdle();
    EXPECT_THAT(consumer->received, ElementsAre(1, 2, 3));
    // An empty buffer means waiting, not the end; the loop leaves only after finish.
    EXPECT_FALSE(consumer->ended);
    producer.finish();
    harness.runUntilIdle();
    EXPECT_TRUE(consumer->ended);
}

TEST_F(AsyncStreamTest, NewestPolicyDropsTheOldestWhenFull) {
    struct Case {
        std::size_t limit;
        int yields;
        std::vector<int> kept;
    };
    // With limit 3 and five yields, 4 pushes out 1 and 5 pushes out 2, leaving 3, 4, 5. Three
    // yields just fill the buffer and lose nothing, and limit 0 keeps no element at all.
    for (const auto& testCase : std::vector<Case>{{3, 5, {3, 4, 5}}, {3, 3, {1, 2, 3}}, {1, 4, {4}}, {0, 2, {}}}) {
        SCOPED_TRACE(testCase.limit);
        auto [stream, producer] = AsyncStream<int>::make(StreamBuffering::newest(testCase.limit));
        int dropped = 0;
        for (int i = 1; i <= testCase.yields; ++i) dropped += producer.yield(i) == StreamYieldResult::dropped;
        // A yield reports a drop even when its own element stays and an older one goes: limit 1
        // with four yields gives three drops and keeps 4.
        EXPECT_EQ(dropped, testCase.yields - static_cast<int>(testCase.kept.size()));
        // Finishing before the consumer starts lets the loop drain the buffer and end in a single
        // run.
        producer.finish();
        auto consumer = consume(std::move(stream));
        EXPECT_EQ(consumer->received, testCase.kept);
        EXPECT_TRUE(consumer->ended);
    }
}

TEST_F(AsyncStreamTest, FinishKeepsBufferedElementsAndRefusesNewOnes) {
    auto [stream, producer] = AsyncStream<int>::make();
    producer.yield(1);
    producer.finish();
    // Refused elements must not join the buffer, so the consumer below sees 1 alone.
    EXPECT_EQ(producer.yield(2), StreamYieldResult::terminated);
    auto consumer = consume(std::move(stream));
    EXPECT_THAT(consumer->received, ElementsAre(1));
    EXPECT_TRUE(consumer->ended);
}

TEST_F(AsyncStreamTest, TerminationHandlerRunsOnceWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(AsyncStream<int>&, AsyncStream<int>::Producer&, CancellationSource&)> end;
        StreamTermination reason;
    };
    // Assigning an empty value releases the only handle on that side, which ends the stream
    // without an explicit finish.
    const std::vector<Case> cases = {
        {"finish, twice", [](auto&, auto& c, auto&) { c.finish(); c.finish(); }, StreamTermination::finished},
        {"last producer gone", [](auto&, auto& c, auto&) { c = {}; }, StreamTermination::finished},
        {"consumer destroyed", [](auto& s, auto&, auto&) { s = {}; }, StreamTermination::cancelled},
        {"waiting consumer cancelled", [](auto&, auto&, auto& source) { source.cancel(); }, StreamTermination::cancelled},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto [stream, producer] = AsyncStream<int>::make();
        std::vector<StreamTermination> terminations;
        producer.setOnTermination([&](StreamTermination reason) { terminations.push_back(reason); });
        CancellationSource source;
        std::shared_ptr<Consumer> consumer;
        // Cancellation reaches the stream only through the token of a waiting consumer, so this
        // case alone gives the stream away. The others keep it in the test, where its destruction
        // cannot be mistaken for the cause under test.
        if (std::string(testCase.name) == "waiting consumer cancelled") {
            consumer = consume(std::move(stream), source.token());
        }
        testCase.end(stream, producer, source);
        harness.runUntilIdle();
        EXPECT_THAT(terminations, ElementsAre(testCase.reason));
        if (consumer) {
            EXPECT_TRUE(consumer->ended);
        }
        // A further finish must not run the handler again. After the case that released the
        // producer, this also calls finish on an empty one.
        producer.finish();
        EXPECT_EQ(terminations.size(), 1u);
    }
}

TEST_F(AsyncStreamTest, HandlerSetAfterTheEndRunsAtOnce) {
    auto [stream, producer] = AsyncStream<int>::make();
    stream = {};
    std::optional<StreamTermination> reason;
    producer.setOnTermination([&](StreamTermination r) { reason = r; });
    // The harness has not run since the handler was set, so the handler must have been called
    // inside setOnTermination itself.
    EXPECT_EQ(reason, StreamTermination::cancelled);
}

TEST_F(AsyncStreamTest, CancelledConsumerEndsAtTheNextElementAndDropsTheBuffer) {
    auto [stream, producer] = AsyncStream<int>::make();
    producer.yield(1);
    CancellationSource source;
    source.cancel();
    // The token is cancelled before the coroutine first asks for an element, so cancellation has
    // to win over the 1 that is already buffered.
    auto consumer = consume(std::move(stream), source.token());
    EXPECT_TRUE(consumer->received.empty());
    EXPECT_TRUE(consumer->ended);
    EXPECT_EQ(producer.yield(2), StreamYieldResult::terminated);
}

TEST_F(AsyncStreamTest, ConsumerResumesOnItsOwnExecutor) {
    auto strand = asio::make_strand(harness.io);
    auto [stream, producer] = AsyncStream<int>::make();
    bool onStrand = false;
    asio::co_spawn(
        strand,
        [&, s = std::move(stream)]() mutable -> asio::awaitable<void> {
            co_await s.next();
            onStrand = strand.running_in_this_thread();
        },
        asio::detached);
    // Brings the coroutine to its await first, so that the yield below resumes a suspended
    // consumer and does not merely fill the buffer.
    harness.runUntilIdle();
    // Yields from a thread that does not run the harness. Resuming the coroutine directly on that
    // thread would leave the flag false, as would never resuming it.
    std::thread producerThread([&] { producer.yield(7); });
    producerThread.join();
    harness.runUntilIdle();
    EXPECT_TRUE(onStrand);
}

TEST_F(AsyncStreamTest, ProducersOnManyThreadsLoseNothingUnbounded) {
    auto [stream, producer] = AsyncStream<int>::make();
    asio::thread_pool consumerThread(1);
    auto consumer = std::make_shared<Consumer>();
    asio::co_spawn(consumerThread, drain(std::move(stream), consumer), asio::detached);
    constexpr int perThread = 5000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([t, c = producer] {
            // Thread t yields the range from t * 5000 to t * 5000 + 4999, so dividing by 5000
            // gives the thread back: 10003 belongs to thread 2.
            for (int i = 0; i < perThread; ++i) c.yield(t * perThread + i);
        });
    }
    for (auto& thread : producers) thread.join();
    // The threads' copies are gone by now, so this releases the last producer and ends the stream.
    // Without it the coroutine would keep waiting and the join below would not return.
    producer = {};
    // Joining also makes the record safe to read here, since the pool thread was writing it until
    // then.
    consumerThread.join();
    ASSERT_TRUE(consumer->ended);
    ASSERT_EQ(consumer->received.size(), 4u * perThread);
    // Each producer's elements arrive in the order it yielded them.
    std::vector<int> last(4, -1);
    for (int value : consumer->received) {
        // Threads may interleave freely, so order is checked per thread. Starting from -1 lets the
        // very first value, 0, pass.
        EXPECT_GT(value, last[static_cast<std::size_t>(value / perThread)]);
        last[static_cast<std::size_t>(value / perThread)] = value;
    }
}

}  // namespace
}  // namespace orvanelle::platform
