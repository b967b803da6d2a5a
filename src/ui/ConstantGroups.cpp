/*
 * Supplies QML with the main window's fixed measures and title and with symbol paths looked up by
 * name. Texts pass through qs(), which turns UTF-8 views into QString.
 */
#include "ui/ConstantGroups.h"

#include "ui/views/AppRootView.h"
#include "ui/views/SymbolIcons.h"

namespace orvanelle::ui {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString qs(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

// Fill and stroke are looked up separately, so a symbol may have one path empty.
QString SymbolIconSet::fill(const QString& name) const {
    const auto icon = SymbolIcons::icon(name.toStdString());
    return icon ? qs(icon->fill) : QString();
}

QString SymbolIconSet::stroke(const QString& name) const {
    const auto icon = SymbolIcons::icon(name.toStdString());
    return icon ? qs(icon->stroke) : QString();
}

// The opening width, not the current one.
qreal WindowGroup::width() { return AppRootView::openingWidth; }
qreal WindowGroup::height() { return AppRootView::openingHeight; }
qreal WindowGroup::minimumWidth() { return AppRootView::minimumWidth; }
qreal WindowGroup::maximumWidth() { return AppRootView::maximumWidth; }
qreal WindowGroup::minimumHeight() { return AppRootView::minimumHeight; }
qreal WindowGroup::maximumHeight() { return AppRootView::maximumHeight; }
QString WindowGroup::title() { return qs(AppRootView::applicationName()); }

}  // namespace orvanelle::ui
