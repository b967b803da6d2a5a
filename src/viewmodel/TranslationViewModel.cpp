/*
 * Turns user commands and a stream of runtime events into the state the interface reads, telling
 * observers after changes. Commands that must wait run as counted tasks on the main executor,
 * while one uncounted loop feeds runtime events to handle(). The flag acceptsRuntimeActivity_ ties
 * the two together: a start opens it, a stop or an error closes it, and activity events that
 * arrive while it is closed do not reach the view. Sent and received seconds come from the
 * session's captions, and recordUsage() moves them to the month's ledger in parts. Credential
 * reads carry a generation number, so a slow read cannot overwrite a newer change.
 */
#include "viewmodel/TranslationViewModel.h"

#include "platform/GraphemeText.h"
#include "platform/LocalizedError.h"
#include "model/RoutingChoices.h"
#include "model/TranslationLanguages.h"
#include "settings/TranslationSettingsStorage.h"
#include "settings/TranslationSettingsTitles.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cmath>

namespace orvanelle {

namespace asio = boost::asio;

// Construction has two steps because the calls below use weak_from_this() and shared_from_this(),
// which work only once a shared_ptr owns the object. The constructor therefore starts no tasks.
std::shared_ptr<TranslationViewModel> TranslationViewModel::make(asio::any_io_executor mainExecutor,
                                                                 Dependencies dependencies) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<TranslationViewModel> viewModel(new TranslationViewModel(std::move(mainExecutor), std::move(dependencies)));
    viewModel->observeRuntimeEvents();
    viewModel->refreshCredentialStatus();
    viewModel->refreshAudioRoutingOptions();
    return viewModel;
}

TranslationViewModel::TranslationViewModel(asio::any_io_executor mainExecutor, Dependencies dependencies)
    : mainExecutor_(std::move(mainExecutor)), dependencies_(std::move(dependencies)) {
    // The first read is not saved back.
    settings_ = dependencies_.settingsStore->read();
}

// Tokens count up from 1 and are not reused. The map is ordered by token, so observers are told in
// the order they were added.
std::uint64_t TranslationViewModel::addObserver(Observer observer) {
    const auto token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

// An unknown or already removed token does nothing.
void TranslationViewModel::removeObserver(std::uint64_t token) { observers_.erase(token); }

// Observers run inside this call, before it returns, so callers put the state a notification
// covers in place first.
void TranslationViewModel::changed(Property property) {
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    // The loop walks the copy: an observer removed during a notification still gets this one, and
    // one added hears from the next.
    for (const auto& [token, observer] : observers) observer(property);
}

std::string TranslationViewModel::text(const platform::LocalizedText& localizedText) const {
    return dependencies_.localization->format(localizedText);
}

// Runs a task on the main executor and counts it for pendingTaskCount(). Asio keeps the function
// object alive until its coroutine ends, so what a lambda captured stays valid across its
// co_awaits.
void TranslationViewModel::spawn(std::function<asio::awaitable<void>()> work) {
    ++pendingTasks_;
    std::weak_ptr<TranslationViewModel> weak = weak_from_this();
    // The handler runs whether the work returned or threw, so the count comes down either way. The
    // exception itself goes no further, so work that has a failure to show must catch it.
    asio::co_spawn(mainExecutor_, std::move(work), [weak](std::exception_ptr) {
        if (auto self = weak.lock()) --self->pendingTasks_;
    });
}

// Derived state.

bool TranslationViewModel::isTranslating() const {
    // Connecting counts as translating, so a toggle before the session is listening stops it
    // instead of starting another.
    return status_ == TranslationStatus::connecting || status_ == TranslationStatus::listening;
}

// Audio or text, whichever comes first, is enough. Both are cleared by resetSessionActivity(), so
// this starts false again with a new session.
bool TranslationViewModel::hasReceivedTranslation() const {
    return translatedAudioChunksReceived_ > 0 || !latestOutputTranscript_.empty();
}

std::string TranslationViewModel::statusTitle() const {
    // Ready has its own wording here; the other statuses use their shared title.
    if (status_ == TranslationStatus::ready) return text({"status.readyToStart", "Ready to start"});
    return text(title(status_));
}

std::string TranslationViewModel::sessionGuidanceMessage() const {
    switch (status_) {
        case TranslationStatus::ready: return text({"status.guidance.ready", "Click Start, then wait for Listening."});
        case TranslationStatus::connecting: return text({"status.guidance.connecting", "Connecting. Wait before speaking."});
        case TranslationStatus::listening:
            // The advice for listening changes with the first translated audio or text, without a
            // change of status.
            if (hasReceivedTranslation()) return text({"status.guidance.live", "Translation is live."});
            return text(listeningDescription(settings_.captureSource, *dependencies_.localization));
        case TranslationStatus::error: return text({"status.guidance.error", "Check the message below."});
    }
    // Reached only by a value outside the cases above.
    return {};
}

std::string TranslationViewModel::credentialModeTitle() const {
    // The kind is checked before hasCredential_, so a credential whose kind is unknown falls
    // through to the plain "Saved credential".
    if (credentialKind_ == OpenAICredentialKind::apiKey) return text({"credential.mode.apiKey", "OpenAI API key"});
    if (credentialKind_ == OpenAICredentialKind::chatGPTAccessToken) {
        return text({"credential.mode.chatGPT", "ChatGPT sign-in"});
    }
    if (hasCredential_) return text({"credential.mode.saved", "Saved credential"});
    return text({"credential.mode.none", "No credential"});
}

// Runtime events.

void TranslationViewModel::observeRuntimeEvents() {
    // A source passed in the dependencies wins, and the runtime's own stream is used only without
    // one. With neither there is nothing to observe.
    auto stream = dependencies_.eventSource;
    if (!stream && dependencies_.runtime) {
        stream = std::make_shared<platform::AsyncStream<TranslationRuntimeEvent>>(std::move(dependencies_.runtime->events()));
    }
    if (!stream) return;
    // Spawned directly instead of through spawn(): the loop lasts as long as the stream, and
    // counting it would keep pendingTaskCount() above zero until the stream ended.
    std::weak_ptr<TranslationViewModel> weak = weak_from_this();
    // Holds the view model weakly and keeps draining the stream after it is gone.
    asio::co_spawn(
        mainExecutor_,
        [stream, weak]() -> asio::awaitable<void> {
            while (auto event = co_await stream->next()) {
                // The strong pointer lives for one event only, so waiting for the next one does
                // not keep the view model alive.
                if (auto self = weak.lock()) self->handle(*event);
            }
        },
        asio::detached);
}

// Applies one runtime event to the state. Status changes are handled whether or not activity is
// accepted; the other events are dropped while it is not, except that late input audio still
// counts as usage.
void TranslationViewModel::handle(const TranslationRuntimeEvent& event) {
    using Case = TranslationRuntimeEvent::Case;
    switch (event.kind()) {
        case Case::statusChanged: {
            const auto newStatus = event.status();
            // Set before the steps below, because finishCaptions() and the notifications let
            // observers read the status.
            status_ = newStatus;
            // A session begun elsewhere than by a start command (events fed from outside).
            if (newStatus == TranslationStatus::connecting && !acceptsRuntimeActivity_) beginCaptions();
            // The captions' clock starts at listening, unless earlier activity already made
            // captions() create them.
            if (newStatus == TranslationStatus::listening && !captions_) captions_.emplace(dependencies_.clock());
            // Ready and error both end the session, so its open cues are closed and its remaining
            // usage recorded before observers hear of the status.
            if (newStatus != TranslationStatus::connecting && newStatus != TranslationStatus::listening) finishCaptions();
            // An error status leaves the flag as it is, so a fatalError event that follows can
            // still deliver its message.
            if (newStatus == TranslationStatus::connecting || newStatus == TranslationStatus::listening) {
                acceptsRuntimeActivity_ = true;
            } else if (newStatus == TranslationStatus::ready) {
                acceptsRuntimeActivity_ = false;
            }
            changed(Property::status);
            if (newStatus != TranslationStatus::listening) {
                inputVolume_ = 0.0;
                changed(Property::inputVolume);
                // Only ready clears the counts and transcripts; after an error they stay readable
                // until the next start or stop.
                if (newStatus == TranslationStatus::ready) resetSessionActivity();
            }
            if (newStatus == TranslationStatus::ready && limitReachedMessage_) {
                // Stopped by the session limit: said as the reason it ended.
                const auto message = std::move(*limitReachedMessage_);
                // Moving the string out leaves the optional engaged, so it is emptied by hand.
                // Otherwise the next ready status would report the limit again.
                limitReachedMessage_.reset();
                // Runs after the ready status was handled, so the session ends in error with the
                // limit as its message.
                handleError(message);
            }
            break;
        }
        case Case::inputVolumeChanged: {
            if (!acceptsRuntimeActivity_) {
                // Audio the runtime sent before the stop reached it, reported as it winds down: the
                // session's usage counts it, the view does not show it.
                if (captions_ && !captionsFinished_) captions_->inputAudioSent(event.byteCount());
                return;
            }
            // Chunk by chunk, as they were sent; the view hears of the last level once.
            std::int64_t audible = 0;
            // NaN and negative levels become 0; there is no upper bound here. With levels 0.02,
            // 0.10 and NaN, one chunk is audible (0.10 reaches audibleLevel, 0.08) and the volume
            // shown ends at 0. An empty list keeps the previous volume.
            for (const double level : event.inputLevels().levels()) {
                inputVolume_ = (std::isnan(level) || level < 0.0) ? 0.0 : level;
                if (inputVolume_ >= audibleLevel) ++audible;
            }
            changed(Property::inputVolume);
            // The bytes are added before noteUsage() reads the seconds, so this event already
            // counts towards the whole second, the ledger and the session limit.
            captions().inputAudioSent(event.byteCount());
            closeCues(captions().tick(dependencies_.clock()));
            noteUsage();
            // Silent chunks count as usage but not as captured audio.
            if (audible > 0) {
                capturedAudioChunksReceived_ += audible;
                changed(Property::capturedAudioChunksReceived);
            }
            break;
        }
        case Case::outputAudioReceived:
            if (!acceptsRuntimeActivity_) return;
            // Counted before the notification because hasReceivedTranslation(), and with it the
            // guidance message, depends on it.
            ++translatedAudioChunksReceived_;
            changed(Property::translatedAudioChunksReceived);
            captions().outputAudioReceived(event.byteCount(), dependencies_.clock());
            noteUsage();
            break;
        case Case::inputTranscriptDelta:
            if (!acceptsRuntimeActivity_) return;
            // transcriptLimit keeps this string from growing with the session, at the cost of its
            // oldest text. The captions get the whole delta.
            platform::appendKeepingNewest(latestInputTranscript_, event.text(), transcriptLimit);
            closeCues(captions().sourceDelta(event.text(), dependencies_.clock()));
            changed(Property::latestInputTranscript);
            break;
        case Case::outputTranscriptDelta:
            if (!acceptsRuntimeActivity_) return;
            platform::appendKeepingNewest(latestOutputTranscript_, event.text(), transcriptLimit);
            closeCues(captions().translationDelta(event.text(), dependencies_.clock()));
            changed(Property::latestOutputTranscript);
            break;
        case Case::fatalError:
            // After a stop or an earlier error the flag is closed, so a failure while the runtime
            // winds down does not replace the state shown.
            if (!acceptsRuntimeActivity_) return;
            handleError(event.text());
            break;
    }
}

// Ends the session in the error state, for runtime failures, failed starts and the session limit
// alike. An empty message is replaced by a general one, so an error status set here has a text to
// show.
void TranslationViewModel::handleError(const std::string& message) {
    acceptsRuntimeActivity_ = false;
    // Runs before the status changes, so observers told of the last cues and usage here still read
    // the previous status.
    finishCaptions();
    status_ = TranslationStatus::error;
    inputVolume_ = 0.0;
    lastErrorMessage_ =
        message.empty() ? text({"error.translationStoppedUnexpectedly", "Translation stopped unexpectedly."}) : message;
    changed(Property::status);
    changed(Property::inputVolume);
    changed(Property::lastErrorMessage);
}

// Called once per session: by startTranslation() before it opens the activity flag, or by a
// connecting status that finds the flag closed.
void TranslationViewModel::beginCaptions() {
    // A new session: the last one's cues and usage go.
    captions_.reset();
    captionsFinished_ = false;
    cues_.clear();
    usageShown_ = {0, 0};
    recorded_ = {};
    limitReachedMessage_.reset();
    // The limit and the price are fixed here for the whole session; changing them while it runs
    // takes effect at the next start.
    if (dependencies_.captionSettings) captionSettingsAtStart_ = dependencies_.captionSettings();
    // The month's total without this session. With recorded_ at zero, monthUsage() can add the
    // session's seconds on top.
    if (dependencies_.usageLedger) monthAtLastRecord_ = dependencies_.usageLedger->month(std::chrono::system_clock::now());
    changed(Property::cues);
    changed(Property::usage);
}

// Creates the captions when the first event needs them, with that moment as their start.
SessionCaptions& TranslationViewModel::captions() {
    if (!captions_) captions_.emplace(dependencies_.clock());
    return *captions_;
}

void TranslationViewModel::closeCues(std::vector<Cue> closed) {
    // Deltas and ticks often close nothing, and then observers are not woken.
    if (closed.empty()) return;
    cues_.insert(cues_.end(), std::make_move_iterator(closed.begin()), std::make_move_iterator(closed.end()));
    changed(Property::cues);
}

// Does nothing when no captions were begun. The captions object stays afterwards, so the session's
// seconds can still be read until beginCaptions() drops it.
void TranslationViewModel::finishCaptions() {
    if (!captions_) return;
    // From here late input audio is no longer counted, so the totals recorded below stay final.
    captionsFinished_ = true;
    closeCues(captions_->finish(dependencies_.clock()));
    recordUsage();
    changed(Property::usage);
}

// Called after audio is added. Works on whole seconds cut from the exact ones: going from 29.98 to
// 30.02 seconds sent changes 29 to 30 and passes the check below, while 30.02 to 30.04 returns
// early.
void TranslationViewModel::noteUsage() {
    // Whole seconds only: a change per chunk would wake every observer fifty times a second.
    const std::pair<std::int64_t, std::int64_t> shown{static_cast<std::int64_t>(sessionSentSeconds()),
                                                      static_cast<std::int64_t>(sessionReceivedSeconds())};
    if (shown == usageShown_) return;
    usageShown_ = shown;
    // Written every half minute of audio, so a killed run loses little of the month's count.
    if (sessionSentSeconds() - recorded_.sentSeconds >= 30.0) recordUsage();
    const auto limit = captionSettingsAtStart_.sessionLimitMinutes;
    // The limit counts audio sent, not time passed: 2 minutes means 120 seconds sent. The message
    // doubles as a mark that the stop was already asked for, so later audio does not ask again.
    if (limit && !limitReachedMessage_ && isTranslating() && sessionSentSeconds() >= *limit * 60.0) {
        // Set before the stop is requested, because the ready status that follows it looks for
        // this message.
        limitReachedMessage_ = text({"session.limitReached", "The session stopped: it reached its limit of %d minutes.",
                                     {std::int64_t{*limit}}});
        stopTranslationSession();
    }
    changed(Property::usage);
}

// Adds only what the ledger does not have yet: with 30.02 seconds recorded and 45.50 sent, it adds
// 15.48. Calling it again without new audio adds nothing.
void TranslationViewModel::recordUsage() {
    if (!captions_ || !dependencies_.usageLedger) return;
    const UsageTotals unrecorded{sessionSentSeconds() - recorded_.sentSeconds, sessionReceivedSeconds() - recorded_.receivedSeconds};
    if (unrecorded.sentSeconds <= 0.0 && unrecorded.receivedSeconds <= 0.0) return;
    // One time serves both the addition and the read, so they cannot fall in different months.
    const auto now = std::chrono::system_clock::now();
    dependencies_.usageLedger->add(unrecorded, now);
    // recorded_ and monthAtLastRecord_ must change together: monthUsage() subtracts the first from
    // a total that already contains it.
    recorded_ = {sessionSentSeconds(), sessionReceivedSeconds()};
    monthAtLastRecord_ = dependencies_.usageLedger->month(now);
}

// The ledger's total at the last record plus what the session gained since. With 600 seconds in
// the month, 45 in the session and 30 of them recorded, the result is 615.
UsageTotals TranslationViewModel::monthUsage() const {
    return {monthAtLastRecord_.sentSeconds + sessionSentSeconds() - recorded_.sentSeconds,
            monthAtLastRecord_.receivedSeconds + sessionReceivedSeconds() - recorded_.receivedSeconds};
}

std::string TranslationViewModel::openCueText(CueTrack track) const {
    return captions_ ? captions_->openText(track) : std::string{};
}

// Zero until the session's captions exist, and unchanged by the end of the session.
double TranslationViewModel::sessionSentSeconds() const { return captions_ ? captions_->sentSeconds() : 0.0; }

double TranslationViewModel::sessionReceivedSeconds() const { return captions_ ? captions_->receivedSeconds() : 0.0; }

// Clears the counts and latest transcripts only. Cues and usage last until beginCaptions(), so
// they can be read after a stop.
void TranslationViewModel::resetSessionActivity() {
    capturedAudioChunksReceived_ = 0;
    translatedAudioChunksReceived_ = 0;
    latestInputTranscript_.clear();
    latestOutputTranscript_.clear();
    changed(Property::capturedAudioChunksReceived);
    changed(Property::translatedAudioChunksReceived);
    changed(Property::latestInputTranscript);
    changed(Property::latestOutputTranscript);
}

// Sessions.

void TranslationViewModel::toggleTranslation() {
    if (isTranslating()) {
        stopTranslationSession();
    } else {
        // No language code means the one in the settings.
        requestTranslationStart(std::nullopt, false);
    }
}

void TranslationViewModel::stopTranslationSession() {
    // Capturing the shared pointer keeps the view model alive until the stop has finished.
    spawn([self = shared_from_this()] { return self->stopTranslation(); });
}

void TranslationViewModel::requestTranslationStart(std::optional<std::string> targetLanguageCode, bool restartIfNeeded) {
    spawn([self = shared_from_this(), targetLanguageCode, restartIfNeeded] {
        return self->startTranslation(targetLanguageCode, restartIfNeeded);
    });
}

// Prepares a fresh session and hands it to the runtime. A running session is left alone unless
// restartIfNeeded is set, and then it is stopped first.
asio::awaitable<void> TranslationViewModel::startTranslation(std::optional<std::string> targetLanguageCode,
                                                             bool restartIfNeeded) {
    if (isTranslating()) {
        if (!restartIfNeeded) co_return;
        co_await stopTranslation();
    }
    lastErrorMessage_.reset();
    inputVolume_ = 0.0;
    changed(Property::lastErrorMessage);
    changed(Property::inputVolume);
    resetSessionActivity();
    // Comes before the flag opens. The runtime's connecting status then finds it open and does not
    // begin the captions a second time.
    beginCaptions();
    acceptsRuntimeActivity_ = true;

    // A copy, so a language asked for here applies to this session alone and is not saved.
    // Settings changed while the start is waiting do not alter it either.
    TranslationSettings session = settings_;
    if (targetLanguageCode) {
        session.targetLanguageCode =
            std::string(TranslationLanguages::outputLanguage(targetLanguageCode, dependencies_.preferredLanguages).code);
    }
    if (!dependencies_.runtime) {
        acceptsRuntimeActivity_ = false;
        handleError(text({"error.runtimeUnavailable", "Translation runtime is unavailable in this build."}));
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The local pointer keeps the runtime alive across the wait.
        auto runtime = dependencies_.runtime;
        co_await runtime->start(session);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success sets no status here: connecting and listening arrive as runtime events. Only a
    // failed start is turned into a status directly.
    if (failure) {
        acceptsRuntimeActivity_ = false;
        handleError(platform::localizedDescription(failure, *dependencies_.localization));
    }
}

// Closes the flag before waiting, so activity still on its way is not shown. The captions stay
// open on purpose: late input audio is still counted until the ready status finishes them.
asio::awaitable<void> TranslationViewModel::stopTranslation() {
    acceptsRuntimeActivity_ = false;
    inputVolume_ = 0.0;
    changed(Property::inputVolume);
    resetSessionActivity();
    if (dependencies_.runtime) {
        auto runtime = dependencies_.runtime;
        co_await runtime->stop();
    } else {
        // Without a runtime to report the stop, the ready status is set here.
        status_ = TranslationStatus::ready;
        changed(Property::status);
    }
}

// Settings.

void TranslationViewModel::setTargetLanguageCode(const std::string& code) {
    auto changedSettings = settings_;
    // The code passes through outputLanguage() with the user's preferred languages, so the
    // settings hold the code of the language it returns, not the raw input.
    changedSettings.targetLanguageCode =
        std::string(TranslationLanguages::outputLanguage(code, dependencies_.preferredLanguages).code);
    setSettings(changedSettings);
}

void TranslationViewModel::setCaptureSource(const CaptureSource& source) {
    auto changedSettings = settings_;
    changedSettings.captureSource = source;
    setSettings(changedSettings);
}

void TranslationViewModel::setOriginalAudioMode(OriginalAudioMode mode) {
    auto changedSettings = settings_;
    changedSettings.originalAudioMode = mode;
    setSettings(changedSettings);
}

void TranslationViewModel::setOutputDeviceSelection(const OutputDeviceSelection& selection) {
    auto changedSettings = settings_;
    changedSettings.outputDeviceSelection = selection;
    setSettings(changedSettings);
}

// The common end of the setters above, which change one field in a copy. Saves and notifies even
// when nothing differs.
void TranslationViewModel::setSettings(const TranslationSettings& newSettings) {
    // Kept because the last step compares the old settings with the new ones.
    const TranslationSettings old = settings_;
    settings_ = newSettings;
    dependencies_.settingsStore->save(settings_);
    changed(Property::settings);
    updateRunningAudioSettingsIfNeeded(old, settings_);
}

void TranslationViewModel::updateRunningAudioSettingsIfNeeded(const TranslationSettings& from, const TranslationSettings& to) {
    // needsAudioRouteReset() takes the new settings first, the reverse of this method's order.
    // Changes that need no reset are not sent to the running session; the next start reads them
    // from settings_.
    if (!isTranslating() || !needsAudioRouteReset(to, from) || !dependencies_.runtime) return;
    // Captures the runtime and a copy of the settings, so the task does not depend on the view
    // model staying alive.
    spawn([runtime = dependencies_.runtime, to] { return runtime->updateSettings(to); });
}

// Credentials.

void TranslationViewModel::refreshCredentialStatus() {
    // Taken before the read starts. If the read begins at generation 3 and a save raises it to 4,
    // the result is dropped. Refreshes do not raise it, so they do not cancel one another.
    const auto generation = credentialRefreshGeneration_;
    spawn([self = shared_from_this(), generation]() -> asio::awaitable<void> {
        std::optional<CredentialStatus> credentialStatus;
        std::exception_ptr failure;
        try {
            auto store = self->dependencies_.credentialStore;
            credentialStatus = co_await store->loadCredentialStatus();
        } catch (...) {
            failure = std::current_exception();
        }
        if (self->credentialRefreshGeneration_ != generation) co_return;  // overtaken by a change made here
        if (credentialStatus) {
            self->hasCredential_ = credentialStatus->hasCredential;
            self->credentialKind_ = credentialStatus->kind;
            self->credentialErrorMessage_.reset();
            // A refresh started during a sign-in has the current generation and gets this far; the
            // check keeps it from wiping the sign-in's progress message.
            if (!self->isCredentialBusy_) {
                self->chatGPTSignInStatusMessage_.reset();
                self->changed(Property::chatGPTSignInStatusMessage);
            }
        } else {
            // A failed read shows no credential together with the reason, not the last known
            // state.
            self->hasCredential_ = false;
            self->credentialKind_.reset();
            self->credentialErrorMessage_ = platform::localizedDescription(failure, *self->dependencies_.localization);
        }
        self->changed(Property::hasCredential);
        self->changed(Property::credentialKind);
        self->changed(Property::credentialErrorMessage);
    });
}

void TranslationViewModel::clearCredential() { changeStoredCredential(std::nullopt); }

void TranslationViewModel::saveCredential(OpenAICredential credential) { changeStoredCredential(std::move(credential)); }

void TranslationViewModel::changeStoredCredential(std::optional<OpenAICredential> credential) {
    // Raised when the command is given, not when the store is done, so reads already under way
    // cannot bring back the old state.
    ++credentialRefreshGeneration_;
    isCredentialBusy_ = true;
    credentialErrorMessage_.reset();
    chatGPTSignInStatusMessage_.reset();
    changed(Property::isCredentialBusy);
    changed(Property::credentialErrorMessage);
    changed(Property::chatGPTSignInStatusMessage);
    spawn([self = shared_from_this(), credential = std::move(credential)]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            auto store = self->dependencies_.credentialStore;
            if (credential) {
                co_await store->saveCredential(*credential);
            } else {
                co_await store->clearCredential();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // On failure the credential state is not touched, so it still describes what was shown
        // before the attempt.
        if (failure) {
            self->credentialErrorMessage_ = platform::localizedDescription(failure, *self->dependencies_.localization);
            self->changed(Property::credentialErrorMessage);
        } else {
            self->hasCredential_ = credential.has_value();
            // Reset first, so clearing leaves no kind behind.
            self->credentialKind_.reset();
            if (credential) self->credentialKind_ = credential->kind;
            self->changed(Property::hasCredential);
            self->changed(Property::credentialKind);
        }
        // Last, so an observer that sees the busy state end already finds the outcome in place.
        self->isCredentialBusy_ = false;
        self->changed(Property::isCredentialBusy);
    });
}

// ChatGPT sign-in.

std::optional<std::string> TranslationViewModel::chatGPTSignInUnavailableMessage() const {
    if (!dependencies_.chatGPTSignIn) {
        return text({"credential.signIn.notInThisBuild", "ChatGPT sign-in is not available in this build. Enter an "
                                                         "OpenAI API key instead."});
    }
    // The sign-in service gives its own reason when it cannot run; no value means it can.
    if (auto reason = dependencies_.chatGPTSignIn->unavailableReason()) return text(*reason);
    return std::nullopt;
}

void TranslationViewModel::signInWithChatGPT() {
    // One credential operation at a time: a running sign-in, save or clear makes this call do
    // nothing.
    if (isSigningInWithChatGPT() || isCredentialBusy_) return;
    if (auto unavailable = chatGPTSignInUnavailableMessage()) {
        credentialErrorMessage_ = std::move(unavailable);
        changed(Property::credentialErrorMessage);
        return;
    }
    // Credential reads already under way are dropped, as for a save or clear.
    ++credentialRefreshGeneration_;
    isCredentialBusy_ = true;
    credentialErrorMessage_.reset();
    chatGPTSignInStatusMessage_ =
        text({"credential.signIn.openingBrowser", "Opening your browser to sign in with ChatGPT…"});
    // A non-null source is what isSigningInWithChatGPT() reports, so it is set before observers
    // are told.
    signInCancellation_ = std::make_shared<platform::CancellationSource>();
    changed(Property::isCredentialBusy);
    changed(Property::credentialErrorMessage);
    changed(Property::chatGPTSignInStatusMessage);

    spawn([self = shared_from_this(), cancellation = signInCancellation_]() -> asio::awaitable<void> {
        std::weak_ptr<TranslationViewModel> weak = self;
        // The handler holds the view model weakly, so a sign-in that keeps it does not extend the
        // view model's life.
        ChatGPTSignIn::ProgressHandler progress = [weak](const ChatGPTSignIn::Progress& step) {
            if (auto alive = weak.lock()) alive->showChatGPTSignInProgress(step);
        };
        const platform::CancellationToken token = cancellation->token();
        std::exception_ptr failure;
        try {
            auto signIn = self->dependencies_.chatGPTSignIn;
            co_await signIn->signIn(progress, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // Success, failure and cancellation all end here, so the busy state is released in one
        // place.
        self->endChatGPTSignIn(failure);
    });
}

void TranslationViewModel::cancelChatGPTSignIn() {
    // The attempt ends through its own task, which reports the cancellation.
    if (signInCancellation_) signInCancellation_->cancel();
}

void TranslationViewModel::showChatGPTSignInProgress(const ChatGPTSignIn::Progress& progress) {
    using Step = ChatGPTSignIn::Step;
    switch (progress.step) {
        case Step::openingBrowser:
            chatGPTSignInStatusMessage_ =
                text({"credential.signIn.openingBrowser", "Opening your browser to sign in with ChatGPT…"});
            break;
        case Step::waitingForBrowser:
            chatGPTSignInStatusMessage_ =
                text({"credential.signIn.waitingForBrowser", "Finish signing in with ChatGPT in your browser."});
            break;
        case Step::openAddressByHand:
            chatGPTSignInStatusMessage_ = text({"credential.signIn.openAddress",
                                                "Your browser did not open. Open the sign-in address in your browser."});
            break;
        case Step::finishing:
            chatGPTSignInStatusMessage_ = text({"credential.signIn.finishing", "Finishing ChatGPT sign-in…"});
            break;
    }
    // Replaced at each step and set before the notification, which also stands for the address.
    chatGPTSignInAddress_ = progress.authorizationAddress;
    changed(Property::chatGPTSignInStatusMessage);
}

void TranslationViewModel::endChatGPTSignIn(const std::exception_ptr& failure) {
    // Cleared before the notifications, so observers no longer see a sign-in under way. The task
    // holds its own pointer to the source until it ends.
    signInCancellation_.reset();
    chatGPTSignInAddress_.reset();
    chatGPTSignInStatusMessage_.reset();
    // Must come before the refresh at the end, which leaves the status message alone while busy is
    // set.
    isCredentialBusy_ = false;
    if (failure) credentialErrorMessage_ = platform::localizedDescription(failure, *dependencies_.localization);
    changed(Property::chatGPTSignInStatusMessage);
    changed(Property::isCredentialBusy);
    changed(Property::credentialErrorMessage);
    // The credential refresh shows what the store now holds.
    if (!failure) refreshCredentialStatus();
}

// Routing options.

void TranslationViewModel::refreshAudioRoutingOptions() {
    // The current selection is passed along with the catalog for both lists. Both are rebuilt
    // before either change is announced, so an observer does not see one new and one old.
    captureSourceOptions_ = captureSourceChoices(*dependencies_.routingCatalog, settings_.captureSource);
    outputDeviceOptions_ = outputDeviceChoices(*dependencies_.routingCatalog, settings_.outputDeviceSelection);
    changed(Property::captureSourceOptions);
    changed(Property::outputDeviceOptions);
}

}  // namespace orvanelle
