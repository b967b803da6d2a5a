/*
 * Checks that loggers pass level, subsystem, category and message unchanged to the sink they
 * share. The in-memory sink keeps records that can be compared afterwards; the standard error sink
 * is judged by the text it writes. Order is expected across loggers on one thread, and within each
 * thread when several write at once.
 */
#include "platform/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orvanelle::platform {
namespace {

using Record = LogSink::Record;

TEST(Logger, MemorySinkKeepsEveryRecordOfEveryLoggerInOrder) {
    const auto sink = LogSink::memory();
    // Both loggers write to one sink but carry their own subsystem and category, so each record
    // must name the logger it came from.
    const Logger session(sink, "app.orvanelle", "session");
    const Logger audio(sink, "app.orvanelle.audio", "capture");

    session.info("starting");
    audio.debug("48000 Hz, 1 channel");
    session.error("connection lost");
    audio.info("stopped");

    // The calls alternate between the loggers, so grouping records by logger would fail this
    // comparison.
    EXPECT_EQ(sink->records(), (std::vector<Record>{
                                   {"info", "app.orvanelle", "session", "starting"},
                                   {"debug", "app.orvanelle.audio", "capture", "48000 Hz, 1 channel"},
                                   {"error", "app.orvanelle", "session", "connection lost"},
                                   {"info", "app.orvanelle.audio", "capture", "stopped"},
                               }));
    EXPECT_EQ(session.subsystem(), "app.orvanelle");
    EXPECT_EQ(audio.category(), "capture");
}

TEST(Logger, WritesMessagesVerbatim) {
    const auto sink = LogSink::memory();
    const Logger logger(sink, "app.orvanelle", "session");
    // Braces and percent signs would be altered, or raise an error, if a message were treated as a
    // format string. The empty message must still produce a record, and a line break must not
    // split one in two.
    const std::vector<std::string> messages{"{} and {0} are not fields", "100% %s %@", "", "two\nlines"};
    for (const std::string& message : messages) {
        logger.info(message);
    }

    std::vector<std::string> kept;
    for (const Record& record : sink->records()) {
        kept.push_back(record.message);
    }
    EXPECT_EQ(kept, messages);
}

TEST(Logger, KeepsTheOrderOfEachThreadWhenThreadsShareASink) {
    const auto sink = LogSink::memory();
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (const char* category : {"first", "second"}) {
        // The sink is captured by value so that each thread holds its own handle. The category is
        // a pointer to a string literal, which lives as long as the program.
        threads.emplace_back([sink, category] {
            const Logger logger(sink, "app.orvanelle", category);
            for (int i = 0; i < kPerThread; ++i) {
                logger.debug(std::to_string(i));
            }
        });
    }
    // Joining comes first, so all writes are finished before the records are read.
    for (std::thread& thread : threads) {
        thread.join();
    }

    const std::vector<Record> records = sink->records();
    // Checking the total first catches records that were lost or written twice.
    ASSERT_EQ(records.size(), 2U * kPerThread);
    // A std::string here makes the comparison below one of text; two character pointers would be
    // compared by address.
    for (const std::string category : {"first", "second"}) {
        int expected = 0;
        for (const Record& record : records) {
            if (record.category == category) {
                // How the threads interleave is not fixed, so each category is followed by itself:
                // its messages must count 0, 1, 2 and so on without a gap.
                EXPECT_EQ(record.message, std::to_string(expected++));
            }
        }
        // Without this, a category with no records at all would pass the loop.
        EXPECT_EQ(expected, kPerThread) << category;
    }
}

TEST(Logger, StandardErrorShowsLevelSubsystemCategoryAndMessage) {
    // Made while standard error is captured, so the sink sees no terminal and writes no colours.
    testing::internal::CaptureStderr();
    const auto sink = LogSink::standardError();
    const Logger logger(sink, "app.orvanelle", "session");
    logger.debug("socket open");
    logger.error("socket closed");
    // Fetching the text also ends the capture, so later output goes to the real standard error
    // again.
    const std::string written = testing::internal::GetCapturedStderr();

    // The pattern must match the whole text, so an extra line or a colour code would fail. Date
    // and time are matched only by their characters, since they change with every run.
    EXPECT_THAT(written, testing::MatchesRegex(
                             "[0-9-]+ [0-9:.]+ debug \\[app\\.orvanelle:session\\] socket open\n"
                             "[0-9-]+ [0-9:.]+ error \\[app\\.orvanelle:session\\] socket closed\n"));
    // This sink writes its records out and keeps none.
    EXPECT_TRUE(sink->records().empty());
}

}  // namespace
}  // namespace orvanelle::platform
