#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"
#include "viewmodel/TranslationViewModel.h"
#include "ui/CaptionGroups.h"
#include "ui/CaptionWindowPreferences.h"
#include "ui/ConstantGroups.h"
#include "ui/MainViewGroups.h"
#include "ui/SessionPanelGroups.h"
#include "ui/SettingsGroups.h"
#include "ui/views/TranscriptExport.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::ui {

// The one object that shows the view model to QML. Every text, tint, size and switch the views
// need is computed here from the view model's state (through the view records), grouped by view
// into typed objects that live as long as this one; QML only lays them out. Each group notifies
// only when its content changed. The palette and the symbol drawings, the same for every view,
// are the QML singletons OrvanelleColor and SymbolIcons.
class QmlTranslationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one view model")
    Q_PROPERTY(orvanelle::ui::WindowGroup* window READ window CONSTANT)
    Q_PROPERTY(orvanelle::ui::RootViewGroup* root READ root CONSTANT)
    Q_PROPERTY(orvanelle::ui::CredentialBadgeGroup* badge READ badge CONSTANT)
    Q_PROPERTY(orvanelle::ui::TranslationControlGroup* control READ control CONSTANT)
    Q_PROPERTY(orvanelle::ui::SignalMeterGroup* meter READ meter CONSTANT)
    Q_PROPERTY(orvanelle::ui::MessagesGroup* messages READ messages CONSTANT)
    Q_PROPERTY(orvanelle::ui::SessionPanelGroup* panel READ panel CONSTANT)
    Q_PROPERTY(orvanelle::ui::CredentialSetupGroup* setup READ setup CONSTANT)
    Q_PROPERTY(orvanelle::ui::SettingsViewGroup* sheet READ sheet CONSTANT)
    Q_PROPERTY(orvanelle::ui::CaptionsGroup* captions READ captions CONSTANT)
    Q_PROPERTY(orvanelle::ui::TranscriptActionsGroup* transcriptActions READ transcriptActions CONSTANT)

public:
    // Opens an address in the user's browser.
    using LinkOpener = std::function<void(const std::string& url)>;
    // Writes cues as the content of a transcript file of `format`; may throw.
    using TranscriptFormatter = std::function<std::string(const std::vector<Cue>& cues, TranscriptFileFormat format)>;

    struct Environment {
        std::shared_ptr<const platform::Localization> localization;
        std::vector<std::string> preferredLanguages;
        std::string privacyURL;
        std::string supportedLanguagesURL;
        LinkOpener openLink;
        // Keeps the captions window's mode, text size and place between runs.
        std::shared_ptr<CaptionWindowPreferences> captionPreferences;
        // Without it the transcript can be neither saved nor copied.
        TranscriptFormatter formatTranscript;
    };

    QmlTranslationViewModel(std::shared_ptr<TranslationViewModel> viewModel, Environment environment,
                            QObject* parent = nullptr);
    ~QmlTranslationViewModel() override;
    QmlTranslationViewModel(const QmlTranslationViewModel&) = delete;
    QmlTranslationViewModel& operator=(const QmlTranslationViewModel&) = delete;

    [[nodiscard]] WindowGroup* window() const { return window_; }
    [[nodiscard]] RootViewGroup* root() const { return root_; }
    [[nodiscard]] CredentialBadgeGroup* badge() const { return badge_; }
    [[nodiscard]] TranslationControlGroup* control() const { return control_; }
    [[nodiscard]] SignalMeterGroup* meter() const { return meter_; }
    [[nodiscard]] MessagesGroup* messages() const { return messages_; }
    [[nodiscard]] SessionPanelGroup* panel() const { return panel_; }
    [[nodiscard]] CredentialSetupGroup* setup() const { return setup_; }
    [[nodiscard]] SettingsViewGroup* sheet() const { return sheet_; }
    [[nodiscard]] CaptionsGroup* captions() const { return captions_; }
    [[nodiscard]] TranscriptActionsGroup* transcriptActions() const { return transcriptActions_; }

    [[nodiscard]] TranslationViewModel& viewModel() const { return *viewModel_; }

    Q_INVOKABLE void toggleTranslation();
    Q_INVOKABLE void stopTranslationSession();
    Q_INVOKABLE void refreshAudioRoutingOptions();
    Q_INVOKABLE void clearCredential();
    Q_INVOKABLE void saveApiKey(const QString& apiKey);
    Q_INVOKABLE void signInWithChatGPT();
    Q_INVOKABLE void cancelChatGPTSignIn();
    Q_INVOKABLE void selectTargetLanguage(const QString& code);
    Q_INVOKABLE void selectCaptureSource(int index);
    Q_INVOKABLE void selectOriginalAudioMode(int index);
    Q_INVOKABLE void selectOutputDevice(int index);
    // Puts the translated transcript (the original one when nothing is translated yet) on the clipboard.
    Q_INVOKABLE void copyTranscript();
    Q_INVOKABLE void openPrivacyPage();
    Q_INVOKABLE void openSupportedLanguagesPage();

    // The captions window. A changed mode or text size is saved at once; the window's place is
    // noted as it changes and saved when a move or resize has ended, when the window closes, and
    // when this object goes.
    Q_INVOKABLE void showCaptions(bool shown);
    Q_INVOKABLE void toggleCaptions();
    Q_INVOKABLE void cycleCaptionMode();
    // By `steps` of the text size's step, within its limits.
    Q_INVOKABLE void changeCaptionTextSize(int steps);
    Q_INVOKABLE void noteCaptionGeometry(int x, int y, int width, int height);
    Q_INVOKABLE void saveCaptionGeometry();
    // Where the captions window opens, on the screens there are now.
    [[nodiscard]] Q_INVOKABLE QRectF captionPlacement() const;

    // The transcript of the current or last session: which one, in which format; saved to a file
    // (written whole or not at all) or copied as text. The outcome shows in the group.
    Q_INVOKABLE void selectTranscriptChoice(int index);
    Q_INVOKABLE void selectTranscriptFormat(int index);
    Q_INVOKABLE void saveTranscript(const QUrl& file);
    Q_INVOKABLE void copyAllTranscript();
    Q_INVOKABLE void clearTranscriptOutcome();

    // Rebuilds every group now rather than on the next turn of the event loop.
    void refresh();

private:
    [[nodiscard]] QString text(const platform::LocalizedText& localizedText) const;
    [[nodiscard]] platform::LocalizedText credentialModeTitle() const;
    void scheduleRefresh();

    void refreshRoot();
    void refreshBadge();
    void refreshControl();
    void refreshMeter();
    void refreshMessages();
    void refreshPanel();
    void refreshSetup();
    void refreshSheet();
    void refreshCaptions();
    void refreshTranscriptActions();
    void storeCaptionPreferences();
    [[nodiscard]] bool canExportTranscript() const;

    std::shared_ptr<TranslationViewModel> viewModel_;
    Environment environment_;
    std::uint64_t observerToken_ = 0;
    bool refreshScheduled_ = false;

    // Children of this object: QML reads them for as long as the views live.
    WindowGroup* window_;
    RootViewGroup* root_;
    CredentialBadgeGroup* badge_;
    TranslationControlGroup* control_;
    SignalMeterGroup* meter_;
    MessagesGroup* messages_;
    SessionPanelGroup* panel_;
    CredentialSetupGroup* setup_;
    SettingsViewGroup* sheet_;
    CaptionsGroup* captions_;
    TranscriptActionsGroup* transcriptActions_;

    CaptionOverlayPreferences captionPreferences_;
    bool captionsShown_ = false;
    bool captionGeometryUnsaved_ = false;
    TranscriptChoice transcriptChoice_ = TranscriptChoice::translation;
    TranscriptFileFormat transcriptFormat_ = TranscriptFileFormat::srt;
    // Where the file chooser opens: the documents folder, else the home folder.
    QString transcriptFolder_;
    struct TranscriptOutcome {
        platform::LocalizedText text;
        bool failed = false;
    };
    std::optional<TranscriptOutcome> transcriptOutcome_;
};

}  // namespace orvanelle::ui
