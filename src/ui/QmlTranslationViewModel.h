#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"
#include "viewmodel/TranslationViewModel.h"
#include "ui/ConstantGroups.h"
#include "ui/MainViewGroups.h"
#include "ui/SessionPanelGroups.h"
#include "ui/SettingsGroups.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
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

public:
    // Opens an address in the user's browser.
    using LinkOpener = std::function<void(const std::string& url)>;

    struct Environment {
        std::shared_ptr<const platform::Localization> localization;
        std::vector<std::string> preferredLanguages;
        std::string privacyURL;
        std::string supportedLanguagesURL;
        LinkOpener openLink;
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
};

}  // namespace orvanelle::ui
