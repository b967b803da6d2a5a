/*
 * Turns the state of a TranslationViewModel into the values the QML groups show, and QML calls
 * back into commands. A change in the view model schedules one refresh, which builds short-lived
 * view structs, asks them for texts, colours and sizes, and hands the results to the groups. Most
 * commands just forward to the view model and let its notification bring the new state back.
 * Captions preferences and the transcript export choices live in this object instead, so the
 * methods changing them refresh their group directly. List indices from QML must match the order
 * used when the lists were filled.
 */
#include "ui/QmlTranslationViewModel.h"

#include "model/TranslationLanguages.h"
#include "platform/AppConfiguration.h"
#include "platform/AtomicFile.h"
#include "settings/TranslationSettingsTitles.h"
#include "ui/views/AppRootView.h"
#include "ui/views/AudioSignalMeter.h"
#include "ui/views/CaptionOverlay.h"
#include "ui/views/CredentialStatusBadge.h"
#include "ui/views/LiveTranscriptPanel.h"
#include "ui/views/SettingsView.h"
#include "ui/views/SessionStatusPanel.h"
#include "ui/views/TranslationControl.h"
#include "ui/views/UsagePanel.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <system_error>

// Generated with the QML module from the QML_ELEMENT classes; naming it keeps the registration in
// the program when it links this library statically.
void qml_register_types_Orvanelle();

namespace orvanelle::ui {

namespace {

// The length is passed explicitly because a string_view need not end in a zero byte. Input is read
// as UTF-8. Meant for text that is ready to show; LocalizedText goes through text() instead.
QString qs(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

// All groups are created before the body runs, since the refresh() at its end writes to each of
// them. They have this object as parent, which deletes them. The two parameters have been moved
// from by then, so the body must use viewModel_ and environment_.
QmlTranslationViewModel::QmlTranslationViewModel(std::shared_ptr<TranslationViewModel> viewModel, Environment environment,
                                                 QObject* parent)
    : QObject(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      window_(new WindowGroup(this)),
      root_(new RootViewGroup(this)),
      badge_(new CredentialBadgeGroup(this)),
      control_(new TranslationControlGroup(this)),
      meter_(new SignalMeterGroup(this)),
      messages_(new MessagesGroup(this)),
      panel_(new SessionPanelGroup(this)),
      setup_(new CredentialSetupGroup(this)),
      sheet_(new SettingsViewGroup(this)),
      captions_(new CaptionsGroup(this)),
      transcriptActions_(new TranscriptActionsGroup(this)) {
    // Only the address is taken; the function isn't called. The volatile variable keeps the
    // compiler from dropping the reference, and with it the linker from leaving out the
    // registration.
    [[maybe_unused]] volatile auto registration = &qml_register_types_Orvanelle;
    // Looked up once: the groups are rebuilt with every change of the view model.
    transcriptFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location can be unknown or name a folder that doesn't exist; the home folder then
    // becomes the start folder for saving transcripts.
    if (transcriptFolder_.isEmpty() || !QDir(transcriptFolder_).exists()) transcriptFolder_ = QDir::homePath();
    // The store is optional. Without it the captions start from their defaults and changes last
    // only as long as this object.
    if (environment_.captionPreferences) {
        captionPreferences_ = environment_.captionPreferences->load();
        // A stored size may lie outside the range in use now. changeCaptionTextSize() compares
        // against this value, so it has to start within the limits.
        captionPreferences_.textSize = CaptionOverlay::clampedTextSize(captionPreferences_.textSize);
    }
    // The callback ignores which property changed, because a refresh rebuilds everything. The
    // token is needed to unsubscribe in the destructor.
    observerToken_ = viewModel_->addObserver([this](TranslationViewModel::Property) { scheduleRefresh(); });
    // Called directly, not scheduled, so the groups are already filled when QML reads its first
    // bindings.
    refresh();
}

// Ends the two ties to the outside: unsaved captions geometry and the observer. The child groups
// are still alive here, as QObject deletes them only afterwards.
QmlTranslationViewModel::~QmlTranslationViewModel() {
    // A process that quits by a signal never closes the captions window: its last place is kept here.
    saveCaptionGeometry();
    // The view model is shared and may outlive this object; its observer captured `this` and would
    // otherwise be called on a destroyed object.
    viewModel_->removeObserver(observerToken_);
}

// Looks the text up anew on each call, so a refresh picks up whatever the localization gives at
// that time. environment_.localization is used without a null check and must be set before the
// constructor runs.
QString QmlTranslationViewModel::text(const platform::LocalizedText& localizedText) const {
    return QString::fromStdString(environment_.localization->format(localizedText));
}

platform::LocalizedText QmlTranslationViewModel::credentialModeTitle() const {
    // Already looked up by the view model; shown as it is.
    return {"", viewModel_->credentialModeTitle()};
}

// Several properties change together (a stop resets four); views are rebuilt once for all of them.
void QmlTranslationViewModel::scheduleRefresh() {
    // A refresh is already waiting and will read the newest state when it runs, so this change
    // needs no timer of its own.
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    // A zero timeout runs once control is back in the event loop, after the current batch of
    // changes. Passing `this` as context cancels the call if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() in the meantime clears the flag, and the waiting call then has
        // nothing left to do. With a schedule, a direct refresh and another schedule, two calls
        // are waiting: the first refreshes and the second finds the flag cleared.
        if (refreshScheduled_) refresh();
    });
}

void QmlTranslationViewModel::refresh() {
    // Cleared before the groups are rebuilt, so a change reported while they are signalling
    // schedules a new refresh instead of being lost.
    refreshScheduled_ = false;
    // Each part reads the view model for itself and doesn't rely on the ones before it, which is
    // why captions and transcript actions can also be refreshed alone. Groups whose content is
    // unchanged stay silent, so rebuilding all of them costs QML little.
    refreshRoot();
    refreshBadge();
    refreshControl();
    refreshMeter();
    refreshMessages();
    refreshPanel();
    refreshSetup();
    refreshSheet();
    refreshCaptions();
    refreshTranscriptActions();
}

// Fills the layout, header and footer. Which surface is shown and how much space it gets follows
// from the status and the credential, as decided by AppRootView.
void QmlTranslationViewModel::refreshRoot() {
    const auto& model = *viewModel_;
    // Filled by position, so the arguments have to follow the order of AppRootView's fields.
    AppRootView view{model.status(), model.hasCredential(), model.settings().targetLanguageCode,
                     environment_.preferredLanguages};
    // Two kinds of strings meet here: LocalizedText values go through text(), while status title
    // and announcement come from the view model ready to show and only need qs().
    root_->set({
        .isTranslating = view.isTranslating(),
        .showsTranslationSurface = view.showsTranslationSurface(),
        .spacing = view.stackSpacing(),
        .verticalInset = view.verticalInset(),
        .subtitle = text(view.targetLanguageHeaderSubtitleText(*environment_.localization)),
        .openSettingsLabel = text(AppRootView::openSettingsLabel()),
        .openSettingsToolTip = text(AppRootView::openSettingsToolTip()),
        .announcement = qs(AppRootView::statusAnnouncement(model.statusTitle(), model.lastErrorMessage())),
        .footerTint = qColor(view.footerTint()),
        .statusTitle = qs(model.statusTitle()),
    });
}

// Two flags decide the whole badge: whether a credential is stored and whether work on it is going
// on.
void QmlTranslationViewModel::refreshBadge() {
    const CredentialStatusBadge badge(viewModel_->hasCredential(), viewModel_->isCredentialBusy());
    badge_->set({.iconName = qs(badge.iconName()), .iconTint = qColor(badge.iconTint()), .title = text(badge.title())});
}

// Updates the button and its glow. Both are derived from one TranslationControl, so they always
// reflect the same volume reading.
void QmlTranslationViewModel::refreshControl() {
    const TranslationControl control(viewModel_->isTranslating(), viewModel_->inputVolume());
    const auto glow = control.glow();
    // The glow is a separate object and control_->set() doesn't reach it. Setting it first means
    // that a handler of the control's signal already finds the matching glow.
    control_->glow()->set({
        .outerRadius = glow.outerRadius(),
        .signalBlueOpacity = glow.signalBlueOpacity(),
        .signalBlueSoftOpacity = glow.signalBlueSoftOpacity(),
        .scale = glow.scale(),
        .opacity = glow.opacity(),
    });
    // The level handed over is shownLevel(), the control's own version of the input volume, rather
    // than the raw reading.
    control_->set({
        .isTranslating = control.isTranslating,
        .level = control.shownLevel(),
        .iconName = qs(control.iconName()),
        .iconSize = control.iconSize(),
        .iconTint = qColor(control.iconTint()),
        .title = text(control.controlTitle()),
        .discOpacity = control.discOpacity(),
        .ringOpacity = control.ringOpacity(),
        .accessibilityLabel = text(control.accessibilityLabel()),
        .accessibilityValue = text(control.accessibilitySignalValue()),
        .toolTip = text(TranslationControl::toolTip()),
    });
}

// Runs with each change of the input volume among others, so it is one of the most frequent
// updates. The meter also gets the status, since the volume alone doesn't tell whether a session
// is active.
void QmlTranslationViewModel::refreshMeter() {
    const AudioSignalMeter meter(viewModel_->inputVolume(), viewModel_->status());
    // Built as plain values each time; the bar objects that QML holds are kept by the group, which
    // passes the values on to them.
    std::vector<MeterBarEntry::Content> bars;
    for (int index = 0; index < meter.barCount(); ++index) {
        bars.push_back({.heightFraction = meter.barHeightFraction(index), .opacity = meter.barOpacity(index)});
    }
    // Texts and bars are separate arguments because the group compares and signals them
    // separately.
    meter_->set(
        {
            .isActive = meter.isActive(),
            .hasSignal = meter.hasSignal(),
            .showsHeader = meter.showsHeader(),
            .header = text(meter.headerTitle()),
            .signalText = text(meter.signalText()),
            .signalTint = qColor(meter.signalTint()),
            .barAreaHeight = meter.barAreaHeight(),
            .levelBarHeight = meter.levelBarHeight(),
            .barFillIsGradient = meter.barFillIsGradient(),
            .levelFillFraction = meter.levelFillFraction(),
            .accessibilityLabel = text(meter.accessibilityLabel()),
            .accessibilityValue = text(meter.accessibilityValue()),
        },
        bars);
}

// Shows the same status title as the footer, with guidance and the last error added.
void QmlTranslationViewModel::refreshMessages() {
    const auto& error = viewModel_->lastErrorMessage();
    // hasError follows from the presence of the message, not its length, so an empty message still
    // counts as an error. Without one the text is an empty QString.
    messages_->set({
        .statusTitle = qs(viewModel_->statusTitle()),
        .guidance = qs(viewModel_->sessionGuidanceMessage()),
        .hasError = error.has_value(),
        .error = error ? qs(*error) : QString(),
    });
}

namespace {

// Serves both transcript windows, so the translated and the original one are filled by the same
// rules and differ only in what the TranscriptWindow says. It is a free function without access to
// the localization, hence the `text` parameter.
TranscriptWindowGroup::Content transcriptWindowContent(const TranscriptWindow& window,
                                                       const std::function<QString(const platform::LocalizedText&)>& text) {
    // The title is localized first and then put in upper case, so translations can be written in
    // normal case. QString::toUpper() doesn't depend on the system locale.
    return {
        .title = text(window.title).toUpper(),
        .transcript = qs(window.transcript),
        .placeholder = text(window.placeholder),
        .showsPlaceholder = window.showsPlaceholder(),
        .height = window.height,
        .isPrimary = window.isPrimary,
        .textColor = qColor(window.textColor()),
        .fill = qColor(window.fill()),
        .fillOpacity = window.fillOpacity(),
        .outline = qColor(window.outline()),
        .outlineOpacity = window.outlineOpacity(),
    };
}

}  // namespace

// Fills the session panel from the inside out: first the values for chips and strip, then the
// transcript and usage groups nested in it, and the panel itself last.
void QmlTranslationViewModel::refreshPanel() {
    const auto& model = *viewModel_;
    const auto& settings = model.settings();
    // Filled by position from eleven values, several of them flags or strings that would compile
    // in the wrong order. The chunk count is reduced to whether any audio has arrived at all.
    SessionStatusPanel panel{model.hasCredential(),
                                credentialModeTitle(),
                                model.isCredentialBusy(),
                                model.status(),
                                model.capturedAudioChunksReceived() > 0,
                                model.hasReceivedTranslation(),
                                model.latestInputTranscript(),
                                model.latestOutputTranscript(),
                                settings.captureSource,
                                settings.originalAudioMode,
                                settings.outputDeviceSelection};
    // Wraps the member function text() so that the free function transcriptWindowContent() can
    // call it.
    auto format = [this](const platform::LocalizedText& localizedText) { return text(localizedText); };
    // Chips and strip are both built on every refresh, whichever of them is in view;
    // showsTranscripts at the end tells QML which state the panel is in.
    std::vector<StatusChipEntry::Content> chips;
    // Read out as one element: each chip's title and value.
    QStringList accessibility;
    for (const auto& chip : panel.chips()) {
        // Uses the title in its normal case. With the join below, two chips read as "Source:
        // Speakers, Session: Ready", for example.
        accessibility.append(text(chip.title) + QStringLiteral(": ") + text(chip.value));
        // The title goes over twice: in upper case for display, and unchanged as spokenTitle,
        // because screen readers may spell out capitals letter by letter.
        chips.push_back({.iconName = qs(chip.iconName),
                         .title = text(chip.title).toUpper(),
                         .spokenTitle = text(chip.title),
                         .value = text(chip.value),
                         .tint = qColor(chip.tint)});
    }
    std::vector<CompactStatusEntry::Content> strip;
    for (const auto& item : panel.strip().items()) {
        strip.push_back({.iconName = qs(item.iconName), .value = text(item.value), .tint = qColor(item.tint)});
    }
    // Activity comes from the panel struct, so the transcripts and the panel agree on whether a
    // session is active.
    const LiveTranscriptPanel transcripts{panel.isActive(), model.latestInputTranscript(), model.latestOutputTranscript()};
    auto* transcriptGroup = panel_->transcripts();
    // The two windows are objects of their own with separate contents; the set() on
    // transcriptGroup below covers only the heading.
    transcriptGroup->translated()->set(transcriptWindowContent(transcripts.translatedWindow(), format));
    transcriptGroup->original()->set(transcriptWindowContent(transcripts.originalWindow(), format));
    transcriptGroup->set({.title = text(transcripts.title()),
                          .detail = text(transcripts.headerDetail()),
                          .detailTint = qColor(transcripts.headerDetailTint())});
    const auto month = model.monthUsage();
    const auto price = model.pricePerMinute();
    // The cost is the month's sent time in minutes multiplied by the price: 90 seconds at 0.50 a
    // minute give 1.5 * 0.50 = 0.75. Dividing by 60.0 keeps the half minute. Without a known price
    // UsagePanel gets an empty string, so it is told nothing about cost rather than a cost of
    // zero.
    const UsagePanel usage{model.isTranslating(), model.sessionSentSeconds(), model.sessionReceivedSeconds(), month.sentSeconds,
                           price ? environment_.localization->decimal(month.sentSeconds / 60.0 * *price, 2, 2) : std::string{}};
    std::vector<UsageLineEntry::Content> usageLines;
    for (const auto& line : usage.lines()) usageLines.push_back({.text = text(line)});
    panel_->usage()->set(usageLines);
    // Set after the nested groups, so when a switch to the transcripts is signalled their texts
    // are already current.
    panel_->set({.showsTranscripts = panel.shouldShowTranscriptPanel(),
                 .accessibilityLabel = accessibility.join(QStringLiteral(", "))},
                chips, strip);
}

// Fills the setup panel whether or not it is in view, so it is ready when the credential is
// cleared.
void QmlTranslationViewModel::refreshSetup() {
    const auto& model = *viewModel_;
    // These messages are optionals; below, each becomes a flag and a text that is empty when the
    // optional is.
    const auto& signIn = model.chatGPTSignInStatusMessage();
    const auto& error = model.credentialErrorMessage();
    const auto& address = model.chatGPTSignInAddress();
    const auto unavailable = model.chatGPTSignInUnavailableMessage();
    // The reason why sign-in is unavailable also serves as the switch: a message turns
    // signInAvailable off, none turns it on. An address has to be present and not empty before
    // hasSignInAddress is set.
    setup_->set({
        .title = text(AppRootView::setupTitle()),
        .fieldLabel = text({"credential.apiKey.label", "OpenAI API key"}),
        .fieldPlaceholder = text({"credential.apiKey.placeholder", "Paste your OpenAI API key"}),
        .pasteLabel = text({"credential.paste", "Paste"}),
        .saveLabel = text({"credential.save", "Save"}),
        .isBusy = model.isCredentialBusy(),
        .hasSignInStatus = signIn.has_value(),
        .signInStatus = signIn ? qs(*signIn) : QString(),
        .hasError = error.has_value(),
        .error = error ? qs(*error) : QString(),
        .signInLabel = text({"credential.signIn.button", "Sign in with ChatGPT"}),
        .signInAvailable = !unavailable.has_value(),
        .signInUnavailable = unavailable ? qs(*unavailable) : QString(),
        .cancelSignInLabel = text({"credential.signIn.cancel", "Cancel sign-in"}),
        .isSigningIn = model.isSigningInWithChatGPT(),
        .hasSignInAddress = address.has_value() && !address->empty(),
        .signInAddress = address ? qs(*address) : QString(),
        .signInAddressPrompt = text({"credential.signIn.addressPrompt",
                                     "Open this address in your browser to sign in with ChatGPT:"}),
        .footer = text(AppRootView::setupFooter()),
        .privacyLink = text(AppRootView::privacyLink()),
    });
}

namespace {

// Converts the optional messages of the settings sheet, five in all, so that a missing one is
// handled the same way everywhere.
InlineMessageGroup::Content inlineMessageContent(const std::optional<InlineMessage>& message,
                                                 const std::function<QString(const platform::LocalizedText&)>& text) {
    // A default content replaces the earlier one, so no old icon or text stays behind once the
    // message is gone.
    if (!message) return {};
    return {.visible = true, .iconName = qs(message->iconName), .text = text(message->text), .tint = qColor(message->tint)};
}

}  // namespace

// Rebuilds the whole settings sheet. The pickers need care: each list is filled in the order that
// the matching select method later uses to turn an index from QML back into a value.
void QmlTranslationViewModel::refreshSheet() {
    const auto& model = *viewModel_;
    // Filled by position, like the other view structs. It gets the same source and device options
    // that fill the pickers below, so the selected indices it works out refer to those lists.
    SettingsView view{model.isTranslating(),
                           model.settings(),
                           model.captureSourceOptions(),
                           model.outputDeviceOptions(),
                           model.hasCredential(),
                           model.isCredentialBusy(),
                           credentialModeTitle(),
                           model.chatGPTSignInStatusMessage(),
                           model.credentialErrorMessage(),
                           environment_.preferredLanguages};
    auto format = [this](const platform::LocalizedText& localizedText) { return text(localizedText); };
    const auto& settings = model.settings();

    std::vector<SettingsPanelEntry::Content> panels;
    for (const auto& panel : view.panels()) {
        panels.push_back({.iconName = qs(panel.iconName),
                          .title = text(panel.title),
                          .subtitle = text(panel.subtitle),
                          .tint = qColor(panel.tint)});
    }
    std::vector<LanguageEntry::Content> languages;
    // Stays -1 when the selected code isn't among the supported languages, which leaves the picker
    // without a selection.
    int languageIndex = -1;
    const auto selectedCode = view.selectedLanguageCode();
    for (const auto& language : TranslationLanguages::supported()) {
        // The size before push_back is the position this language is about to take: with two
        // entries already in the list, a match on the third gives 2.
        if (language.code == selectedCode) languageIndex = static_cast<int>(languages.size());
        languages.push_back({.code = qs(language.code),
                             .name = text({std::string(language.nameKey), std::string(language.defaultName)})});
    }
    // The order of captureSourceOptions() is kept, with nothing filtered or sorted;
    // selectCaptureSource() depends on it.
    QStringList sources;
    for (const auto& source : model.captureSourceOptions()) sources.append(text(title(source)));
    // Follows outputDeviceOptions() entry by entry, since selectOutputDevice() looks the chosen
    // index up there.
    QStringList outputs;
    for (const auto& output : model.outputDeviceOptions()) outputs.append(text(title(output)));
    // A fixed set from SettingsView rather than from the view model, because the modes don't
    // depend on the devices present.
    QStringList modes;
    for (const auto mode : SettingsView::originalAudioModes()) modes.append(text(title(mode)));
    std::vector<SettingsRowEntry::Content> rows;
    for (const auto& row : view.routingRows()) {
        rows.push_back({.iconName = qs(row.iconName),
                        .title = text(row.title),
                        .value = text(row.value),
                        .detail = text(row.detail),
                        .tint = qColor(row.tint)});
    }
    const auto pill = view.statusPill();
    // The pill and the inline messages are groups of their own and are updated before the sheet,
    // which doesn't pass them on.
    sheet_->pill()->set({.dot = qColor(pill.dotColor()), .label = text(pill.label())});
    sheet_->languageLock()->set(inlineMessageContent(view.languageLockMessage(), format));
    sheet_->sourceLock()->set(inlineMessageContent(view.sourceLockMessage(), format));
    sheet_->muteExplanation()->set(inlineMessageContent(view.muteExplanation(), format));
    sheet_->signInStatus()->set(inlineMessageContent(view.signInStatusMessage(), format));
    sheet_->credentialError()->set(inlineMessageContent(view.credentialErrorInlineMessage(), format));
    // Selections go over as indices next to their lists, in one content, so a refreshed device
    // list and its selected index reach QML together.
    sheet_->set(
        {
            .title = text({"settings.title", "Settings"}),
            .subtitle = text({"settings.playbackTranslation", "Desktop audio translation"}),
            .showsStopButton = view.showsStopButton(),
            .stopLabel = text({"translation.stopShort", "Stop"}),
            .doneLabel = text({"settings.done", "Done"}),
            .stopToolTip = text({"tooltip.stop", "Stop translation (Ctrl+Return)"}),
            .doneToolTip = text({"tooltip.done", "Close settings (Return or Escape)"}),
            .routingPickersEnabled = view.routingPickersEnabled(),
            .originalAudioPickerEnabled = view.originalAudioPickerEnabled(),
            .translateTo = text({"settings.translateTo", "Translate to"}),
            .oneOutputLanguage = text({"settings.oneOutputLanguage", "Use one output language per active session."}),
            .targetLanguageLabel = text({"settings.targetLanguage", "Target language"}),
            .languageIndex = languageIndex,
            .supportedLanguagesLink = text({"settings.supportedInputLanguages", "Supported input languages"}),
            .sourceTitle = text(title(settings.captureSource)),
            .sourceDetail = text(detail(settings.captureSource)),
            .sourcePickerLabel = text({"settings.source", "Source"}),
            .sources = sources,
            .sourceIndex = view.selectedCaptureSourceIndex(),
            .refreshLabel = text({"settings.refreshAudioSources", "Refresh"}),
            .originalAudioLabel = text({"settings.originalAudio", "Original audio"}),
            .modes = modes,
            .modeIndex = view.selectedOriginalAudioModeIndex(),
            .modeDetail = text(detail(settings.originalAudioMode)),
            .outputTitle = text(title(settings.outputDeviceSelection)),
            .outputDetail = text({"settings.output.detail", "If this output disconnects during translation, Orvanelle "
                                                                "stops cleanly so you can choose another device."}),
            .outputPickerLabel = text({"settings.output", "Output"}),
            .outputs = outputs,
            .outputIndex = view.selectedOutputDeviceIndex(),
            .credentialIcon = qs(view.credentialIconName()),
            .credentialIconTint = qColor(view.credentialIconTint()),
            .credentialTitle = text(view.credentialTitle()),
            .credentialDetail = text(view.credentialDetail()),
            .showsClearButton = view.showsClearButton(),
            .clearEnabled = view.clearButtonEnabled(),
            .clearLabel = text({"credential.clearShort", "Clear"}),
            .footnote = text({"settings.captureActiveOnly", "Audio is captured only while translation is active."}),
            .privacyLink = text(AppRootView::privacyLink()),
            .version = text({"settings.version", "Orvanelle %@", {platform::AppConfiguration().shortVersion}}),
        },
        panels, languages, rows);
}

// Commands.

void QmlTranslationViewModel::toggleTranslation() { viewModel_->toggleTranslation(); }
// Ends a session without the risk of starting one, which toggleTranslation() would carry if the
// session had just ended by itself.
void QmlTranslationViewModel::stopTranslationSession() { viewModel_->stopTranslationSession(); }
// The new options aren't read back here; the pickers are filled again by the refresh that follows
// the view model's notification.
void QmlTranslationViewModel::refreshAudioRoutingOptions() { viewModel_->refreshAudioRoutingOptions(); }
// Nothing is reset on this side: badge, panel and setup texts are derived from hasCredential() at
// the next refresh.
void QmlTranslationViewModel::clearCredential() { viewModel_->clearCredential(); }

// Converts the text to UTF-8 and marks it as an API key, which tells it apart from a ChatGPT
// sign-in. The key is handed on as entered and isn't kept in this object.
void QmlTranslationViewModel::saveApiKey(const QString& apiKey) {
    viewModel_->saveCredential(OpenAICredential(OpenAICredentialKind::apiKey, apiKey.toStdString()));
}

// Progress isn't returned; it shows up in the view model's status message, address and
// isSigningInWithChatGPT(), which refreshSetup() reads.
void QmlTranslationViewModel::signInWithChatGPT() { viewModel_->signInWithChatGPT(); }
void QmlTranslationViewModel::cancelChatGPTSignIn() { viewModel_->cancelChatGPTSignIn(); }

// Takes a language code and not an index, unlike the selectors below, so it doesn't depend on the
// order of the language list.
void QmlTranslationViewModel::selectTargetLanguage(const QString& code) { viewModel_->setTargetLanguageCode(code.toStdString()); }

void QmlTranslationViewModel::selectCaptureSource(int index) {
    const auto& options = viewModel_->captureSourceOptions();
    // QML can send -1 for no selection, and the list may have become shorter since it was shown.
    // The negative test comes first because the cast to an unsigned type would turn -1 into a huge
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    viewModel_->setCaptureSource(options[static_cast<std::size_t>(index)]);
}

// Looks the index up in the same list that filled `modes` in refreshSheet(); an index outside it
// is ignored and the current mode stays.
void QmlTranslationViewModel::selectOriginalAudioMode(int index) {
    const auto& modes = SettingsView::originalAudioModes();
    if (index < 0 || static_cast<std::size_t>(index) >= modes.size()) return;
    viewModel_->setOriginalAudioMode(modes[static_cast<std::size_t>(index)]);
}

// Reads the current options and not a copy from the time the picker was filled, so the bounds
// check protects against a device that has since disappeared from the end of the list.
void QmlTranslationViewModel::selectOutputDevice(int index) {
    const auto& options = viewModel_->outputDeviceOptions();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    viewModel_->setOutputDeviceSelection(options[static_cast<std::size_t>(index)]);
}

void QmlTranslationViewModel::copyTranscript() {
    // Translation and original are both offered, in this order, and AppRootView decides what is
    // copied. The local `text` hides the member function of that name in this method.
    const auto text = AppRootView::transcriptToCopy(viewModel_->latestOutputTranscript(), viewModel_->latestInputTranscript());
    // With nothing to copy, the clipboard keeps what the user had in it.
    if (!text.empty()) QGuiApplication::clipboard()->setText(qs(text));
}

// Opening goes through a function in environment_, so this class needs no knowledge of how the
// desktop opens a link.
void QmlTranslationViewModel::openPrivacyPage() { environment_.openLink(environment_.privacyURL); }
void QmlTranslationViewModel::openSupportedLanguagesPage() { environment_.openLink(environment_.supportedLanguagesURL); }

// The captions window.

void QmlTranslationViewModel::refreshCaptions() {
    // Two sources meet here: the spoken text comes from the view model, while mode, size and
    // visibility are this object's own. That is why the captions commands call this method
    // themselves.
    const auto& model = *viewModel_;
    const CaptionOverlay overlay{captionPreferences_.mode, captionPreferences_.textSize};
    const auto& cues = model.cues();
    // Joins the finished cues with the text still being received, so a caption grows before its
    // cue is complete. A track the mode leaves out becomes an empty string and is treated below
    // like one without text.
    const auto translation = overlay.showsTranslation()
                                 ? CaptionOverlay::trackText(cues, CueTrack::translation, model.openCueText(CueTrack::translation))
                                 : std::string();
    const auto source =
        overlay.showsSource() ? CaptionOverlay::trackText(cues, CueTrack::source, model.openCueText(CueTrack::source)) : std::string();
    // Looks at the texts that are to be shown, so a mode whose only track is still silent gets the
    // placeholder even if the other track has text.
    const bool empty = translation.empty() && source.empty();
    // Kept in a variable because it is shown by itself and also built into the label of the mode
    // switch.
    const auto modeTitle = text(CaptionOverlay::modeTitle(overlay.mode));
    QString spoken = text(CaptionOverlay::placeholder());
    // If one text is empty, adding the two gives just the other one. If both exist they are read
    // out source first, on separate lines: "Hola" and "Hello" become "Hola", a line break,
    // "Hello".
    if (!empty) spoken = qs(source.empty() || translation.empty() ? source + translation : source + "\n" + translation);
    // showsTranslation and showsSource mean that there is text to show, not merely that the mode
    // allows it, so an empty track takes up no line.
    captions_->set({
        .shown = captionsShown_,
        .title = text(CaptionOverlay::title()),
        .modeTitle = modeTitle,
        .modeSwitchLabel = text(CaptionOverlay::modeSwitchLabel(modeTitle.toStdString())),
        .modeSwitchHint = text(CaptionOverlay::modeSwitchHint()),
        .showsTranslation = !translation.empty(),
        .showsSource = !source.empty(),
        .translationText = qs(translation),
        .sourceText = qs(source),
        .translationTextSize = overlay.translationTextSize(),
        .sourceTextSize = overlay.sourceTextSize(),
        .placeholderTextSize = overlay.placeholderTextSize(),
        .showsPlaceholder = empty,
        .placeholder = text(CaptionOverlay::placeholder()),
        .spokenText = spoken,
        .moveHint = text(CaptionOverlay::moveHint()),
        .smallerLabel = text(CaptionOverlay::smallerLabel()),
        .largerLabel = text(CaptionOverlay::largerLabel()),
        .canShrink = overlay.canShrink(),
        .canGrow = overlay.canGrow(),
        .closeLabel = text(CaptionOverlay::closeLabel()),
        .closeToolTip = text(CaptionOverlay::closeToolTip()),
        .resizeLabel = text(CaptionOverlay::resizeLabel()),
        .resizeHint = text(CaptionOverlay::resizeHint()),
        .toggleLabel = text(CaptionOverlay::title()),
        .toggleToolTip = text(CaptionOverlay::toggleToolTip()),
    });
}

// Writes all preferences at once, so a change of mode or size also saves a window position noted
// earlier. That is why the unsaved mark is cleared here and not in saveCaptionGeometry().
void QmlTranslationViewModel::storeCaptionPreferences() {
    captionGeometryUnsaved_ = false;
    if (environment_.captionPreferences) environment_.captionPreferences->save(captionPreferences_);
}

void QmlTranslationViewModel::showCaptions(bool shown) {
    // Repeated calls with the same state, as from a window that reports its own closing, stop
    // here.
    if (shown == captionsShown_) return;
    // Hiding is the moment to store the last position; while the window moves it is only noted.
    if (!shown) saveCaptionGeometry();
    captionsShown_ = shown;
    // captionsShown_ isn't part of the view model, so no notification would bring this change to
    // QML.
    refreshCaptions();
}

// Goes through showCaptions(), so hiding by the toggle also saves the geometry.
void QmlTranslationViewModel::toggleCaptions() { showCaptions(!captionsShown_); }

// Steps to the next mode, stores it and then shows it. The text of the new mode appears at once,
// because refreshCaptions() reads the cues again.
void QmlTranslationViewModel::cycleCaptionMode() {
    captionPreferences_.mode = CaptionOverlay::nextMode(captionPreferences_.mode);
    storeCaptionPreferences();
    refreshCaptions();
}

void QmlTranslationViewModel::changeCaptionTextSize(int steps) {
    // `steps` may be negative. With a size of 20 and a step of 2, -1 asks for 18; the result is
    // then held within the allowed range.
    const int size = CaptionOverlay::clampedTextSize(captionPreferences_.textSize + steps * CaptionOverlay::textSizeStep);
    // At a limit the clamped size equals the current one, so pressing on neither writes the
    // preferences nor refreshes.
    if (size == captionPreferences_.textSize) return;
    captionPreferences_.textSize = size;
    storeCaptionPreferences();
    refreshCaptions();
}

// Only remembers the place and marks it as unsaved. Moving or resizing reports many positions in a
// row, and storing each would write the preferences every time.
void QmlTranslationViewModel::noteCaptionGeometry(int x, int y, int width, int height) {
    // A window not laid out yet reports no size.
    if (width <= 0 || height <= 0) return;
    const CaptionOverlayGeometry geometry{x, y, width, height};
    // Reporting the place that is already known, for example right after the window was opened
    // there, leaves nothing to save.
    if (captionPreferences_.geometry == geometry) return;
    captionPreferences_.geometry = geometry;
    captionGeometryUnsaved_ = true;
}

void QmlTranslationViewModel::saveCaptionGeometry() {
    // The mark keeps this from writing when the window hasn't moved since the last save, so it can
    // be called on every hide and again on destruction.
    if (captionGeometryUnsaved_) storeCaptionPreferences();
}

namespace {

// Passes width and height rather than the right and bottom edges, which for a QRect lie one less
// than position plus size.
CaptionOverlayGeometry geometryOf(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

// Finds where to open the captions window. The saved place may belong to a screen that is no
// longer connected, so it is checked against the screens present at the time of the call.
QRectF QmlTranslationViewModel::captionPlacement() const {
    const auto* primary = QGuiApplication::primaryScreen();
    QRect desktop;
    // Builds the rectangle around all screens, using the area that panels and taskbars leave free.
    // Two full 1920 x 1080 screens side by side give 3840 x 1080. The empty rectangle at the start
    // doesn't affect the union.
    for (const auto* screen : QGuiApplication::screens()) desktop = desktop.united(screen->availableGeometry());
    // Without a primary screen an empty rectangle is passed in its place, which avoids using a
    // null pointer.
    const auto placed = CaptionOverlay::placement(captionPreferences_.geometry,
                                                  geometryOf(primary ? primary->availableGeometry() : QRect()),
                                                  geometryOf(desktop));
    return QRectF(placed.x, placed.y, placed.width, placed.height);
}

// The transcript.

bool QmlTranslationViewModel::canExportTranscript() const {
    // Needs finished cues and a formatter. Both save and copy check this before they call
    // formatTranscript, so neither calls it while it is unset.
    return !viewModel_->cues().empty() && static_cast<bool>(environment_.formatTranscript);
}

// Fills the export dialog. Choice, format and outcome are members of this object, so their changes
// call this method directly; the full refresh also runs it, because new cues decide whether there
// is anything to export.
void QmlTranslationViewModel::refreshTranscriptActions() {
    QStringList choices;
    // Keeps the order of TranscriptExport::choices, in which selectTranscriptChoice() looks up the
    // index.
    for (const auto choice : TranscriptExport::choices) choices.append(text(TranscriptExport::choiceTitle(choice)));
    QStringList formats;
    for (const auto format : TranscriptExport::formats) {
        // Each entry is put together from the localized format title and the format itself; the
        // title goes to std::string and back because TranscriptExport works without Qt strings.
        formats.append(qs(TranscriptExport::pickerEntry(text(TranscriptExport::formatTitle(format)).toStdString(), format)));
    }
    const auto formatTitle = text(TranscriptExport::formatTitle(transcriptFormat_)).toStdString();
    // Depends on the chosen format, so picking another one also renews the suggested name.
    const auto fileName = TranscriptExport::suggestedFileName(text(TranscriptExport::fileBaseName()).toStdString(), transcriptFormat_);
    const auto& outcome = transcriptOutcome_;
    // The distance from the beginning is the index for the picker: the first entry gives 0. The
    // selected value is stored rather than its index, so the index is worked out again each time.
    const auto choiceIndex = std::find(TranscriptExport::choices.begin(), TranscriptExport::choices.end(), transcriptChoice_) -
                             TranscriptExport::choices.begin();
    const auto formatIndex = std::find(TranscriptExport::formats.begin(), TranscriptExport::formats.end(), transcriptFormat_) -
                             TranscriptExport::formats.begin();
    // Name filter, suffix and suggested file are all derived from transcriptFormat_, so the file
    // dialog can't offer one format while another is written. The outcome fields fall back to
    // empty values as long as nothing was saved or copied.
    transcriptActions_->set({
        .canExport = canExportTranscript(),
        .saveLabel = text(TranscriptExport::saveLabel()),
        .saveToolTip = text(TranscriptExport::saveToolTip()),
        .title = text(TranscriptExport::title()),
        .choiceLabel = text(TranscriptExport::choiceLabel()),
        .choices = choices,
        .choiceIndex = static_cast<int>(choiceIndex),
        .formatLabel = text(TranscriptExport::formatLabel()),
        .formats = formats,
        .formatIndex = static_cast<int>(formatIndex),
        .chooseFileLabel = text(TranscriptExport::chooseFileLabel()),
        .acceptLabel = text(TranscriptExport::acceptLabel()),
        .copyLabel = text(TranscriptExport::copyLabel()),
        .closeLabel = text(TranscriptExport::closeLabel()),
        .nameFilters = {qs(TranscriptExport::nameFilter(formatTitle, transcriptFormat_))},
        .defaultSuffix = qs(TranscriptExport::extension(transcriptFormat_)),
        .suggestedFile = QUrl::fromLocalFile(QDir(transcriptFolder_).filePath(qs(fileName))),
        .startFolder = QUrl::fromLocalFile(transcriptFolder_),
        .hasOutcome = outcome.has_value(),
        .outcome = outcome ? text(outcome->text) : QString(),
        .outcomeFailed = outcome && outcome->failed,
        .outcomeIconName = outcome ? QString::fromLatin1(outcome->failed ? TranscriptExport::failedIconName
                                                                         : TranscriptExport::succeededIconName)
                                   : QString(),
        .outcomeTint = outcome ? qColor(TranscriptExport::resultTint(outcome->failed)) : QColor(),
    });
}

void QmlTranslationViewModel::selectTranscriptChoice(int index) {
    // An index outside the list changes nothing, and the outcome of the last export stays in view.
    if (index < 0 || static_cast<std::size_t>(index) >= TranscriptExport::choices.size()) return;
    transcriptChoice_ = TranscriptExport::choices[static_cast<std::size_t>(index)];
    // The shown outcome belongs to an export with the earlier choice and would be misleading
    // beside the new one.
    transcriptOutcome_.reset();
    refreshTranscriptActions();
}

// Works like the choice above, but also affects the file dialog: suffix, filter and suggested name
// are renewed by the refresh at the end.
void QmlTranslationViewModel::selectTranscriptFormat(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= TranscriptExport::formats.size()) return;
    transcriptFormat_ = TranscriptExport::formats[static_cast<std::size_t>(index)];
    transcriptOutcome_.reset();
    refreshTranscriptActions();
}

// Writes the cues of the current choice to a local file and reports the result as an outcome in
// the dialog. Standard exceptions end here, so a failed save becomes a message and doesn't reach
// QML.
void QmlTranslationViewModel::saveTranscript(const QUrl& file) {
    // The cues may have gone since the dialog was opened, so the button's state alone isn't relied
    // on.
    if (!canExportTranscript()) return;
    // Only used in messages. A local file is shown as a plain path; for other addresses the
    // display form leaves out a password.
    const auto shownPath = file.isLocalFile() ? file.toLocalFile().toStdString() : file.toDisplayString().toStdString();
    // A file dialog can return an address on a network share or in a cloud folder, which the file
    // writer can't open as a path. Such a target, or an empty path, fails with a message before
    // any text is formatted.
    if (!file.isLocalFile() || file.toLocalFile().isEmpty()) {
        transcriptOutcome_ = {TranscriptExport::failedMessage(shownPath, environment_.localization->format(
                                                                             TranscriptExport::notLocalReason())),
                              true};
    } else {
        try {
            const auto cues = TranscriptExport::cuesOf(viewModel_->cues(), transcriptChoice_);
            // The transcript is formatted in full before the writer is called, so an exception
            // from the formatter leaves an existing file untouched.
            platform::writeFileAtomically(file.toLocalFile().toStdString(), environment_.formatTranscript(cues, transcriptFormat_));
            // The second value says whether the export failed; it selects the icon and tint in
            // refreshTranscriptActions().
            transcriptOutcome_ = {TranscriptExport::savedMessage(shownPath), false};
        } catch (const std::system_error& error) {
            // Has to come before the handler for std::exception, which would catch this type as
            // well. The code's message gives just the reason, while what() may put more text in
            // front of it.
            transcriptOutcome_ = {TranscriptExport::failedMessage(shownPath, error.code().message()), true};
        } catch (const std::exception& error) {
            transcriptOutcome_ = {TranscriptExport::failedMessage(shownPath, error.what()), true};
        }
    }
    // Reached after success and after each kind of failure, so the outcome is shown in every case.
    refreshTranscriptActions();
}

// Copies what the current choice selects from all cues, whereas copyTranscript() takes only the
// latest transcripts.
void QmlTranslationViewModel::copyAllTranscript() {
    if (!canExportTranscript()) return;
    try {
        const auto cues = TranscriptExport::cuesOf(viewModel_->cues(), transcriptChoice_);
        // Plain text is used whatever file format is selected, since the result is meant for
        // pasting.
        QGuiApplication::clipboard()->setText(qs(environment_.formatTranscript(cues, TranscriptFileFormat::text)));
        transcriptOutcome_ = {TranscriptExport::copiedMessage(), false};
    } catch (const std::exception& error) {
        // There is no path to mention here, so the message of the exception is shown by itself.
        transcriptOutcome_ = {{"", error.what()}, true};
    }
    // Shows the outcome of the copy in the same place as that of a save, replacing an earlier one.
    refreshTranscriptActions();
}

void QmlTranslationViewModel::clearTranscriptOutcome() {
    // Without an outcome there is nothing to remove, and the group needn't be rebuilt. The choice
    // and the format stay as they are.
    if (!transcriptOutcome_) return;
    transcriptOutcome_.reset();
    refreshTranscriptActions();
}

}  // namespace orvanelle::ui
