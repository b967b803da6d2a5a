#pragma once

#include "captions/Cue.h"
#include "captions/SessionCaptions.h"
#include "platform/Cancellation.h"
#include "platform/Localization.h"
#include "model/AudioRoutingCatalog.h"
#include "model/ChatGPTSignIn.h"
#include "model/CredentialStore.h"
#include "session/TranslationRuntime.h"
#include "session/TranslationRuntimeEvent.h"
#include "model/TranslationSettings.h"
#include "model/SettingsStore.h"
#include "model/TranslationStatus.h"
#include "settings/CaptionSettings.h"
#include "settings/UsageLedger.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// The one object the user interface observes and commands. It owns the runtime, turns commands
// into runtime calls and runtime events into state, keeps the settings, and shows the state of the
// stored credential. Everything happens on the main executor; commands return at once and do
// their waiting in tasks there.
class TranslationViewModel : public std::enable_shared_from_this<TranslationViewModel> {
public:
    // Every observable property, for change notifications.
    enum class Property {
        status,
        inputVolume,
        lastErrorMessage,
        capturedAudioChunksReceived,
        translatedAudioChunksReceived,
        latestInputTranscript,
        latestOutputTranscript,
        hasCredential,
        credentialKind,
        credentialErrorMessage,
        isCredentialBusy,
        chatGPTSignInStatusMessage,
        captureSourceOptions,
        outputDeviceOptions,
        settings,
        // A cue closed (or the cues were cleared for a new session); the open captions changed.
        cues,
        // The seconds of audio sent or received crossed a whole second.
        usage,
    };
    using Observer = std::function<void(Property)>;

    struct Dependencies {
        std::shared_ptr<SettingsStore> settingsStore;
        // The secret store itself, not the refreshing one: status reads never refresh a token.
        std::shared_ptr<CredentialStore> credentialStore;
        std::shared_ptr<TranslationRuntime> runtime;  // may be absent
        std::shared_ptr<AudioRoutingCatalog> routingCatalog;
        std::shared_ptr<const platform::Localization> localization;
        std::vector<std::string> preferredLanguages;
        // Where runtime events come from when not from `runtime` itself (tests feed events directly).
        std::shared_ptr<platform::AsyncStream<TranslationRuntimeEvent>> eventSource;
        // Browser sign-in with ChatGPT; absent in builds without it.
        std::shared_ptr<ChatGPTSignIn> chatGPTSignIn = nullptr;
        // This month's usage, kept across runs; absent in tests that do not count it.
        std::shared_ptr<UsageLedger> usageLedger = nullptr;
        // The captions' settings as they are now (the session limit, the price); read at each start.
        std::function<CaptionSettings()> captionSettings = nullptr;
        // The session's clock; tests pass their own.
        std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    };

    static constexpr std::size_t transcriptLimit = 8192;
    static constexpr double audibleLevel = 0.08;

    // Builds the view model and starts observing the runtime, reading the credential status and
    // listing the routing options.
    static std::shared_ptr<TranslationViewModel> make(boost::asio::any_io_executor mainExecutor, Dependencies dependencies);

    // Observers are told of every change, after it is made, on the main executor.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t token);

    // Observable state.
    [[nodiscard]] TranslationStatus status() const { return status_; }
    [[nodiscard]] double inputVolume() const { return inputVolume_; }
    [[nodiscard]] const std::optional<std::string>& lastErrorMessage() const { return lastErrorMessage_; }
    [[nodiscard]] std::int64_t capturedAudioChunksReceived() const { return capturedAudioChunksReceived_; }
    [[nodiscard]] std::int64_t translatedAudioChunksReceived() const { return translatedAudioChunksReceived_; }
    [[nodiscard]] const std::string& latestInputTranscript() const { return latestInputTranscript_; }
    [[nodiscard]] const std::string& latestOutputTranscript() const { return latestOutputTranscript_; }
    [[nodiscard]] bool hasCredential() const { return hasCredential_; }
    [[nodiscard]] std::optional<OpenAICredentialKind> credentialKind() const { return credentialKind_; }
    [[nodiscard]] const std::optional<std::string>& credentialErrorMessage() const { return credentialErrorMessage_; }
    [[nodiscard]] bool isCredentialBusy() const { return isCredentialBusy_; }
    [[nodiscard]] const std::optional<std::string>& chatGPTSignInStatusMessage() const { return chatGPTSignInStatusMessage_; }
    [[nodiscard]] const std::vector<CaptureSource>& captureSourceOptions() const { return captureSourceOptions_; }
    [[nodiscard]] const std::vector<OutputDeviceSelection>& outputDeviceOptions() const { return outputDeviceOptions_; }
    [[nodiscard]] const TranslationSettings& settings() const { return settings_; }
    // The cues of the current or last session, both transcripts, in the order they closed; kept
    // after the session ends until the next one starts.
    [[nodiscard]] const std::vector<Cue>& cues() const { return cues_; }
    // The text of a transcript's cue still being spoken.
    [[nodiscard]] std::string openCueText(CueTrack track) const;
    // Seconds of audio sent to and received from the service in the current or last session.
    [[nodiscard]] double sessionSentSeconds() const;
    [[nodiscard]] double sessionReceivedSeconds() const;
    // This calendar month's seconds, this session's included.
    [[nodiscard]] UsageTotals monthUsage() const;
    // The price per minute of audio sent the user set, if any.
    [[nodiscard]] std::optional<double> pricePerMinute() const { return captionSettingsAtStart_.pricePerMinute; }

    // Derived state.
    [[nodiscard]] bool isTranslating() const;
    [[nodiscard]] bool hasReceivedTranslation() const;
    [[nodiscard]] std::string statusTitle() const;
    [[nodiscard]] std::string sessionGuidanceMessage() const;
    [[nodiscard]] std::string credentialModeTitle() const;

    // Command tasks still running (starts, stops, settings updates, credential reads and clears).
    // A process that is about to end waits until there are none.
    [[nodiscard]] int pendingTaskCount() const { return pendingTasks_; }

    // Commands.
    void toggleTranslation();
    void stopTranslationSession();
    void requestTranslationStart(std::optional<std::string> targetLanguageCode, bool restartIfNeeded);
    void clearCredential();
    // Stores a credential the user entered, under the same rules as clearing; a refused one leaves
    // the stored credential as it was and shows why.
    void saveCredential(OpenAICredential credential);
    void refreshCredentialStatus();
    void refreshAudioRoutingOptions();
    void setTargetLanguageCode(const std::string& code);
    void setCaptureSource(const CaptureSource& source);
    void setOriginalAudioMode(OriginalAudioMode mode);
    void setOutputDeviceSelection(const OutputDeviceSelection& selection);
    // Persists the new settings and hands audio changes to a running session.
    void setSettings(const TranslationSettings& settings);

    // ChatGPT sign-in through the browser. Progress shows in `chatGPTSignInStatusMessage` with
    // `isCredentialBusy` set; a sign-in that ends without a credential leaves its reason in
    // `credentialErrorMessage`, a successful one refreshes the credential status. Changes of
    // `isSigningInWithChatGPT` and `chatGPTSignInAddress` are notified as
    // `chatGPTSignInStatusMessage` changes, which always come with them.
    void signInWithChatGPT();
    void cancelChatGPTSignIn();
    [[nodiscard]] bool isSigningInWithChatGPT() const { return signInCancellation_ != nullptr; }
    // The sign-in page's address while signing in, to open by hand when the browser did not.
    [[nodiscard]] const std::optional<std::string>& chatGPTSignInAddress() const { return chatGPTSignInAddress_; }
    // What to configure when sign-in cannot work here (no OAuth client identifier); nothing when
    // it can. The sign-in control shows it in place of failing.
    [[nodiscard]] std::optional<std::string> chatGPTSignInUnavailableMessage() const;

private:
    void showChatGPTSignInProgress(const ChatGPTSignIn::Progress& progress);
    void endChatGPTSignIn(const std::exception_ptr& failure);

    std::shared_ptr<platform::CancellationSource> signInCancellation_;
    std::optional<std::string> chatGPTSignInAddress_;

    TranslationViewModel(boost::asio::any_io_executor mainExecutor, Dependencies dependencies);

    void observeRuntimeEvents();
    void handle(const TranslationRuntimeEvent& event);
    void handleError(const std::string& message);
    void resetSessionActivity();
    // Clears the last session's cues and usage and reads the caption settings for the next.
    void beginCaptions();
    // The captions of the session under way, begun on first need.
    SessionCaptions& captions();
    void closeCues(std::vector<Cue> closed);
    void finishCaptions();
    void noteUsage();
    // Adds the seconds not yet recorded to this month's usage.
    void recordUsage();
    boost::asio::awaitable<void> startTranslation(std::optional<std::string> targetLanguageCode, bool restartIfNeeded);
    boost::asio::awaitable<void> stopTranslation();
    void updateRunningAudioSettingsIfNeeded(const TranslationSettings& from, const TranslationSettings& to);
    void spawn(std::function<boost::asio::awaitable<void>()> work);
    // Saves `credential`, or clears the stored one when there is none; the credential state follows
    // on success, the reason shows otherwise.
    void changeStoredCredential(std::optional<OpenAICredential> credential);
    void changed(Property property);
    [[nodiscard]] std::string text(const platform::LocalizedText& localizedText) const;

    boost::asio::any_io_executor mainExecutor_;
    Dependencies dependencies_;

    TranslationStatus status_ = TranslationStatus::ready;
    double inputVolume_ = 0.0;
    std::optional<std::string> lastErrorMessage_;
    std::int64_t capturedAudioChunksReceived_ = 0;
    std::int64_t translatedAudioChunksReceived_ = 0;
    std::string latestInputTranscript_;
    std::string latestOutputTranscript_;
    bool hasCredential_ = false;
    std::optional<OpenAICredentialKind> credentialKind_;
    std::optional<std::string> credentialErrorMessage_;
    bool isCredentialBusy_ = false;
    std::optional<std::string> chatGPTSignInStatusMessage_;
    std::vector<CaptureSource> captureSourceOptions_{CaptureSource::systemAudio(), CaptureSource::microphone()};
    std::vector<OutputDeviceSelection> outputDeviceOptions_{OutputDeviceSelection::systemDefault()};
    TranslationSettings settings_;
    std::optional<SessionCaptions> captions_;
    // Set once the session's cues and usage are closed: nothing more is added to them.
    bool captionsFinished_ = false;
    std::vector<Cue> cues_;
    std::pair<std::int64_t, std::int64_t> usageShown_{0, 0};
    CaptionSettings captionSettingsAtStart_;
    UsageTotals monthAtLastRecord_;
    UsageTotals recorded_;
    std::optional<std::string> limitReachedMessage_;

    bool acceptsRuntimeActivity_ = false;
    std::int64_t credentialRefreshGeneration_ = 0;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserver_ = 1;
    int pendingTasks_ = 0;
};

}  // namespace orvanelle
