/*
 * Hands ready-made display values to QML through two QObjects, each holding one Content snapshot.
 * C++ builds a complete Content and passes it to set(); if replaceIfChanged reports a difference,
 * the class's single changed() signal makes QML read the bound live properties again. Icon names,
 * size limits and other fixed values stay outside the snapshot: static getters supply them and
 * their properties are CONSTANT. The properties have no WRITE accessor, so QML cannot alter the
 * state through them.
 */
#pragma once

#include "ui/ViewGroup.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The captions window, with the main window's control that shows and hides it, and the transcript's
// save and copy.
namespace orvanelle::ui {

// The captions window (CaptionOverlay).
class CaptionsGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by QmlTranslationViewModel")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY changed)
    Q_PROPERTY(QString modeSwitchLabel READ modeSwitchLabel NOTIFY changed)
    Q_PROPERTY(QString modeSwitchHint READ modeSwitchHint NOTIFY changed)
    Q_PROPERTY(bool showsTranslation READ showsTranslation NOTIFY changed)
    Q_PROPERTY(bool showsSource READ showsSource NOTIFY changed)
    Q_PROPERTY(QString translationText READ translationText NOTIFY changed)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY changed)
    Q_PROPERTY(int translationTextSize READ translationTextSize NOTIFY changed)
    Q_PROPERTY(int sourceTextSize READ sourceTextSize NOTIFY changed)
    Q_PROPERTY(int placeholderTextSize READ placeholderTextSize NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    // What a screen reader reads on the caption area: the captions shown, or the placeholder.
    Q_PROPERTY(QString spokenText READ spokenText NOTIFY changed)
    Q_PROPERTY(QString moveHint READ moveHint NOTIFY changed)
    Q_PROPERTY(QString smallerLabel READ smallerLabel NOTIFY changed)
    Q_PROPERTY(QString largerLabel READ largerLabel NOTIFY changed)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY changed)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)
    Q_PROPERTY(QString closeToolTip READ closeToolTip NOTIFY changed)
    Q_PROPERTY(QString resizeLabel READ resizeLabel NOTIFY changed)
    Q_PROPERTY(QString resizeHint READ resizeHint NOTIFY changed)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
    Q_PROPERTY(QString toggleToolTip READ toggleToolTip NOTIFY changed)
    Q_PROPERTY(QString toggleIconName READ toggleIconName CONSTANT)
    Q_PROPERTY(QString smallerIconName READ smallerIconName CONSTANT)
    Q_PROPERTY(QString largerIconName READ largerIconName CONSTANT)
    Q_PROPERTY(QString closeIconName READ closeIconName CONSTANT)
    Q_PROPERTY(QString resizeIconName READ resizeIconName CONSTANT)
    Q_PROPERTY(int minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(int minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(qreal panelOpacity READ panelOpacity CONSTANT)
    Q_PROPERTY(qreal panelRadius READ panelRadius CONSTANT)
    Q_PROPERTY(int geometrySaveDelayMs READ geometrySaveDelayMs CONSTANT)
    Q_PROPERTY(int keyboardStep READ keyboardStep CONSTANT)

public:
    // One complete state of the captions window. A new live value needs a field here, a getter and
    // a Q_PROPERTY with NOTIFY changed; without the last, QML cannot bind to it. The defaults are
    // what QML reads before the first set(): a hidden window with translation on, source off and a
    // placeholder that is on but has no text yet.
    struct Content {
        bool shown = false;
        QString title;
        QString modeTitle;
        QString modeSwitchLabel;
        QString modeSwitchHint;
        // Two independent flags rather than one mode, so either text, both or neither can be
        // shown. They are not derived from the texts: an empty translationText leaves
        // showsTranslation as it was given.
        bool showsTranslation = true;
        bool showsSource = false;
        QString translationText;
        QString sourceText;
        // The three sizes are 0 until the first set(), and nothing here raises them to a readable
        // minimum, so a Content must bring all three.
        int translationTextSize = 0;
        int sourceTextSize = 0;
        int placeholderTextSize = 0;
        // Given by whoever fills the Content, not worked out from empty captions. Captions and
        // this flag therefore have to be updated in the same Content, or the placeholder and the
        // captions disagree.
        bool showsPlaceholder = true;
        QString placeholder;
        // Built by the caller as well: a new translationText or sourceText does not update it, so
        // a Content with new captions needs a new spokenText too.
        QString spokenText;
        QString moveHint;
        QString smallerLabel;
        QString largerLabel;
        // Both start true and are not tied to the text sizes above. At the smallest or largest
        // size the caller has to pass false itself.
        bool canShrink = true;
        bool canGrow = true;
        QString closeLabel;
        QString closeToolTip;
        QString resizeLabel;
        QString resizeHint;
        QString toggleLabel;
        QString toggleToolTip;
        // Compares every field, including ones added later, so a new field takes part in change
        // detection with no edit here. Its type must have operator==, otherwise this operator is
        // deleted and code that compares two snapshots stops compiling.
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Replaces the whole state at once. Fields the caller leaves out fall back to their defaults
    // and do not keep their earlier values, so a Content holding only a new title would also hide
    // the window. The signal comes after the replacement call, so a handler that reads the getters
    // sees the new state, and an equal Content emits nothing.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    // The getters return copies. QString shares its data until it is written to, so this costs
    // little, and a caller that changes its copy leaves content_ untouched.
    [[nodiscard]] bool shown() const { return content_.shown; }
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString modeTitle() const { return content_.modeTitle; }
    [[nodiscard]] QString modeSwitchLabel() const { return content_.modeSwitchLabel; }
    [[nodiscard]] QString modeSwitchHint() const { return content_.modeSwitchHint; }
    [[nodiscard]] bool showsTranslation() const { return content_.showsTranslation; }
    [[nodiscard]] bool showsSource() const { return content_.showsSource; }
    [[nodiscard]] QString translationText() const { return content_.translationText; }
    [[nodiscard]] QString sourceText() const { return content_.sourceText; }
    [[nodiscard]] int translationTextSize() const { return content_.translationTextSize; }
    [[nodiscard]] int sourceTextSize() const { return content_.sourceTextSize; }
    [[nodiscard]] int placeholderTextSize() const { return content_.placeholderTextSize; }
    [[nodiscard]] bool showsPlaceholder() const { return content_.showsPlaceholder; }
    [[nodiscard]] QString placeholder() const { return content_.placeholder; }
    [[nodiscard]] QString spokenText() const { return content_.spokenText; }
    [[nodiscard]] QString moveHint() const { return content_.moveHint; }
    [[nodiscard]] QString smallerLabel() const { return content_.smallerLabel; }
    [[nodiscard]] QString largerLabel() const { return content_.largerLabel; }
    [[nodiscard]] bool canShrink() const { return content_.canShrink; }
    [[nodiscard]] bool canGrow() const { return content_.canGrow; }
    [[nodiscard]] QString closeLabel() const { return content_.closeLabel; }
    [[nodiscard]] QString closeToolTip() const { return content_.closeToolTip; }
    [[nodiscard]] QString resizeLabel() const { return content_.resizeLabel; }
    [[nodiscard]] QString resizeHint() const { return content_.resizeHint; }
    [[nodiscard]] QString toggleLabel() const { return content_.toggleLabel; }
    [[nodiscard]] QString toggleToolTip() const { return content_.toggleToolTip; }
    // Static because these values belong to no snapshot. Their properties are CONSTANT and have no
    // signal, so they must not start to depend on state that changes while the program runs; QML
    // would keep the first value.
    [[nodiscard]] static QString toggleIconName();
    [[nodiscard]] static QString smallerIconName();
    [[nodiscard]] static QString largerIconName();
    [[nodiscard]] static QString closeIconName();
    [[nodiscard]] static QString resizeIconName();
    [[nodiscard]] static int minimumWidth();
    [[nodiscard]] static int minimumHeight();
    [[nodiscard]] static qreal panelOpacity();
    [[nodiscard]] static qreal panelRadius();
    [[nodiscard]] static int geometrySaveDelayMs();
    [[nodiscard]] static int keyboardStep();

Q_SIGNALS:
    // Shared by all live properties and carrying no value. A change to translationText alone
    // therefore also makes bindings on title or canGrow evaluate again, which is the price of one
    // signal for a whole snapshot.
    void changed();

private:
    // Written by set() alone. There is no lock, so set() has to run on the thread where QML reads
    // the properties.
    Content content_;
};

// "Save transcript…" and "Copy all": the choices, the file chooser's texts and the last outcome
// (TranscriptActions).
class TranscriptActionsGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by QmlTranslationViewModel")
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(QString saveToolTip READ saveToolTip NOTIFY changed)
    Q_PROPERTY(QString saveIconName READ saveIconName CONSTANT)
    Q_PROPERTY(QString copyIconName READ copyIconName CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString choiceLabel READ choiceLabel NOTIFY changed)
    Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
    Q_PROPERTY(int choiceIndex READ choiceIndex NOTIFY changed)
    Q_PROPERTY(QString formatLabel READ formatLabel NOTIFY changed)
    Q_PROPERTY(QStringList formats READ formats NOTIFY changed)
    Q_PROPERTY(int formatIndex READ formatIndex NOTIFY changed)
    Q_PROPERTY(QString chooseFileLabel READ chooseFileLabel NOTIFY changed)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY changed)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY changed)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix NOTIFY changed)
    // Where the file chooser opens, with the suggested name for the chosen format.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY changed)
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY changed)
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY changed)
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(bool outcomeFailed READ outcomeFailed NOTIFY changed)
    Q_PROPERTY(QString outcomeIconName READ outcomeIconName NOTIFY changed)
    Q_PROPERTY(QColor outcomeTint READ outcomeTint NOTIFY changed)

public:
    // One complete state of the save and copy controls, separate in type from the captions'
    // Content, so the two cannot be mixed up in a call. Before the first set(), export is off, the
    // lists are empty and there is no outcome.
    struct Content {
        bool canExport = false;
        QString saveLabel;
        QString saveToolTip;
        QString title;
        QString choiceLabel;
        // List order matters twice: choiceIndex refers to a position, and equality compares item
        // by item, so the same choices in another order count as a change.
        QStringList choices;
        // Starts at 0 while choices is still empty, so it points at no entry until the first
        // set(). The index is passed on without a bounds check; list and index belong in the same
        // Content.
        int choiceIndex = 0;
        QString formatLabel;
        QStringList formats;
        // Pairs with formats as choiceIndex does with choices. Choosing another format here does
        // not recompute nameFilters, defaultSuffix or suggestedFile, so the caller supplies
        // matching values for them too.
        int formatIndex = 0;
        QString chooseFileLabel;
        QString acceptLabel;
        QString copyLabel;
        QString closeLabel;
        QStringList nameFilters;
        QString defaultSuffix;
        // Both URLs start empty. They are separate values and neither is derived from the other.
        QUrl suggestedFile;
        QUrl startFolder;
        // Tells whether there is an outcome at all, apart from its text. To clear an old one, pass
        // a Content with this flag false; the text, icon and tint then return to their defaults as
        // well unless they are filled.
        bool hasOutcome = false;
        QString outcome;
        // False also when there is no outcome, so false alone does not mean success; read it
        // together with hasOutcome.
        bool outcomeFailed = false;
        QString outcomeIconName;
        // A default QColor is invalid, not a chosen colour, so an outcome needs its tint set along
        // with its text and icon name.
        QColor outcomeTint;
        // Covers the outcome fields too: a second save that ends with the same text, icon and
        // tint, and no other difference, equals the state held.
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Same contract as CaptionsGroup::set: the caller passes the full state, not a partial update.
    // To change only the outcome, it must repeat the labels, lists and indexes, or they go back to
    // empty and 0.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] bool canExport() const { return content_.canExport; }
    [[nodiscard]] QString saveLabel() const { return content_.saveLabel; }
    [[nodiscard]] QString saveToolTip() const { return content_.saveToolTip; }
    // Constant, unlike outcomeIconName, which comes from the snapshot and may differ from one
    // outcome to the next.
    [[nodiscard]] static QString saveIconName();
    [[nodiscard]] static QString copyIconName();
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString choiceLabel() const { return content_.choiceLabel; }
    [[nodiscard]] QStringList choices() const { return content_.choices; }
    [[nodiscard]] int choiceIndex() const { return content_.choiceIndex; }
    [[nodiscard]] QString formatLabel() const { return content_.formatLabel; }
    [[nodiscard]] QStringList formats() const { return content_.formats; }
    [[nodiscard]] int formatIndex() const { return content_.formatIndex; }
    [[nodiscard]] QString chooseFileLabel() const { return content_.chooseFileLabel; }
    [[nodiscard]] QString acceptLabel() const { return content_.acceptLabel; }
    [[nodiscard]] QString copyLabel() const { return content_.copyLabel; }
    [[nodiscard]] QString closeLabel() const { return content_.closeLabel; }
    [[nodiscard]] QStringList nameFilters() const { return content_.nameFilters; }
    [[nodiscard]] QString defaultSuffix() const { return content_.defaultSuffix; }
    [[nodiscard]] QUrl suggestedFile() const { return content_.suggestedFile; }
    [[nodiscard]] QUrl startFolder() const { return content_.startFolder; }
    [[nodiscard]] bool hasOutcome() const { return content_.hasOutcome; }
    [[nodiscard]] QString outcome() const { return content_.outcome; }
    [[nodiscard]] bool outcomeFailed() const { return content_.outcomeFailed; }
    [[nodiscard]] QString outcomeIconName() const { return content_.outcomeIconName; }
    [[nodiscard]] QColor outcomeTint() const { return content_.outcomeTint; }

Q_SIGNALS:
    void changed();

private:
    // Kept whole so that list, index and outcome change together and no handler of changed() sees
    // a half-updated mix.
    Content content_;
};

}  // namespace orvanelle::ui
