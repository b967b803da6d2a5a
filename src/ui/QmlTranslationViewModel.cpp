#include "ui/QmlTranslationViewModel.h"

#include "settings/TranslationLanguages.h"
#include "settings/TranslationSettingsTitles.h"
#include "ui/AppRootView.h"
#include "ui/AudioSignalMeter.h"
#include "ui/CredentialStatusBadge.h"
#include "ui/MacLiveTranscriptPanel.h"
#include "ui/MacOSSettingsView.h"
#include "ui/MacSessionStatusPanel.h"
#include "ui/SymbolIcons.h"
#include "ui/TranslationControl.h"

#include <QTimer>
#include <QVariantList>

#include <optional>

namespace orvanelle::ui {

namespace {

QString qs(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QVariantMap paletteMap() {
    return {
        {"ink", qColor(OrvanelleColor::ink)},
        {"inkDeep", qColor(OrvanelleColor::inkDeep)},
        {"surface", qColor(OrvanelleColor::surface)},
        {"surfaceRaised", qColor(OrvanelleColor::surfaceRaised)},
        {"ring", qColor(OrvanelleColor::ring)},
        {"signalBlue", qColor(OrvanelleColor::signalBlue)},
        {"signalBlueSoft", qColor(OrvanelleColor::signalBlueSoft)},
        {"cream", qColor(OrvanelleColor::cream)},
        {"text", qColor(OrvanelleColor::text)},
        {"muted", qColor(OrvanelleColor::muted)},
    };
}

QVariantMap iconMap() {
    QVariantMap icons;
    for (const auto& icon : SymbolIcons::all()) {
        icons.insert(qs(icon.name), QVariantMap{{"fill", qs(icon.fill)}, {"stroke", qs(icon.stroke)}});
    }
    return icons;
}

QVariantMap windowMap() {
    return {
        {"width", AppRootView::openingWidth},         {"height", AppRootView::openingHeight},
        {"minimumWidth", AppRootView::minimumWidth},  {"maximumWidth", AppRootView::maximumWidth},
        {"minimumHeight", AppRootView::minimumHeight}, {"maximumHeight", AppRootView::maximumHeight},
        {"title", qs(AppRootView::applicationName())},
    };
}

// Replaces `current` and tells QML when the content differs.
template <typename Signal>
void publish(QVariantMap& current, QVariantMap next, QmlTranslationViewModel* owner, Signal signal) {
    if (current == next) return;
    current = std::move(next);
    emit(owner->*signal)();
}

}  // namespace

QColor qColor(const Rgb& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue));
}

QmlTranslationViewModel::QmlTranslationViewModel(std::shared_ptr<TranslationViewModel> viewModel, Environment environment,
                                                 QObject* parent)
    : QObject(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      palette_(paletteMap()),
      icons_(iconMap()),
      window_(windowMap()) {
    observerToken_ = viewModel_->addObserver([this](TranslationViewModel::Property) { scheduleRefresh(); });
    refresh();
}

QmlTranslationViewModel::~QmlTranslationViewModel() { viewModel_->removeObserver(observerToken_); }

QString QmlTranslationViewModel::text(const platform::LocalizedText& localizedText) const {
    return QString::fromStdString(environment_.localization->format(localizedText));
}

platform::LocalizedText QmlTranslationViewModel::credentialModeTitle() const {
    // Already looked up by the view model; shown as it is.
    return {"", viewModel_->credentialModeTitle()};
}

// Several properties change together (a stop resets four); views are rebuilt once for all of them.
void QmlTranslationViewModel::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshScheduled_) refresh();
    });
}

void QmlTranslationViewModel::refresh() {
    refreshScheduled_ = false;
    publish(root_, makeRoot(), this, &QmlTranslationViewModel::rootChanged);
    publish(badge_, makeBadge(), this, &QmlTranslationViewModel::badgeChanged);
    publish(control_, makeControl(), this, &QmlTranslationViewModel::controlChanged);
    publish(meter_, makeMeter(), this, &QmlTranslationViewModel::meterChanged);
    publish(messages_, makeMessages(), this, &QmlTranslationViewModel::messagesChanged);
    publish(panel_, makePanel(), this, &QmlTranslationViewModel::panelChanged);
    publish(setup_, makeSetup(), this, &QmlTranslationViewModel::setupChanged);
    publish(sheet_, makeSheet(), this, &QmlTranslationViewModel::sheetChanged);
}

QVariantMap QmlTranslationViewModel::makeRoot() const {
    const auto& model = *viewModel_;
    AppRootView view{model.status(), model.hasCredential(), model.settings().targetLanguageCode,
                     environment_.preferredLanguages};
    return {
        {"isTranslating", view.isTranslating()},
        {"showsTranslationSurface", view.showsTranslationSurface()},
        {"spacing", view.stackSpacing()},
        {"verticalInset", view.verticalInset()},
        {"horizontalInset", AppRootView::horizontalInset},
        {"applicationName", qs(AppRootView::applicationName())},
        {"subtitle", text(view.targetLanguageHeaderSubtitleText(*environment_.localization))},
        {"settingsButtonSize", AppRootView::settingsButtonSize},
        {"openSettingsLabel", text(AppRootView::openSettingsLabel())},
        {"footerTint", qColor(view.footerTint())},
        {"statusTitle", qs(model.statusTitle())},
        {"statusMessagesMaximumWidth", AppRootView::statusMessagesMaximumWidth},
    };
}

QVariantMap QmlTranslationViewModel::makeBadge() const {
    const CredentialStatusBadge badge(viewModel_->hasCredential(), viewModel_->isCredentialBusy());
    return {{"iconName", qs(badge.iconName())}, {"iconTint", qColor(badge.iconTint())}, {"title", text(badge.title())}};
}

QVariantMap QmlTranslationViewModel::makeControl() const {
    const TranslationControl control(viewModel_->isTranslating(), viewModel_->inputVolume());
    const auto glow = control.glow();
    return {
        {"isTranslating", control.isTranslating},
        {"level", control.shownLevel()},
        {"levelAnimationMs", TranslationControl::levelAnimationSeconds * 1000},
        {"iconName", qs(control.iconName())},
        {"iconSize", control.iconSize()},
        {"iconTint", qColor(control.iconTint())},
        {"title", text(control.controlTitle())},
        {"discOpacity", control.discOpacity()},
        {"ringOpacity", control.ringOpacity()},
        {"accessibilityLabel", text(control.accessibilityLabel())},
        {"accessibilityValue", text(control.accessibilitySignalValue())},
        {"glow", QVariantMap{{"innerRadius", VolumeGlow::innerRadius},
                             {"outerRadius", glow.outerRadius()},
                             {"signalBlueOpacity", glow.signalBlueOpacity()},
                             {"signalBlueSoftOpacity", glow.signalBlueSoftOpacity()},
                             {"scale", glow.scale()},
                             {"opacity", glow.opacity()}}},
    };
}

QVariantMap QmlTranslationViewModel::makeMeter() const {
    const AudioSignalMeter meter(viewModel_->inputVolume(), viewModel_->status());
    QVariantList bars;
    for (int index = 0; index < meter.barCount(); ++index) {
        bars.append(QVariantMap{{"heightFraction", meter.barHeightFraction(index)}, {"opacity", meter.barOpacity(index)}});
    }
    return {
        {"isActive", meter.isActive()},
        {"hasSignal", meter.hasSignal()},
        {"showsHeader", meter.showsHeader()},
        {"header", text(meter.headerTitle())},
        {"signalText", text(meter.signalText())},
        {"signalTint", qColor(meter.signalTint())},
        {"barAreaHeight", meter.barAreaHeight()},
        {"levelBarHeight", meter.levelBarHeight()},
        {"barCount", meter.barCount()},
        {"bars", bars},
        {"barFillIsGradient", meter.barFillIsGradient()},
        {"levelFillFraction", meter.levelFillFraction()},
        {"levelAnimationMs", AudioSignalMeter::levelAnimationSeconds * 1000},
        {"accessibilityLabel", text(meter.accessibilityLabel())},
    };
}

QVariantMap QmlTranslationViewModel::makeMessages() const {
    const auto& error = viewModel_->lastErrorMessage();
    return {
        {"statusTitle", qs(viewModel_->statusTitle())},
        {"guidance", qs(viewModel_->sessionGuidanceMessage())},
        {"hasError", error.has_value()},
        {"error", error ? qs(*error) : QString()},
    };
}

namespace {

QVariantMap transcriptWindowMap(const MacTranscriptWindow& window, const std::function<QString(const platform::LocalizedText&)>& text) {
    return {
        {"title", text(window.title).toUpper()},
        {"transcript", qs(window.transcript)},
        {"placeholder", text(window.placeholder)},
        {"showsPlaceholder", window.showsPlaceholder()},
        {"height", window.height},
        {"isPrimary", window.isPrimary},
        {"textColor", qColor(window.textColor())},
        {"fill", qColor(window.fill())},
        {"fillOpacity", window.fillOpacity()},
        {"outline", qColor(window.outline())},
        {"outlineOpacity", window.outlineOpacity()},
        {"bottomID", qs(MacTranscriptWindow::bottomID)},
        {"scrollAnimationMs", MacTranscriptWindow::scrollAnimationSeconds * 1000},
    };
}

}  // namespace

QVariantMap QmlTranslationViewModel::makePanel() const {
    const auto& model = *viewModel_;
    const auto& settings = model.settings();
    MacSessionStatusPanel panel{model.hasCredential(),
                                credentialModeTitle(),
                                model.isCredentialBusy(),
                                model.status(),
                                model.capturedAudioChunksReceived() > 0,
                                model.hasReceivedTranslation(),
                                model.latestInputTranscript(),
                                model.latestOutputTranscript(),
                                settings.macCaptureSource,
                                settings.macOriginalAudioMode,
                                settings.macOutputDeviceSelection};
    auto format = [this](const platform::LocalizedText& localizedText) { return text(localizedText); };
    QVariantList chips;
    // Read out as one element: each chip's title and value.
    QStringList accessibility;
    for (const auto& chip : panel.chips()) {
        accessibility.append(text(chip.title) + QStringLiteral(": ") + text(chip.value));
        chips.append(QVariantMap{{"iconName", qs(chip.iconName)},
                                 {"title", text(chip.title).toUpper()},
                                 {"value", text(chip.value)},
                                 {"tint", qColor(chip.tint)}});
    }
    QVariantList strip;
    for (const auto& item : panel.strip().items()) {
        strip.append(QVariantMap{{"iconName", qs(item.iconName)}, {"value", text(item.value)}, {"tint", qColor(item.tint)}});
    }
    const MacLiveTranscriptPanel transcripts{panel.isActive(), model.latestInputTranscript(), model.latestOutputTranscript()};
    return {
        {"showsTranscripts", panel.shouldShowTranscriptPanel()},
        {"accessibilityLabel", accessibility.join(QStringLiteral(", "))},
        {"chips", chips},
        {"strip", strip},
        {"transcripts", QVariantMap{{"title", text(transcripts.title())},
                                    {"detail", text(transcripts.headerDetail())},
                                    {"detailTint", qColor(transcripts.headerDetailTint())},
                                    {"translated", transcriptWindowMap(transcripts.translatedWindow(), format)},
                                    {"original", transcriptWindowMap(transcripts.originalWindow(), format)}}},
    };
}

QVariantMap QmlTranslationViewModel::makeSetup() const {
    const auto& model = *viewModel_;
    const auto& signIn = model.chatGPTSignInStatusMessage();
    const auto& error = model.credentialErrorMessage();
    return {
        {"title", text(AppRootView::setupTitle())},
        {"fieldLabel", text({"credential.apiKey.label", "OpenAI API key"})},
        {"fieldPlaceholder", text({"credential.apiKey.placeholder", "Paste your OpenAI API key"})},
        {"pasteLabel", text({"credential.paste", "Paste"})},
        {"saveLabel", text({"credential.save", "Save"})},
        {"isBusy", model.isCredentialBusy()},
        {"hasSignInStatus", signIn.has_value()},
        {"signInStatus", signIn ? qs(*signIn) : QString()},
        {"hasError", error.has_value()},
        {"error", error ? qs(*error) : QString()},
        {"footer", text(AppRootView::setupFooter())},
        {"privacyLink", text(AppRootView::privacyLink())},
    };
}

namespace {

QVariantMap inlineMessageMap(const std::optional<MacInlineMessage>& message,
                             const std::function<QString(const platform::LocalizedText&)>& text) {
    if (!message) return {{"visible", false}, {"iconName", QString()}, {"text", QString()}, {"tint", QColor()}};
    return {{"visible", true}, {"iconName", qs(message->iconName)}, {"text", text(message->text)}, {"tint", qColor(message->tint)}};
}

}  // namespace

QVariantMap QmlTranslationViewModel::makeSheet() const {
    const auto& model = *viewModel_;
    MacOSSettingsView view{model.isTranslating(),
                           model.settings(),
                           model.macCaptureSourceOptions(),
                           model.macOutputDeviceOptions(),
                           model.hasCredential(),
                           model.isCredentialBusy(),
                           credentialModeTitle(),
                           model.chatGPTSignInStatusMessage(),
                           model.credentialErrorMessage(),
                           environment_.preferredLanguages};
    auto format = [this](const platform::LocalizedText& localizedText) { return text(localizedText); };
    const auto& settings = model.settings();

    QVariantList panels;
    for (const auto& panel : view.panels()) {
        panels.append(QVariantMap{{"iconName", qs(panel.iconName)},
                                  {"title", text(panel.title)},
                                  {"subtitle", text(panel.subtitle)},
                                  {"tint", qColor(panel.tint)}});
    }
    QVariantList languages;
    int languageIndex = -1;
    const auto selectedCode = view.selectedLanguageCode();
    for (const auto& language : TranslationLanguages::supported()) {
        if (language.code == selectedCode) languageIndex = static_cast<int>(languages.size());
        languages.append(QVariantMap{{"code", qs(language.code)}, {"name", text({std::string(language.nameKey),
                                                                                 std::string(language.defaultName)})}});
    }
    QStringList sources;
    for (const auto& source : model.macCaptureSourceOptions()) sources.append(text(title(source)));
    QStringList outputs;
    for (const auto& output : model.macOutputDeviceOptions()) outputs.append(text(title(output)));
    QStringList modes;
    for (const auto mode : MacOSSettingsView::originalAudioModes()) modes.append(text(title(mode)));
    QVariantList rows;
    for (const auto& row : view.routingRows()) {
        rows.append(QVariantMap{{"iconName", qs(row.iconName)},
                                {"title", text(row.title)},
                                {"value", text(row.value)},
                                {"detail", text(row.detail)},
                                {"tint", qColor(row.tint)}});
    }
    const auto pill = view.statusPill();
    return {
        {"minimumWidth", MacOSSettingsView::minimumWidth},
        {"width", MacOSSettingsView::idealWidth},
        {"maximumWidth", MacOSSettingsView::maximumWidth},
        {"minimumHeight", MacOSSettingsView::minimumHeight},
        {"title", text({"settings.title", "Settings"})},
        {"subtitle", text({"settings.macPlaybackTranslation", "Mac playback translation"})},
        {"pill", QVariantMap{{"dot", qColor(pill.dotColor())}, {"label", text(pill.label())}}},
        {"showsStopButton", view.showsStopButton()},
        {"stopLabel", text({"translation.stopShort", "Stop"})},
        {"doneLabel", text({"settings.done", "Done"})},
        {"panels", panels},
        {"routingPickersEnabled", view.routingPickersEnabled()},
        {"originalAudioPickerEnabled", view.originalAudioPickerEnabled()},
        {"translateTo", text({"settings.translateTo", "Translate to"})},
        {"oneOutputLanguage", text({"settings.oneOutputLanguage", "Use one output language per active session."})},
        {"targetLanguageLabel", text({"settings.targetLanguage", "Target language"})},
        {"languagePickerWidth", MacOSSettingsView::languagePickerWidth},
        {"languages", languages},
        {"languageIndex", languageIndex},
        {"supportedLanguagesLink", text({"settings.supportedInputLanguages", "Supported input languages"})},
        {"languageLock", inlineMessageMap(view.languageLockMessage(), format)},
        {"sourceTitle", text(title(settings.macCaptureSource))},
        {"sourceDetail", text(detail(settings.macCaptureSource))},
        {"sourcePickerLabel", text({"settings.macSource", "Source"})},
        {"sourcePickerWidth", MacOSSettingsView::sourcePickerWidth},
        {"sources", sources},
        {"sourceIndex", view.selectedCaptureSourceIndex()},
        {"refreshLabel", text({"settings.refreshAudioSources", "Refresh"})},
        {"sourceLock", inlineMessageMap(view.sourceLockMessage(), format)},
        {"originalAudioLabel", text({"settings.originalAudio", "Original audio"})},
        {"modes", modes},
        {"modeIndex", view.selectedOriginalAudioModeIndex()},
        {"modeDetail", text(detail(settings.macOriginalAudioMode))},
        {"muteExplanation", inlineMessageMap(view.muteExplanation(), format)},
        {"outputTitle", text(title(settings.macOutputDeviceSelection))},
        {"outputDetail", text({"settings.output.detail.mac", "If this output disconnects during translation, Orvanelle "
                                                             "stops cleanly so you can choose another device."})},
        {"outputPickerLabel", text({"settings.output", "Output"})},
        {"outputPickerWidth", MacOSSettingsView::outputPickerWidth},
        {"outputs", outputs},
        {"outputIndex", view.selectedOutputDeviceIndex()},
        {"routingRows", rows},
        {"credentialIcon", qs(view.credentialIconName())},
        {"credentialIconTint", qColor(view.credentialIconTint())},
        {"credentialTitle", text(view.credentialTitle())},
        {"credentialDetail", text(view.credentialDetail())},
        {"showsClearButton", view.showsClearButton()},
        {"clearEnabled", view.clearButtonEnabled()},
        {"clearLabel", text({"credential.clearShort", "Clear"})},
        {"signInStatus", inlineMessageMap(view.signInStatusMessage(), format)},
        {"credentialError", inlineMessageMap(view.credentialErrorInlineMessage(), format)},
        {"footnote", text({"settings.macCaptureActiveOnly", "Mac audio capture starts only while translation is active."})},
        {"privacyLink", text(AppRootView::privacyLink())},
    };
}

// Commands.

void QmlTranslationViewModel::toggleTranslation() { viewModel_->toggleTranslation(); }
void QmlTranslationViewModel::stopTranslationSession() { viewModel_->stopTranslationSession(); }
void QmlTranslationViewModel::refreshMacAudioRoutingOptions() { viewModel_->refreshMacAudioRoutingOptions(); }
void QmlTranslationViewModel::clearCredential() { viewModel_->clearCredential(); }

void QmlTranslationViewModel::saveApiKey(const QString& apiKey) {
    viewModel_->saveCredential(OpenAICredential(OpenAICredentialKind::apiKey, apiKey.toStdString()));
}

void QmlTranslationViewModel::selectTargetLanguage(const QString& code) { viewModel_->setTargetLanguageCode(code.toStdString()); }

void QmlTranslationViewModel::selectCaptureSource(int index) {
    const auto& options = viewModel_->macCaptureSourceOptions();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    viewModel_->setMacCaptureSource(options[static_cast<std::size_t>(index)]);
}

void QmlTranslationViewModel::selectOriginalAudioMode(int index) {
    const auto& modes = MacOSSettingsView::originalAudioModes();
    if (index < 0 || static_cast<std::size_t>(index) >= modes.size()) return;
    viewModel_->setMacOriginalAudioMode(modes[static_cast<std::size_t>(index)]);
}

void QmlTranslationViewModel::selectOutputDevice(int index) {
    const auto& options = viewModel_->macOutputDeviceOptions();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    viewModel_->setMacOutputDeviceSelection(options[static_cast<std::size_t>(index)]);
}

void QmlTranslationViewModel::openPrivacyPage() { environment_.openLink(environment_.privacyURL); }
void QmlTranslationViewModel::openSupportedLanguagesPage() { environment_.openLink(environment_.supportedLanguagesURL); }

}  // namespace orvanelle::ui
