/*
 * Exercises SettingsFile against real files in a temporary directory. Most tests write through one
 * instance and read through a second one on the same directory, which stands for a restart and
 * proves that the value reached the disk. Damaged, unreadable and unwritable files are set up by
 * hand, and the outcome is judged by the files left behind and by the error records in an
 * in-memory log. The last tests cover the choice of the default directory from the environment.
 */
#include "platform/SettingsFile.h"

#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanelle::platform {
namespace {

namespace fs = std::filesystem;
using orvanelle::test::readFile;
using orvanelle::test::TemporaryDirectory;
using orvanelle::test::writeFile;
using testing::HasSubstr;

// Sorted, because directory_iterator gives entries in no fixed order and the callers compare whole
// lists.
std::vector<std::string> fileNames(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Matches on the prefix alone, so copies are found whatever follows the time stamp in their names.
std::vector<fs::path> corruptCopies(const fs::path& directory) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with("settings.json.corrupt-")) copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// "settings.json.corrupt-" and a UTC time such as 20240131T235959Z.
bool isFirstCorruptCopyName(const std::string& name) {
    const std::string prefix = "settings.json.corrupt-";
    if (!name.starts_with(prefix)) return false;
    const std::string stamp = name.substr(prefix.size());
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The length is tested first, so the indexing and substr calls stay in range: 8 digits, T, 6
    // digits and Z make 16. A name with anything after the Z is refused.
    return stamp.size() == 16 && digits(stamp.substr(0, 8)) && stamp[8] == 'T' && digits(stamp.substr(9, 6)) &&
           stamp[15] == 'Z';
}

// Each call of open builds a new SettingsFile on the same directory, so a second call sees only
// what the first one put on disk. The log sink is shared by every instance, so errors() gathers
// the records of the whole test.
class SettingsFileTest : public testing::Test {
protected:
    // The braces construct the result in place, so this works even for a type that can be neither
    // copied nor moved.
    [[nodiscard]] SettingsFile open(const fs::path& directory) const { return {directory, "settings", logger_}; }
    [[nodiscard]] SettingsFile open() const { return open(temporary_.path()); }
    [[nodiscard]] fs::path file() const { return temporary_.path() / "settings.json"; }
    [[nodiscard]] std::vector<LogSink::Record> errors() const {
        std::vector<LogSink::Record> found;
        for (const auto& record : sink_->records()) {
            if (record.level == "error") found.push_back(record);
        }
        return found;
    }

    TemporaryDirectory temporary_;
    // Must stay declared before logger_, which is initialised from it.
    std::shared_ptr<LogSink> sink_ = LogSink::memory();
    Logger logger_{sink_, "test.orvanelle", "defaults"};
};

// Absence is an ordinary first start: reads give nothing, log no error and leave no file behind.
TEST_F(SettingsFileTest, AMissingFileReadsAsEmptyAndIsNotCreatedByReading) {
    const SettingsFile database = open();
    EXPECT_EQ(database.object("any"), std::nullopt);
    EXPECT_EQ(database.string("any"), std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(errors().empty());
}

TEST_F(SettingsFileTest, ValuesOfEveryTypeSurviveARestartWithKeysItDoesNotKnow) {
    writeFile(file(), R"({"other.app.key": [1, {"nested": true}]})");
    {
        // The scope ends this instance before the file is opened again, so the checks below cannot
        // be answered from its memory.
        SettingsFile database = open();
        // A literal must stay a string and an int an integer, not turn into a Boolean or a real.
        EXPECT_TRUE(database.set("text", "Café | 100%"));
        EXPECT_TRUE(database.set("count", 42));
        // The lowest 64-bit value checks the edge of the integer range through writing and
        // parsing.
        EXPECT_TRUE(database.set("large", std::numeric_limits<std::int64_t>::min()));
        EXPECT_TRUE(database.set("ratio", 0.25));
        EXPECT_TRUE(database.set("flag", false));
        EXPECT_TRUE(database.set("window", boost::json::object{{"x", -3}, {"width", 640}}));
    }
    const SettingsFile reopened = open();
    EXPECT_EQ(reopened.string("text"), "Café | 100%");
    EXPECT_EQ(reopened.integer("count"), 42);
    EXPECT_EQ(reopened.integer("large"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reopened.real("ratio"), 0.25);
    EXPECT_EQ(reopened.boolean("flag"), false);
    EXPECT_EQ(reopened.object("window"), boost::json::parse(R"({"x": -3, "width": 640})"));
    // The key was in the file before the first set and must survive six writes. It also shows that
    // object() returns any JSON value, here an array.
    EXPECT_EQ(reopened.object("other.app.key"), boost::json::parse(R"([1, {"nested": true}])"));
    EXPECT_TRUE(errors().empty());
}

TEST_F(SettingsFileTest, TypedReadsGiveNothingForAnotherTypeWhileObjectGivesTheStoredValue) {
    writeFile(file(), R"({"text": "5", "integer": 5, "huge": 18446744073709551615, "real": 2.5,
                         "flag": true, "null": null, "list": [5], "map": {"a": 5}})");
    const SettingsFile database = open();
    struct Case {
        std::string key;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
        std::optional<bool> boolean;
        bool hasObject;
    };
    // The reads do not convert between types, with one exception: an integer can be read as a
    // real, so 5 gives 5.0, while 2.5 gives no integer and the text "5" gives no number. The huge
    // value is 2^64 - 1, beyond a signed 64-bit integer, so it is readable only as a real, rounded
    // to the nearest double.
    const std::vector<Case> cases{
        {"text", "5", std::nullopt, std::nullopt, std::nullopt, true},
        {"integer", std::nullopt, 5, 5.0, std::nullopt, true},
        {"huge", std::nullopt, std::nullopt, 18446744073709551615.0, std::nullopt, true},
        {"real", std::nullopt, std::nullopt, 2.5, std::nullopt, true},
        {"flag", std::nullopt, std::nullopt, std::nullopt, true, true},
        // JSON null is how a hand-edited file says "no value".
        {"null", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"list", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"map", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(database.string(c.key), c.text);
        EXPECT_EQ(database.integer(c.key), c.integer);
        EXPECT_EQ(database.real(c.key), c.real);
        EXPECT_EQ(database.boolean(c.key), c.boolean);
        EXPECT_EQ(database.object(c.key).has_value(), c.hasObject);
    }
    // The loop checks only that a value is present; this checks that the stored value itself comes
    // back.
    EXPECT_EQ(database.object("real"), boost::json::value(2.5));
}

TEST_F(SettingsFileTest, ACrashBetweenWriteAndRenameLosesNothingThatWasSaved) {
    {
        SettingsFile database = open();
        ASSERT_TRUE(database.set("translation_settings.target_language", "de"));
    }
    // What a process killed after writing its temporary file, before the rename, leaves behind.
    writeFile(temporary_.path() / "settings.json.tmp-Ab12Cd", R"({"translation_settings.target_lang)");
    // The half-written temporary file must be neither read as settings nor set aside as a corrupt
    // copy, since the real file is still complete.
    SettingsFile reopened = open();
    EXPECT_EQ(reopened.string("translation_settings.target_language"), "de");
    EXPECT_TRUE(corruptCopies(temporary_.path()).empty());
    EXPECT_TRUE(reopened.set("translation_settings.target_language", "fr"));
    // A third instance reads the new value from disk, so the leftover file did not stop the next
    // write from landing.
    EXPECT_EQ(open().string("translation_settings.target_language"), "fr");
    EXPECT_TRUE(errors().empty());
}

TEST_F(SettingsFileTest, RemoveDeletesTheKeyFromTheFile) {
    {
        SettingsFile database = open();
        ASSERT_TRUE(database.set("kept", 1));
        ASSERT_TRUE(database.set("gone", 2));
        EXPECT_TRUE(database.remove("gone"));
        // The removal shows at once in the same instance; the reopened one below shows that it was
        // saved.
        EXPECT_EQ(database.integer("gone"), std::nullopt);
    }
    const SettingsFile reopened = open();
    EXPECT_EQ(reopened.integer("kept"), 1);
    EXPECT_EQ(reopened.object("gone"), std::nullopt);
}

TEST_F(SettingsFileTest, SeveralValuesAreWrittenTogether) {
    SettingsFile database = open();
    // One call carries both keys, so they go into the file as one change instead of two.
    EXPECT_TRUE(database.set({{"a", SettingsValue("one")}, {"b", SettingsValue(std::int64_t{2})}}));
    // Both sides are parsed before comparing, so spacing and key order in the written file do not
    // matter.
    EXPECT_EQ(boost::json::parse(readFile(file())), boost::json::parse(R"({"a": "one", "b": 2})"));
}

TEST_F(SettingsFileTest, WritesLeaveOnlyTheFileAndCreateMissingDirectoriesPrivate) {
    // Two levels are missing here, so the mode check below covers the parent as well as the last
    // directory.
    const fs::path directory = temporary_.path() / "config" / "orvanelle";
    SettingsFile database = open(directory);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(database.set("count", i));

    // No temporary file stays behind after the renames.
    EXPECT_EQ(fileNames(directory), std::vector<std::string>{"settings.json"});
    for (const fs::path& created : {directory.parent_path(), directory}) {
        struct stat status {};
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        // The mask drops the file type bits and leaves the permissions: full access for the owner,
        // none for group or others.
        EXPECT_EQ(status.st_mode & 0777U, 0700U) << created;
    }
    // The loop wrote 0 to 4, so only the last value may remain.
    EXPECT_EQ(boost::json::parse(readFile(directory / "settings.json")), boost::json::parse(R"({"count": 4})"));
}

TEST_F(SettingsFileTest, AFileThatIsNotAJsonObjectIsKeptBesideAndReplacedOnTheNextWrite) {
    // Besides broken syntax, this holds valid JSON that is not an object, an empty file, an object
    // followed by other text, and bytes that are not UTF-8. All of them must be treated alike.
    const std::vector<std::string> contents{
        R"({"truncated": "val)", "[1, 2, 3]", R"("text")", "", "{} trailing", "\xff\xfe{}",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        // A fresh directory for each content keeps the count of corrupt copies at one.
        TemporaryDirectory directory;
        const fs::path path = directory.path() / "settings.json";
        writeFile(path, content);

        SettingsFile database = open(directory.path());
        EXPECT_EQ(database.object("truncated"), std::nullopt);
        const auto copies = corruptCopies(directory.path());
        ASSERT_EQ(copies.size(), 1U);
        EXPECT_TRUE(isFirstCorruptCopyName(copies[0].filename().string())) << copies[0];
        EXPECT_EQ(readFile(copies[0]), content);
        // The damaged file was moved, not copied: its old path stays empty until the next write
        // creates a new file there.
        EXPECT_FALSE(fs::exists(path));

        EXPECT_TRUE(database.set("fresh", true));
        EXPECT_EQ(boost::json::parse(readFile(path)), boost::json::parse(R"({"fresh": true})"));
        // Read again after the write, to show that saving new settings leaves the set-aside copy
        // as it was.
        EXPECT_EQ(readFile(copies[0]), content);
    }
}

TEST_F(SettingsFileTest, ACorruptFileIsReportedOnceAndNeverOverwritesAnEarlierCopy) {
    writeFile(file(), "first damage");
    {
        const SettingsFile database = open();
        EXPECT_EQ(database.string("a"), std::nullopt);
        EXPECT_EQ(database.string("b"), std::nullopt);
    }
    // Two reads went through the damaged file, yet only one record may appear.
    ASSERT_EQ(errors().size(), 1U);
    EXPECT_THAT(errors()[0].message, HasSubstr("settings.json.corrupt-"));

    // Found again within the same second: both copies survive.
    writeFile(file(), "second damage");
    const SettingsFile again = open();
    EXPECT_EQ(again.string("a"), std::nullopt);
    const auto copies = corruptCopies(temporary_.path());
    ASSERT_EQ(copies.size(), 2U);
    std::vector<std::string> kept{readFile(copies[0]), readFile(copies[1])};
    // Sorted by content, because the order of the two names need not follow the order in which the
    // copies were made.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage"}));
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A directory in the file's place: it opens but cannot be read.
    fs::create_directory(file());
    writeFile(file() / "inside", "keep me");
    SettingsFile database = open();

    EXPECT_FALSE(database.set("key", "value"));
    EXPECT_EQ(database.string("key"), "value");  // still holds for this run
    EXPECT_EQ(readFile(file() / "inside"), "keep me");
    // Contents that could not be read are not known to be damaged, so nothing is set aside.
    EXPECT_TRUE(corruptCopies(temporary_.path()).empty());
    ASSERT_FALSE(errors().empty());
    // Only the last record is checked, since the failed read and the refused write may each leave
    // one.
    EXPECT_THAT(errors().back().message, HasSubstr("left untouched"));
}

TEST_F(SettingsFileTest, AFailedWriteIsReportedAndTheValueHoldsInMemory) {
    writeFile(temporary_.path() / "blocker", "a file where a directory should be");
    // A directory cannot be created below a regular file. This fails for root too, which a test
    // based on permission bits would not.
    SettingsFile database = open(temporary_.path() / "blocker" / "orvanelle");

    EXPECT_FALSE(database.set("key", 7));
    EXPECT_EQ(database.integer("key"), 7);
    ASSERT_EQ(errors().size(), 1U);
    EXPECT_THAT(errors()[0].message, HasSubstr("directory"));
}

TEST_F(SettingsFileTest, ANumberJsonCannotHoldIsRefused) {
    SettingsFile database = open();
    // Unlike a failed write, a refused number is not kept in memory either, as the next check
    // shows.
    EXPECT_FALSE(database.set("ratio", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(database.object("ratio"), std::nullopt);
    // Nor inside an object, where the writer would put a word no parser reads back.
    EXPECT_FALSE(database.set("window", boost::json::object{{"scale", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_EQ(database.object("window"), std::nullopt);
    // One record for each refused call.
    EXPECT_EQ(errors().size(), 2U);
    // The file is still written and valid.
    EXPECT_EQ(boost::json::parse(readFile(file())), boost::json::object{});
}

TEST_F(SettingsFileTest, ConcurrentWritersLoseNoValue) {
    SettingsFile database = open();
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The instance is shared by reference, but t is copied, because the loop changes it while
        // the threads run.
        threads.emplace_back([&database, t] {
            // Each round writes a key of this thread's own and reads a shared one, so reads and
            // writes overlap. The values the reads return do not matter.
            for (int k = 0; k < kKeysPerThread; ++k) {
                (void)database.set("key." + std::to_string(t) + "." + std::to_string(k), k);
                (void)database.string("key.0.0");
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Each save writes the whole file, so a writer working from stale contents would drop another
    // thread's key. All 40 keys must be found on disk.
    const SettingsFile reopened = open();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            EXPECT_EQ(reopened.integer("key." + std::to_string(t) + "." + std::to_string(k)), k);
        }
    }
    EXPECT_EQ(fileNames(temporary_.path()), std::vector<std::string>{"settings.json"});
}

TEST(SettingsFileDirectory, FollowsXdgConfigHomeThenHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // Only an absolute XDG_CONFIG_HOME counts. A relative or empty one is treated as unset, and
    // the path falls back to .config under HOME.
    const std::vector<Case> cases{
        {{{"XDG_CONFIG_HOME", "/xdg/config"}, {"HOME", "/home/ana"}}, "/xdg/config/orvanelle"},
        {{{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", "/home/ana"}}, "/home/ana/.config/orvanelle"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ana"}}, "/home/ana/.config/orvanelle"},
        {{{"HOME", "/home/ana"}}, "/home/ana/.config/orvanelle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        // Stands in for the process environment, so the test neither reads nor changes real
        // variables. An absent name gives nullopt, which differs from a variable set to an empty
        // string.
        const EnvironmentLookup lookup = [&c](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(SettingsFile::defaultDirectory(lookup), fs::path(c.expected));
    }
}

TEST(SettingsFileDirectory, WithoutHomeUsesTheAccountsHomeDirectory) {
    const passwd* account = getpwuid(getuid());
    // A user id without an account entry gives null; stopping here keeps pw_dir below from being
    // read through it.
    ASSERT_NE(account, nullptr);
    const EnvironmentLookup empty = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(SettingsFile::defaultDirectory(empty), fs::path(account->pw_dir) / ".config" / "orvanelle");
}

}  // namespace
}  // namespace orvanelle::platform
