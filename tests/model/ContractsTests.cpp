#include "audio/TranslationAudioIOError.h"
#include "TestResources.h"
#include "audio/UnavailableAudioIO.h"
#include "platform/Localization.h"
#include "model/TranslationRuntimeError.h"
#include "model/TranslationStatus.h"
#include "support/FakeSessionCollaborators.h"
#include "support/IoHarness.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanelle {
namespace {

namespace asio = boost::asio;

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
        store->load.respondWith([&] { return testCase.stored; });
        CredentialStatus status;
        harness.spawn([&]() -> asio::awaitable<void> { status = co_await store->loadCredentialStatus(); });
        harness.runUntilIdle();
        EXPECT_EQ(status, testCase.status);
    }

    store->load.failWith(std::make_exception_ptr(std::runtime_error("keyring broke")));
    auto outcome = harness.spawn([&]() -> asio::awaitable<void> { co_await store->loadCredentialStatus(); });
    harness.runUntilIdle();
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), std::runtime_error);
}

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
        try {
            std::rethrow_exception(outcome->error);
        } catch (const TranslationAudioIOError& error) {
            EXPECT_EQ(error, TranslationAudioIOError::notImplemented());
            EXPECT_STREQ(error.what(), "Audio capture and playback are not available in this build.");
        }
    }
    std::optional<std::string> message = "unset";
    const TranslationSettings settings;
    const Bytes audioBytes{1, 2};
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

TEST(TranslationAudioIOErrorTest, DescriptionsAndEquality) {
    using E = TranslationAudioIOError;
    EXPECT_STREQ(E::outputDeviceUnavailable("USB Speakers").what(),
                 "The selected output device is unavailable: USB Speakers. Choose another output and start translation "
                 "again.");
    EXPECT_STREQ(E::audioEngineStartFailed("engine broke").what(), "Could not start audio capture: engine broke");
    EXPECT_EQ(E::audioEngineStartFailed("x").localizedText().key, E::systemAudioCaptureStartFailed("x").localizedText().key);
    EXPECT_NE(E::audioEngineStartFailed("x"), E::systemAudioCaptureStartFailed("x"));
    EXPECT_NE(E::outputDeviceUnavailable("a"), E::outputDeviceUnavailable("b"));
    EXPECT_EQ(E::microphoneUnavailable(), E::microphoneUnavailable());
}

TEST(TranslationAudioIOErrorTest, LocalisedTextReceivesThePayload) {
    const auto directory = std::filesystem::temp_directory_path() / "orvanelle-contracts-test";
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "de.json") << R"({"error.outputDeviceUnavailable": "Ausgabe %@ fehlt."})";
    const platform::Localization german(directory, {"de_DE"}, "de_DE");
    EXPECT_EQ(TranslationAudioIOError::outputDeviceUnavailable("USB Speakers").localizedDescription(german),
              "Ausgabe USB Speakers fehlt.");
    std::filesystem::remove_all(directory);
}

TEST(TranslationAudioIOErrorTest, StatusCheck) {
    struct Case {
        std::int32_t status;
        std::string description;
    };
    const std::vector<Case> cases = {
        {0x77686F3F, "'who?'"},
        {-50, "-50"},
        {1, "1"},
        {0x20202020, "'    '"},
        {0x7E7E7E7F, "2122219135"},
    };
    for (const auto& [status, description] : cases) {
        EXPECT_EQ(TranslationAudioIOError::statusDescription(status), description);
        try {
            TranslationAudioIOError::check(status, "Create tap");
            ADD_FAILURE() << "status " << status << " passed";
        } catch (const TranslationAudioIOError& error) {
            EXPECT_EQ(error, TranslationAudioIOError::systemAudioCaptureStartFailed("Create tap failed (" + description + ")."));
        }
    }
    EXPECT_NO_THROW(TranslationAudioIOError::check(0, "Create tap"));
    EXPECT_THROW(
        {
            try {
                TranslationAudioIOError::check(TranslationAudioIOError::permissionStatus, "Create tap");
            } catch (const TranslationAudioIOError& error) {
                EXPECT_EQ(error, TranslationAudioIOError::systemAudioCapturePermissionDenied());
                throw;
            }
        },
        TranslationAudioIOError);
}

TEST(TranslationRuntimeErrorTest, CasesHaveTheirTexts) {
    EXPECT_STREQ(TranslationRuntimeError::stopped().what(), "Translation stopped.");
    EXPECT_EQ(TranslationRuntimeError::stopped(), TranslationRuntimeError::stopped());
    EXPECT_NE(TranslationRuntimeError::stopped(), TranslationRuntimeError::missingCredential());
    const std::string missing = TranslationRuntimeError::missingCredential().what();
    EXPECT_NE(missing.find("ChatGPT"), std::string::npos);
    EXPECT_NE(missing.find("API key"), std::string::npos);
    EXPECT_EQ(missing.find('.'), missing.size() - 1) << "one sentence";
}

// Every text these types show is in the English table with the same words.
TEST(LocalizationTableTest, EnglishTableHoldsEveryErrorAndStatusText) {
    std::ifstream file(std::string(ORVANELLE_RESOURCE_DIR) + "/localization/en.json");
    std::stringstream contents;
    contents << file.rdbuf();
    const auto table = boost::json::parse(contents.str()).as_object();
    std::vector<platform::LocalizedText> texts;
    for (auto status : {TranslationStatus::ready, TranslationStatus::connecting, TranslationStatus::listening,
                        TranslationStatus::error}) {
        texts.push_back(title(status));
    }
    texts.push_back(TranslationRuntimeError::missingCredential().localizedText());
    texts.push_back(TranslationRuntimeError::stopped().localizedText());
    using E = TranslationAudioIOError;
    for (const auto& error : std::vector<E>{E::audioEngineStartFailed(""), E::systemAudioCaptureStartFailed(""),
                              E::outputDeviceUnavailable(""), E::notImplemented(), E::microphonePermissionDenied(),
                              E::microphoneUnavailable(), E::audioEngineStartUnavailable(), E::unsupportedCaptureFormat(),
                              E::systemAudioCapturePermissionDenied()}) {
        texts.push_back(error.localizedText());
    }
    texts.emplace_back("error.translationStoppedUnexpectedly", "Translation stopped unexpectedly.");
    texts.emplace_back("error.captureStoppedUnexpectedly",
                       "Microphone capture stopped unexpectedly. Check your audio route and start translation again.");
    texts.emplace_back("error.realtimeConnectionClosedUnexpectedly",
                       "Realtime connection closed unexpectedly. Check your network and try again.");
    for (const auto& text : texts) {
        const auto* entry = table.if_contains(text.key);
        ASSERT_NE(entry, nullptr) << text.key;
        EXPECT_EQ(entry->as_string(), text.englishText) << text.key;
    }
}

}  // namespace
}  // namespace orvanelle
