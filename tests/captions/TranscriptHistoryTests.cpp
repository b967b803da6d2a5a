// The kept transcripts: where they live, how their files are named and protected, how they are
// listed, and that no ID from outside opens a file elsewhere.
#include "captions/CueFileError.h"
#include "captions/TranscriptHistory.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

// Runs a transcript history in a folder of its own under a temporary directory and checks what
// lands on disk, what comes back and which errors are raised. The fixture's begin() opens a
// session, writes its cues and returns the ID taken from the file's name; the tests then pass such
// IDs to read() and startOf() or compare them with list(). File modes are read straight from the
// file system, without the history's help. Tests that expect a refusal call ADD_FAILURE right
// after the call, so a call that returns normally fails them.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

system_clock::time_point utc(int year, unsigned month, unsigned day, hours hour, minutes minute, seconds second) {
    // The parameters hide the chrono types of the same names, hence the full qualification. A
    // calendar date turned into sys_days counts in UTC, so the machine's time zone plays no part.
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) + hour + minute + second;
}

std::vector<std::string> idsOf(const std::vector<TranscriptHistoryEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

class TranscriptHistoryTest : public testing::Test {
protected:
    // The writer is destroyed on return, so a later list() or read() meets a finished session.
    // Without cues the session still leaves a file, which the listing test counts on. stem() drops
    // only the last extension, leaving the ID.
    std::string begin(system_clock::time_point start, const std::vector<Cue>& cues = {}) const {
        const auto writer = history.begin(start);
        for (const auto& cue : cues) writer->write(cue);
        return writer->path().stem().string();
    }

    // These members are initialized in the order they are declared: the folder is built from the
    // temporary directory and the history from the folder. Reordering them would use a member
    // before it exists.
    test::TemporaryDirectory temporary;
    const fs::path folder = temporary.path() / "data" / "orvanelle" / "transcripts";
    const TranscriptHistory history{folder};
    // The 700 ms show that names and startOf() keep whole seconds only: 14:05:09.700 becomes
    // 14-05-09.
    const system_clock::time_point start = utc(2026, 3, 1, 14h, 5min, 9s) + 700ms;
};

TEST(TranscriptHistoryDirectory, FollowsXdgDataHome) {
    // A relative or an empty XDG_DATA_HOME counts as not set, so both fall back to .local/share
    // under HOME.
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases{
        {{{"XDG_DATA_HOME", "/data/ana"}, {"HOME", "/home/ana"}}, "/data/ana/orvanelle/transcripts"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/ana"}}, "/home/ana/.local/share/orvanelle/transcripts"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ana"}}, "/home/ana/.local/share/orvanelle/transcripts"},
        {{{"HOME", "/home/ana"}}, "/home/ana/.local/share/orvanelle/transcripts"},
    };
    for (const auto& [variables, expected] : cases) {
        // Returns nothing for an absent variable but an empty string for one set to nothing, so
        // the last two cases really differ.
        const platform::EnvironmentLookup lookup = [&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(TranscriptHistory::defaultDirectory(lookup), fs::path(expected)) << expected;
    }
}

// The folder and every file in it are the user's alone, whatever the umask lets others have.
TEST_F(TranscriptHistoryTest, NamesEachSessionsFileByItsStartInUtcPrivately) {
    // With a umask of 0 nothing is masked off, so the modes checked below must come from the
    // history itself; a umask of 077 would hide a missing restriction. The umask belongs to the
    // whole process, so it is put back before any check.
    const auto previous = ::umask(0);
    const std::string id = begin(start, {{CueTrack::translation, 1, 1s, 2s, "Hello"}});
    ::umask(previous);
    EXPECT_EQ(id, "2026-03-01T14-05-09Z");
    const fs::path file = folder / "2026-03-01T14-05-09Z.jsonl";
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // The folder above was missing as well, and is made just as private.
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(TranscriptHistory::startOf(id), utc(2026, 3, 1, 14h, 5min, 9s));
}

TEST_F(TranscriptHistoryTest, GivesSessionsThatStartInTheSameSecondTheirOwnFiles) {
    EXPECT_EQ(begin(start, {{CueTrack::translation, 1, 0s, 1s, "one"}}), "2026-03-01T14-05-09Z");
    // 200 ms later is 14:05:09.900, still the same second. The first file has no suffix and the
    // second gets -2, so -1 is never given out.
    EXPECT_EQ(begin(start + 200ms, {{CueTrack::translation, 1, 0s, 1s, "two"}}), "2026-03-01T14-05-09Z-2");
    EXPECT_EQ(begin(start, {{CueTrack::translation, 1, 0s, 1s, "three"}}), "2026-03-01T14-05-09Z-3");
    EXPECT_EQ(history.read("2026-03-01T14-05-09Z").cues.at(0).text, "one");
    EXPECT_EQ(history.read("2026-03-01T14-05-09Z-2").cues.at(0).text, "two");
    EXPECT_EQ(history.read("2026-03-01T14-05-09Z-3").cues.at(0).text, "three");
    EXPECT_EQ(TranscriptHistory::startOf("2026-03-01T14-05-09Z-3"), utc(2026, 3, 1, 14h, 5min, 9s));
}

TEST_F(TranscriptHistoryTest, ListsNewestFirstWithWhatEachHolds) {
    // Without a translation the listing takes its words from the source cues, joined by a space.
    begin(utc(2025, 12, 31, 23h, 59min, 59s),
          {{CueTrack::source, 1, 500ms, 2s, "Hola a todos"}, {CueTrack::source, 2, 2s, 61'500ms, "y bienvenidos"}});
    // The last cue written ends at 3'723'004 ms, but a source cue before it ends at 3'725'000 ms.
    // The length must be the latest end of either track, not that of the last line.
    begin(start, {{CueTrack::source, 1, 0s, 2s, "Bonjour"},
                  {CueTrack::translation, 1, 1s, 3s, "Hello"},
                  {CueTrack::source, 2, 2s, 3'725'000ms, "à tous"},
                  {CueTrack::translation, 2, 3s, 3'723'004ms, "everyone"}});
    // A session without cues in the same second: it gets the suffix -2 and is entries[9] below.
    begin(start);
    // Past -9 comes -10, which sorts before it as text but is the newer one.
    for (int suffix = 3; suffix <= 10; ++suffix) begin(start);
    // 200 letters are too wide for a listing: 59 of them and the ellipsis remain, 60 characters in
    // 62 bytes.
    begin(utc(2026, 3, 2, 8h, 0min, 0s), {{CueTrack::translation, 1, 0s, 1s, std::string(200, 'w')}});

    const auto entries = history.list();
    EXPECT_EQ(idsOf(entries),
              (std::vector<std::string>{"2026-03-02T08-00-00Z", "2026-03-01T14-05-09Z-10", "2026-03-01T14-05-09Z-9",
                                        "2026-03-01T14-05-09Z-8", "2026-03-01T14-05-09Z-7", "2026-03-01T14-05-09Z-6",
                                        "2026-03-01T14-05-09Z-5", "2026-03-01T14-05-09Z-4", "2026-03-01T14-05-09Z-3",
                                        "2026-03-01T14-05-09Z-2", "2026-03-01T14-05-09Z", "2025-12-31T23-59-59Z"}));
    // One older session, ten in the same second and one newer make twelve. Stopping here keeps the
    // fixed indexes below within the list.
    ASSERT_EQ(entries.size(), 12u);

    // Holds both tracks, and its first words come from the translation alone.
    const auto& both = entries[10];
    EXPECT_EQ(both.start, utc(2026, 3, 1, 14h, 5min, 9s));
    EXPECT_EQ(both.translationCues, 2);
    EXPECT_EQ(both.sourceCues, 2);
    EXPECT_EQ(both.length, 3'725'000ms);
    EXPECT_EQ(both.firstWords, "Hello everyone");

    const auto& sourceOnly = entries[11];
    EXPECT_EQ(sourceOnly.translationCues, 0);
    EXPECT_EQ(sourceOnly.sourceCues, 2);
    EXPECT_EQ(sourceOnly.length, 61'500ms);
    EXPECT_EQ(sourceOnly.firstWords, "Hola a todos y bienvenidos");

    const auto& empty = entries[9];
    EXPECT_EQ(empty.translationCues + empty.sourceCues, 0);
    EXPECT_EQ(empty.length, 0ms);
    EXPECT_EQ(empty.firstWords, "");

    // Cut to a listing's width, with the ellipsis within it.
    EXPECT_EQ(entries[0].firstWords, std::string(59, 'w') + "\xE2\x80\xA6");
}

TEST_F(TranscriptHistoryTest, ListsNothingBeforeTheFirstSessionAndPassesOverFilesNotItsOwn) {
    // A missing folder is an empty history, not an error, and looking does not create it.
    EXPECT_TRUE(history.list().empty());
    EXPECT_FALSE(fs::exists(folder));

    const std::string id = begin(start, {{CueTrack::translation, 1, 0s, 1s, "ours"}});
    // Near misses of a real name: a wrong or an added extension, month 13, the suffix -1, no ID at
    // all, and a space and colons where the format has T and hyphens.
    for (const std::string name : {"notes.txt", "2026-03-01T14-05-09Z.json", "2026-03-01T14-05-09Z.jsonl.bak",
                                   "2026-13-01T00-00-00Z.jsonl", "2026-03-01T14-05-09Z-1.jsonl", ".jsonl",
                                   "2026-03-01 14:05:09.jsonl"}) {
        test::writeFile(folder / name, "{}\n");
    }
    // The directory and the link below have well-formed names, so only their file type can rule
    // them out. Following the link would list our session twice.
    fs::create_directory(folder / "2026-03-03T00-00-00Z.jsonl");
    fs::create_symlink(folder / (id + ".jsonl"), folder / "2026-03-04T00-00-00Z.jsonl");
    EXPECT_EQ(idsOf(history.list()), (std::vector<std::string>{id}));
}

// An ID names a file only in the history's folder: anything else is refused before a path is made.
TEST_F(TranscriptHistoryTest, RefusesEveryIDThatIsNotOne) {
    begin(start, {{CueTrack::translation, 1, 0s, 1s, "ours"}});
    // A readable transcript one folder up: if "../secret" were joined to the folder, read() would
    // find this file and succeed. begin() comes first because it makes the folders this one goes
    // into.
    test::writeFile(temporary.path() / "data" / "orvanelle" / "secret.jsonl", formatCues(std::vector<Cue>{Cue{}}, CueFileFormat::jsonl));
    // Some of these lead back to the real transcript and are still refused, as an ID has one
    // spelling. Dates must exist, so 30 February and hour 24 fail. The explicit length of 21 keeps
    // the NUL after the 20 characters, which a plain C string would lose.
    const std::vector<std::string> notIDs{
        "", "../x", "/etc/passwd", "a/b", "..", "../secret", "2026-03-01T14-05-09Z/../../secret",
        "../transcripts/2026-03-01T14-05-09Z", "2026-03-01T14-05-09Z.jsonl", "2026-03-01T14-05-09Z-1",
        "2026-03-01T14-05-09Z-02", "2026-03-01T14-05-09Z-", "2026-03-01T14-05-09Z-x", "2026-03-01T14-05-09z",
        "2026-03-01T14:05:09Z", "2026-02-30T00-00-00Z", "2026-03-01T24-00-00Z", " 2026-03-01T14-05-09Z",
        std::string("2026-03-01T14-05-09Z\0", 21)};
    for (const auto& id : notIDs) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(TranscriptHistory::isTranscriptID(id));
        EXPECT_EQ(TranscriptHistory::startOf(id), std::nullopt);
        try {
            (void)history.read(id);
            ADD_FAILURE() << "read " << id;
        } catch (const CueFileError& error) {
            EXPECT_EQ(error.kind(), CueFileError::Case::notTranscriptID);
        }
    }
    // Only the form is judged: no session here has the suffix -12.
    EXPECT_TRUE(TranscriptHistory::isTranscriptID("2026-03-01T14-05-09Z-12"));
    try {
        (void)history.read("2026-03-01T14-05-10Z");
        ADD_FAILURE() << "read a transcript that is not there";
    } catch (const CueFileError& error) {
        // A well-formed ID without a file is a different error from a malformed one.
        EXPECT_EQ(error, CueFileError::unknownTranscript("2026-03-01T14-05-10Z"));
        EXPECT_EQ(std::string(error.what()), "No kept transcript has the ID 2026-03-01T14-05-10Z.");
    }
}

TEST_F(TranscriptHistoryTest, ShowsARefusedIDOnOneShortLine) {
    try {
        (void)history.read("../../\x1B[2J" + std::string(500, 'a') + "\n");
        ADD_FAILURE() << "read a path";
    } catch (const CueFileError& error) {
        const std::string message = error.what();
        // The escape byte is dropped but the harmless "[2J" after it stays, as the expected
        // beginning of the message below shows.
        EXPECT_EQ(message.find('\x1B'), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_LT(message.size(), 200u);
        // rfind() from position 0 matches only at the very start, so this checks a prefix.
        EXPECT_EQ(message.rfind("\"../../[2J", 0), 0u) << message;
    }
}

TEST_F(TranscriptHistoryTest, SaysWhenItsFolderCannotBeMade) {
    // The folder's parent is made a regular file, so the system answers ENOTDIR for any path below
    // it.
    fs::create_directories(temporary.path() / "data");
    test::writeFile(temporary.path() / "data" / "orvanelle", "a file where the folder goes");
    try {
        (void)history.begin(start);
        ADD_FAILURE() << "began in " << folder;
    } catch (const CueFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not use the transcripts folder " + folder.string() + ": Not a directory.");
    }
    // Unlike a folder that is merely missing, one that cannot exist is reported by list() too.
    try {
        (void)history.list();
        ADD_FAILURE() << "listed " << folder;
    } catch (const CueFileError& error) {
        EXPECT_EQ(error, CueFileError::folderFailed(folder, ENOTDIR));
    }
}

}  // namespace
}  // namespace orvanelle
