// `orvanelle usage` in-process: this month's minutes from the ledger a session adds to, the
// estimated cost only when a price is saved, the locale's numbers and month name, and --json.
#include "app/InProcessHeadless.h"
#include "settings/UsageLedger.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// The current local month as the C library names it in English: "December 2026".
std::string englishMonthNow() {
    // strftime returns the length without the terminating zero, which sizes the string; the
    // longest month name with a four-digit year takes 14 of the 64 characters. The names are
    // English as long as the process keeps the C time locale.
    const std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%B %Y", &local));
}

class HeadlessUsageTest : public testing::Test {
protected:
    // Must be the folder the command derives from XDG_CONFIG_HOME, since `used` writes the ledger
    // straight into it and the command reads it from there.
    [[nodiscard]] fs::path folder() const { return temporary.path() / "config" / "orvanelle"; }
    [[nodiscard]] test::Finished run(const std::vector<std::string>& arguments, const std::string& language = "C") const {
        return test::runHeadless(arguments, {{"XDG_CONFIG_HOME", (temporary.path() / "config").string()}, {"LANG", language}});
    }
    // What sessions of this month added.
    void used(double sentSeconds, double receivedSeconds) const {
        // Each call makes a new ledger object, so totals add up through the folder and not in
        // memory. ASSERT macros need a function that returns void, and a failure ends just this
        // helper, not the test that called it.
        ASSERT_TRUE(UsageLedger(folder(), logger).add({sentSeconds, receivedSeconds}, system_clock::now()));
    }
    void setPrice(const std::string& price) const {
        const auto saved = run({"settings", "--price-per-minute", price});
        ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    }

    test::TemporaryDirectory temporary;
    // Declared before the logger, which is built from it.
    std::shared_ptr<platform::LogSink> sink = platform::LogSink::memory();
    platform::Logger logger{sink, "test.orvanelle", "usage"};
};

TEST_F(HeadlessUsageTest, PrintsThisMonthsMinutesAndNoCostWithoutAPrice) {
    const auto empty = run({"usage"});
    ASSERT_EQ(empty.exitStatus, 0) << empty.errors;
    EXPECT_EQ(empty.output, "This month (" + englishMonthNow() + "): 0.0 minutes sent, 0.0 minutes received\n");
    EXPECT_FALSE(fs::exists(folder() / "usage.json")) << "reading must not write";

    // Two additions show that the ledger sums instead of replacing: 700 + 50 is 750 seconds or
    // 12.5 minutes, and 600 + 6 is 606 seconds or 10.1 minutes.
    used(700.0, 600.0);
    used(50.0, 6.0);
    const auto printed = run({"usage"});
    ASSERT_EQ(printed.exitStatus, 0) << printed.errors;
    EXPECT_EQ(printed.output, "This month (" + englishMonthNow() + "): 12.5 minutes sent, 10.1 minutes received\n");
    EXPECT_EQ(printed.errors, "");
}

// Only sent minutes are charged: 12.5 × 0.06 is 0.75, and the 10.1 received minutes add nothing.
TEST_F(HeadlessUsageTest, EstimatesTheCostOfTheMinutesSentAtTheSavedPrice) {
    used(750.0, 606.0);
    setPrice("0.06");
    const auto priced = run({"usage"});
    ASSERT_EQ(priced.exitStatus, 0) << priced.errors;
    EXPECT_EQ(priced.output, "This month (" + englishMonthNow() +
                                 "): 12.5 minutes sent, 10.1 minutes received\n"
                                 "Estimated cost of the minutes sent: about 0.75 at 0.06 per minute\n");
    // A price of zero is a price.
    setPrice("0");
    EXPECT_NE(run({"usage"}).output.find("about 0.00 at 0.00 per minute\n"), std::string::npos);
    // An empty value removes the saved price, and the cost line goes with it, unlike a price of
    // zero.
    setPrice("");
    EXPECT_EQ(run({"usage"}).output.find("Estimated cost"), std::string::npos);
}

// Last month's totals are not this month's.
TEST_F(HeadlessUsageTest, ATotalOfAnotherMonthCountsAsNothing) {
    // No command or ledger has created the folder yet, so it has to exist before the file is
    // written by hand.
    fs::create_directories(folder());
    test::writeFile(folder() / "usage.json", R"({"month": "1999-12", "sentSeconds": 600, "receivedSeconds": 600})");
    EXPECT_EQ(run({"usage"}).output, "This month (" + englishMonthNow() + "): 0.0 minutes sent, 0.0 minutes received\n");
}

TEST_F(HeadlessUsageTest, JsonIsOneObjectWithThePriceOnlyWhenThereIsOne) {
    used(750.0, 606.0);
    const std::string month = UsageLedger::monthKey(UsageLedger::monthOf(system_clock::now()));
    const auto plain = run({"usage", "--json"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.errors;
    // JSON carries the seconds themselves, not the rounded minutes of the text report, and whole
    // numbers have no fraction. Without a price its keys are absent rather than null.
    EXPECT_EQ(plain.output, R"({"month":")" + month + R"(","sentSeconds":750,"receivedSeconds":606})" "\n");

    setPrice("0.06");
    const auto priced = run({"usage", "--json"});
    ASSERT_EQ(priced.exitStatus, 0) << priced.errors;
    ASSERT_EQ(priced.output.back(), '\n');
    // The first newline is also the last character, so there is none inside the object.
    EXPECT_EQ(priced.output.find('\n'), priced.output.size() - 1) << "one line";
    const auto object = boost::json::parse(priced.output).as_object();
    std::vector<std::string> keys;
    for (const auto& entry : object) keys.emplace_back(entry.key());
    // Boost.JSON keeps members in the order they were read, so this checks the order of the keys
    // as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"month", "sentSeconds", "receivedSeconds", "pricePerMinute", "estimatedCost"}));
    EXPECT_EQ(object.at("month").as_string(), month);
    // to_number takes an integer or a floating-point value alike, and the comparison forgives
    // rounding in the last bits of 750 / 60 × 0.06.
    EXPECT_DOUBLE_EQ(object.at("pricePerMinute").to_number<double>(), 0.06);
    EXPECT_DOUBLE_EQ(object.at("estimatedCost").to_number<double>(), 0.75);
}

TEST_F(HeadlessUsageTest, SpeaksTheUsersLanguageWithItsNumbersAndMonthNames) {
    used(750.0, 606.0);
    setPrice("0.06");
    const auto table = test::readTable("de");
    // Spelled out here, so the expected name does not depend on the C library having a German
    // locale installed.
    constexpr std::array<const char*, 12> kGermanMonths{"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    const auto month = UsageLedger::monthOf(system_clock::now());
    // Months count from 1, array indexes from 0: December is 12 and sits at index 11.
    const std::string monthName = std::string(kGermanMonths.at(static_cast<unsigned>(month.month()) - 1)) + " " +
                                  std::to_string(static_cast<int>(month.year()));
    const auto german = run({"usage"}, "de_DE.UTF-8");
    ASSERT_EQ(german.exitStatus, 0) << german.errors;
    // The pair for the cost line names its vector type because two bare literals in braces could
    // also be read as the iterator range of one string, which would leave the call torn between
    // the two overloads of `filled`.
    EXPECT_EQ(german.output, test::filled(table, "headless.usageReport.month", {monthName, "12,5", "10,1"}) + "\n" +
                                 test::filled(table, "headless.usageReport.cost", std::vector<std::string>{"0,75", "0,06"}) + "\n");
}

TEST_F(HeadlessUsageTest, RefusesAnythingButJson) {
    // The second word of each is the one refused; `2026-11` after `--month` is not reported on its
    // own.
    const std::vector<std::vector<std::string>> mistakes{{"usage", "--month", "2026-11"}, {"usage", "json"}};
    for (const auto& arguments : mistakes) {
        SCOPED_TRACE(arguments.at(1));
        const auto refused = run(arguments);
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.output, "");
        // Compares the first line with its newline, as the usage follows it. If there were no
        // newline, npos + 1 would wrap to 0 and the empty result would fail the comparison.
        EXPECT_EQ(refused.errors.substr(0, refused.errors.find('\n') + 1),
                  "orvanelle: " + test::filled(test::readTable("en"), "headless.error.unknownOption", arguments.at(1)) + "\n");
        EXPECT_NE(refused.errors.find("orvanelle usage [--json]"), std::string::npos) << "with the usage";
    }
    EXPECT_NE(run({"--help"}).output.find("orvanelle usage [--json]"), std::string::npos);
}

}  // namespace
}  // namespace orvanelle
