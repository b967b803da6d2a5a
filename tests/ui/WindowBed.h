#pragma once

#include "credentials/SecretServiceCredentialStore.h"
#include "platform/AppConfiguration.h"
#include "platform/AsyncStream.h"
#include "platform/Localization.h"
#include "platform/ShippedPages.h"
#include "viewmodel/TranslationViewModel.h"
#include "support/FixedCatalog.h"
#include "support/InMemorySecretItemStore.h"
#include "support/ScriptedOperation.h"
#include "ui/AppWindow.h"
#include "ui/QtMainExecutor.h"

#include <boost/asio/thread_pool.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <gtest/gtest.h>

#include <TestResources.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanelle::test {

class MemorySettingsStore final : public SettingsStore {
public:
    [[nodiscard]] TranslationSettings read() const override { return stored; }
    void save(const TranslationSettings& settings) override { stored = settings; }
    TranslationSettings stored;
};

// The captions window's preferences in memory, with every save kept.
class MemoryCaptionPreferences final : public ui::CaptionWindowPreferences {
public:
    [[nodiscard]] ui::CaptionOverlayPreferences load() override { return stored; }
    void save(const ui::CaptionOverlayPreferences& preferences) override {
        stored = preferences;
        saves.push_back(preferences);
    }
    ui::CaptionOverlayPreferences stored;
    std::vector<ui::CaptionOverlayPreferences> saves;
};

// Stands for the subtitle formats' writer: the format's name on the first line, then a line per
// cue with its track, number, times and text, so that a test sees which cues came in which order.
inline std::string formatCuesForTests(const std::vector<Cue>& cues, TranscriptFileFormat format) {
    std::string text = format == TranscriptFileFormat::srt ? "srt\n" : format == TranscriptFileFormat::vtt ? "vtt\n" : "text\n";
    for (const auto& cue : cues) {
        text += (cue.track == CueTrack::source ? "source " : "translation ") + std::to_string(cue.number) + " " +
                std::to_string(cue.start.count()) + "-" + std::to_string(cue.end.count()) + " " + cue.text + "\n";
    }
    return text;
}

// The real credential store over in-memory secret items; saves can be held to show the busy
// state.
class GatedCredentialStore final : public CredentialStore {
public:
    explicit GatedCredentialStore(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}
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
    std::shared_ptr<CredentialStore> store_;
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

// The first item of that object name in `window`, or nullptr.
inline QQuickItem* itemIn(QQuickWindow& window, const QString& name) {
    auto found = itemsNamed(window, name);
    return found.empty() ? nullptr : found.front();
}

// The shown top-level window of that object name (the settings sheet, the captions window), or nullptr.
inline QQuickWindow* shownWindow(const QString& objectName) {
    for (auto* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == objectName && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// What the views warn about while the log lives. A binding that reads a missing property or assigns
// a value of the wrong type fails only at run time, with a warning naming its qrc:/Orvanelle/ file.
class ViewWarningLog {
public:
    ViewWarningLog() : outer_(active), previous_(qInstallMessageHandler(&record)) { active = this; }
    ~ViewWarningLog() {
        qInstallMessageHandler(previous_);
        active = outer_;
    }
    ViewWarningLog(const ViewWarningLog&) = delete;
    ViewWarningLog& operator=(const ViewWarningLog&) = delete;

    [[nodiscard]] std::vector<std::string> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        auto* log = active;
        if (!log) return;
        if (message.contains(QLatin1String("qrc:/Orvanelle/"))) {
            const std::lock_guard lock(log->mutex_);
            log->messages_.push_back(message.toStdString());
        }
        // Logs of nested beds chain to each other: print through the handler the first one replaced.
        while (log->outer_) log = log->outer_;
        log->previous_(type, context, message);
    }

    static inline ViewWarningLog* active = nullptr;
    ViewWarningLog* outer_;
    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// The real window over the real view model, whose runtime events a test feeds directly, or which
// runs sessions on `runtime` when one is given.
struct WindowBed {
    explicit WindowBed(bool storedKey = true, std::shared_ptr<ChatGPTSignIn> signIn = nullptr,
                       const std::string& language = "en-US", std::shared_ptr<TranslationRuntime> runtime = nullptr,
                       std::shared_ptr<MemoryCaptionPreferences> preferences = nullptr)
        : languages{language},
          localization(std::make_shared<platform::Localization>(
              std::filesystem::path(ORVANELLE_RESOURCE_DIR) / "localization", languages, "en_US")) {
        if (storedKey) {
            secretItems->putItem(service, "default", R"({"kind":"api_key","value":"sk-test-0123456789abcdefghij"})", "api_key");
        }
        std::shared_ptr<platform::AsyncStream<TranslationRuntimeEvent>> events;
        runsSessions = runtime != nullptr;
        sessionRuntime = runtime;
        if (!runtime) {
            auto [stream, producer] = platform::AsyncStream<TranslationRuntimeEvent>::make();
            feed = producer;
            events = std::make_shared<platform::AsyncStream<TranslationRuntimeEvent>>(std::move(stream));
        }
        TranslationViewModel::Dependencies dependencies{settingsStore, credentials, std::move(runtime), catalog, localization,
                                                        languages, std::move(events), std::move(signIn)};
        dependencies.clock = [this] { return now; };
        viewModel = TranslationViewModel::make(boost::asio::any_io_executor(ui::QtMainExecutor(context)), std::move(dependencies));
        // The links as the binary makes them, over the pages the build generated for installing.
        const platform::ShippedPages pages(ORVANELLE_PAGES_DIR);
        if (preferences) captionPreferences = std::move(preferences);
        window = std::make_unique<ui::AppWindow>(
            viewModel, ui::QmlTranslationViewModel::Environment{
                           .localization = localization,
                           .preferredLanguages = languages,
                           .privacyURL = pages.address(platform::ShippedPages::privacy, localization->languageCode()),
                           .supportedLanguagesURL = pages.address(platform::ShippedPages::languages, localization->languageCode()),
                           .openLink = [this](const std::string& url) { openedLinks.push_back(url); },
                           .captionPreferences = captionPreferences,
                           .formatTranscript = [this](const std::vector<Cue>& cues, TranscriptFileFormat format) {
                               return formatTranscript(cues, format);
                           }});
        settle();
    }
    ~WindowBed() {
        EXPECT_EQ(viewWarnings.messages(), std::vector<std::string>{}) << "the views warned";
        credentials->saveGate.releaseAll();
        if (runsSessions && viewModel->isTranslating()) {
            viewModel->stopTranslationSession();
            waitFor([this] { return !viewModel->isTranslating() && viewModel->pendingTaskCount() == 0; });
        }
        settle();
        window.reset();
        feed.finish();
        settle();
        viewModel.reset();
        // The runtime's end finishes the view model's reader, on this loop.
        sessionRuntime.reset();
        settle();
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

    static inline const std::string service = SecretServiceCredentialStore::serviceFor("app.orvanelle.tests");

    std::vector<std::string> languages;
    bool runsSessions = false;
    std::shared_ptr<TranslationRuntime> sessionRuntime;
    ui::QtMainContext context;
    boost::asio::thread_pool pool{1};
    std::shared_ptr<InMemorySecretItemStore> secretItems = std::make_shared<InMemorySecretItemStore>(pool.get_executor());
    std::shared_ptr<GatedCredentialStore> credentials = std::make_shared<GatedCredentialStore>(
        std::make_shared<SecretServiceCredentialStore>(service, "default", secretItems));
    std::shared_ptr<MemorySettingsStore> settingsStore = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FixedCatalog> catalog = std::make_shared<FixedCatalog>();
    std::shared_ptr<const platform::Localization> localization;
    platform::AsyncStream<TranslationRuntimeEvent>::Producer feed;
    std::shared_ptr<TranslationViewModel> viewModel;
    std::vector<std::string> openedLinks;
    // The view model's clock: it moves only when a test moves it, so cues close by their text alone.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::shared_ptr<MemoryCaptionPreferences> captionPreferences = std::make_shared<MemoryCaptionPreferences>();
    // What the window's save and copy write; a test may make it fail.
    ui::QmlTranslationViewModel::TranscriptFormatter formatTranscript = formatCuesForTests;
    // Before the window, so that warnings while it loads are seen too.
    ViewWarningLog viewWarnings;
    std::unique_ptr<ui::AppWindow> window;
};

// Saves what the window shows to build/screenshots/<name>.png, for people to look at.
inline void saveScreenshot(QQuickWindow& window, const std::string& name) {
    const std::filesystem::path directory(ORVANELLE_SCREENSHOT_DIR);
    std::filesystem::create_directories(directory);
    window.grabWindow().save(QString::fromStdString((directory / (name + ".png")).string()));
}

}  // namespace orvanelle::test
