#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"
#include "session/TranslationViewModel.h"
#include "ui/OrvanelleColor.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanelle::ui {

// The one object that shows the view model to QML. Every text, tint, size and switch the views
// need is computed here from the view model's state (through the view records), grouped by view;
// QML only lays them out. Each group notifies only when its content changed.
class QmlTranslationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap palette READ palette CONSTANT)
    Q_PROPERTY(QVariantMap icons READ icons CONSTANT)
    Q_PROPERTY(QVariantMap window READ window CONSTANT)
    Q_PROPERTY(QVariantMap root READ root NOTIFY rootChanged)
    Q_PROPERTY(QVariantMap badge READ badge NOTIFY badgeChanged)
    Q_PROPERTY(QVariantMap control READ control NOTIFY controlChanged)
    Q_PROPERTY(QVariantMap meter READ meter NOTIFY meterChanged)
    Q_PROPERTY(QVariantMap messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(QVariantMap setup READ setup NOTIFY setupChanged)
    Q_PROPERTY(QVariantMap sheet READ sheet NOTIFY sheetChanged)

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

    [[nodiscard]] QVariantMap palette() const { return palette_; }
    [[nodiscard]] QVariantMap icons() const { return icons_; }
    [[nodiscard]] QVariantMap window() const { return window_; }
    [[nodiscard]] QVariantMap root() const { return root_; }
    [[nodiscard]] QVariantMap badge() const { return badge_; }
    [[nodiscard]] QVariantMap control() const { return control_; }
    [[nodiscard]] QVariantMap meter() const { return meter_; }
    [[nodiscard]] QVariantMap messages() const { return messages_; }
    [[nodiscard]] QVariantMap panel() const { return panel_; }
    [[nodiscard]] QVariantMap setup() const { return setup_; }
    [[nodiscard]] QVariantMap sheet() const { return sheet_; }

    [[nodiscard]] TranslationViewModel& viewModel() const { return *viewModel_; }

    Q_INVOKABLE void toggleTranslation();
    Q_INVOKABLE void stopTranslationSession();
    Q_INVOKABLE void refreshMacAudioRoutingOptions();
    Q_INVOKABLE void clearCredential();
    Q_INVOKABLE void saveApiKey(const QString& apiKey);
    Q_INVOKABLE void selectTargetLanguage(const QString& code);
    Q_INVOKABLE void selectCaptureSource(int index);
    Q_INVOKABLE void selectOriginalAudioMode(int index);
    Q_INVOKABLE void selectOutputDevice(int index);
    Q_INVOKABLE void openPrivacyPage();
    Q_INVOKABLE void openSupportedLanguagesPage();

    // Rebuilds every group now rather than on the next turn of the event loop.
    void refresh();

signals:
    void rootChanged();
    void badgeChanged();
    void controlChanged();
    void meterChanged();
    void messagesChanged();
    void panelChanged();
    void setupChanged();
    void sheetChanged();

private:
    [[nodiscard]] QString text(const platform::LocalizedText& localizedText) const;
    [[nodiscard]] platform::LocalizedText credentialModeTitle() const;
    void scheduleRefresh();

    [[nodiscard]] QVariantMap makeRoot() const;
    [[nodiscard]] QVariantMap makeBadge() const;
    [[nodiscard]] QVariantMap makeControl() const;
    [[nodiscard]] QVariantMap makeMeter() const;
    [[nodiscard]] QVariantMap makeMessages() const;
    [[nodiscard]] QVariantMap makePanel() const;
    [[nodiscard]] QVariantMap makeSetup() const;
    [[nodiscard]] QVariantMap makeSheet() const;

    std::shared_ptr<TranslationViewModel> viewModel_;
    Environment environment_;
    std::uint64_t observerToken_ = 0;
    bool refreshScheduled_ = false;

    QVariantMap palette_;
    QVariantMap icons_;
    QVariantMap window_;
    QVariantMap root_;
    QVariantMap badge_;
    QVariantMap control_;
    QVariantMap meter_;
    QVariantMap messages_;
    QVariantMap panel_;
    QVariantMap setup_;
    QVariantMap sheet_;
};

// The palette colour as Qt draws it.
[[nodiscard]] QColor qColor(const Rgb& color);

}  // namespace orvanelle::ui
