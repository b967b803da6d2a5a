/*
 * Pins down the strings kept in the settings file, the percent encoding inside them, and what is
 * derived from settings once they are loaded: whether audio must be routed anew, and the texts
 * shown to the user. Parsing is tested in two layers: fromRawValue() reports an unknown string as
 * nullopt, while fromStorage() takes an optional string and replaces what it cannot use by a
 * default. The title tests compare keys, English texts and arguments first, then the formatted
 * result, and at last hold the texts against the English table on disk.
 */
#include "settings/PercentEncoding.h"
#include "TestResources.h"
#include "settings/TranslationSettingsStorage.h"
#include "settings/TranslationSettingsTitles.h"

#include "settings/SettingsTestPrinters.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

namespace {

using platform::LocalizedText;
using Stored = std::optional<std::string>;

// These strings are in users' files, so changing one would make existing settings unreadable. They
// are independent of the C++ names, as deviceSpeaker and "phone_speaker" show.
TEST(TranslationSettingsRawValues, AreExactAndCaseSensitive) {
    EXPECT_EQ(rawValue(AudioInputSource::systemAudio), "system_audio");
    const std::vector<std::pair<AudioOutputRoute, std::string>> routes{
        {AudioOutputRoute::systemDefault, "system_default"},
        {AudioOutputRoute::deviceSpeaker, "phone_speaker"},
        {AudioOutputRoute::headphones, "headphones"},
    };
    // Each pair is checked in both directions, so that a string that is written can also be read.
    for (const auto& [route, raw] : routes) {
        EXPECT_EQ(rawValue(route), raw);
        EXPECT_EQ(fromRawValue<AudioOutputRoute>(raw), route);
    }
    const std::vector<std::pair<OriginalAudioMode, std::string>> modes{
        {OriginalAudioMode::leaveAlone, "leave_alone"},
        {OriginalAudioMode::lower, "lower"},
        {OriginalAudioMode::mute, "mute"},
    };
    for (const auto& [mode, raw] : modes) {
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(fromRawValue<OriginalAudioMode>(raw), mode);
    }
    // Three near misses: another case, the C++ name in place of the stored one, and a trailing
    // space. Nothing is trimmed or folded, and the result is nullopt so that the caller can choose
    // the fallback.
    EXPECT_EQ(fromRawValue<OriginalAudioMode>("Mute"), std::nullopt);
    EXPECT_EQ(fromRawValue<AudioOutputRoute>("deviceSpeaker"), std::nullopt);
    EXPECT_EQ(fromRawValue<AudioInputSource>("system_audio "), std::nullopt);
}

// An absent value, an empty one and an unknown one all end in the same default, so a caller needs
// no error path.
TEST(TranslationSettingsStorage, OutputRouteFallsBackToSystemDefault) {
    const std::vector<std::pair<Stored, AudioOutputRoute>> cases{
        {"headphones", AudioOutputRoute::headphones},
        {"phone_speaker", AudioOutputRoute::deviceSpeaker},
        {"system_default", AudioOutputRoute::systemDefault},
        {"Headphones", AudioOutputRoute::systemDefault},
        {"", AudioOutputRoute::systemDefault},
        {std::nullopt, AudioOutputRoute::systemDefault},
    };
    for (const auto& [stored, expected] : cases) {
        // The placeholder only labels the trace, so that an absent value can be told from an empty
        // one in a failure message.
        SCOPED_TRACE(stored.value_or("<none>"));
        EXPECT_EQ(fromStorage<AudioOutputRoute>(stored), expected);
    }
}

// The stored form is a prefix, an identifier and a name, divided by the first two bars. In
// "app|com.example.player|a|b" the name is thus "a|b". Both bars and a non-empty identifier are
// required, but the name may be empty.
TEST(TranslationSettingsStorage, CaptureSourceParsing) {
    const auto app = CaptureSource::selectedApp;
    // Decoding a name is all or nothing. "100%zz%20" ends in a good escape, yet the bad one before
    // it keeps the whole text as stored, so the %20 does not become a space. "%FF%20" has two
    // well-formed escapes but yields bytes that are not UTF-8, and it is kept in the same way. The
    // app stays selected either way.
    const std::vector<std::pair<Stored, CaptureSource>> cases{
        {std::nullopt, CaptureSource::systemAudio()},
        {"", CaptureSource::systemAudio()},
        {"system_audio", CaptureSource::systemAudio()},
        {"microphone", CaptureSource::microphone()},
        {"Microphone", CaptureSource::systemAudio()},
        {"app|com.example.player|My%20Player", app("com.example.player", "My Player")},
        {"app||My%20Player", CaptureSource::systemAudio()},           // empty identifier
        {"app|com.example.player", CaptureSource::systemAudio()},     // no second bar
        {"app|", CaptureSource::systemAudio()},
        {"App|com.example.player|Player", CaptureSource::systemAudio()},
        {"app|com.example.player|", app("com.example.player", "")},
        {"app|com.example.player|a|b", app("com.example.player", "a|b")},  // only the first two bars split
        {"app|com.example.player|A%7CB", app("com.example.player", "A|B")},
        {"app|com.example.player|caf%c3%a9", app("com.example.player", "café")},
        // Escapes that do not decode leave the whole name as stored.
        {"app|com.example.player|100%zz%20", app("com.example.player", "100%zz%20")},
        {"app|com.example.player|50%", app("com.example.player", "50%")},
        {"app|com.example.player|%4", app("com.example.player", "%4")},
        {"app|com.example.player|%FF%20", app("com.example.player", "%FF%20")},  // not UTF-8 once decoded
        {"anything else", CaptureSource::systemAudio()},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or("<none>"));
        EXPECT_EQ(fromStorage<CaptureSource>(stored), expected);
    }
}

// The same form with the prefix "device". An undecodable name such as "%GG" does not cost the user
// the device, but a missing identifier does, whatever the name says.
TEST(TranslationSettingsStorage, OutputDeviceParsing) {
    const auto device = OutputDeviceSelection::device;
    const auto systemDefault = OutputDeviceSelection::systemDefault();
    const std::vector<std::pair<Stored, OutputDeviceSelection>> cases{
        {std::nullopt, systemDefault},
        {"", systemDefault},
        {"system_default", systemDefault},
        {"device|alsa_output.usb|Desk%20Speakers", device("alsa_output.usb", "Desk Speakers")},
        {"device|alsa_output.usb|", device("alsa_output.usb", "")},
        {"device||", systemDefault},
        {"device||Desk", systemDefault},
        {"device|alsa_output.usb", systemDefault},
        {"Device|alsa_output.usb|Desk", systemDefault},
        {"device|uid|%GG", device("uid", "%GG")},
        {"microphone", systemDefault},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or("<none>"));
        EXPECT_EQ(fromStorage<OutputDeviceSelection>(stored), expected);
    }
}

// Two promises are checked for both types: the exact string that is written, and that reading it
// gives back an equal value. The second alone would not notice a change of encoding that made the
// files differ from those already stored.
TEST(TranslationSettingsStorage, StorageStringsEncodeNamesAndReadBackUnchanged) {
    struct Case {
        std::string name;
        std::string encoded;
    };
    // The percent sign must itself be encoded. "%20 stays literal" becomes
    // "%2520%20stays%20literal", and decoding it once restores the original, whereas an untouched
    // "%20" would come back as a space. Characters outside ASCII are encoded byte by byte in
    // UTF-8, so the headphone sign turns into four escapes.
    const std::vector<Case> cases{
        {"My Player", "My%20Player"},
        {"A|B", "A%7CB"},
        {"Café – Müller 🎧", "Caf%C3%A9%20%E2%80%93%20M%C3%BCller%20%F0%9F%8E%A7"},
        {"AZaz09!$&'()*+,-./:;=?@_~", "AZaz09!$&'()*+,-./:;=?@_~"},
        {"100% \"#<>[]\\^`{}", "100%25%20%22%23%3C%3E%5B%5D%5C%5E%60%7B%7D"},
        {"%20 stays literal", "%2520%20stays%20literal"},
        {"", ""},
        // Not UTF-8: encoding fails, so the name is stored as it is and still reads back.
        {"bad \xff name", "bad \xff name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = CaptureSource::selectedApp("com.example.player", c.name);
        EXPECT_EQ(storageValue(source), "app|com.example.player|" + c.encoded);
        // Reads back what was just written rather than the expected string, so this holds or fails
        // independently of the check before it.
        EXPECT_EQ(fromStorage<CaptureSource>(storageValue(source)), source);

        const auto selection = OutputDeviceSelection::device("alsa_output.usb", c.name);
        EXPECT_EQ(storageValue(selection), "device|alsa_output.usb|" + c.encoded);
        EXPECT_EQ(fromStorage<OutputDeviceSelection>(storageValue(selection)), selection);
    }
    // Cases without a payload are stored as a bare word, without bars.
    EXPECT_EQ(storageValue(CaptureSource::systemAudio()), "system_audio");
    EXPECT_EQ(storageValue(CaptureSource::microphone()), "microphone");
    EXPECT_EQ(storageValue(OutputDeviceSelection::systemDefault()), "system_default");
    // The identifier is written as it is.
    EXPECT_EQ(storageValue(CaptureSource::selectedApp("org.example player", "P")), "app|org.example player|P");
}

// Both escapes of "%c3%bc" are needed to make one "ü". "%C3" alone is a well-formed escape and is
// refused only because the decoded bytes are not valid UTF-8. The zero byte is compared with a
// string of length one, since a plain literal would end at the zero and compare as empty.
TEST(PercentEncoding, DecodesEitherCaseAndRejectsBrokenEscapes) {
    EXPECT_EQ(percentDecoded("%c3%bc%C3%BC"), "üü");
    EXPECT_EQ(percentDecoded("a+b"), "a+b");  // not form encoding
    EXPECT_EQ(percentDecoded("%"), std::nullopt);
    EXPECT_EQ(percentDecoded("%2"), std::nullopt);
    EXPECT_EQ(percentDecoded("%2x"), std::nullopt);
    EXPECT_EQ(percentDecoded("%C3"), std::nullopt);  // a lone lead byte
    EXPECT_EQ(percentDecoded("%00"), std::string(1, '\0'));
}

// The three language codes can change while audio keeps running, but a change to any of the audio
// fields in the table calls for a reset. That includes a change of the display name alone, with
// the same app or device identifier.
TEST(TranslationSettingsComparison, OnlyAudioFieldsNeedARouteReset) {
    // Built by a lambda called on the spot so that it can be const. It uses an app and a device,
    // not the cases without a payload, because only those have a name that can change by itself.
    const TranslationSettings base = [] {
        TranslationSettings settings;
        settings.captureSource = CaptureSource::selectedApp("com.example.player", "Player");
        settings.outputDeviceSelection = OutputDeviceSelection::device("uid", "Desk");
        return settings;
    }();
    struct Case {
        std::string change;
        std::function<void(TranslationSettings&)> apply;
        bool needsReset;
    };
    // Each row alters one field, and the value it sets must differ from the one in the base
    // record, or the row would test nothing. The first row shows that equal records need no reset.
    const std::vector<Case> cases{
        {"nothing", [](TranslationSettings&) {}, false},
        {"target language", [](TranslationSettings& s) { s.targetLanguageCode = "de"; }, false},
        {"local language", [](TranslationSettings& s) { s.conversationLocalLanguageCode = "ja"; }, false},
        {"partner language", [](TranslationSettings& s) { s.conversationPartnerLanguageCode = "ko"; }, false},
        {"output route", [](TranslationSettings& s) { s.audioOutputRoute = AudioOutputRoute::headphones; }, true},
        {"blend", [](TranslationSettings& s) { s.audioBlendPercent = 99; }, true},
        {"app display name",
         [](TranslationSettings& s) { s.captureSource = CaptureSource::selectedApp("com.example.player", "P"); },
         true},
        {"capture source", [](TranslationSettings& s) { s.captureSource = CaptureSource::microphone(); }, true},
        {"original mode", [](TranslationSettings& s) { s.originalAudioMode = OriginalAudioMode::mute; }, true},
        {"device name",
         [](TranslationSettings& s) { s.outputDeviceSelection = OutputDeviceSelection::device("uid", "D"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Starts again from the base in each round, so that changes do not pile up from row to
        // row.
        TranslationSettings changed = base;
        c.apply(changed);
        // Asked in both directions, because the answer must not depend on which record is the
        // older one.
        EXPECT_EQ(needsAudioRouteReset(changed, base), c.needsReset);
        EXPECT_EQ(needsAudioRouteReset(base, changed), c.needsReset);
    }
}

// A text is a key for the translation table, the English wording and the arguments for its
// placeholders. A name that comes from the system has an empty key, as there is nothing to look
// up.
TEST(TranslationSettingsTitles, KeysAndEnglishTexts) {
    const auto app = CaptureSource::selectedApp("com.example.player", "Player");
    const auto unnamedApp = CaptureSource::selectedApp("com.example.player", "");
    // Built without a table or a language, it yields the English texts written in the code.
    const platform::Localization english;
    struct Case {
        std::string what;
        LocalizedText actual;
        LocalizedText expected;
    };
    // The two texts about an app use different parts of it: the detail names the identifier, here
    // "com.example.player", while the listening text names the title. An app without a name is
    // thus "Selected app" in the listening text, but its detail still tells which app it is.
    const std::vector<Case> cases{
        {"system title", title(CaptureSource::systemAudio()), {"capture.systemAudio", "System audio"}},
        {"mic title", title(CaptureSource::microphone()), {"capture.microphone", "Microphone"}},
        {"app title", title(app), {"", "Player"}},
        {"unnamed app title", title(unnamedApp), {"capture.selectedApp", "Selected app"}},
        {"system detail", detail(CaptureSource::systemAudio()),
         {"capture.systemAudio.detail", "Everything this computer plays, except Orvanelle itself."}},
        {"mic detail", detail(CaptureSource::microphone()),
         {"capture.microphone.detail", "Nearby speech from the default microphone."}},
        {"app detail", detail(unnamedApp),
         {"capture.selectedApp.detail", "Only audio from %@ and related audio processes.", {"com.example.player"}}},
        {"system listening", listeningDescription(CaptureSource::systemAudio(), english),
         {"status.guidance.listeningSystem", "Listening to this computer's audio."}},
        {"mic listening", listeningDescription(CaptureSource::microphone(), english),
         {"status.guidance.listeningMic", "Listening to the microphone."}},
        {"app listening", listeningDescription(app, english),
         {"status.guidance.listeningApp", "Listening to %@.", {"Player"}}},
        {"unnamed app listening", listeningDescription(unnamedApp, english),
         {"status.guidance.listeningApp", "Listening to %@.", {"Selected app"}}},
        {"leave title", title(OriginalAudioMode::leaveAlone), {"original.leaveAlone", "Leave original"}},
        {"lower title", title(OriginalAudioMode::lower), {"original.lower", "Lower original"}},
        {"mute title", title(OriginalAudioMode::mute), {"original.mute", "Mute original"}},
        {"leave detail", detail(OriginalAudioMode::leaveAlone),
         {"original.leaveAlone.detail", "The source app keeps playing normally."}},
        {"lower detail", detail(OriginalAudioMode::lower),
         {"original.lower.detail", "Orvanelle lowers original audio and plays translation over it."}},
        {"mute detail", detail(OriginalAudioMode::mute),
         {"original.mute.detail", "Orvanelle mutes original playback while translation is active."}},
        {"default output title", title(OutputDeviceSelection::systemDefault()),
         {"audioOutput.systemDefault", "System default"}},
        {"device title", title(OutputDeviceSelection::device("uid", "Desk")), {"", "Desk"}},
        {"unnamed device title", title(OutputDeviceSelection::device("uid", "")),
         {"output.selectedDevice", "Selected output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// An app or device may have %@ or %d in its name, and these must not be taken for placeholders.
// "Listening to %@." receives "100% %@ Radio" as its argument, and the inserted text is not
// searched again, so the sign inside the name survives.
TEST(TranslationSettingsTitles, NamesFromTheSystemAreShownAsTheyAre) {
    const platform::Localization english;
    const auto app = CaptureSource::selectedApp("com.example.radio", "100% %@ Radio");
    EXPECT_EQ(english.format(title(app)), "100% %@ Radio");
    EXPECT_EQ(english.format(listeningDescription(app, english)), "Listening to 100% %@ Radio.");
    EXPECT_EQ(english.format(title(OutputDeviceSelection::device("uid", "%d Speakers"))), "%d Speakers");
}

// Two lookups are needed here: first the title that stands in for the missing name, then the
// sentence around it. Were the argument taken from the English text, the result would mix the
// languages as "Höre Selected app zu."
TEST(TranslationSettingsTitles, AnUnnamedAppIsCalledByItsLocalisedTitle) {
    test::TemporaryDirectory tables;
    test::writeFile(tables.path() / "de.json", R"({"capture.selectedApp": "Ausgewählte App",
        "status.guidance.listeningApp": "Höre %@ zu."})");
    // The language tag "de-DE" has to lead to the file de.json, so only the language part of it
    // picks the table.
    const platform::Localization german(tables.path(), {"de-DE"}, "de_DE");
    const auto unnamedApp = CaptureSource::selectedApp("com.example.player", "");
    EXPECT_EQ(german.format(listeningDescription(unnamedApp, german)), "Höre Ausgewählte App zu.");
}

// The English wording exists twice, in the code and in the table that is shipped. This test fails
// as soon as one is changed without the other, so both must be edited together.
TEST(TranslationSettingsTitles, TheEnglishTableHoldsEveryKeyWithItsText) {
    const std::string path = std::string(ORVANELLE_RESOURCE_DIR) + "/localization/en.json";
    const boost::json::value table = boost::json::parse(test::readFile(path));
    // Has to end the test on failure, since get_object() below does not check the type and may
    // only be used on an object.
    ASSERT_TRUE(table.is_object()) << path;
    // The app and the device are left unnamed on purpose. With a name, their titles would have an
    // empty key, for which the table has no entry.
    const auto unnamedApp = CaptureSource::selectedApp("b", "");
    const platform::Localization english;
    std::vector<LocalizedText> texts{
        title(unnamedApp),
        title(OutputDeviceSelection::device("uid", "")),
        title(OutputDeviceSelection::systemDefault()),
    };
    // The listening text is looked up by its pattern, with %@ still in it, so the argument filled
    // in for the app plays no part in the comparison.
    for (const auto& source : {CaptureSource::systemAudio(), CaptureSource::microphone(), unnamedApp}) {
        texts.push_back(title(source));
        texts.push_back(detail(source));
        texts.push_back(listeningDescription(source, english));
    }
    // Goes by the list of all modes, so a new mode needs its title and detail in the table before
    // this passes.
    for (const auto mode : allOriginalAudioModes) {
        texts.push_back(title(mode));
        texts.push_back(detail(mode));
    }
    for (const LocalizedText& text : texts) {
        SCOPED_TRACE(text.key);
        const auto* entry = table.get_object().if_contains(text.key);
        // if_contains() returns null for a missing key, so the test has to stop here rather than
        // follow the pointer in the next line. The trace then names the key that is missing.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*entry, boost::json::value(text.englishText));
    }
}

}  // namespace
}  // namespace orvanelle
