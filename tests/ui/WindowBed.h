#pragma once

#include "credentials/KeychainOpenAICredentialStore.h"
#include "platform/AppConfiguration.h"
#include "platform/AsyncStream.h"
#include "platform/Localization.h"
#include "session/TranslationViewModel.h"
#include "support/FixedCatalog.h"
#include "support/InMemoryKeychainItemClient.h"
#include "support/ScriptedOperation.h"
#include "ui/AppWindow.h"
#include "ui/QtMainExecutor.h"

#include <boost/asio/thread_pool.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

#include <TestResources.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanelle::testing {

class MemorySettingsStore final : public TranslationSettingsStoring {
public:
    [[nodiscard]] TranslationSettings read() const override { return stored; }
    void save(const TranslationSettings& settings) override { stored = settings; }
    TranslationSettings stored;
};

// The real credential store over in-memory keychain items; saves can be held to show the busy
// state.
class GatedCredentialStore final : public OpenAICredentialStoring {
public:
    explicit GatedCredentialStore(std::shared_ptr<OpenAICredentialStoring> store) : store_(std::move(store)) {}
    boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() override {
        co_return co_await store_->loadCredential();
    }
    boost::asio::awaitable<void> saveCredential(OpenAICredential credential) override {
        co_await saveGate.call();
        co_await store_->saveCredential(std::move(credential));
    }
    boost::asio::awaitable<void> clearCredential() override { co_await store_->clearCredential(); }

    ScriptedOperation<bool> saveGate{[] { return true; }};

private:
    std::shared_ptr<OpenAICredentialStoring> store_;
};

// Runs the Qt event loop for `milliseconds`.
inline void pump(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `limit` passed.
inline bool waitFor(const std::function<bool()>& done, int limit = 5000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limit) return false;
        pump(5);
    }
    return true;
}

// Items by object name, in tree order; Repeater items are reached through childItems().
inline void collectItems(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
    if (item->objectName() == name) found.push_back(item);
    for (auto* child : item->childItems()) collectItems(child, name, found);
}

inline std::vector<QQuickItem*> itemsNamed(QQuickWindow& window, const QString& name) {
    std::vector<QQuickItem*> found;
    collectItems(window.contentItem(), name, found);
    return found;
}

// The real window over the real view model, whose runtime events a test feeds directly.
struct WindowBed {
    explicit WindowBed(bool storedKey = true, std::shared_ptr<ChatGPTSigningIn> signIn = nullptr,
                       const std::string& language = "en-US")
        : languages{language},
          localization(std::make_shared<platform::Localization>(
              std::filesystem::path(ORVANELLE_RESOURCE_DIR) / "localization", languages, "en_US")) {
        if (storedKey) {
            keychain->putItem(service, "default", R"({"kind":"api_key","value":"sk-test-0123456789abcdefghij"})", "api_key");
        }
        auto [stream, continuation] = platform::AsyncStream<TranslationRuntimeEvent>::make();
        feed = continuation;
        viewModel = TranslationViewModel::make(
            boost::asio::any_io_executor(ui::QtMainExecutor(context)),
            {settingsStore, credentials, nullptr, catalog, localization, languages,
             std::make_shared<platform::AsyncStream<TranslationRuntimeEvent>>(std::move(stream)), std::move(signIn)});
        platform::AppConfiguration configuration;
        configuration.websiteURL = "https://example.test";
        window = std::make_unique<ui::AppWindow>(
            viewModel, ui::QmlTranslationViewModel::Environment{
                           localization, languages, configuration.privacyURL(), configuration.supportedLanguagesURL(),
                           [this](const std::string& url) { openedLinks.push_back(url); }});
        settle();
    }
    ~WindowBed() {
        credentials->saveGate.releaseAll();
        settle();
        window.reset();
        feed.finish();
        settle();
        viewModel.reset();
        pool.join();
    }
    WindowBed(const WindowBed&) = delete;
    WindowBed& operator=(const WindowBed&) = delete;

    void send(TranslationRuntimeEvent event) {
        feed.yield(std::move(event));
        settle();
    }
    // Lets tasks, bindings and animations finish.
    static void settle() { pump(250); }

    [[nodiscard]] QQuickWindow& mainWindow() const { return window->window(); }
    [[nodiscard]] QQuickItem* item(const QString& name) const {
        auto found = itemsNamed(mainWindow(), name);
        return found.empty() ? nullptr : found.front();
    }

    static inline const std::string service = KeychainOpenAICredentialStore::serviceFor("app.orvanelle.tests");

    std::vector<std::string> languages;
    ui::QtMainContext context;
    boost::asio::thread_pool pool{1};
    std::shared_ptr<InMemoryKeychainItemClient> keychain = std::make_shared<InMemoryKeychainItemClient>(pool.get_executor());
    std::shared_ptr<GatedCredentialStore> credentials = std::make_shared<GatedCredentialStore>(
        std::make_shared<KeychainOpenAICredentialStore>(service, "default", keychain));
    std::shared_ptr<MemorySettingsStore> settingsStore = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FixedCatalog> catalog = std::make_shared<FixedCatalog>();
    std::shared_ptr<const platform::Localization> localization;
    platform::AsyncStream<TranslationRuntimeEvent>::Continuation feed;
    std::shared_ptr<TranslationViewModel> viewModel;
    std::vector<std::string> openedLinks;
    std::unique_ptr<ui::AppWindow> window;
};

// Saves what the window shows to build/screenshots/<name>.png, for people to look at.
inline void saveScreenshot(QQuickWindow& window, const std::string& name) {
    const std::filesystem::path directory(ORVANELLE_SCREENSHOT_DIR);
    std::filesystem::create_directories(directory);
    window.grabWindow().save(QString::fromStdString((directory / (name + ".png")).string()));
}

}  // namespace orvanelle::testing
