// The month's usage in usage.json: additions add up within a local calendar month and start over
// in the next, damaged values count as nothing, and two ledgers on one folder (the window and a
// terminal session) lose none of each other's seconds.
#include "settings/UsageLedger.h"

#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the namespace of UsageTotals and outside the unnamed one below.
inline void PrintTo(const UsageTotals& totals, std::ostream* out) {
    *out << "{sent " << totals.sentSeconds << " s, received " << totals.receivedSeconds << " s}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A time given as UTC calendar fields.
system_clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
    // The parameters hide the chrono types of the same names, hence the full qualification. The
    // sum counts from the UTC epoch and never consults TZ, so an instant made here stays the same
    // whichever TimeZone is in force.
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours(hour) +
           minutes(minute) + seconds(second);
}

// Sets TZ for the life of the object, so local months can be tested on any machine. POSIX zone
// strings need no time zone database.
class TimeZone {
public:
    // tzset() makes the C library take up the new value at once. TZ belongs to the whole process,
    // so no other thread should be working with local time while one of these is made or
    // destroyed.
    explicit TimeZone(const char* zone) {
        // Copied into a string before setenv(), which may invalidate the pointer getenv()
        // returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back what the constructor found, so nested objects must end in reverse order: a zone
    // local to a test gives way to the fixture's UTC0, and that one to the machine's own setting.
    ~TimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would restore TZ a second time, possibly over a zone set since.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    // Empty when TZ was not set at all, which differs from being set to an empty text: the
    // destructor then removes the variable.
    std::optional<std::string> previous_;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own directory. The
// ledger's folder is one level below it and does not exist until a ledger or the test creates it.
class UsageLedgerTest : public testing::Test {
protected:
    [[nodiscard]] fs::path folder() const { return directory_.path() / "orvanelle"; }
    [[nodiscard]] fs::path file() const { return folder() / "usage.json"; }
    // Makes a new ledger on each call, so a test that adds through one and reads through another
    // does not depend on totals held in a single object.
    [[nodiscard]] UsageLedger ledger() const { return {folder(), logger_}; }
    // Bare names in no particular order. The iterator throws if the folder does not exist, so call
    // this only after something has been written.
    [[nodiscard]] std::vector<fs::path> filesInFolder() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder())) files.push_back(entry.path().filename());
        return files;
    }

    test::TemporaryDirectory directory_;
    std::shared_ptr<platform::LogSink> sink_ = platform::LogSink::memory();
    platform::Logger logger_{sink_, "test.orvanelle", "usage"};
    // Keeps the months of all tests independent of the machine's zone; tests about other zones lay
    // their own TimeZone over it.
    TimeZone zone_{"UTC0"};
};

TEST_F(UsageLedgerTest, AddsUpWithinTheMonthInAFileOfItsOwn) {
    // The amounts here are sums of powers of two, so a double holds them exactly and the totals
    // can be compared with ==: 12.5 + 60.25 = 72.75 and 10.0 + 0.5 = 10.5.
    const auto now = utc(2026, 12, 10, 12, 0);
    EXPECT_EQ(ledger().month(now), UsageTotals{});
    EXPECT_FALSE(fs::exists(folder())) << "reading must not write";

    EXPECT_TRUE(ledger().add({12.5, 10.0}, now));
    // The last second of December still belongs to the month of `now`.
    EXPECT_TRUE(ledger().add({60.25, 0.5}, utc(2026, 12, 31, 23, 59, 59)));
    EXPECT_EQ(ledger().month(now), (UsageTotals{72.75, 10.5}));

    const auto stored = boost::json::parse(test::readFile(file())).as_object();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("month").as_string(), "2026-12");
    // to_number accepts any JSON number that converts, so the test does not depend on whether a
    // whole value was written as an integer or as a double.
    EXPECT_EQ(stored.at("sentSeconds").to_number<double>(), 72.75);
    EXPECT_EQ(stored.at("receivedSeconds").to_number<double>(), 10.5);
    EXPECT_EQ(filesInFolder(), std::vector<fs::path>{"usage.json"}) << "nothing beside it, not even a lock file";
    // The mask drops the set-id and sticky bits; what remains must be exactly 0700, with nothing
    // for group or others.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UsageLedgerTest, NothingNegativeOrNotFiniteIsAdded) {
    const auto now = utc(2026, 12, 10, 12, 0);
    ASSERT_TRUE(ledger().add({30.0, 20.0}, now));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // An addition with nothing usable in it still reports success and leaves the totals alone.
    for (const UsageTotals added : {UsageTotals{-5.0, -1.0}, UsageTotals{nan, nan}, UsageTotals{infinity, -infinity}}) {
        EXPECT_TRUE(ledger().add(added, now));
    }
    // The two fields are judged separately: -5.0 is dropped while 4.0 counts, which turns 30 and
    // 20 into 30 and 24.
    EXPECT_TRUE(ledger().add({-5.0, 4.0}, now));
    EXPECT_EQ(ledger().month(now), (UsageTotals{30.0, 24.0}));
}

// The month is the local one: the same instant is in November in New York and in December in Tokyo.
TEST_F(UsageLedgerTest, TheMonthIsTheLocalCalendarMonth) {
    struct Case {
        const char* zone;
        system_clock::time_point now;
        std::string month;
    };
    // POSIX offsets are what must be added to local time to get UTC, so JST-9 is nine hours ahead
    // and EST5 five behind. Tokyo's December thus begins at 15:00 UTC on 30 November and New
    // York's at 05:00 UTC on 1 December; 03:00 UTC on 1 January 2027 is still 22:00 on 31 December
    // in New York.
    const std::vector<Case> cases{
        {"UTC0", utc(2026, 11, 30, 23, 59, 59), "2026-11"},
        {"UTC0", utc(2026, 12, 1, 0, 0), "2026-12"},
        {"JST-9", utc(2026, 11, 30, 14, 59, 59), "2026-11"},
        {"JST-9", utc(2026, 11, 30, 15, 0), "2026-12"},
        {"EST5", utc(2026, 12, 1, 4, 59, 59), "2026-11"},
        {"EST5", utc(2026, 12, 1, 5, 0), "2026-12"},
        {"EST5", utc(2027, 1, 1, 3, 0), "2026-12"},
        {"JST-9", utc(2026, 12, 31, 15, 0), "2027-01"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(std::string(example.zone) + " " + example.month);
        // Lives for one round of the loop, after which UTC0 is back in force.
        const TimeZone zone(example.zone);
        EXPECT_EQ(UsageLedger::monthKey(UsageLedger::monthOf(example.now)), example.month);
    }
}

TEST_F(UsageLedgerTest, ANewLocalMonthStartsFromZero) {
    const TimeZone tokyo("JST-9");
    // 23:59:59 on 30 November in Tokyo; one second later it is December there, although UTC still
    // has nine hours of November left.
    const auto lastSecondOfNovember = utc(2026, 11, 30, 14, 59, 59);
    const auto firstSecondOfDecember = utc(2026, 11, 30, 15, 0);
    ASSERT_TRUE(ledger().add({100.0, 90.0}, lastSecondOfNovember));
    EXPECT_EQ(ledger().month(lastSecondOfNovember), (UsageTotals{100.0, 90.0}));
    // Nothing added yet this month: November's totals are not this month's.
    EXPECT_EQ(ledger().month(firstSecondOfDecember), UsageTotals{});

    ASSERT_TRUE(ledger().add({6.0, 5.0}, firstSecondOfDecember));
    EXPECT_EQ(ledger().month(firstSecondOfDecember), (UsageTotals{6.0, 5.0}));
    EXPECT_EQ(ledger().month(lastSecondOfNovember), UsageTotals{}) << "only the latest month is kept";
    EXPECT_EQ(boost::json::parse(test::readFile(file())).at("month").as_string(), "2026-12");
}

// Hand edits and damaged disks: what is no total counts as zero, and the next addition writes a
// good one over it.
TEST_F(UsageLedgerTest, ValuesThatAreNoTotalReadAsZero) {
    const auto now = utc(2026, 12, 10, 12, 0);
    struct Case {
        std::string what;
        std::string content;
        UsageTotals read;
    };
    // A bad number costs only its own field, as in "negative", where the 10 received seconds stay.
    // A month that is missing, different or not a text discards both fields.
    const std::vector<Case> cases{
        {"good", R"({"month": "2026-12", "sentSeconds": 12.5, "receivedSeconds": 10})", {12.5, 10.0}},
        {"negative", R"({"month": "2026-12", "sentSeconds": -12.5, "receivedSeconds": 10})", {0.0, 10.0}},
        {"texts", R"({"month": "2026-12", "sentSeconds": "12.5", "receivedSeconds": true})", {}},
        {"null and missing", R"({"month": "2026-12", "sentSeconds": null})", {}},
        {"too large for a double", R"({"month": "2026-12", "sentSeconds": 1e400, "receivedSeconds": 3})", {0.0, 3.0}},
        {"another month", R"({"month": "2026-11", "sentSeconds": 12.5, "receivedSeconds": 10})", {}},
        {"a month that is no text", R"({"month": 202612, "sentSeconds": 12.5, "receivedSeconds": 10})", {}},
        {"no month", R"({"sentSeconds": 12.5, "receivedSeconds": 10})", {}},
        {"not an object", R"([12.5, 10])", {}},
        {"not JSON", R"({"month": "2026-12", "sentSec)", {}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.what);
        // Starts each case in an empty folder, so nothing an earlier case left behind can affect
        // it.
        fs::remove_all(folder());
        fs::create_directories(folder());
        test::writeFile(file(), example.content);
        EXPECT_EQ(ledger().month(now), example.read);
        ASSERT_TRUE(ledger().add({1.0, 1.0}, now));
        // The addition goes on top of what was readable: "negative" reads as 0 and 10 and ends at
        // 1 and 11, while "not JSON" ends at 1 and 1.
        EXPECT_EQ(ledger().month(now), (UsageTotals{example.read.sentSeconds + 1.0, example.read.receivedSeconds + 1.0}));
    }
}

TEST_F(UsageLedgerTest, AFileThatIsNotJsonIsKeptAside) {
    const auto now = utc(2026, 12, 10, 12, 0);
    fs::create_directories(folder());
    // Only the closing brace is missing. The text still fails to parse as a whole, so its 4
    // seconds are not counted.
    const std::string damaged = R"({"month": "2026-12", "sentSeconds": 4)";
    test::writeFile(file(), damaged);
    ASSERT_TRUE(ledger().add({1.0, 2.0}, now));
    EXPECT_EQ(ledger().month(now), (UsageTotals{1.0, 2.0}));
    std::vector<fs::path> aside;
    for (const auto& name : filesInFolder()) {
        // rfind with position 0 matches only at the start of the name, which leaves the ending of
        // the name open.
        if (name.string().rfind("usage.json.corrupt-", 0) == 0) aside.push_back(folder() / name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside.front()), damaged);
}

// The window and a terminal session each hold a ledger on the same folder; every addition reads
// what the other wrote, also when both add at the same moment.
TEST_F(UsageLedgerTest, TwoLedgersOnOneFolderKeepBothSums) {
    const auto now = utc(2026, 12, 10, 12, 0);
    UsageLedger window = ledger();
    UsageLedger terminal = ledger();
    // The additions alternate, so the third must build on the 20 and 2 the other ledger wrote;
    // from its own 10 and 1 the window would end at 40 and 4 instead of 60 and 6.
    ASSERT_TRUE(window.add({10.0, 1.0}, now));
    ASSERT_TRUE(terminal.add({20.0, 2.0}, now));
    ASSERT_TRUE(window.add({30.0, 3.0}, now));
    EXPECT_EQ(terminal.month(now), (UsageTotals{60.0, 6.0}));

    constexpr int kAdditions = 25;
    const auto addMany = [&] {
        // Each thread has a ledger of its own, so the additions meet at the file and not in a
        // shared ledger object.
        UsageLedger own = ledger();
        for (int i = 0; i < kAdditions; ++i) EXPECT_TRUE(own.add({1.0, 0.5}, now));
    };
    std::thread first(addMany);
    std::thread second(addMany);
    first.join();
    second.join();
    // Read after both joins: 50 additions of 1.0 and 0.5 bring 60 and 6 to 110 and 31. One lost
    // update would make the sum fall short.
    EXPECT_EQ(window.month(now), (UsageTotals{60.0 + 2 * kAdditions, 6.0 + kAdditions}));
}

// Needs neither folder nor zone, hence no fixture. January shows the leading zero.
TEST(UsageLedgerMonthKey, IsTheYearAndTwoDigitMonth) {
    EXPECT_EQ(UsageLedger::monthKey(std::chrono::year{2026} / std::chrono::December), "2026-12");
    EXPECT_EQ(UsageLedger::monthKey(std::chrono::year{2027} / std::chrono::January), "2027-01");
}

}  // namespace
}  // namespace orvanelle
