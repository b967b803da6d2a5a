// `orvanelle transcripts` in-process over a history in a temporary data folder: the listing in
// local time, each export format and track, damaged lines, and every refusal with its exit status.
#include "app/InProcessHeadless.h"
#include "captions/CueFileFormat.h"
#include "captions/TranscriptHistory.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using test::filled;
using test::readFile;
using test::readTable;
using test::runHeadless;

// Keeps transcripts through TranscriptHistory, then runs the command line over the same folder and
// compares exit status, output and error text. The fixture joins the two sides: `keep` writes cues
// below the data folder that `run` names in XDG_DATA_HOME, and hands back the ID that the export
// commands take. A transcript therefore has to be kept before the run that reads it. Expected text
// is spelled out where the layout matters; elsewhere it comes from the shipped language tables or
// from `formatCues`, so those checks are about which cues, format or message were chosen.
const system_clock::time_point firstStart = sys_days(2026y / March / 1) + 14h + 5min + 9s;
// One minute before midnight UTC, so the listing's time zone moves this start to another date:
// 23:59 on 2 March plus 5:30 is 05:29 on 3 March.
const system_clock::time_point secondStart = sys_days(2026y / March / 2) + 23h + 59min;

// The local time zone of the listing, for one test: five and a half hours east of UTC.
class ScopedTimeZone {
public:
    // POSIX gives the offset as what is added to local time to reach UTC, so the minus sign in
    // `IST-5:30` means east. The change holds for the whole process, and tzset makes the C library
    // take it up.
    explicit ScopedTimeZone(const char* zone) {
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty when TZ was not set, which differs from being set to an empty string; the destructor
    // then removes the variable instead of giving it a value.
    std::optional<std::string> previous_;
};

class HeadlessTranscriptsTest : public testing::Test {
protected:
    // The lookup handed to the command answers for just these three names, whatever the process's
    // own environment holds for them. With LANG at `C` the messages come out in English.
    test::Finished run(const std::vector<std::string>& arguments, const std::string& language = "C") const {
        return runHeadless(arguments, {{"XDG_DATA_HOME", (temporary.path() / "data").string()},
                                       {"XDG_CONFIG_HOME", (temporary.path() / "config").string()},
                                       {"LANG", language}});
    }
    // The ID is the file's name without `.jsonl`. It is read while the writer still exists; the
    // handle to the writer is released on return, before a command reads the file.
    std::string keep(system_clock::time_point start, const std::vector<Cue>& cues) const {
        const auto writer = history.begin(start);
        for (const auto& cue : cues) writer->write(cue);
        return writer->path().stem().string();
    }
    // The file as its ID names it, for lines no writer would write.
    fs::path fileOf(const std::string& id) const { return history.directory() / (id + ".jsonl"); }

    // Members are built in this order and destroyed in reverse: the zone is in force before the
    // rest exists, and `history` takes its path from `temporary`, which must come first.
    const ScopedTimeZone zone{"IST-5:30"};
    test::TemporaryDirectory temporary;
    // Has to match the folder the command derives from XDG_DATA_HOME; if the two drift apart, the
    // commands find no transcripts.
    const TranscriptHistory history{temporary.path() / "data" / "orvanelle" / "transcripts"};
    // As a session writes them: each track's cues in order, the tracks interleaved as they closed.
    const std::vector<Cue> session{
        {CueTrack::source, 1, 0ms, 2s, "Bonjour à tous,"},
        {CueTrack::source, 2, 2s, 4s, "et bienvenue."},
        {CueTrack::translation, 1, 1200ms, 3s, "Hello everyone,"},
        {CueTrack::translation, 2, 3s, 5500ms, "and welcome."},
    };
};

TEST_F(HeadlessTranscriptsTest, SaysHowToKeepTranscriptsWhenThereAreNone) {
    for (const std::string language : {"en", "de", "ja"}) {
        SCOPED_TRACE(language);
        const auto listed = run({"transcripts"}, language);
        EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
        EXPECT_EQ(listed.output, readTable(language).at("headless.transcripts.none") + "\n");
        EXPECT_EQ(listed.errors, "");
    }
}

// The length runs to the end of the last cue with the fraction dropped: 3,723,004 ms is 1:02:03
// and 5,500 ms is 0:00:05. `again` shares its start with `first`, and of the two the one kept
// later is listed first.
TEST_F(HeadlessTranscriptsTest, ListsEachTranscriptNewestFirstInLocalTime) {
    const std::string first = keep(firstStart, session);
    const std::string again = keep(firstStart, {{CueTrack::source, 1, 0ms, 3'723'004ms, "Hola"}});
    // One hundred letters are too many for the preview line, which keeps 59 and adds an ellipsis
    // (E2 80 A6 in UTF-8), 60 characters in all.
    const std::string second = keep(secondStart, {{CueTrack::translation, 1, 500ms, 1s, std::string(100, 'x')}});
    const auto listed = run({"transcripts"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.errors;
    // The preview prefers the translation and joins its cues with a space; `again` has only heard
    // text, so it shows that.
    EXPECT_EQ(listed.output,
              second + "  2026-03-03 05:29  0:00:01  cues: 1 translated, 0 heard\n"
                       "    " + std::string(59, 'x') + "\xE2\x80\xA6\n" +
              again + "  2026-03-01 19:35  1:02:03  cues: 0 translated, 1 heard\n"
                      "    Hola\n" +
              first + "  2026-03-01 19:35  0:00:05  cues: 2 translated, 2 heard\n"
                      "    Hello everyone, and welcome.\n");
}

struct ExportCase {
    std::vector<std::string> options;
    CueFileFormat format;
    // Indexes into `session`.
    std::vector<std::size_t> cues;
};

TEST_F(HeadlessTranscriptsTest, ExportsTheTranslationAsSubRipUnlessToldOtherwise) {
    const std::string id = keep(firstStart, session);
    const auto exported = run({"transcripts", "export", id});
    ASSERT_EQ(exported.exitStatus, 0) << exported.errors;
    // Pins the SubRip layout byte for byte: cues numbered from 1, a comma before the milliseconds
    // and a blank line after each cue, the last one included.
    EXPECT_EQ(exported.output,
              "1\n00:00:01,200 --> 00:00:03,000\nHello everyone,\n\n"
              "2\n00:00:03,000 --> 00:00:05,500\nand welcome.\n\n");
    EXPECT_EQ(exported.errors, "");

    // Entries 0, 2, 1 and 3 of `session` start at 0, 1,200, 2,000 and 3,000 ms, hence the order
    // expected for both tracks; the order in the file is 0, 1, 2, 3.
    const std::vector<ExportCase> cases{
        {{"--track", "translation"}, CueFileFormat::srt, {2, 3}},
        {{"--track", "source"}, CueFileFormat::srt, {0, 1}},
        // Both tracks on one timeline: by start time.
        {{"--track", "both"}, CueFileFormat::srt, {0, 2, 1, 3}},
        {{"--format", "vtt"}, CueFileFormat::vtt, {2, 3}},
        {{"--format", "txt", "--track", "both"}, CueFileFormat::txt, {0, 2, 1, 3}},
        {{"--track", "source", "--format", "jsonl"}, CueFileFormat::jsonl, {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"transcripts", "export"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The ID may stand after the options too.
        arguments.push_back(id);
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::vector<Cue> expected;
        for (const auto index : c.cues) expected.push_back(session[index]);
        const auto result = run(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output, formatCues(expected, c.format));
    }
}

// --format wins; without it the file's extension chooses, and SubRip when it names no format.
TEST_F(HeadlessTranscriptsTest, WritesToTheFileNamedInTheFormatItsExtensionNames) {
    const std::string id = keep(firstStart, session);
    // No case below names a track, so the translation alone is expected.
    const std::vector<Cue> translation{session[2], session[3]};
    struct OutputCase {
        std::string fileName;
        std::vector<std::string> options;
        CueFileFormat format;
    };
    // `talk.VTT` shows that the case of the extension does not matter, and `talk.srt` with
    // `--format txt` sets the two sources of a format against each other.
    const std::vector<OutputCase> cases{
        {"talk.vtt", {}, CueFileFormat::vtt},
        {"talk.VTT", {}, CueFileFormat::vtt},
        {"talk.jsonl", {}, CueFileFormat::jsonl},
        {"talk.subtitles", {}, CueFileFormat::srt},
        {"talk.srt", {"--format", "txt"}, CueFileFormat::txt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const fs::path file = temporary.path() / c.fileName;
        std::vector<std::string> arguments{"transcripts", "export", id, "--output", file.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = run(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(readFile(file), formatCues(translation, c.format));
    }
}

TEST_F(HeadlessTranscriptsTest, ExportsWhatIsLeftOfADamagedTranscriptAndNamesEachDamagedLine) {
    // Kept without cues just to obtain an ID; the content is then written by hand.
    const std::string id = keep(firstStart, {});
    // Five lines: a good cue, text that is not JSON, JSON whose track no single cue can have,
    // another good cue, and a record cut off in the middle without a newline. A raw string would
    // keep `\n` as two characters, so the newline stands in an ordinary literal beside it.
    test::writeFile(fileOf(id), formatCue(session[2], 1, CueFileFormat::jsonl) + "garbage\n" +
                                    R"({"track":"both","number":1,"start":1,"end":2,"text":"?"})" "\n" +
                                    formatCue(session[3], 2, CueFileFormat::jsonl) +
                                    R"({"track":"translation","number":3,"sta)");
    const auto exported = run({"transcripts", "export", id, "--format", "txt"});
    EXPECT_EQ(exported.exitStatus, 0);
    EXPECT_EQ(exported.output, "[00:00:01] Hello everyone,\n[00:00:03] and welcome.\n");
    EXPECT_EQ(exported.errors, "orvanelle: " + id + ": line 2 is not JSON\n" + "orvanelle: " + id +
                                   ": line 3: unknown track \"both\" (translation or source)\n");
}

// Status 2 stands for a command line that is wrong in itself, 1 for one that names a transcript or
// file it cannot use. The usage follows when the ID is missing or an argument is unknown, not when
// an option's value is wrong or absent.
struct Refusal {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;
    bool showsUsage;
};

TEST_F(HeadlessTranscriptsTest, RefusesBadCommandLinesAndUnknownTranscripts) {
    const std::string id = keep(firstStart, session);
    const std::string settings = "../../config/orvanelle/settings";
    const fs::path nowhere = temporary.path() / "missing" / "talk.srt";
    // `2026-03-01T14-05-10Z` is one second past the kept start: a proper ID with nothing behind
    // it. The path in `settings` fails on its form instead and gets a different message. `nowhere`
    // lies in a folder that does not exist, which the export does not create.
    const std::vector<Refusal> refusals{
        {{"transcripts", "export"}, 2,
         "transcripts export needs the ID of a transcript; orvanelle transcripts lists them", true},
        {{"transcripts", "export", id, "--format", "doc"}, 2, "--format takes srt, vtt, txt or jsonl", false},
        {{"transcripts", "export", id, "--format", ""}, 2, "--format needs a value", false},
        {{"transcripts", "export", id, "--track", "all"}, 2, "--track takes translation, source or both", false},
        {{"transcripts", "export", id, "--output"}, 2, "--output needs a value", false},
        {{"transcripts", "export", id, "--bogus"}, 2, "unknown option --bogus", true},
        {{"transcripts", "export", id, id}, 2, "unknown option " + id, true},
        {{"transcripts", "list"}, 2, "unknown option list", true},
        {{"transcripts", "export", "2026-03-01T14-05-10Z"}, 1, "No kept transcript has the ID 2026-03-01T14-05-10Z.",
         false},
        {{"transcripts", "export", settings}, 1,
         "\"" + settings + "\" is not a transcript ID: IDs look like 2026-03-01T14-05-09Z.", false},
        {{"transcripts", "export", id, "--output", nowhere.string()}, 1,
         "Could not create " + nowhere.string() + ": No such file or directory.", false},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(testing::PrintToString(refusal.arguments));
        const auto result = run(refusal.arguments);
        EXPECT_EQ(result.exitStatus, refusal.exitStatus);
        EXPECT_EQ(result.output, "");
        // With position 0, rfind can match only at the start, so this is a prefix test that leaves
        // room for the usage after the message.
        EXPECT_EQ(result.errors.rfind("orvanelle: " + refusal.message + "\n", 0), 0u) << result.errors;
        EXPECT_EQ(result.errors.find("Usage:") != std::string::npos, refusal.showsUsage) << result.errors;
    }
}

TEST_F(HeadlessTranscriptsTest, RefusesInTheUsersLanguage) {
    for (const std::string language : {"fr", "zh"}) {
        SCOPED_TRACE(language);
        const auto table = readTable(language);
        const auto unknown = run({"transcripts", "export", "2026-03-01T14-05-10Z"}, language);
        EXPECT_EQ(unknown.exitStatus, 1);
        EXPECT_EQ(unknown.errors, "orvanelle: " + filled(table, "error.unknownTranscript", "2026-03-01T14-05-10Z") + "\n");
        // The ID is unknown here as well, yet the answer concerns the format and the status is 2:
        // a bad option value is refused before a missing transcript.
        const auto format = run({"transcripts", "export", "2026-03-01T14-05-10Z", "--format", "doc"}, language);
        EXPECT_EQ(format.exitStatus, 2);
        EXPECT_EQ(format.errors, "orvanelle: " + table.at("headless.error.formatValues") + "\n");
    }
}

}  // namespace
}  // namespace orvanelle
