#pragma once

#include "ui/ViewGroup.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvanelle::ui {

// The palette, the same for every view; QML reads it as the singleton OrvanelleColor.
class OrvanellePalette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(OrvanelleColor)
    QML_SINGLETON
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor inkDeep READ inkDeep CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised CONSTANT)
    Q_PROPERTY(QColor ring READ ring CONSTANT)
    Q_PROPERTY(QColor signalBlue READ signalBlue CONSTANT)
    Q_PROPERTY(QColor signalBlueSoft READ signalBlueSoft CONSTANT)
    Q_PROPERTY(QColor cream READ cream CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QColor ink() { return qColor(OrvanelleColor::ink); }
    [[nodiscard]] static QColor inkDeep() { return qColor(OrvanelleColor::inkDeep); }
    [[nodiscard]] static QColor surface() { return qColor(OrvanelleColor::surface); }
    [[nodiscard]] static QColor surfaceRaised() { return qColor(OrvanelleColor::surfaceRaised); }
    [[nodiscard]] static QColor ring() { return qColor(OrvanelleColor::ring); }
    [[nodiscard]] static QColor signalBlue() { return qColor(OrvanelleColor::signalBlue); }
    [[nodiscard]] static QColor signalBlueSoft() { return qColor(OrvanelleColor::signalBlueSoft); }
    [[nodiscard]] static QColor cream() { return qColor(OrvanelleColor::cream); }
    [[nodiscard]] static QColor text() { return qColor(OrvanelleColor::text); }
    [[nodiscard]] static QColor muted() { return qColor(OrvanelleColor::muted); }
};

// Our symbol drawings by name; QML reads them as the singleton SymbolIcons. A name we have not
// drawn gives empty paths, so nothing is drawn.
class SymbolIconSet : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SymbolIcons)
    QML_SINGLETON

public:
    using QObject::QObject;

    // Filled with the even-odd rule.
    [[nodiscard]] Q_INVOKABLE QString fill(const QString& name) const;
    // Drawn 2 units wide with round ends.
    [[nodiscard]] Q_INVOKABLE QString stroke(const QString& name) const;
};

// The main window's size limits and title.
class WindowGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(qreal width READ width CONSTANT)
    Q_PROPERTY(qreal height READ height CONSTANT)
    Q_PROPERTY(qreal minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(qreal maximumWidth READ maximumWidth CONSTANT)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(qreal maximumHeight READ maximumHeight CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static qreal width();
    [[nodiscard]] static qreal height();
    [[nodiscard]] static qreal minimumWidth();
    [[nodiscard]] static qreal maximumWidth();
    [[nodiscard]] static qreal minimumHeight();
    [[nodiscard]] static qreal maximumHeight();
    [[nodiscard]] static QString title();
};

}  // namespace orvanelle::ui
