/*
 * Checks what the interface shows in each state by building view values from a status, a level and
 * some flags, then comparing the texts, tints, sizes and icons they answer with; no window is
 * opened. The answers are worked out from the current fields, so a test can change a field and ask
 * again. Two helpers supply a base session panel and a base settings sheet, which the tests
 * adjust. The last test walks the same views through their states, gathers the icon names they ask
 * for and requires a drawing for each, so a new icon name needs a new drawing.
 */
#include "ui/views/AppRootView.h"
#include "ui/views/AudioSignalMeter.h"
#include "ui/views/CaptionOverlay.h"
#include "ui/views/CredentialStatusBadge.h"
#include "ui/views/LiveTranscriptPanel.h"
#include "ui/views/SettingsView.h"
#include "ui/views/SessionStatusPanel.h"
#include "ui/views/SymbolIcons.h"
#include "ui/views/TranslationControl.h"
#include "ui/views/TranscriptExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace orvanelle {
namespace {

using Status = TranslationStatus;

// The meter.

TEST(AudioSignalMeterTest, SignalThresholdDecidesTextShapesAndOpacity) {
    // `signal` also decides the expected gradient, tint and bar shapes in the loop below, so a row
    // needs just the flag and the text key.
    struct Case {
        double level;
        Status status;
        bool signal;
        const char* textKey;
    };
    // The threshold is 0.08 and belongs to the signal side: 0.079 is still silence. A negative or
    // NaN level counts as silence, one above 1 as a signal. Outside listening the level is
    // ignored, and 0.5 while connecting shows the status text.
    const Case cases[] = {
        {0.079, Status::listening, false, "signal.noneYet"},
        {0.08, Status::listening, true, "signal.live"},
        {1.7, Status::listening, true, "signal.live"},
        {-0.5, Status::listening, false, "signal.noneYet"},
        {std::numeric_limits<double>::quiet_NaN(), Status::listening, false, "signal.noneYet"},
        {0.5, Status::connecting, false, "status.connecting"},
        {0.5, Status::ready, false, "status.idle"},
        {0.5, Status::error, false, "status.error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " status " << static_cast<int>(c.status));
        const AudioSignalMeter meter(c.level, c.status);
        EXPECT_EQ(meter.hasSignal(), c.signal);
        EXPECT_EQ(meter.signalText().key, c.textKey);
        EXPECT_EQ(meter.barFillIsGradient(), c.signal);
        EXPECT_EQ(meter.signalTint(), c.signal ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted);
        for (int i = 0; i < meter.barCount(); ++i) {
            if (!c.signal) {
                // The resting shape depends on the bar's position alone: 0.08 at the ends, where
                // the shape is 0, up to 0.08 + 0.1 = 0.18 in the centre, where it is 1.
                EXPECT_DOUBLE_EQ(meter.barHeightFraction(i), 0.08 + 0.1 * meter.shape(i)) << "bar " << i;
                EXPECT_DOUBLE_EQ(meter.barOpacity(i), 0.18) << "bar " << i;
            }
            // These limits hold with and without a signal, so a bar never vanishes and never fills
            // its area completely.
            EXPECT_GE(meter.barHeightFraction(i), 0.08);
            EXPECT_LE(meter.barHeightFraction(i), 0.96);
        }
    }
}

// Four words rather than the level itself, so that a screen reader is not flooded by every tick;
// "silent" ends where the bars' signal begins.
TEST(AudioSignalMeterTest, LevelInWordsForScreenReaders) {
    struct Case {
        double level;
        Status status;
        const char* key;
    };
    // Each band includes its lower edge: silent below 0.08, quiet from 0.08, medium from 0.3, loud
    // from 0.6. NaN has to land in silent, although comparisons with it are false. When not
    // listening the value is the status key, the same one the meter's visible text uses.
    const Case cases[] = {
        {0.079, Status::listening, "accessibility.level.silent"},
        {0.08, Status::listening, "accessibility.level.quiet"},
        {0.299, Status::listening, "accessibility.level.quiet"},
        {0.3, Status::listening, "accessibility.level.medium"},
        {0.6, Status::listening, "accessibility.level.loud"},
        {1.7, Status::listening, "accessibility.level.loud"},
        {-0.5, Status::listening, "accessibility.level.silent"},
        {std::numeric_limits<double>::quiet_NaN(), Status::listening, "accessibility.level.silent"},
        {0.9, Status::connecting, "status.connecting"},
        {0.9, Status::ready, "status.idle"},
        {0.9, Status::error, "status.error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " status " << static_cast<int>(c.status));
        EXPECT_EQ(AudioSignalMeter(c.level, c.status).accessibilityValue().key, c.key);
    }
}

// The height is 0.18 + 0.5 * s, plus 0.16 on accented bars, plus level * (0.28 + 0.28 * s), where
// s is the bar's shape. The opacity is 0.44 + 0.38 * s + 0.24 * level. The expected values are
// written as these sums so that a changed factor can be found by its term.
TEST(AudioSignalMeterTest, FormulaHeightsWithASignal) {
    // The lowest level that counts as a signal keeps the sums well below the limits, so the
    // formula itself is checked and not the clamping.
    const AudioSignalMeter meter(0.08, Status::listening);
    ASSERT_EQ(meter.barCount(), 21);
    // Bar 10 is the centre (s = 1); bar 0 is an end (s = 0) and carries the accent of 0.16.
    EXPECT_DOUBLE_EQ(meter.shape(10), 1.0);
    // The shape falls evenly from the centre to the ends, by 0.1 a bar on this side: bar 7 has 0.7
    // and bar 5 has 0.5.
    EXPECT_DOUBLE_EQ(meter.shape(0), 0.0);
    // 0.18 + 0.16 + 0.0224 = 0.3624: with a shape of 0 only the base, the accent and the smaller
    // share of the level remain.
    EXPECT_DOUBLE_EQ(meter.barHeightFraction(0), 0.18 + 0.16 + 0.08 * 0.28);
    // 0.18 + 0.5 + 0.0448 = 0.7248. At level 1.0 the same sum is 1.24, which is why the upper
    // limit of 0.96 is needed.
    EXPECT_DOUBLE_EQ(meter.barHeightFraction(10), 0.18 + 0.5 + 0.08 * 0.56);
    // 7, 11, 14 carry the accent; 5 does not.
    EXPECT_DOUBLE_EQ(meter.barHeightFraction(7), 0.18 + 0.5 * 0.7 + 0.16 + 0.08 * (0.28 + 0.28 * 0.7));
    // 0.18 + 0.25 + 0.0336 = 0.4636; an accent applied here by mistake would give 0.6236.
    EXPECT_DOUBLE_EQ(meter.barHeightFraction(5), 0.18 + 0.5 * 0.5 + 0.08 * (0.28 + 0.28 * 0.5));
    // 0.8392 in the centre against 0.4592 at the end below: the 0.38 belongs to the shape, and the
    // level adds the same to both.
    EXPECT_DOUBLE_EQ(meter.barOpacity(10), 0.44 + 0.38 + 0.24 * 0.08);
    EXPECT_DOUBLE_EQ(meter.barOpacity(0), 0.44 + 0.24 * 0.08);
    // A loud centre bar reaches the upper limit.
    EXPECT_DOUBLE_EQ(AudioSignalMeter(1.0, Status::listening).barHeightFraction(10), 0.96);
}

// The level is clamped before it enters the formulas, so 1.7 and 1.0 must agree bar by bar and not
// just at the capped centre.
TEST(AudioSignalMeterTest, LevelsAboveOneCountAsOne) {
    const AudioSignalMeter loud(1.7, Status::listening);
    const AudioSignalMeter full(1.0, Status::listening);
    EXPECT_DOUBLE_EQ(loud.clampedLevel(), 1.0);
    EXPECT_DOUBLE_EQ(loud.levelFillFraction(), 1.0);
    for (int i = 0; i < 21; ++i) {
        EXPECT_DOUBLE_EQ(loud.barHeightFraction(i), full.barHeightFraction(i));
        EXPECT_DOUBLE_EQ(loud.barOpacity(i), full.barOpacity(i));
        // The cap is really reached: at full level the centre bar's sum is 0.44 + 0.38 + 0.24 =
        // 1.06.
        EXPECT_LE(loud.barOpacity(i), 1.0);
    }
    // The control clamps its level as the meter does and hands the clamped value to the glow, so a
    // level of 1.7 cannot push the glow beyond its full size.
    EXPECT_DOUBLE_EQ(TranslationControl(true, 1.7).shownLevel(), 1.0);
    EXPECT_DOUBLE_EQ(TranslationControl(true, 1.7).glow().outerRadius(), 170);
    EXPECT_DOUBLE_EQ(TranslationControl(true, 1.7).glow().scale(), 1.26);
}

// Connecting and listening share the compact layout, ready and error the roomy one with a header.
// The bar count is odd in both, so that one bar is the exact middle: (21 - 1) / 2 = 10 and (25 -
// 1) / 2 = 12.
TEST(AudioSignalMeterTest, LayoutFollowsActivity) {
    struct Case {
        Status status;
        int bars;
        int center;
        bool header;
        double area;
        double levelBar;
    };
    // `header` also marks the inactive rows for the level bar's check at the end of the loop.
    // While connecting that bar does fill to 0.5, although the meter reports no signal in that
    // state.
    for (const auto& c : {Case{Status::connecting, 21, 10, false, 24, 5}, Case{Status::listening, 21, 10, false, 24, 5},
                          Case{Status::ready, 25, 12, true, 44, 10}, Case{Status::error, 25, 12, true, 44, 10}}) {
        const AudioSignalMeter meter(0.5, c.status);
        EXPECT_EQ(meter.barCount(), c.bars);
        EXPECT_EQ(meter.centerIndex(), c.center);
        EXPECT_EQ(meter.showsHeader(), c.header);
        EXPECT_EQ(meter.barAreaHeight(), c.area);
        EXPECT_EQ(meter.levelBarHeight(), c.levelBar);
        EXPECT_DOUBLE_EQ(meter.shape(c.center), 1.0);
        // The last bar has to come out at exactly 0 for both counts, so the slope must follow the
        // number of bars and not be fixed for 21.
        EXPECT_DOUBLE_EQ(meter.shape(c.bars - 1), 0.0);
        // The level bar fills only while active.
        EXPECT_DOUBLE_EQ(meter.levelFillFraction(), c.header ? 0.0 : 0.5);
    }
    EXPECT_EQ(AudioSignalMeter(0, Status::ready).headerTitle().englishText, "Input signal");
}

// The control and its glow.

TEST(TranslationControlTest, ShowsTheLevelOnlyWhileTranslating) {
    // A high level is passed on purpose: a late reading after a stop must not leave the glow lit.
    const TranslationControl idle(false, 0.9);
    EXPECT_DOUBLE_EQ(idle.shownLevel(), 0.0);
    EXPECT_EQ(idle.glow().opacity(), 0.0);
    EXPECT_EQ(idle.iconName(), "waveform");
    EXPECT_EQ(idle.iconSize(), 24);
    EXPECT_EQ(idle.controlTitle().englishText, "Start translation");
    EXPECT_EQ(idle.accessibilityLabel().key, "translation.start");
    EXPECT_EQ(idle.accessibilitySignalValue().key, "status.idle");
    EXPECT_EQ(idle.discOpacity(), 1.0);

    // Just under the threshold the control is already in its running look, with the stop icon and
    // the dimmed disc, while its spoken value still says that it waits for audio.
    const TranslationControl quiet(true, 0.079);
    EXPECT_EQ(quiet.iconName(), "stop.fill");
    EXPECT_EQ(quiet.iconSize(), 17);
    EXPECT_EQ(quiet.iconTint(), OrvanelleColor::cream);
    // The visible title uses a short text while the label for screen readers spells out what is
    // stopped.
    EXPECT_EQ(quiet.controlTitle().key, "translation.stopShort");
    EXPECT_EQ(quiet.accessibilityLabel().englishText, "Stop translation");
    EXPECT_EQ(quiet.accessibilitySignalValue().key, "accessibility.waitingForAudio");
    EXPECT_EQ(quiet.discOpacity(), 0.48);
    EXPECT_EQ(quiet.ringOpacity(), 0.58);
    // The same 0.08 as the meter's signal; if the two drifted apart, the meter and the spoken
    // value would contradict each other.
    EXPECT_EQ(TranslationControl(true, 0.08).accessibilitySignalValue().key, "accessibility.detectedAudio");
    EXPECT_EQ(TranslationControl(true, -1).shownLevel(), 0.0);
}

// The size follows the level evenly: from 0.5 to 1.0 the outer radius goes from 143 to 170 and the
// scale from 1.02 to 1.26, the latter pair being checked with the levels above one.
TEST(VolumeGlowTest, GrowsAndBrightensWithTheLevel) {
    const VolumeGlow half(0.5);
    EXPECT_DOUBLE_EQ(half.outerRadius(), 143);
    EXPECT_DOUBLE_EQ(half.signalBlueOpacity(), 0.28);
    EXPECT_DOUBLE_EQ(half.signalBlueSoftOpacity(), 0.18);
    EXPECT_DOUBLE_EQ(half.scale(), 1.02);
    // The glow switches on instead of fading in: 0.005 itself is still hidden, and anything above
    // it has full opacity. The brightness comes from the two colour opacities.
    EXPECT_EQ(VolumeGlow(0.005).opacity(), 0.0);
    EXPECT_EQ(VolumeGlow(0.0051).opacity(), 1.0);
}

// Credential badge.

TEST(CredentialStatusBadgeTest, FirstMatchingStateWins) {
    struct Case {
        bool hasCredential;
        bool busy;
        const char* icon;
        Rgb tint;
        const char* title;
    };
    // Being busy is asked first, so the two busy rows agree whether or not a credential is stored.
    // The stored credential decides only once nothing is in progress.
    for (const auto& c : {Case{true, true, "arrow.triangle.2.circlepath", OrvanelleColor::cream, "Signing in"},
                          Case{false, true, "arrow.triangle.2.circlepath", OrvanelleColor::cream, "Signing in"},
                          Case{true, false, "checkmark.seal.fill", OrvanelleColor::signalBlueSoft, "Signed in"},
                          Case{false, false, "exclamationmark.circle.fill", OrvanelleColor::muted, "Not signed in"}}) {
        const CredentialStatusBadge badge(c.hasCredential, c.busy);
        EXPECT_EQ(badge.iconName(), c.icon);
        EXPECT_EQ(badge.iconTint(), c.tint);
        EXPECT_EQ(badge.title().englishText, c.title);
    }
}

// The session panel.

SessionStatusPanel panelIn(Status status, bool captured = false, bool translated = false) {
    // A signed-in panel with everything else at its defaults. The tests count on those defaults:
    // the chips' "System audio" and "Leave original" come from fields that are not set here.
    SessionStatusPanel panel;
    panel.hasCredential = true;
    panel.credentialModeTitle = {"", "OpenAI API key"};
    panel.status = status;
    panel.hasCapturedAudio = captured;
    panel.hasReceivedTranslation = translated;
    return panel;
}

// The session's text is refined in steps while listening: "Waiting", then "Audio in" once audio
// was captured, then "Live" once a translation came back. Connecting and error override these
// flags in the text and the tints.
TEST(SessionStatusPanelTest, ChipValuesAndTintsByState) {
    struct Case {
        Status status;
        bool captured;
        bool translated;
        const char* capture;
        Rgb sourceTint;
        const char* session;
        Rgb sessionTint;
        const char* sessionIcon;
    };
    const auto soft = OrvanelleColor::signalBlueSoft;
    const auto muted = OrvanelleColor::muted;
    const auto cream = OrvanelleColor::cream;
    // The capture value changes only around a start: "Preparing" while connecting, "Waiting" until
    // the first audio, and the source's name otherwise. In an error the name stays and just its
    // tint turns to cream.
    const Case cases[] = {
        {Status::ready, false, false, "System audio", soft, "Ready", muted, "waveform"},
        {Status::connecting, false, false, "Preparing", cream, "Connecting", cream, "waveform"},
        {Status::listening, false, false, "Waiting", muted, "Waiting", muted, "waveform"},
        {Status::listening, true, false, "System audio", soft, "Audio in", muted, "waveform"},
        {Status::listening, true, true, "System audio", soft, "Live", soft, "checkmark.circle.fill"},
        {Status::error, false, false, "System audio", cream, "Error", cream, "exclamationmark.triangle.fill"},
        // A translation arrived before the failure: the check mark stays.
        {Status::error, true, true, "System audio", cream, "Error", cream, "checkmark.circle.fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(c.status) << " captured " << c.captured
                                        << " translated " << c.translated);
        const auto panel = panelIn(c.status, c.captured, c.translated);
        const auto chips = panel.chips();
        // The chips have a fixed order: credential, capture source, original audio, session. The
        // indices here and in the next test depend on it.
        EXPECT_EQ(chips[0].title.englishText, "OpenAI");
        EXPECT_EQ(chips[0].value.englishText, "OpenAI API key");
        EXPECT_EQ(chips[0].iconName, "checkmark.seal.fill");
        EXPECT_EQ(chips[1].value.englishText, c.capture);
        EXPECT_EQ(chips[1].tint, c.sourceTint);
        EXPECT_EQ(chips[2].value.englishText, "Leave original");
        EXPECT_EQ(chips[3].value.englishText, c.session);
        EXPECT_EQ(chips[3].tint, c.sessionTint);
        EXPECT_EQ(chips[3].iconName, c.sessionIcon);
        // The strip is the short form of the chips: its first two items repeat the source and the
        // session chip, so the two displays cannot disagree.
        const auto items = panel.strip().items();
        EXPECT_EQ(items[0].value, chips[1].value);
        EXPECT_EQ(items[0].tint, c.sourceTint);
        EXPECT_EQ(items[1].value, chips[3].value);
        EXPECT_EQ(items[1].tint, c.sessionTint);
        // The third item keeps its tint in each of these states, errors included.
        EXPECT_EQ(items[2].tint, soft);
    }
}

TEST(SessionStatusPanelTest, CredentialChipAndTranscriptSwitch) {
    auto panel = panelIn(Status::ready);
    panel.hasCredential = false;
    EXPECT_EQ(panel.chips()[0].iconName, "key.fill");
    EXPECT_EQ(panel.chips()[0].tint, OrvanelleColor::muted);
    EXPECT_EQ(panel.credentialValue().englishText, "Needed");
    // The credential is still missing at this point, so this shows that a running sign-in is named
    // before "Needed".
    panel.isCredentialBusy = true;
    EXPECT_EQ(panel.credentialValue().key, "credential.signingIn");

    // Without text the panel depends on the status: a session that starts or runs shows it while
    // still empty, a ready or failed one does not.
    EXPECT_FALSE(panelIn(Status::ready).shouldShowTranscriptPanel());
    EXPECT_FALSE(panelIn(Status::error).shouldShowTranscriptPanel());
    EXPECT_TRUE(panelIn(Status::connecting).shouldShowTranscriptPanel());
    EXPECT_TRUE(panelIn(Status::listening).shouldShowTranscriptPanel());
    // Once there is text, a stopped session keeps the panel, so that stopping does not take the
    // transcript away from the reader.
    auto stopped = panelIn(Status::ready);
    stopped.latestInputTranscript = "Hallo";
    EXPECT_TRUE(stopped.shouldShowTranscriptPanel());
    auto selected = panelIn(Status::ready);
    // The chip shows the app's display name, the second argument, and not its identifier.
    selected.captureSource = CaptureSource::selectedApp("org.videolan.vlc", "VLC");
    EXPECT_EQ(selected.captureValue().englishText, "VLC");
}

TEST(LiveTranscriptPanelTest, WindowsFollowTheSession) {
    // The values are: session active, original text, translated text. Here just the translation
    // has arrived, so one window shows text and the other its placeholder.
    const LiveTranscriptPanel live{true, "", "Bonjour"};
    EXPECT_EQ(live.headerDetail().englishText, "Auto-scrolling");
    EXPECT_EQ(live.headerDetailTint(), OrvanelleColor::signalBlueSoft);
    const auto translated = live.translatedWindow();
    EXPECT_EQ(translated.height, 188);
    EXPECT_TRUE(translated.isPrimary);
    EXPECT_FALSE(translated.showsPlaceholder());
    EXPECT_EQ(translated.textColor(), OrvanelleColor::text);
    EXPECT_EQ(translated.outline(), OrvanelleColor::signalBlueSoft);
    const auto original = live.originalWindow();
    EXPECT_EQ(original.height, 76);
    EXPECT_TRUE(original.showsPlaceholder());
    EXPECT_EQ(original.placeholder.englishText, "Waiting for source speech.");
    EXPECT_EQ(original.textColor(), OrvanelleColor::muted);
    EXPECT_EQ(original.fillOpacity(), 0.36);

    // The reverse case after a stop: both windows shrink, from 188 to 154 and from 76 to 64, and
    // the translation is now the one with a placeholder.
    const LiveTranscriptPanel after{false, "Hallo", ""};
    EXPECT_EQ(after.headerDetail().englishText, "Session text");
    EXPECT_EQ(after.translatedWindow().height, 154);
    EXPECT_EQ(after.translatedWindow().placeholder.englishText, "Translated speech appears here.");
    EXPECT_EQ(after.originalWindow().height, 64);
    // Muted although "Hallo" is present: the original's colour comes from its secondary role, not
    // from being empty.
    EXPECT_EQ(after.originalWindow().textColor(), OrvanelleColor::muted);
}

// The root view.

TEST(AppRootViewTest, LayoutFooterAndHeader) {
    const platform::Localization english;
    // "fr" is in the language table, so the preferred "en-US" plays no part until the code is
    // replaced below.
    AppRootView view{Status::ready, true, "fr", {"en-US"}};
    EXPECT_EQ(view.stackSpacing(), 18);
    EXPECT_EQ(view.verticalInset(), 22);
    EXPECT_EQ(view.footerTint(), OrvanelleColor::ring);
    EXPECT_EQ(english.format(view.targetLanguageHeaderSubtitleText(english)), "Translate to French");
    view.targetLanguageCode = "EN";  // not a code of the table: the fallback language
    // The fallback takes the language from the preferred list and drops the region: "de-DE" gives
    // German. Matching "EN" without regard to case would give English here and fail.
    view.preferredLanguages = {"de-DE"};
    EXPECT_EQ(english.format(view.targetLanguageHeaderSubtitleText(english)), "Translate to German");
    for (const auto& [status, tint] : {std::pair{Status::listening, OrvanelleColor::signalBlue},
                                       std::pair{Status::connecting, OrvanelleColor::cream},
                                       std::pair{Status::error, OrvanelleColor::cream}}) {
        // The same view is reused; the tint has to follow the new status without any refresh call.
        view.status = status;
        EXPECT_EQ(view.footerTint(), tint);
    }
    // A session needs the room for its panels, so spacing and inset tighten from 18 to 8 and from
    // 22 to 16 as soon as it connects.
    view.status = Status::connecting;
    EXPECT_EQ(view.stackSpacing(), 8);
    EXPECT_EQ(view.verticalInset(), 16);
}

// The settings sheet.

SettingsView sheetWith(bool translating, OriginalAudioMode mode = OriginalAudioMode::leaveAlone) {
    // The order of the options matters to the selection test: the microphone is at index 1, and
    // the system's default output at index 0.
    SettingsView view;
    view.isTranslating = translating;
    view.settings.originalAudioMode = mode;
    view.captureSourceOptions = {CaptureSource::systemAudio(), CaptureSource::microphone()};
    view.outputDeviceOptions = {OutputDeviceSelection::systemDefault()};
    return view;
}

// Language, source and output are fixed while translating and the sheet says how to unlock them;
// the treatment of the original audio stays adjustable during a session.
TEST(SettingsViewTest, ASessionLocksLanguageSourceAndOutputOnly) {
    const auto running = sheetWith(true);
    EXPECT_FALSE(running.routingPickersEnabled());
    EXPECT_TRUE(running.originalAudioPickerEnabled());
    // Reading through an empty optional is undefined, so this has to be an ASSERT that ends the
    // test before the dereference below.
    ASSERT_TRUE(running.languageLockMessage());
    EXPECT_EQ(running.languageLockMessage()->text.englishText, "Stop translation to change the target language.");
    EXPECT_EQ(running.languageLockMessage()->iconName, "lock.fill");
    ASSERT_TRUE(running.sourceLockMessage());
    EXPECT_EQ(running.sourceLockMessage()->text.key, "settings.stopToChangeSource");
    EXPECT_TRUE(running.showsStopButton());
    EXPECT_EQ(running.statusPill().label().englishText, "Translating");
    EXPECT_EQ(running.statusPill().dotColor(), OrvanelleColor::signalBlueSoft);

    // The messages are absent when idle, not empty, so the sheet has no row to draw for them.
    const auto idle = sheetWith(false);
    EXPECT_TRUE(idle.routingPickersEnabled());
    EXPECT_FALSE(idle.languageLockMessage());
    EXPECT_FALSE(idle.sourceLockMessage());
    EXPECT_FALSE(idle.showsStopButton());
    EXPECT_EQ(idle.statusPill().label().englishText, "Ready");
}

TEST(SettingsViewTest, MuteExplanationForLowerAndMute) {
    EXPECT_FALSE(sheetWith(false, OriginalAudioMode::leaveAlone).muteExplanation());
    // Lowering and muting share one explanation, so its wording has to be true of both.
    for (const auto mode : {OriginalAudioMode::lower, OriginalAudioMode::mute}) {
        const auto explanation = sheetWith(true, mode).muteExplanation();
        ASSERT_TRUE(explanation);
        EXPECT_EQ(explanation->iconName, "speaker.slash.fill");
        EXPECT_EQ(explanation->text.key, "settings.originalAudio.muteDetail");
        EXPECT_EQ(explanation->tint, OrvanelleColor::cream);
    }
    // Index 2 is the third entry of the mode picker; reordering the modes moves the selection.
    EXPECT_EQ(sheetWith(false, OriginalAudioMode::mute).selectedOriginalAudioModeIndex(), 2);
}

TEST(SettingsViewTest, CredentialPanelByState) {
    auto view = sheetWith(false);
    EXPECT_EQ(view.credentialIconName(), "exclamationmark.circle.fill");
    EXPECT_EQ(view.credentialIconTint(), OrvanelleColor::cream);
    EXPECT_EQ(view.credentialTitle().englishText, "Not signed in");
    EXPECT_EQ(view.credentialDetail().key, "credential.missing.detail");
    EXPECT_FALSE(view.showsClearButton());
    // The credential panel is the sixth in the sheet. A panel inserted before it shifts this
    // index, and the tint checked would belong to another panel.
    EXPECT_EQ(view.panels()[5].tint, OrvanelleColor::cream);

    view.hasCredential = true;
    view.credentialModeTitle = {"", "OpenAI API key"};
    EXPECT_EQ(view.credentialIconName(), "checkmark.seal.fill");
    EXPECT_EQ(view.credentialTitle().englishText, "OpenAI API key");
    EXPECT_EQ(view.credentialDetail().key, "credential.available.detail");
    EXPECT_TRUE(view.showsClearButton());
    EXPECT_TRUE(view.clearButtonEnabled());
    EXPECT_EQ(view.panels()[5].tint, OrvanelleColor::signalBlueSoft);

    // The credential is still stored here, yet the title reports the update: work in progress is
    // named before the stored credential. Clearing is blocked meanwhile, so it cannot collide with
    // the update.
    view.isCredentialBusy = true;
    view.credentialErrorMessage = "Could not access the saved OpenAI credential.";
    EXPECT_EQ(view.credentialTitle().key, "credential.updateInProgress");
    EXPECT_FALSE(view.clearButtonEnabled());
    ASSERT_TRUE(view.credentialErrorInlineMessage());
    // The error is passed through as it was given and not replaced by a general text.
    EXPECT_EQ(view.credentialErrorInlineMessage()->text.englishText, "Could not access the saved OpenAI credential.");
    EXPECT_EQ(view.credentialErrorInlineMessage()->iconName, "exclamationmark.triangle.fill");
}

TEST(SettingsViewTest, SelectionsPointIntoTheOptions) {
    auto view = sheetWith(false);
    // "xx" is no known language, so the selection falls back to the preferred "ja-JP" and returns
    // the table's code "ja". The picker thus has an entry to select even with an outdated setting.
    view.settings.targetLanguageCode = "xx";
    view.preferredLanguages = {"ja-JP"};
    EXPECT_EQ(view.selectedLanguageCode(), "ja");
    view.settings.captureSource = CaptureSource::microphone();
    EXPECT_EQ(view.selectedCaptureSourceIndex(), 1);
    EXPECT_EQ(view.selectedOutputDeviceIndex(), 0);
    // A remembered device that is not among the options gives -1, no selection, instead of quietly
    // pointing at the system's default in index 0.
    view.settings.outputDeviceSelection = OutputDeviceSelection::device("gone", "Gone");
    EXPECT_EQ(view.selectedOutputDeviceIndex(), -1);
}

// Every symbol a view can ask for has a drawing.
TEST(SymbolIconsTest, EveryNameTheViewsUseIsDrawn) {
    // Starts with names that are not reached through the values below. The set drops repeats,
    // since many states share an icon.
    std::set<std::string> names{"gearshape.fill", "lock.fill", "doc.on.clipboard"};
    for (const auto busy : {false, true}) {
        for (const auto has : {false, true}) names.insert(CredentialStatusBadge(has, busy).iconName());
    }
    for (const auto translating : {false, true}) names.insert(TranslationControl(translating, 0).iconName());
    for (const auto status : {Status::ready, Status::connecting, Status::listening, Status::error}) {
        // One flag stands for both captured audio and a received translation, which is enough to
        // reach the check mark as well as the waveform.
        for (const auto translated : {false, true}) {
            auto panel = panelIn(status, translated, translated);
            for (const auto has : {false, true}) {
                panel.hasCredential = has;
                for (const auto& chip : panel.chips()) names.insert(chip.iconName);
                for (const auto& item : panel.strip().items()) names.insert(item.iconName);
            }
        }
    }
    for (const auto translating : {false, true}) {
        // The running pass makes the lock messages appear, and the mute mode adds its explanation.
        // In the idle pass the lock messages are empty and are skipped below.
        auto view = sheetWith(translating, OriginalAudioMode::mute);
        // Both messages have to be set, or the views would offer no sign-in or error line and
        // their icons would go unchecked.
        view.chatGPTSignInStatusMessage = "Waiting";
        view.credentialErrorMessage = "Failed";
        for (const auto has : {false, true}) {
            view.hasCredential = has;
            names.insert(view.credentialIconName());
        }
        for (const auto& panel : view.panels()) names.insert(panel.iconName);
        for (const auto& row : view.routingRows()) names.insert(row.iconName);
        for (const auto& message : {view.languageLockMessage(), view.sourceLockMessage(), view.muteExplanation(),
                                    view.signInStatusMessage(), view.credentialErrorInlineMessage()}) {
            if (message) names.insert(message->iconName);
        }
    }
    names.insert({"stop.fill", "arrow.clockwise", "trash"});  // the sheet's buttons
    names.insert({"person.crop.circle", "xmark"});              // the setup panel's sign-in buttons
    // These names are constants of the captions window and the transcript's save and copy, so they
    // are added directly; a new constant there has to be added here by hand.
    names.insert({CaptionOverlay::toggleIconName, CaptionOverlay::smallerIconName, CaptionOverlay::largerIconName,
                  CaptionOverlay::closeIconName, CaptionOverlay::resizeIconName, TranscriptExport::saveIconName,
                  TranscriptExport::copyIconName, TranscriptExport::succeededIconName, TranscriptExport::failedIconName});
    // A missing drawing ends the test at once, because the icon is dereferenced next. A drawing
    // needs a fill or a stroke; one of the two is enough.
    for (const auto& name : names) {
        const auto icon = SymbolIcons::icon(name);
        ASSERT_TRUE(icon) << name;
        EXPECT_FALSE(icon->fill.empty() && icon->stroke.empty()) << name;
    }
    EXPECT_FALSE(SymbolIcons::icon("applelogo"));
}

}  // namespace
}  // namespace orvanelle
