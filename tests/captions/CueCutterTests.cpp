/*
 * Feeds short pieces of text with arrival times to CueCutter and checks the subtitle cues that
 * come back. A table of streams runs through one parameterized test: cut() appends the deltas and
 * finishes the cutter, then the texts are compared with the expected list and expectSoundCues()
 * checks rules that hold for any input. Further tests fix the times in milliseconds: minimum
 * duration, pause and session end. The last one drives SessionCaptions, where byte counts of
 * audio, not arrival times alone, decide when a cue starts.
 */
#include "captions/CueCutter.h"
#include "captions/SessionCaptions.h"
#include "platform/GraphemeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using std::chrono::milliseconds;

// One piece of streamed text and its arrival in milliseconds since the session began. A piece may
// end in the middle of a sentence, a number or a run of spaces.
struct Delta {
    std::string text;
    std::int64_t at;
};

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold no
// spaces or punctuation. Deltas go in order of time, with finishedAt no earlier than the last one.
struct CuttingCase {
    std::string name;
    std::vector<Delta> deltas;
    std::int64_t finishedAt;
    std::vector<std::string> expected;
};

// Working byte by byte is sound for UTF-8, because 0x20 does not occur inside a multibyte
// character.
std::string withoutSpaces(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c != ' ') result += c;
    }
    return result;
}

// Gathers cues in the order they close. The call to finish() must come last: it hands over text
// still open, such as "Fine" in the LatinSentences case, which no later delta would close.
std::vector<Cue> cut(CueCutter& cutter, const std::vector<Delta>& deltas, std::int64_t finishedAt) {
    std::vector<Cue> cues;
    for (const auto& delta : deltas) {
        for (auto& cue : cutter.append(delta.text, milliseconds{delta.at})) cues.push_back(std::move(cue));
    }
    for (auto& cue : cutter.finish(milliseconds{finishedAt})) cues.push_back(std::move(cue));
    return cues;
}

// What every cut must keep: the whole text, whole clusters, numbering and times in order.
void expectSoundCues(const std::vector<Cue>& cues, const std::vector<Delta>& deltas, std::size_t maxCharacters) {
    std::string transcript;
    for (const auto& delta : deltas) transcript += delta.text;
    std::string joined;
    // Spaces are left out on both sides of the comparison because cues lose them at their ends.
    // The boundaries are byte offsets into this stripped text, so the running size of joined can
    // be looked up among them.
    const auto boundaries = platform::graphemeBoundaries(withoutSpaces(transcript));
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const auto& cue = cues[i];
        EXPECT_EQ(cue.number, static_cast<std::int64_t>(i) + 1);
        EXPECT_LE(cue.start, cue.end) << cue.text;
        // Equal times are allowed: a cue may start at the very moment the one before it ends.
        if (i > 0) {
            EXPECT_LE(cues[i - 1].end, cue.start) << cue.text;
        }
        EXPECT_LE(platform::graphemeCount(cue.text), maxCharacters) << cue.text;
        EXPECT_FALSE(cue.text.empty());
        EXPECT_NE(cue.text.front(), ' ');
        EXPECT_NE(cue.text.back(), ' ');
        joined += withoutSpaces(cue.text);
        // Each cut falls on a cluster boundary of the whole transcript.
        EXPECT_TRUE(std::find(boundaries.begin(), boundaries.end(), joined.size()) != boundaries.end()) << cue.text;
    }
    // The boundary checks would still pass if text were missing at the end; this comparison
    // catches that.
    EXPECT_EQ(joined, withoutSpaces(transcript));
}

std::string repeated(const std::string& piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += piece;
    return result;
}

// The fixture has no state of its own and serves to carry the parameter.
class CueCutting : public ::testing::TestWithParam<CuttingCase> {};

TEST_P(CueCutting, ClosesCuesWhereSubtitlesBreak) {
    const auto& param = GetParam();
    // A minimum duration of zero keeps short cues from being stretched, so the end times come from
    // the stream itself. The limit of 84 must match the one given to expectSoundCues() below and
    // the lengths in the table.
    CueCutter cutter(CueTrack::translation, {.pause = milliseconds{1500}, .maxCharacters = 84, .minimumDuration = milliseconds{0}});
    const auto cues = cut(cutter, param.deltas, param.finishedAt);
    std::vector<std::string> texts;
    for (const auto& cue : cues) texts.push_back(cue.text);
    EXPECT_EQ(texts, param.expected);
    expectSoundCues(cues, param.deltas, 84);
}

// Three emoji held together by two zero-width joiners: five code points and 18 bytes, but one
// grapheme cluster. A cue of 84 copies is 1512 bytes long and still within the limit.
const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👩‍👩‍👧

// In OverlongLatinCutAtSpaces, seven "lorem ipsum" with their spaces make 83 characters, and
// another word would pass 84, so the cut falls there. The second cue stops at 81, since " sit"
// would make 85. In PauseClosesCue the gap from 100 to 2000 is 1900 ms, over the pause of 1500, so
// "General" starts a new cue though no sentence ended.
INSTANTIATE_TEST_SUITE_P(
    Streams, CueCutting,
    ::testing::Values(
        CuttingCase{"LatinSentences",
                    {{"Hello", 0}, {" world.", 100}, {" How are", 200}, {" you?", 300}, {" Fine", 400}},
                    500,
                    {"Hello world.", "How are you?", "Fine"}},
        CuttingCase{"DecimalPointAcrossDeltas", {{"It costs 3.", 0}, {"5 euros. Thanks", 100}}, 200, {"It costs 3.5 euros.", "Thanks"}},
        CuttingCase{"ClosingQuoteStaysWithItsSentence",
                    {{"He said \"stop.\"", 0}, {" Then he left!", 100}},
                    200,
                    {"He said \"stop.\"", "Then he left!"}},
        CuttingCase{"Japanese",
                    {{"こんにちは。", 0}, {"元気ですか？", 100}, {"「はい。」", 200}, {"ありがとう", 300}},
                    400,
                    {"こんにちは。", "元気ですか？", "「はい。」", "ありがとう"}},
        CuttingCase{"Hindi", {{"नमस्ते। आप", 0}, {" कैसे हैं?", 100}, {" मैं ठीक हूँ।", 200}}, 300, {"नमस्ते।", "आप कैसे हैं?", "मैं ठीक हूँ।"}},
        CuttingCase{"PauseClosesCue", {{"Hello", 0}, {" there", 100}, {"General", 2000}}, 2100, {"Hello there", "General"}},
        CuttingCase{"SpacesOnlyMakeNoCue", {{"  ", 0}, {" ", 100}}, 200, {}},
        CuttingCase{"OverlongLatinCutAtSpaces",
                    {{repeated("lorem ipsum ", 10), 0}, {repeated("dolor sit ", 8), 100}},
                    200,
                    {"lorem ipsum lorem ipsum lorem ipsum lorem ipsum lorem ipsum lorem ipsum lorem ipsum", "lorem ipsum lorem ipsum lorem ipsum dolor sit dolor sit dolor sit dolor sit dolor", "sit dolor sit dolor sit dolor sit"}},
        CuttingCase{"OverlongWithoutSpacesCutBetweenClusters",
                    {{repeated(family, 50), 0}, {repeated(family, 50), 100}},
                    200,
                    {repeated(family, 84), repeated(family, 16)}},
        CuttingCase{"OverlongJapaneseAtTheLimit", {{repeated("あ", 100), 0}}, 100, {repeated("あ", 84), repeated("あ", 16)}}),
    [](const ::testing::TestParamInfo<CuttingCase>& caseInfo) { return caseInfo.param.name; });

TEST(CueCutterTimes, CuesTakeTheirDeltasTimesAndNeverOverlap) {
    CueCutter cutter(CueTrack::source);  // one second at least on screen
    auto first = cutter.append("Hi.", milliseconds{500});
    EXPECT_TRUE(first.empty());  // the period may still be a decimal point
    // The space after the period settles that the sentence is over, so "Hi." closes and "Yes"
    // stays open without its leading space.
    auto closed = cutter.append(" Yes", milliseconds{700});
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].track, CueTrack::source);
    EXPECT_EQ(closed[0].start, milliseconds{500});
    EXPECT_EQ(closed[0].end, milliseconds{1500});  // shown a second
    EXPECT_EQ(cutter.openText(), "Yes");
    // The pause counts from the last delta at 700: at 2100 it is 1400 ms and the cue stays open,
    // at 2200 it is exactly 1500 ms and the cue closes.
    EXPECT_TRUE(cutter.closeIfPaused(milliseconds{2100}).empty());
    closed = cutter.closeIfPaused(milliseconds{2200});
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].start, milliseconds{1500});  // after the first one ended
    // The minimum second counts from the shifted start of 1500, not from the delta's 700.
    EXPECT_EQ(closed[0].end, milliseconds{2500});
    EXPECT_TRUE(cutter.openText().empty());
}

TEST(CueCutterTimes, FinishEndsNoLaterThanTheSession) {
    CueCutter cutter(CueTrack::translation);
    (void)cutter.append("Bye", milliseconds{9800});
    // The minimum second would run to 10800, but the session's end at 10000 cuts it short, leaving
    // the cue 200 ms.
    const auto closed = cutter.finish(milliseconds{10000});
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].start, milliseconds{9800});
    EXPECT_EQ(closed[0].end, milliseconds{10000});
}

TEST(SessionCaptionsClock, SourceFollowsAudioSentAndTranslationFollowsPlayback) {
    using Clock = SessionCaptions::Clock;
    // An origin other than the clock's zero shows that cue times are measured from the session's
    // start.
    const auto since = Clock::time_point{} + std::chrono::hours{1};
    SessionCaptions captions(since, {.pause = milliseconds{1500}, .maxCharacters = 84, .minimumDuration = milliseconds{0}});
    captions.inputAudioSent(SessionCaptions::bytesPerSecond * 3);  // three seconds heard
    (void)captions.sourceDelta("Hola.", since + std::chrono::seconds{10});
    auto cues = captions.sourceDelta(" Bien", since + std::chrono::seconds{11});
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].start, milliseconds{3000});  // the audio's clock, not the arrival's

    // Two seconds of speech arrive at 4 s, one more at 5 s: it plays after the first.
    captions.outputAudioReceived(SessionCaptions::bytesPerSecond * 2, since + std::chrono::seconds{4});
    // The first two seconds play from 4 s to 6 s, so this chunk waits until 6 s although it
    // arrived at 5 s. That is where the 6000 ms expected for "Hello" comes from.
    captions.outputAudioReceived(SessionCaptions::bytesPerSecond, since + std::chrono::seconds{5});
    (void)captions.translationDelta("Hello", since + std::chrono::seconds{5});
    cues = captions.finish(since + std::chrono::seconds{8});
    // Finishing closes both tracks, the source's "Bien" first and the translation's "Hello"
    // second.
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[1].track, CueTrack::translation);
    EXPECT_EQ(cues[1].start, milliseconds{6000});
    EXPECT_DOUBLE_EQ(captions.sentSeconds(), 3.0);
    EXPECT_DOUBLE_EQ(captions.receivedSeconds(), 3.0);
}

}  // namespace
}  // namespace orvanelle
