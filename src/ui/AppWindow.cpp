/*
 * Loads the main QML window over the model and keeps a separate captions window in step with the
 * model's captions state. The constructor applies that state once, and later change signals run
 * the same function again. Both windows read the model, so destruction removes the overlay and
 * then the engine before the model goes.
 */
#include "ui/AppWindow.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlError>
#include <QStringList>

#include <stdexcept>

namespace orvanelle::ui {

AppWindow::AppWindow(std::shared_ptr<TranslationViewModel> viewModel, QmlTranslationViewModel::Environment environment)
    : model_(std::make_unique<QmlTranslationViewModel>(std::move(viewModel), std::move(environment))),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
    QStringList problems;
    // Gathers load warnings so that the exception below can carry them.
    const auto collecting = QObject::connect(engine_.get(), &QQmlEngine::warnings, [&problems](const QList<QQmlError>& warnings) {
        for (const auto& warning : warnings) problems.append(warning.toString());
    });
    engine_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model_.get()))}});
    engine_->load(QUrl(QString::fromLatin1(mainQml)));
    // The lambda refers to the local list, so it must not outlive the constructor.
    QObject::disconnect(collecting);
    const auto roots = engine_->rootObjects();
    if (!roots.isEmpty()) window_ = qobject_cast<QQuickWindow*>(roots.first());
    if (!window_) {
        throw std::runtime_error("The window could not be loaded: " + problems.join(QStringLiteral("; ")).toStdString());
    }
    // With the window as context, the connection ends when the window is destroyed.
    QObject::connect(model_->captions(), &CaptionsGroup::changed, window_, [this] { showOrHideCaptionOverlay(); });
    showOrHideCaptionOverlay();
}

AppWindow::~AppWindow() {
    // Close the views before the object they read goes away.
    if (auto* overlay = captionOverlay_.release()) delete overlay;
    engine_.reset();
}

void AppWindow::showOrHideCaptionOverlay() {
    const bool shown = model_->captions()->shown();
    if (!shown) {
        if (captionOverlay_) captionOverlay_->hide();
        captionOverlay_.reset();
        return;
    }
    // Repeated change signals keep the existing overlay.
    if (captionOverlay_) return;
    QQmlComponent component(engine_.get(), QUrl(QString::fromLatin1(captionOverlayQml)));
    auto* created = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model_.get()))}});
    captionOverlay_.reset(qobject_cast<QQuickWindow*>(created));
    if (!captionOverlay_) {
        // Frees a root object that is not a window; deleting null does nothing.
        delete created;
        // Reported as QML reports a view's problems; the main window goes on without it.
        for (const auto& error : component.errors()) qWarning().noquote() << error.toString();
        // Turns the model's captions off so its state matches the absent window.
        model_->showCaptions(false);
    }
}

}  // namespace orvanelle::ui
