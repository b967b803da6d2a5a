#include "ui/AppWindow.h"

#include <QQmlError>
#include <QStringList>

#include <stdexcept>

namespace orvanelle::ui {

AppWindow::AppWindow(std::shared_ptr<TranslationViewModel> viewModel, QmlTranslationViewModel::Environment environment)
    : model_(std::make_unique<QmlTranslationViewModel>(std::move(viewModel), std::move(environment))),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
    QStringList problems;
    const auto collecting = QObject::connect(engine_.get(), &QQmlEngine::warnings, [&problems](const QList<QQmlError>& warnings) {
        for (const auto& warning : warnings) problems.append(warning.toString());
    });
    engine_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model_.get()))}});
    engine_->load(QUrl(QString::fromLatin1(mainQml)));
    QObject::disconnect(collecting);
    const auto roots = engine_->rootObjects();
    if (!roots.isEmpty()) window_ = qobject_cast<QQuickWindow*>(roots.first());
    if (!window_) {
        throw std::runtime_error("The window could not be loaded: " + problems.join(QStringLiteral("; ")).toStdString());
    }
}

AppWindow::~AppWindow() {
    // Close the views before the object they read goes away.
    engine_.reset();
}

}  // namespace orvanelle::ui
