/*
 * Checks the contracts between stored credentials, audio and runtime errors, and the texts users
 * see. The asynchronous tests hand a coroutine to an IoHarness, run it until idle, and then read
 * the outcome's error or the variables the coroutine wrote through its captures. The error tests
 * build values with static factories and compare them as values, as English what() text, or as
 * text looked up in a translation table. A table of cases feeds sound server failures and user
 * settings into one conversion, and the last test holds the English wording in code against the
 * resource file.
 */
#include "audio/TranslationAudioIOError.h"
#include "TestResources.h"
#include "audio/UnavailableAudioIO.h"
#include "platform/Localization.h"
#include "model/TranslationRuntimeError.h"
#include "model/TranslationSettings.h"
#include "model/TranslationStatus.h"
#include "support/FakeSessionCollaborators.h"
#include "support/IoHarness.h"
#include "support/TemporaryDirectory.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvanelle {
namespace {

namespace asio = boost::asio;

// Scripts what the fake store's load returns and reads the answer through loadCredentialStatus. An
// empty optional has to give false with no kind, and a stored credential gives true with its own
// kind. A load that throws must surface as an error, so that a broken keyring is not mistaken for
// an empty one.
TEST(CredentialStatusTest, ReportsPresenceAndKindAndPassesFailuresOn) {
    test::IoHarness harness;
    auto store = std::make_shared<test::FakeCredentialStore>(std::make_shared<std::vector<std::string>>());
    struct Case {
        std::optional<OpenAICredential> stored;
        CredentialStatus status;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {false, std::nullopt}},
        {OpenAICredential(OpenAICredentialKind::apiKey, "key"), {true, OpenAICredentialKind::apiKey}},
        {OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "token"), {true, OpenAICredentialKind::chatGPTAccessToken}},
    };
    for (const auto& testCase : cases) {
        // Replaces the answer of the previous row. The handler captures testCase by reference,
        // which works because the harness runs within the same loop iteration.
        store->load.respondWith([&] { return testCase.stored; });
        CredentialStatus status;
        harness.spawn([&]() -> asio::awaitable<void> { status = co_await store->loadCredentialStatus(); });
        // Has to come before status is read: the coroutine writes status through its reference
        // capture while the harness runs.
        harness.runUntilIdle();
        EXPECT_EQ(status, testCase.status);
    }

    store->load.failWith(std::make_exception_ptr(std::runtime_error("keyring broke")));
    auto outcome = harness.spawn([&]() -> asio::awaitable<void> { co_await store->loadCredentialStatus(); });
    harness.runUntilIdle();
    // A fatal assertion, because rethrowing a null exception_ptr on the next line would be
    // undefined behaviour.
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), std::runtime_error);
}

// Starting has to fail with the same notImplemented error for default settings, a microphone and a
// selected app, so the failure does not depend on the capture source. The other four operations
// must complete without an error and report no unexpected stop.
TEST(UnavailableTranslationAudioIOTest, EveryStartFailsAndTheRestIsHarmless) {
    test::IoHarness harness;
    UnavailableAudioIO audio;
    TranslationSettings microphone;
    microphone.captureSource = CaptureSource::microphone();
    TranslationSettings app;
    app.captureSource = CaptureSource::selectedApp("com.example", "Example");
    for (const auto& settings : std::vector<TranslationSettings>{TranslationSettings(), microphone, app}) {
        auto outcome = harness.spawn([&]() -> asio::awaitable<void> { co_await audio.start(settings); });
        harness.runUntilIdle();
        ASSERT_TRUE(outcome->error);
        // Rethrowing here gives access to the concrete error. An exception of another type would
        // pass this handler, leave the test body and be reported by GoogleTest as a failure.
        try {
            std::rethrow_exception(outcome->error);
        } catch (const TranslationAudioIOError& error) {
            EXPECT_EQ(error, TranslationAudioIOError::notImplemented());
            EXPECT_STREQ(error.what(), "Audio capture and playback are not available in this build.");
        }
    }
    // Starts with a value so that nullopt at the end proves the last await ran and assigned its
    // result. With an empty start, a coroutine that never got that far would look the same.
    std::optional<std::string> message = "unset";
    const TranslationSettings settings;
    const Bytes audioBytes{1, 2};
    // The four calls share one coroutine, so a throw from an earlier one skips the rest and
    // appears in rest->error.
    auto rest = harness.spawn([&]() -> asio::awaitable<void> {
        co_await audio.stop();
        co_await audio.updateSettings(settings);
        co_await audio.playTranslatedAudio(audioBytes);
        message = co_await audio.consumeUnexpectedStopErrorMessage();
    });
    harness.runUntilIdle();
    EXPECT_FALSE(rest->error);
    EXPECT_EQ(message, std::nullopt);
}

// The descriptions must carry their payload word for word, and equality must look at both the case
// and the payload. EXPECT_STREQ is needed because what() returns a C string, for which EXPECT_EQ
// would compare addresses.
TEST(TranslationAudioIOErrorTest, DescriptionsAndEquality) {
    using E = TranslationAudioIOError;
    EXPECT_STREQ(E::outputDeviceUnavailable("USB Speakers").what(),
                 "The selected output device is unavailable: USB Speakers. Choose another output and start translation "
                 "again.");
    EXPECT_STREQ(E::audioFileFailed("the file broke").what(), "Could not start audio capture: the file broke");
    EXPECT_STREQ(E::applicationNotPlaying("VLC").what(),
                 "VLC is not playing audio now. Start playback in it, then start translation again.");
    // Same payload, different case: the two must still differ, although both concern a failed
    // capture start.
    EXPECT_NE(E::audioFileFailed("x"), E::systemAudioCaptureStartFailed("x"));
    EXPECT_NE(E::outputDeviceUnavailable("a"), E::outputDeviceUnavailable("b"));
    // These two lines vary one payload at a time, first the message and then the application name,
    // so dropping either from the comparison would be noticed.
    EXPECT_NE(E::applicationCaptureStartFailed("Firefox", "a"), E::applicationCaptureStartFailed("Firefox", "b"));
    EXPECT_NE(E::applicationCaptureStartFailed("Firefox", "a"), E::applicationCaptureStartFailed("VLC", "a"));
    EXPECT_EQ(E::microphoneUnavailable(), E::microphoneUnavailable());
}

// Uses a small table written for the test, so the expected sentences do not depend on the shipped
// translations. It covers a single placeholder, two numbered placeholders in reversed order, and a
// key that the table does not hold.
TEST(TranslationAudioIOErrorTest, LocalisedTextReceivesThePayloads) {
    // Declared before the Localization that reads from it, so the directory object is destroyed
    // after that one.
    const test::TemporaryDirectory tables;
    // The German table puts the application's name after the server's words.
    test::writeFile(tables.path() / "de.json", R"({"error.outputDeviceUnavailable": "Ausgabe %@ fehlt.",
        "error.applicationCaptureFailed": "%2$@: Aufnahme von %1$@ gescheitert."})");
    const platform::Localization german(tables.path(), {"de_DE"}, "de_DE");
    // Shows that the identifier de_DE was resolved to the table named de.json. Without that table
    // the sentences below could not match, hence the fatal check.
    ASSERT_EQ(german.languageCode(), "de");
    EXPECT_EQ(TranslationAudioIOError::outputDeviceUnavailable("USB Speakers").localizedDescription(german),
              "Ausgabe USB Speakers fehlt.");
    // The payload order is application, then message. In the table %2$@ therefore becomes
    // "Zeitüberschreitung" and %1$@ becomes "Firefox", whatever their position in the sentence.
    EXPECT_EQ(TranslationAudioIOError::applicationCaptureStartFailed("Firefox", "Zeitüberschreitung")
                  .localizedDescription(german),
              "Zeitüberschreitung: Aufnahme von Firefox gescheitert.");
    // A text the table lacks falls back to English with its payload.
    EXPECT_EQ(TranslationAudioIOError::playbackStartFailed("Timeout").localizedDescription(german),
              "Could not play the translated speech: Timeout.");
}

// The conversion needs the settings as well as the error, because the same server failure reads
// differently depending on what the user chose. The rows pair a failure kind, an operation and a
// server text with a capture source and an output, and state the sentence that must result.
TEST(TranslationAudioIOErrorTest, SoundServerFailuresReadAsTheStepTheUserTook) {
    using Kind = platform::audio::SoundServerError::Kind;
    using Operation = platform::audio::SoundServerError::Operation;
    // A refusal is worded by the capture source: the sentence differs for the microphone, and
    // these rows leave out the server's own "Access denied".
    const std::string systemDenied =
        "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it "
        "audio access, then start translation again.";
    const std::string microphoneDenied =
        "The sound server refused access to the microphone. If Orvanelle runs in a sandbox (Flatpak or Snap), allow "
        "it microphone access, then start translation again.";
    const std::string stopped = "The sound server stopped. Start translation again when audio is back.";
    const auto system = CaptureSource::systemAudio();
    const auto microphone = CaptureSource::microphone();
    const auto firefox = CaptureSource::selectedApp("org.mozilla.firefox", "Firefox");
    // With an empty display name the sentence has to fall back to the application identifier
    // instead of leaving a gap. One of the output rows checks the same for a device without a
    // name.
    const auto unnamed = CaptureSource::selectedApp("org.mozilla.firefox", "");
    const auto usb = OutputDeviceSelection::device("alsa_output.usb", "USB Speakers");
    const auto systemDefault = OutputDeviceSelection::systemDefault();
    struct Case {
        Kind kind;
        Operation operation;
        std::string text;
        CaptureSource source;
        OutputDeviceSelection output;
        std::string expected;
    };
    // For a plain failure the operation picks the sentence, except that connect names no source
    // itself and takes it from the settings: connect with system audio reads like
    // captureEverything. A play failure reads as a playback problem whatever the source is. A
    // missing sink is blamed on the selected device if one was chosen; with the system default it
    // becomes a playback failure carrying the server text. A stopped server gives one sentence for
    // the three operations tried.
    const std::vector<Case> cases = {
        {Kind::failed, Operation::captureEverything, "Connection refused", system, systemDefault,
         "Could not start capturing this computer's audio: Connection refused."},
        {Kind::failed, Operation::connect, "Connection refused", system, usb,
         "Could not start capturing this computer's audio: Connection refused."},
        {Kind::failed, Operation::captureApplications, "No such entity", firefox, systemDefault,
         "Could not start capturing the audio of Firefox: No such entity."},
        {Kind::failed, Operation::captureApplications, "No such entity", unnamed, systemDefault,
         "Could not start capturing the audio of org.mozilla.firefox: No such entity."},
        {Kind::failed, Operation::captureMicrophone, "Timeout", microphone, systemDefault,
         "Could not start recording the microphone: Timeout."},
        {Kind::failed, Operation::play, "Invalid argument", system, usb,
         "Could not play the translated speech: Invalid argument."},
        {Kind::failed, Operation::play, "Invalid argument", microphone, systemDefault,
         "Could not play the translated speech: Invalid argument."},
        {Kind::accessDenied, Operation::captureEverything, "Access denied", system, systemDefault, systemDenied},
        {Kind::accessDenied, Operation::captureApplications, "Access denied", firefox, systemDefault, systemDenied},
        {Kind::accessDenied, Operation::connect, "Access denied", microphone, systemDefault, microphoneDenied},
        {Kind::accessDenied, Operation::captureMicrophone, "Access denied", microphone, usb, microphoneDenied},
        {Kind::sinkUnavailable, Operation::play, "No sink named alsa_output.usb", system, usb,
         "The selected output device is unavailable: USB Speakers. Choose another output and start translation again."},
        {Kind::sinkUnavailable, Operation::play, "No sink named alsa_output.usb", firefox,
         OutputDeviceSelection::device("alsa_output.usb", ""),
         "The selected output device is unavailable: alsa_output.usb. Choose another output and start translation "
         "again."},
        // The default sink gone is no choice of the user's: the playback failed.
        {Kind::sinkUnavailable, Operation::play, "No such entity", system, systemDefault,
         "Could not play the translated speech: No such entity."},
        {Kind::noMicrophone, Operation::captureMicrophone, "No such entity", microphone, usb,
         "No microphone is available for translation."},
        {Kind::serverStopped, Operation::captureEverything, "Connection terminated", system, systemDefault, stopped},
        {Kind::serverStopped, Operation::play, "Connection terminated", microphone, usb, stopped},
        {Kind::serverStopped, Operation::readClients, "Connection terminated", firefox, systemDefault, stopped},
    };
    // Builds fresh settings for each row, so no source or output carries over from the row before.
    for (const auto& c : cases) {
        TranslationSettings settings;
        settings.captureSource = c.source;
        settings.outputDeviceSelection = c.output;
        const platform::audio::SoundServerError error(c.kind, c.operation, 1, c.text);
        // Comparing with a std::string makes this a comparison of characters, not of pointers. The
        // streamed operation and server text identify the failing row.
        EXPECT_EQ(TranslationAudioIOError::from(error, settings).what(), c.expected)
            << platform::audio::describe(c.operation) << ": " << c.text;
    }
}

// The missing-credential text must mention both ways of signing in, and it is checked by its parts
// so that its wording can change. The stopped text is fixed exactly.
TEST(TranslationRuntimeErrorTest, CasesHaveTheirTexts) {
    EXPECT_STREQ(TranslationRuntimeError::stopped().what(), "Translation stopped.");
    EXPECT_EQ(TranslationRuntimeError::stopped(), TranslationRuntimeError::stopped());
    EXPECT_NE(TranslationRuntimeError::stopped(), TranslationRuntimeError::missingCredential());
    // Copied into a string because the temporary error, and with it the buffer behind what(), is
    // gone after this statement.
    const std::string missing = TranslationRuntimeError::missingCredential().what();
    EXPECT_NE(missing.find("ChatGPT"), std::string::npos);
    EXPECT_NE(missing.find("API key"), std::string::npos);
    // find returns the first full stop, so equality with the last index means there is no earlier
    // one and the text ends with it.
    EXPECT_EQ(missing.find('.'), missing.size() - 1) << "one sentence";
}

// Every text these types show is in the English table with the same words.
TEST(LocalizationTableTest, EnglishTableHoldsEveryErrorAndStatusText) {
    // An unreadable file leaves the buffer empty, and parsing an empty text throws, so the test
    // then fails rather than passing with nothing compared.
    std::ifstream file(std::string(ORVANELLE_RESOURCE_DIR) + "/localization/en.json");
    std::stringstream contents;
    contents << file.rdbuf();
    const auto table = boost::json::parse(contents.str()).as_object();
    // Collects key and English wording pairs first, so that one loop can check texts from
    // different types in the same way.
    std::vector<platform::LocalizedText> texts;
    for (auto status : {TranslationStatus::ready, TranslationStatus::connecting, TranslationStatus::listening,
                        TranslationStatus::error}) {
        texts.push_back(title(status));
    }
    texts.push_back(TranslationRuntimeError::missingCredential().localizedText());
    texts.push_back(TranslationRuntimeError::stopped().localizedText());
    using E = TranslationAudioIOError;
    // The payloads are empty because the check is on the key and English wording from
    // localizedText(), not on a finished sentence. The list is written by hand: a new error case
    // has to be added here to be covered.
    for (const auto& error : std::vector<E>{E::audioFileFailed(""), E::systemAudioCaptureStartFailed(""),
                              E::applicationCaptureStartFailed("", ""), E::microphoneCaptureStartFailed(""),
                              E::playbackStartFailed(""), E::applicationNotPlaying(""), E::outputDeviceUnavailable(""),
                              E::soundServerStopped(), E::notImplemented(), E::microphonePermissionDenied(),
                              E::microphoneUnavailable(), E::systemAudioCapturePermissionDenied()}) {
        texts.push_back(error.localizedText());
    }
    // These three are spelled out with their keys instead of being taken from a type, so a change
    // of wording in the table has to be repeated here.
    texts.emplace_back("error.translationStoppedUnexpectedly", "Translation stopped unexpectedly.");
    texts.emplace_back("error.captureStoppedUnexpectedly",
                       "Microphone capture stopped unexpectedly. Check your audio route and start translation again.");
    texts.emplace_back("error.realtimeConnectionClosedUnexpectedly",
                       "Realtime connection closed unexpectedly. Check your network and try again.");
    for (const auto& text : texts) {
        const auto* entry = table.if_contains(text.key);
        // Fatal because entry is dereferenced next. A wrong wording, in contrast, is recorded and
        // the loop goes on, so one run can list several differences.
        ASSERT_NE(entry, nullptr) << text.key;
        EXPECT_EQ(entry->as_string(), text.englishText) << text.key;
    }
}

}  // namespace
}  // namespace orvanelle
