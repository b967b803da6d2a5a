// What each cue file format writes for a cue: times at their edges, numbering, the text's escapes,
// line breaks, control characters and malformed UTF-8.
#include "captions/CueFileFormat.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;

// The defaults, translation and number 1, are also written out in the JSON lines the tests below
// expect, so changing them here breaks those strings.
Cue cueAt(std::chrono::milliseconds start, std::chrono::milliseconds end, std::string text,
          CueTrack track = CueTrack::translation, std::int64_t number = 1) {
    return Cue{track, number, start, end, std::move(text)};
}

// 100 hours, 1 millisecond.
constexpr std::chrono::milliseconds pastHundredHours{360'000'001};

// The srt and vtt fields hold the whole timing line, txt the bracketed start, and jsonl just the
// start and end members, which the test sets into a full line.
struct TimeCase {
    std::chrono::milliseconds start;
    std::chrono::milliseconds end;
    std::string srt;
    std::string vtt;
    std::string txt;
    std::string jsonl;
};

TEST(CueFileFormat, WritesTimesAtTheirEdgesInEachFormat) {
    // For example, 3'723'004 ms is 1 h, 2 min, 3 s and 4 ms: "01:02:03,004" in SRT, with a dot in
    // VTT. The plain text cuts to whole seconds without rounding, so 3'599'999 ms stays at
    // 00:59:59. JSON writes seconds without trailing zeros, 1250 ms as 1.25 and 3000 ms as 3.
    // Hours take a third digit when they need it.
    const std::vector<TimeCase> cases{
        {0ms, 999ms, "00:00:00,000 --> 00:00:00,999", "00:00:00.000 --> 00:00:00.999", "[00:00:00]",
         R"("start":0,"end":0.999)"},
        {1250ms, 3000ms, "00:00:01,250 --> 00:00:03,000", "00:00:01.250 --> 00:00:03.000", "[00:00:01]",
         R"("start":1.25,"end":3)"},
        {1001ms, 59'999ms, "00:00:01,001 --> 00:00:59,999", "00:00:01.001 --> 00:00:59.999", "[00:00:01]",
         R"("start":1.001,"end":59.999)"},
        {3'599'999ms, 3'600'000ms, "00:59:59,999 --> 01:00:00,000", "00:59:59.999 --> 01:00:00.000", "[00:59:59]",
         R"("start":3599.999,"end":3600)"},
        {3'723'004ms, 86'400'000ms, "01:02:03,004 --> 24:00:00,000", "01:02:03.004 --> 24:00:00.000", "[01:02:03]",
         R"("start":3723.004,"end":86400)"},
        {pastHundredHours, pastHundredHours + 1s, "100:00:00,001 --> 100:00:01,001",
         "100:00:00.001 --> 100:00:01.001", "[100:00:00]", R"("start":360000.001,"end":360001.001)"},
        // A time before the session began cannot be written; it stands at the beginning.
        {-5ms, 10ms, "00:00:00,000 --> 00:00:00,010", "00:00:00.000 --> 00:00:00.010", "[00:00:00]",
         R"("start":0,"end":0.01)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.srt);
        const Cue cue = cueAt(c.start, c.end, "Hi");
        // The 7 differs from the cue's own number 1 on purpose: SRT prints the 7, VTT and plain
        // text print no number, and JSON prints the 1.
        EXPECT_EQ(formatCue(cue, 7, CueFileFormat::srt), "7\n" + c.srt + "\nHi\n\n");
        EXPECT_EQ(formatCue(cue, 7, CueFileFormat::vtt), c.vtt + "\nHi\n\n");
        EXPECT_EQ(formatCue(cue, 7, CueFileFormat::txt), c.txt + " Hi\n");
        EXPECT_EQ(formatCue(cue, 7, CueFileFormat::jsonl),
                  R"({"track":"translation","number":1,)" + c.jsonl + R"(,"text":"Hi"})" + "\n");
    }
}

// The name goes to SCOPED_TRACE alone, so unlike a parameterized test's name it may contain
// spaces.
struct TextCase {
    std::string name;
    std::string text;
    std::string srt;
    std::string vtt;
    std::string txt;
    // The JSON string as written, quotes included.
    std::string json;
};

TEST(CueFileFormat, WritesEachTextSoThatItStaysOneCue) {
    // VTT escapes &, < and >, and text that already looks like an entity is escaped again: "&amp;"
    // becomes "&amp;amp;". Plain text turns line breaks into spaces to keep a cue on one line.
    // JSON keeps blank lines, since an escaped break cannot end the record. Control characters are
    // dropped, except that a tab becomes a space. Some literals are split, as in "a\x01" "b",
    // because a hex escape would otherwise take in the following b as a digit.
    const std::vector<TextCase> cases{
        {"markup and timing arrows", "<b>5 < 6</b> & Q&A --> next", "<b>5 < 6</b> & Q&A --> next",
         "&lt;b&gt;5 &lt; 6&lt;/b&gt; &amp; Q&amp;A --&gt; next", "<b>5 < 6</b> & Q&A --> next",
         R"("<b>5 < 6</b> & Q&A --> next")"},
        {"an entity as text", "&amp; &lt;", "&amp; &lt;", "&amp;amp; &amp;lt;", "&amp; &lt;", R"("&amp; &lt;")"},
        {"two lines", "first\nsecond", "first\nsecond", "first\nsecond", "first second", R"("first\nsecond")"},
        // An empty line would end the cue there: runs of breaks collapse, ends are trimmed.
        {"blank lines", "\n\nfirst\n\n\nsecond\n  \nthird\n", "first\nsecond\nthird", "first\nsecond\nthird",
         "first second third", R"("\n\nfirst\n\n\nsecond\n  \nthird\n")"},
        {"carriage returns", "one\r\ntwo\rthree\r\n\r\nfour", "one\ntwo\nthree\nfour", "one\ntwo\nthree\nfour",
         "one two three four", R"("one\ntwo\nthree\n\nfour")"},
        {"other line breaks", "a\xC2\x85" "b\xE2\x80\xA8" "c\fd", "a\nb\nc\nd", "a\nb\nc\nd", "a b c d",
         R"("a\nb\nc\nd")"},
        {"control characters", "a\x01" "b\x1B[31mc\x7F\td\xC2\x9B" "e", "ab[31mc de", "ab[31mc de", "ab[31mc de",
         R"("ab[31mc de")"},
        {"scripts beyond Latin", "日本語 😀 नमस्ते", "日本語 😀 नमस्ते", "日本語 😀 नमस्ते", "日本語 😀 नमस्ते",
         R"("日本語 😀 नमस्ते")"},
        {"quotes and backslashes", "\"quoted\" \\n", "\"quoted\" \\n", "\"quoted\" \\n", "\"quoted\" \\n",
         R"("\"quoted\" \\n")"},
        {"nothing", "", "", "", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cue cue = cueAt(1s, 2s, c.text);
        EXPECT_EQ(formatCue(cue, 1, CueFileFormat::srt), "1\n00:00:01,000 --> 00:00:02,000\n" + c.srt + "\n\n");
        EXPECT_EQ(formatCue(cue, 1, CueFileFormat::vtt), "00:00:01.000 --> 00:00:02.000\n" + c.vtt + "\n\n");
        // With no text, the space after the bracket is left out too.
        EXPECT_EQ(formatCue(cue, 1, CueFileFormat::txt), c.txt.empty() ? "[00:00:01]\n" : "[00:00:01] " + c.txt + "\n");
        EXPECT_EQ(formatCue(cue, 1, CueFileFormat::jsonl),
                  R"({"track":"translation","number":1,"start":1,"end":2,"text":)" + c.json + "}\n");
    }
}

// Whatever bytes a text holds, every format comes out as UTF-8, each malformed sequence as U+FFFD,
// and the well-formed text around it kept.
TEST(CueFileFormat, WritesMalformedUtf8AsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    // In these cases one U+FFFD stands for each bad byte, not for each broken character: the
    // truncated E6 97 gives two and the encoded surrogate ED A0 80 gives three. In the first case,
    // E9 is replaced alone and the space after it survives.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"caf\xE9 ok", "caf" + replacement + " ok"},
        {"over\xC0\xAFlong", "over" + replacement + replacement + "long"},
        {"cut \xE6\x97", "cut " + replacement + replacement},
        {"surrogate \xED\xA0\x80!", "surrogate " + replacement + replacement + replacement + "!"},
        {"\xFF\xFE", replacement + replacement},
    };
    for (const auto& [text, cleaned] : cases) {
        SCOPED_TRACE(cleaned);
        for (const auto format : {CueFileFormat::srt, CueFileFormat::vtt, CueFileFormat::txt, CueFileFormat::jsonl}) {
            const std::string written = formatCue(cueAt(0s, 1s, text), 1, format);
            // Validity alone would also hold if the bad bytes were simply dropped; the search
            // below pins down how many replacements appear and where. A search is enough because
            // the formats put different text around the cue, and the cleaned strings hold nothing
            // that any of them escapes.
            EXPECT_TRUE(platform::isValidUtf8(written)) << cueFileFormatName(format);
            EXPECT_NE(written.find(cleaned), std::string::npos) << cueFileFormatName(format) << ": " << written;
        }
    }
}

// The cues of a saved transcript are numbered by their place in the file, whatever their own
// numbers in their tracks; the JSON lines keep the track's number.
TEST(CueFileFormat, NumbersTheCuesOfAFileInTheOrderGiven) {
    // The first two cues overlap in time, as cues of different tracks may, and their own numbers
    // 4, 9 and 5 are neither consecutive nor sorted. This way a number taken from the cue instead
    // of its position would show in the SRT output.
    const std::vector<Cue> cues{cueAt(1s, 2s, "Hallo", CueTrack::source, 4), cueAt(1500ms, 2500ms, "Hello", CueTrack::translation, 9),
                                cueAt(3s, 4s, "Welt", CueTrack::source, 5)};
    EXPECT_EQ(formatCues(cues, CueFileFormat::srt),
              "1\n00:00:01,000 --> 00:00:02,000\nHallo\n\n"
              "2\n00:00:01,500 --> 00:00:02,500\nHello\n\n"
              "3\n00:00:03,000 --> 00:00:04,000\nWelt\n\n");
    // The header stands once, before the first cue.
    EXPECT_EQ(formatCues(cues, CueFileFormat::vtt),
              "WEBVTT\n\n"
              "00:00:01.000 --> 00:00:02.000\nHallo\n\n"
              "00:00:01.500 --> 00:00:02.500\nHello\n\n"
              "00:00:03.000 --> 00:00:04.000\nWelt\n\n");
    // The cue at 1500 ms shows the same [00:00:01] as the one at 1000 ms, so in plain text the
    // order of lines is what tells them apart.
    EXPECT_EQ(formatCues(cues, CueFileFormat::txt), "[00:00:01] Hallo\n[00:00:01] Hello\n[00:00:03] Welt\n");
    EXPECT_EQ(formatCues(cues, CueFileFormat::jsonl),
              R"({"track":"source","number":4,"start":1,"end":2,"text":"Hallo"})" "\n"
              R"({"track":"translation","number":9,"start":1.5,"end":2.5,"text":"Hello"})" "\n"
              R"({"track":"source","number":5,"start":3,"end":4,"text":"Welt"})" "\n");
    // Without cues a VTT file still needs its header, while an SRT file has none and comes out
    // empty.
    EXPECT_EQ(formatCues({}, CueFileFormat::vtt), "WEBVTT\n\n");
    EXPECT_EQ(formatCues({}, CueFileFormat::srt), "");
}

TEST(CueFileFormat, KnowsTheFormatsByNameAndByExtension) {
    // The last extension decides, in upper or lower case: "talk.de.vtt" is VTT, but "talk.srt.bak"
    // is nothing known. A name that is just ".srt" counts as a file without an extension, and a
    // dot in a folder's name does not count.
    const std::vector<std::pair<std::string, std::optional<CueFileFormat>>> paths{
        {"talk.srt", CueFileFormat::srt},        {"/tmp/Talk.SRT", CueFileFormat::srt},
        {"talk.de.vtt", CueFileFormat::vtt},     {"notes.Txt", CueFileFormat::txt},
        {"session.jsonl", CueFileFormat::jsonl}, {"session.json", std::nullopt},
        {"talk", std::nullopt},                  {".srt", std::nullopt},
        {"subtitles.srt/talk", std::nullopt},    {"talk.srt.bak", std::nullopt},
    };
    for (const auto& [path, format] : paths) EXPECT_EQ(cueFileFormatForPath(path), format) << path;

    for (const auto format : {CueFileFormat::srt, CueFileFormat::vtt, CueFileFormat::txt, CueFileFormat::jsonl}) {
        // The name a format gives must lead back to the same format.
        EXPECT_EQ(cueFileFormatNamed(cueFileFormatName(format)), format);
    }
    // Names, unlike extensions, must match exactly: capitals, a trailing space or a longer name
    // such as "webvtt" give no format.
    for (const std::string name : {"SRT", "webvtt", "", "json", "srt "}) EXPECT_EQ(cueFileFormatNamed(name), std::nullopt) << name;

    EXPECT_EQ(cueTrackNamed("translation"), CueTrack::translation);
    EXPECT_EQ(cueTrackNamed("source"), CueTrack::source);
    // A cue belongs to one track, so a word for the two together is not a track name.
    EXPECT_EQ(cueTrackNamed("both"), std::nullopt);
    EXPECT_EQ(cueTrackName(CueTrack::source), "source");
}

}  // namespace
}  // namespace orvanelle
