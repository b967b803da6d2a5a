#pragma once

#include "viewmodel/TranslationViewModel.h"
#include "ui/QmlTranslationViewModel.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

namespace orvanelle::ui {

// The main window: the QML views loaded over the view model. The settings sheet opens from it as
// a modal window of its own.
class AppWindow {
public:
    static constexpr const char* mainQml = "qrc:/Orvanelle/Main.qml";

    // Loads the views; throws with QML's messages when they cannot be loaded.
    AppWindow(std::shared_ptr<TranslationViewModel> viewModel, QmlTranslationViewModel::Environment environment);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    [[nodiscard]] QQuickWindow& window() const { return *window_; }
    [[nodiscard]] QmlTranslationViewModel& model() const { return *model_; }
    [[nodiscard]] QQmlApplicationEngine& engine() const { return *engine_; }

private:
    // Declared first: the views bind to it until the engine is gone.
    std::unique_ptr<QmlTranslationViewModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

}  // namespace orvanelle::ui
