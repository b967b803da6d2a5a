// JSON Lines cue files read back: every cue as written, each damaged line skipped and named, and
// the half line a killed run leaves at the end passed over in silence.
#include "captions/CueFileError.h"
#include "captions/CueFileFormat.h"
#include "captions/CueJsonlReader.h"
#include "platform/Localization.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using Kind = CueLineError::Kind;

TEST(CueJsonlReader, ReadsBackEveryCueAsWritten) {
    const std::vector<Cue> cues{
        {CueTrack::source, 1, 0ms, 999ms, "Bonjour à tous"},
        {CueTrack::translation, 1, 1250ms, 3s, "Hello\neveryone"},
        {CueTrack::source, 2, 3'723'004ms, 3'725'000ms, "\"Citation\" \\ 100 % <b>&amp;</b>"},
        {CueTrack::translation, 2, 360'000'001ms, 360'000'999ms, "日本語 😀 नमस्ते"},
        {CueTrack::translation, 3, 4s, 4s, ""},
    };
    const auto read = parseCueJsonl(formatCues(cues, CueFileFormat::jsonl));
    EXPECT_EQ(read.cues, cues);
    EXPECT_TRUE(read.damagedLines.empty());
}

// Seconds with three decimals hold every millisecond: none is lost to binary fractions.
TEST(CueJsonlReader, KeepsEveryMillisecond) {
    std::vector<Cue> cues;
    for (std::int64_t ms = 0; ms < 5000; ++ms) {
        cues.push_back({CueTrack::translation, ms + 1, std::chrono::milliseconds(ms),
                        std::chrono::milliseconds(ms * 7919 + 86'399'999), "x"});
    }
    EXPECT_EQ(parseCueJsonl(formatCues(cues, CueFileFormat::jsonl)).cues, cues);
}

struct DamagedLine {
    std::string line;
    Kind kind;
    std::string detail;
};

TEST(CueJsonlReader, SkipsEachDamagedLineAndSaysWhatIsWrongWithIt) {
    const std::string good = R"({"track":"translation","number":1,"start":1,"end":2,"text":"kept"})";
    const std::vector<DamagedLine> damaged{
        {"not json at all", Kind::notJson, ""},
        {R"({"track":"translation","number":1,"start":1,"end":2,"text":"cut)", Kind::notJson, ""},
        {"\"a string\"", Kind::notObject, ""},
        {"[1, 2]", Kind::notObject, ""},
        {R"({"number":1,"start":1,"end":2,"text":"a"})", Kind::missingField, "track"},
        {R"({"track":"translation","start":1,"end":2,"text":"a"})", Kind::missingField, "number"},
        {R"({"track":"translation","number":1,"end":2,"text":"a"})", Kind::missingField, "start"},
        {R"({"track":"translation","number":1,"start":1,"text":"a"})", Kind::missingField, "end"},
        {R"({"track":"translation","number":1,"start":1,"end":2})", Kind::missingField, "text"},
        {R"({"track":7,"number":1,"start":1,"end":2,"text":"a"})", Kind::notString, "track"},
        {R"({"track":"subtitles","number":1,"start":1,"end":2,"text":"a"})", Kind::unknownTrack, "subtitles"},
        {R"({"track":"Translation","number":1,"start":1,"end":2,"text":"a"})", Kind::unknownTrack, "Translation"},
        {R"({"track":"source","number":"1","start":1,"end":2,"text":"a"})", Kind::notWholeNumber, "number"},
        {R"({"track":"source","number":1.5,"start":1,"end":2,"text":"a"})", Kind::notWholeNumber, "number"},
        {R"({"track":"source","number":18446744073709551615,"start":1,"end":2,"text":"a"})", Kind::notWholeNumber,
         "number"},
        {R"({"track":"source","number":1,"start":"1","end":2,"text":"a"})", Kind::notNumber, "start"},
        {R"({"track":"source","number":1,"start":1,"end":null,"text":"a"})", Kind::notNumber, "end"},
        {R"({"track":"source","number":1,"start":-0.001,"end":2,"text":"a"})", Kind::badTime, "start"},
        {R"({"track":"source","number":1,"start":1,"end":-5,"text":"a"})", Kind::badTime, "end"},
        {R"({"track":"source","number":1,"start":1,"end":1e300,"text":"a"})", Kind::badTime, "end"},
        {R"({"track":"source","number":1,"start":1,"end":2,"text":["a"]})", Kind::notString, "text"},
        // JSON that is not UTF-8 is no JSON.
        {"{\"track\":\"source\",\"number\":1,\"start\":1,\"end\":2,\"text\":\"caf\xE9\"}", Kind::notJson, ""},
    };
    // good, damaged, good, damaged, ...: each damaged line on an even line number.
    std::string file;
    std::vector<CueLineError> expected;
    std::size_t line = 0;
    for (const auto& entry : damaged) {
        file += good + "\n" + entry.line + "\n";
        line += 2;
        expected.push_back({line, entry.kind, entry.detail});
    }
    file += good + "\n";
    const auto read = parseCueJsonl(file);
    EXPECT_EQ(read.cues.size(), damaged.size() + 1);
    ASSERT_EQ(read.damagedLines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.damagedLines[i], expected[i]) << damaged[i].line;
    }
}

TEST(CueJsonlReader, DescribesADamagedLineByItsNumber) {
    const platform::Localization english;
    const auto describe = [&english](const CueLineError& error) { return english.format(error.description()); };
    EXPECT_EQ(describe({3, Kind::notJson, ""}), "line 3 is not JSON");
    EXPECT_EQ(describe({12, Kind::missingField, "start"}), "line 12 has no \"start\"");
    EXPECT_EQ(describe({4, Kind::badTime, "end"}), "line 4: \"end\" is negative or too large");
    EXPECT_EQ(describe({5, Kind::unknownTrack, "both"}), "line 5: unknown track \"both\" (translation or source)");
}

// Blank lines and fields of other names belong to no cue and harm none.
TEST(CueJsonlReader, PassesOverBlankLinesAndOtherFields) {
    const auto read = parseCueJsonl(
        "\n   \n"
        R"({"track":"source","number":2,"start":1.5,"end":2,"text":"a","speaker":"Ana","confidence":0.9})"
        "\r\n\n");
    ASSERT_EQ(read.cues.size(), 1u);
    EXPECT_EQ(read.cues[0], (Cue{CueTrack::source, 2, 1500ms, 2s, "a"}));
    EXPECT_TRUE(read.damagedLines.empty());
}

// A run killed in the middle of a write leaves a last line without its line break: that one cue
// is lost without a word. The same damage followed by a line break is a damaged line like others,
// and a last line that is whole but for its break is a cue.
TEST(CueJsonlReader, PassesOverTheHalfLineAKilledRunLeavesAtTheEnd) {
    const std::string whole = R"({"track":"translation","number":1,"start":1,"end":2,"text":"whole"})";
    const std::string half = R"({"track":"translation","number":2,"start":3,"end":4,"te)";

    const auto killed = parseCueJsonl(whole + "\n" + half);
    EXPECT_EQ(killed.cues.size(), 1u);
    EXPECT_TRUE(killed.damagedLines.empty());

    const auto damagedInside = parseCueJsonl(whole + "\n" + half + "\n" + whole + "\n");
    EXPECT_EQ(damagedInside.cues.size(), 2u);
    EXPECT_EQ(damagedInside.damagedLines, (std::vector<CueLineError>{{2, Kind::notJson, ""}}));

    const auto unbroken = parseCueJsonl(whole + "\n" + whole);
    EXPECT_EQ(unbroken.cues.size(), 2u);
    EXPECT_TRUE(unbroken.damagedLines.empty());
}

TEST(CueJsonlReader, SaysWhichFileItCouldNotRead) {
    test::TemporaryDirectory temporary;
    const auto missing = temporary.path() / "missing.jsonl";
    try {
        (void)readCueJsonlFile(missing);
        ADD_FAILURE() << "read " << missing;
    } catch (const CueFileError& error) {
        EXPECT_EQ(error, CueFileError::readFailed(missing, ENOENT));
        EXPECT_EQ(std::string(error.what()), "Could not read " + missing.string() + ": No such file or directory.");
    }
    test::writeFile(temporary.path() / "kept.jsonl", formatCues({{CueTrack::source, 1, 0ms, 1s, "a"}}, CueFileFormat::jsonl));
    EXPECT_EQ(readCueJsonlFile(temporary.path() / "kept.jsonl").cues.size(), 1u);
}

}  // namespace
}  // namespace orvanelle
