// The captions window's, the transcript's save and the usage lines' decisions, without Qt.
#include "ui/views/CaptionOverlay.h"
#include "ui/views/TranscriptExport.h"
#include "ui/views/UsagePanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using std::chrono::milliseconds;
using Mode = CaptionOverlayMode;

// Builds a closed cue that always lasts one second, with start in milliseconds: cue(source, 2,
// 1000, "Zwei.") runs from 1000 to 2000. The session below relies on this for tracks that overlap
// in time.
Cue cue(CueTrack track, std::int64_t number, int start, std::string text) {
    return Cue{track, number, milliseconds{start}, milliseconds{start + 1000}, std::move(text)};
}

// Short names for the tables below. The mode test's Case has bool fields with the same names,
// which are unrelated to these tracks.
const auto source = CueTrack::source;
const auto translation = CueTrack::translation;

// Closing order as the view model keeps it: the two tracks interleaved.
const std::vector<Cue> session{
    cue(source, 1, 0, "Eins."),        cue(translation, 1, 400, "One."), cue(source, 2, 1000, "Zwei."),
    cue(source, 3, 2000, "Drei."),     cue(translation, 2, 1400, "Two."), cue(translation, 3, 2400, "Three."),
};

// The expected texts follow one rule: at most two lines joined by a newline. Open text takes the
// lower line and pushes out the older closed cue; without open text both lines come from closed
// cues.
TEST(CaptionOverlayTest, ATrackShowsItsLastClosedCueAndTheOpenOneOrItsLastTwo) {
    struct Case {
        const char* name;
        std::vector<Cue> cues;
        CueTrack track;
        std::string open;
        std::string shown;
    };
    // With "Four is" open, the translation's last closed cue is "Three.", so the text is "Three."
    // above "Four is" and "Two." drops out. A missing part leaves no blank line or stray newline:
    // one closed cue or one open text stands alone.
    const std::vector<Case> cases{
        {"nothing yet", {}, translation, "", ""},
        {"only the open cue", {}, translation, "Good mor", "Good mor"},
        {"the last two closed", session, translation, "", "Two.\nThree."},
        {"the last closed and the open", session, translation, "Four is", "Three.\nFour is"},
        {"the other track's cues are not counted", session, source, "", "Zwei.\nDrei."},
        {"one closed cue alone", {cue(source, 1, 0, "Hallo.")}, source, "", "Hallo."},
        {"a track without cues shows its open text", {cue(source, 1, 0, "Hallo.")}, translation, "Hel", "Hel"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(CaptionOverlay::trackText(example.cues, example.track, example.open), example.shown);
    }
}

// The smaller size fits six tenths of the chosen size, rounded: 28 gives 16.8 and so 17, 72 gives
// 43.2 and so 43. For 14 the result would be 8.4, which the lower limit raises to 14. When the
// original is shown alone it takes the full size.
TEST(CaptionOverlayTest, TheModeChoosesTheTracksAndTheOriginalIsSmallerOnlyBesideTheTranslation) {
    struct Case {
        Mode mode;
        int textSize;
        bool translation;
        bool source;
        int translationSize;
        int sourceSize;
    };
    // Both sizes are compared in each row, even for a track the mode hides: in translation mode at
    // 28 the hidden original still reports 28, not 17.
    const std::vector<Case> cases{
        {Mode::translation, 28, true, false, 28, 28},
        {Mode::both, 28, true, true, 28, 17},
        {Mode::both, 72, true, true, 72, 43},
        {Mode::both, 14, true, true, 14, 14},   // never under the smallest size
        {Mode::source, 28, false, true, 28, 28},
        {Mode::source, 200, false, true, 72, 72},  // a stored size out of range is held to it
    };
    for (const auto& example : cases) {
        // Names the row in a failure message, since the checks below are the same lines for each
        // row.
        SCOPED_TRACE(testing::Message() << CaptionOverlay::storageName(example.mode) << " at " << example.textSize);
        const CaptionOverlay overlay{example.mode, example.textSize};
        EXPECT_EQ(overlay.showsTranslation(), example.translation);
        EXPECT_EQ(overlay.showsSource(), example.source);
        EXPECT_EQ(overlay.translationTextSize(), example.translationSize);
        EXPECT_EQ(overlay.sourceTextSize(), example.sourceSize);
    }
}

// Starting from translation, three presses of the switch visit both, then source, and come back,
// so no mode is a dead end.
TEST(CaptionOverlayTest, TheSwitchGoesRoundTheModesAndTheSizeStopsAtItsLimits) {
    EXPECT_EQ(CaptionOverlay::nextMode(Mode::translation), Mode::both);
    EXPECT_EQ(CaptionOverlay::nextMode(Mode::both), Mode::source);
    EXPECT_EQ(CaptionOverlay::nextMode(Mode::source), Mode::translation);
    // Round trip through the stored name: a mode added to the list must also be readable by
    // modeNamed, or a saved choice would be lost at the next start.
    for (const auto mode : CaptionOverlay::modes) {
        EXPECT_EQ(CaptionOverlay::modeNamed(CaptionOverlay::storageName(mode)), mode);
    }
    // A name that belongs to no mode gives nullopt instead of a default, so the caller decides
    // what to fall back to.
    EXPECT_EQ(CaptionOverlay::modeNamed("Both"), std::nullopt);
    EXPECT_EQ(CaptionOverlay::modeNamed(""), std::nullopt);

    // Sizes are held to 14 through 72, both ends included.
    EXPECT_EQ(CaptionOverlay::clampedTextSize(10), 14);
    EXPECT_EQ(CaptionOverlay::clampedTextSize(99), 72);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's argument in two.
    EXPECT_FALSE((CaptionOverlay{Mode::both, 14}.canShrink()));
    EXPECT_TRUE((CaptionOverlay{Mode::both, 14}.canGrow()));
    EXPECT_FALSE((CaptionOverlay{Mode::both, 72}.canGrow()));
    EXPECT_TRUE((CaptionOverlay{Mode::both, 72}.canShrink()));
}

// Two rectangles matter here: `screen` decides where a first run opens, while `desktop`, the area
// of the screens together, is what a remembered place is held to.
TEST(CaptionOverlayTest, OpensWhereItWasOnTheScreensThereAreNowElseAtTheBottomOfTheScreen) {
    const CaptionOverlayGeometry screen{0, 0, 1920, 1040};
    const CaptionOverlayGeometry twoScreens{0, 0, 3840, 1040};
    struct Case {
        const char* name;
        std::optional<CaptionOverlayGeometry> remembered;
        CaptionOverlayGeometry screen;
        CaptionOverlayGeometry desktop;
        CaptionOverlayGeometry placed;
    };
    // A first run is centred with 72 below it: x = (1920 - 760) / 2 = 580 and y = 1040 - 180 - 72
    // = 788. On the right screen x becomes 1920 + 580 = 2500. A 600 wide screen leaves 24 at each
    // side, so the width is 552. A remembered window is first brought within the size limits and
    // then moved inside: with the second screen gone, x = 1920 - 640 = 1280. With an empty desktop
    // there is nothing to hold it to, and the remembered place is returned as it was.
    const std::vector<Case> cases{
        {"first run: centred above the bottom edge", std::nullopt, screen, screen, {580, 788, 760, 180}},
        {"first run on a screen to the right", std::nullopt, {1920, 0, 1920, 1040}, twoScreens, {2500, 788, 760, 180}},
        {"first run on a narrow screen", std::nullopt, {0, 0, 600, 800}, {0, 0, 600, 800}, {24, 548, 552, 180}},
        {"where it was", CaptionOverlayGeometry{100, 200, 640, 150}, screen, screen, {100, 200, 640, 150}},
        {"on the second screen, still there", CaptionOverlayGeometry{2500, 300, 640, 150}, screen, twoScreens,
         {2500, 300, 640, 150}},
        {"the second screen is gone", CaptionOverlayGeometry{2500, 300, 640, 150}, screen, screen, {1280, 300, 640, 150}},
        {"above and left of the desktop", CaptionOverlayGeometry{-400, -90, 640, 150}, screen, screen, {0, 0, 640, 150}},
        {"smaller than the least size", CaptionOverlayGeometry{10, 10, 50, 20}, screen, screen, {10, 10, 320, 96}},
        {"larger than the desktop", CaptionOverlayGeometry{0, 0, 5000, 3000}, screen, screen, {0, 0, 1920, 1040}},
        {"no screen known", CaptionOverlayGeometry{-50, 70, 640, 150}, {}, {}, {-50, 70, 640, 150}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const auto placed = CaptionOverlay::placement(example.remembered, example.screen, example.desktop);
        // The numbers are written out so that a failure shows the placement as x,y and size.
        EXPECT_EQ(placed, example.placed) << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    }
}

// The transcript's save and copy.

std::vector<std::string> texts(const std::vector<Cue>& cues) {
    // Keeps the order of the input, so one comparison of texts checks both which cues were chosen
    // and how they were sorted.
    std::vector<std::string> found;
    for (const auto& cue : cues) found.push_back(cue.text);
    return found;
}

// The session is in closing order, where "Drei." (2000 ms) stands before "Two." (1400 ms). Taking
// both tracks therefore has to sort by start time; copying the list would fail here.
TEST(TranscriptExportTest, TakesOneTranscriptOrBothInterleavedByStartTime) {
    EXPECT_EQ(texts(TranscriptExport::cuesOf(session, TranscriptChoice::translation)),
              (std::vector<std::string>{"One.", "Two.", "Three."}));
    EXPECT_EQ(texts(TranscriptExport::cuesOf(session, TranscriptChoice::source)),
              (std::vector<std::string>{"Eins.", "Zwei.", "Drei."}));
    EXPECT_EQ(texts(TranscriptExport::cuesOf(session, TranscriptChoice::both)),
              (std::vector<std::string>{"Eins.", "One.", "Zwei.", "Two.", "Drei.", "Three."}));
    // Cues that start together keep the order they closed in.
    const std::vector<Cue> together{cue(translation, 1, 500, "B"), cue(source, 1, 500, "A"), cue(source, 2, 200, "Z")};
    // "Z" starts at 200 ms and moves to the front. "B" and "A" tie at 500 ms and must not swap, so
    // the sort has to be stable and must not use the track or the number to break ties.
    EXPECT_EQ(texts(TranscriptExport::cuesOf(together, TranscriptChoice::both)), (std::vector<std::string>{"Z", "B", "A"}));
    EXPECT_TRUE(TranscriptExport::cuesOf({}, TranscriptChoice::both).empty());
    // The cues keep their own numbers and times: the formats' writer decides what to do with them.
    const auto both = TranscriptExport::cuesOf(session, TranscriptChoice::both);
    // Index 1 is "One." in both lists, since 400 ms is the second start as well as the second
    // closing. Comparing whole cues would reveal a renumbered or shifted copy.
    EXPECT_EQ(both[1], session[1]);
}

// The extension appears in three spellings: bare, as ".srt" in the picker's entry, and as the
// pattern "*.srt" in the file dialog's filter. Changing one format's extension has to change them
// together.
TEST(TranscriptExportTest, EachFormatNamesItsExtensionInThePickerTheFilterAndTheSuggestedName) {
    struct Case {
        TranscriptFileFormat format;
        const char* extension;
    };
    for (const auto& [format, extension] : std::vector<Case>{{TranscriptFileFormat::srt, "srt"},
                                                             {TranscriptFileFormat::vtt, "vtt"},
                                                             {TranscriptFileFormat::text, "txt"}}) {
        EXPECT_EQ(TranscriptExport::extension(format), extension);
        EXPECT_EQ(TranscriptExport::pickerEntry("Title", format), std::string("Title (.") + extension + ")");
        EXPECT_EQ(TranscriptExport::nameFilter("Title", format), std::string("Title (*.") + extension + ")");
        // A title outside ASCII is kept byte for byte in the suggested name.
        EXPECT_EQ(TranscriptExport::suggestedFileName("文字起こし", format), std::string("文字起こし.") + extension);
        // Without a title the name falls back to "transcript", so the suggestion is never just an
        // extension.
        EXPECT_EQ(TranscriptExport::suggestedFileName("", format), std::string("transcript.") + extension);
    }
}

// The usage lines.

TEST(UsagePanelTest, WholeSecondsAsMinutesAndSecondsThenHours) {
    struct Case {
        double seconds;
        const char* shown;
    };
    // Fractions are cut off, not rounded: 59.5 stays "0:59" and 3599.9 stays "59:59" instead of
    // turning into an hour. 3723 is 3600 + 2 * 60 + 3, so "1:02:03", with minutes padded once
    // there are hours. Negative, NaN and infinite values read "0:00"; the last two have to be
    // caught before a conversion to an integer, which is undefined for them.
    for (const auto& [seconds, shown] : std::vector<Case>{{0, "0:00"},
                                                          {9.99, "0:09"},
                                                          {59.5, "0:59"},
                                                          {60, "1:00"},
                                                          {155, "2:35"},
                                                          {3599.9, "59:59"},
                                                          {3723, "1:02:03"},
                                                          {-4, "0:00"},
                                                          {std::numeric_limits<double>::quiet_NaN(), "0:00"},
                                                          {std::numeric_limits<double>::infinity(), "0:00"}}) {
        EXPECT_EQ(UsagePanel::clockText(seconds), shown) << seconds;
    }
}

TEST(UsagePanelTest, TheSessionLineShowsFromTheStartAndAfterASessionThatCarriedAudio) {
    struct Case {
        const char* name;
        UsagePanel panel;
        bool shown;
    };
    // The panel's values are: session running, seconds sent, seconds received, the month's
    // seconds, and the cost text. 0.6 sent and 0.4 received add up to one second but show nothing,
    // so each direction is measured alone; one second received is enough.
    const std::vector<Case> cases{
        {"before any session", {false, 0, 0, 0, ""}, false},
        {"a session starting", {true, 0, 0, 0, ""}, true},
        {"after a session of less than a second", {false, 0.6, 0.4, 0, ""}, false},
        {"after a session that sent audio", {false, 12, 0, 12, ""}, true},
        {"after a session that only received", {false, 0, 1, 0, ""}, true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // The session's line, then the month's.
        EXPECT_EQ(example.panel.lines().size(), example.shown ? 2u : 0u);
    }
    // The fractions show the cut again: 130.9 seconds read "2:10", not "2:11". 3725 is 3600 + 2 *
    // 60 + 5, hence "1:02:05".
    const UsagePanel panel{true, 155.2, 130.9, 3725.0, ""};
    const auto line = panel.sessionLine();
    EXPECT_EQ(line.key, "usage.session");
    // The arguments are finished clock texts, sent before received; a translation of the line
    // depends on that order.
    EXPECT_EQ(line.arguments, (std::vector<platform::FormatArgument>{std::string("2:35"), std::string("2:10")}));
    EXPECT_EQ(panel.monthLine().key, "usage.month");
    EXPECT_EQ(panel.monthLine().arguments, (std::vector<platform::FormatArgument>{std::string("1:02:05")}));
    // With a price, the estimate follows, as the caller wrote it.
    const UsagePanel priced{true, 155.2, 130.9, 3725.0, "3,73"};
    // A cost text selects a different key and adds a second argument, so both message texts have
    // to exist in the catalogue.
    EXPECT_EQ(priced.monthLine().key, "usage.monthWithCost");
    EXPECT_EQ(priced.monthLine().arguments, (std::vector<platform::FormatArgument>{std::string("1:02:05"), std::string("3,73")}));
}

}  // namespace
}  // namespace orvanelle
