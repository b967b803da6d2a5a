#pragma once

#include "viewmodel/TranslationViewModel.h"
#include "ui/QmlTranslationViewModel.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopedPointer>

#include <memory>

namespace orvanelle::ui {

// The main window: the QML views loaded over the view model. The settings sheet opens from it as
// a modal window of its own; the captions window is made here whenever the model shows it, as a
// top-level window of its own (made by the main window's views, it would be tied to that one).
class AppWindow {
public:
    static constexpr const char* mainQml = "qrc:/Orvanelle/Main.qml";
    static constexpr const char* captionOverlayQml = "qrc:/Orvanelle/CaptionOverlay.qml";

    // Loads the views; throws with QML's messages when they cannot be loaded.
    AppWindow(std::shared_ptr<TranslationViewModel> viewModel, QmlTranslationViewModel::Environment environment);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    [[nodiscard]] QQuickWindow& window() const { return *window_; }
    [[nodiscard]] QmlTranslationViewModel& model() const { return *model_; }
    [[nodiscard]] QQmlApplicationEngine& engine() const { return *engine_; }
    // The captions window while it is shown.
    [[nodiscard]] QQuickWindow* captionOverlay() const { return captionOverlay_.get(); }

private:
    void showOrHideCaptionOverlay();

    // Declared first: the views bind to it until the engine is gone.
    std::unique_ptr<QmlTranslationViewModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    // Deleted later rather than at once: it is hidden from its own closing handler.
    std::unique_ptr<QQuickWindow, QScopedPointerDeleteLater> captionOverlay_;
};

}  // namespace orvanelle::ui
