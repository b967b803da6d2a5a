/*
 * Holds what the settings sheet displays as QObjects that QML binds to. C++ fills plain Content
 * values and passes them to set(), which emits a notify signal only when replaceIfChanged or a
 * list update reports a change. SettingsViewGroup is the root: its own Content carries the labels,
 * flags, string lists and indexes, three EntryLists carry panels, languages and routing rows, and
 * the pill and inline messages are child groups with their own set(). Filling the sheet therefore
 * takes one call on the root and one on each child whose state may have changed. The properties
 * are read-only, so user choices do not come back through these objects.
 */
#pragma once

#include "ui/ViewGroup.h"

#include <QColor>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// What the settings sheet shows (SettingsView and its parts).
namespace orvanelle::ui {

// "Ready" or "Translating" with its dot (StatusPill).
class StatusPillGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SettingsViewGroup")
    Q_PROPERTY(QColor dot READ dot NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    // The dot and the label are independent values; nothing here ties a colour to a text, so the
    // caller supplies a matching pair.
    struct Content {
        QColor dot;
        QString label;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Replaces both fields together, so a changed() handler does not see the new dot with the old
    // label.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QColor dot() const { return content_.dot; }
    [[nodiscard]] QString label() const { return content_.label; }

Q_SIGNALS:
    void changed();

private:
    // Starts with an empty label and an invalid colour, which is what QML reads until the first
    // set().
    Content content_;
};

// An icon and a muted line, or nothing (InlineMessage).
class InlineMessageGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SettingsViewGroup")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)

public:
    // No message: hidden, empty and without a tint.
    struct Content {
        // False by default, so a message group that has never been set stays hidden. The flag is
        // not derived from text: filling in a text without setting it leaves visible() false.
        bool visible = false;
        QString iconName;
        QString text;
        // A default QColor is invalid and does not equal opaque black, so going from no tint to
        // black counts as a change.
        QColor tint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // To hide a message, pass a default Content: it resets icon, text and tint along with the
    // flag, so no old text remains behind a hidden line.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    // All four properties share changed(), so a binding on visible is also evaluated again when
    // only the text differs.
    [[nodiscard]] bool visible() const { return content_.visible; }
    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QString text() const { return content_.text; }
    [[nodiscard]] QColor tint() const { return content_.tint; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// The head of a card of the sheet (SettingsPanel).
class SettingsPanelEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SettingsViewGroup")
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)

public:
    // Describes the head of a card only. The controls inside the card read their values from
    // SettingsViewGroup's own Content.
    struct Content {
        QString iconName;
        QString title;
        QString subtitle;
        QColor tint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Notifies for this card alone; panelsChanged is emitted by the owning group, not from here.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    // Shared string data makes this return by value cheap, even when several bindings read it.
    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString subtitle() const { return content_.subtitle; }
    [[nodiscard]] QColor tint() const { return content_.tint; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// A line of the routing summary (SettingsRow).
class SettingsRowEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SettingsViewGroup")
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)

public:
    // Value and detail are separate strings, so each can be styled or left empty on its own. A
    // null and an empty QString compare equal, so swapping one for the other is no change.
    struct Content {
        QString iconName;
        QString title;
        QString value;
        QString detail;
        QColor tint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // The row object stays the same while its Content is replaced, so QML items bound to it only
    // read their properties again.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString value() const { return content_.value; }
    [[nodiscard]] QString detail() const { return content_.detail; }
    [[nodiscard]] QColor tint() const { return content_.tint; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// A choice of the target-language picker.
class LanguageEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SettingsViewGroup")
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)

public:
    // Code and name are compared together: the same code under a newly translated name still makes
    // the entry notify.
    struct Content {
        QString code;
        QString name;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Does not look at the other entries, so duplicate codes are not detected here.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString code() const { return content_.code; }
    [[nodiscard]] QString name() const { return content_.name; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// The settings sheet (SettingsView): its header, the six panels and what a session locks.
class SettingsViewGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(qreal minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(qreal width READ width CONSTANT)
    Q_PROPERTY(qreal maximumWidth READ maximumWidth CONSTANT)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::StatusPillGroup* pill READ pill CONSTANT)
    Q_PROPERTY(bool showsStopButton READ showsStopButton NOTIFY changed)
    Q_PROPERTY(QString stopLabel READ stopLabel NOTIFY changed)
    Q_PROPERTY(QString doneLabel READ doneLabel NOTIFY changed)
    Q_PROPERTY(QString stopToolTip READ stopToolTip NOTIFY changed)
    Q_PROPERTY(QString doneToolTip READ doneToolTip NOTIFY changed)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::SettingsPanelEntry> panels READ panels NOTIFY panelsChanged)
    Q_PROPERTY(bool routingPickersEnabled READ routingPickersEnabled NOTIFY changed)
    Q_PROPERTY(bool originalAudioPickerEnabled READ originalAudioPickerEnabled NOTIFY changed)
    Q_PROPERTY(QString translateTo READ translateTo NOTIFY changed)
    Q_PROPERTY(QString oneOutputLanguage READ oneOutputLanguage NOTIFY changed)
    Q_PROPERTY(QString targetLanguageLabel READ targetLanguageLabel NOTIFY changed)
    Q_PROPERTY(qreal languagePickerWidth READ languagePickerWidth CONSTANT)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::LanguageEntry> languages READ languages NOTIFY languagesChanged)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString supportedLanguagesLink READ supportedLanguagesLink NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::InlineMessageGroup* languageLock READ languageLock CONSTANT)
    Q_PROPERTY(QString sourceTitle READ sourceTitle NOTIFY changed)
    Q_PROPERTY(QString sourceDetail READ sourceDetail NOTIFY changed)
    Q_PROPERTY(QString sourcePickerLabel READ sourcePickerLabel NOTIFY changed)
    Q_PROPERTY(qreal sourcePickerWidth READ sourcePickerWidth CONSTANT)
    Q_PROPERTY(QStringList sources READ sources NOTIFY changed)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY changed)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::InlineMessageGroup* sourceLock READ sourceLock CONSTANT)
    Q_PROPERTY(QString originalAudioLabel READ originalAudioLabel NOTIFY changed)
    Q_PROPERTY(QStringList modes READ modes NOTIFY changed)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(QString modeDetail READ modeDetail NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::InlineMessageGroup* muteExplanation READ muteExplanation CONSTANT)
    Q_PROPERTY(QString outputTitle READ outputTitle NOTIFY changed)
    Q_PROPERTY(QString outputDetail READ outputDetail NOTIFY changed)
    Q_PROPERTY(QString outputPickerLabel READ outputPickerLabel NOTIFY changed)
    Q_PROPERTY(qreal outputPickerWidth READ outputPickerWidth CONSTANT)
    Q_PROPERTY(QStringList outputs READ outputs NOTIFY changed)
    Q_PROPERTY(int outputIndex READ outputIndex NOTIFY changed)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::SettingsRowEntry> routingRows READ routingRows NOTIFY routingRowsChanged)
    Q_PROPERTY(QString credentialIcon READ credentialIcon NOTIFY changed)
    Q_PROPERTY(QColor credentialIconTint READ credentialIconTint NOTIFY changed)
    Q_PROPERTY(QString credentialTitle READ credentialTitle NOTIFY changed)
    Q_PROPERTY(QString credentialDetail READ credentialDetail NOTIFY changed)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY changed)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY changed)
    Q_PROPERTY(QString clearLabel READ clearLabel NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::InlineMessageGroup* signInStatus READ signInStatus CONSTANT)
    Q_PROPERTY(orvanelle::ui::InlineMessageGroup* credentialError READ credentialError CONSTANT)
    Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
    Q_PROPERTY(QString privacyLink READ privacyLink NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)

public:
    // The scalar state of the sheet, compared and replaced as one value. A new field has to be
    // added here, as a getter and as a Q_PROPERTY; the defaulted comparison picks it up without an
    // edit. Fields with built-in types need an initializer, since they would otherwise start
    // indeterminate.
    struct Content {
        QString title;
        QString subtitle;
        // Visibility is a flag of its own, so the stop label and its tooltip may stay filled while
        // the button is hidden.
        bool showsStopButton = false;
        QString stopLabel;
        QString doneLabel;
        QString stopToolTip;
        QString doneToolTip;
        // The two picker flags are separate, so the original-audio picker can be enabled while the
        // routing pickers are locked, or the other way round. Both start false, which keeps the
        // pickers disabled until state arrives.
        bool routingPickersEnabled = false;
        bool originalAudioPickerEnabled = false;
        QString translateTo;
        QString oneOutputLanguage;
        QString targetLanguageLabel;
        // The languages themselves are in languages_, not in this struct. Their count and this
        // index are therefore announced by different signals, and set() updates the list first.
        int languageIndex = -1;
        QString supportedLanguagesLink;
        QString sourceTitle;
        QString sourceDetail;
        QString sourcePickerLabel;
        // The source names travel in the same value as sourceIndex, so both are replaced in one
        // step and a changed() handler reads a matching pair.
        QStringList sources;
        // Minus one is what a QML ComboBox uses for no selection. The range is not checked here:
        // with three sources, the caller must pass -1 to 2.
        int sourceIndex = -1;
        QString refreshLabel;
        QString originalAudioLabel;
        // Like the sources, the modes are plain strings without objects of their own, so a renamed
        // mode is announced by changed() of the whole sheet.
        QStringList modes;
        int modeIndex = -1;
        QString modeDetail;
        QString outputTitle;
        QString outputDetail;
        QString outputPickerLabel;
        QStringList outputs;
        // When outputs shrinks, the caller has to supply a fitting index in the same Content,
        // because an old index is not clamped.
        int outputIndex = -1;
        QString credentialIcon;
        QColor credentialIconTint;
        QString credentialTitle;
        QString credentialDetail;
        // Showing and enabling are separate: true here with clearEnabled false describes a button
        // that is visible but cannot be pressed.
        bool showsClearButton = false;
        bool clearEnabled = false;
        QString clearLabel;
        QString footnote;
        QString privacyLink;
        QString version;
        // Compares every field, including each string of the three lists in order, so the same
        // sources in another order make the values unequal.
        friend bool operator==(const Content&, const Content&) = default;
    };

    // Creates the pill and the five inline messages at once, so their accessors are usable before
    // the first set().
    explicit SettingsViewGroup(QObject* parent = nullptr);
    // Each list entry notifies its own change and a list only when the number of its entries
    // changed: a picker given its list again would start over. The pill and the inline messages
    // are groups of their own.
    void set(Content content, const std::vector<SettingsPanelEntry::Content>& panels,
             const std::vector<LanguageEntry::Content>& languages, const std::vector<SettingsRowEntry::Content>& rows);

    // The size getters are static because they depend on no instance. QML sees them as CONSTANT
    // properties without a change signal, so what they return must not vary while the sheet lives.
    [[nodiscard]] static qreal minimumWidth();
    [[nodiscard]] static qreal width();
    [[nodiscard]] static qreal maximumWidth();
    [[nodiscard]] static qreal minimumHeight();
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString subtitle() const { return content_.subtitle; }
    // Returns the same object for the life of the sheet. QML binds through it to the pill's own
    // changed(), so the sheet has no signal for the pill.
    [[nodiscard]] StatusPillGroup* pill() const { return pill_; }
    [[nodiscard]] bool showsStopButton() const { return content_.showsStopButton; }
    [[nodiscard]] QString stopLabel() const { return content_.stopLabel; }
    [[nodiscard]] QString doneLabel() const { return content_.doneLabel; }
    [[nodiscard]] QString stopToolTip() const { return content_.stopToolTip; }
    [[nodiscard]] QString doneToolTip() const { return content_.doneToolTip; }
    // Not const, because the list property is built with this object as its owner. C++ code that
    // only reads should use panelEntries().
    [[nodiscard]] QQmlListProperty<SettingsPanelEntry> panels() { return panels_.property(this); }
    [[nodiscard]] bool routingPickersEnabled() const { return content_.routingPickersEnabled; }
    [[nodiscard]] bool originalAudioPickerEnabled() const { return content_.originalAudioPickerEnabled; }
    [[nodiscard]] QString translateTo() const { return content_.translateTo; }
    [[nodiscard]] QString oneOutputLanguage() const { return content_.oneOutputLanguage; }
    [[nodiscard]] QString targetLanguageLabel() const { return content_.targetLanguageLabel; }
    [[nodiscard]] static qreal languagePickerWidth();
    // Bindings on this list listen to languagesChanged. A changed language name is announced by
    // its LanguageEntry instead.
    [[nodiscard]] QQmlListProperty<LanguageEntry> languages() { return languages_.property(this); }
    // Passed on as stored, without a check against the number of languages.
    [[nodiscard]] int languageIndex() const { return content_.languageIndex; }
    [[nodiscard]] QString supportedLanguagesLink() const { return content_.supportedLanguagesLink; }
    // The lock message and routingPickersEnabled are set separately, so a caller that locks the
    // pickers must also fill this group to explain why.
    [[nodiscard]] InlineMessageGroup* languageLock() const { return languageLock_; }
    [[nodiscard]] QString sourceTitle() const { return content_.sourceTitle; }
    [[nodiscard]] QString sourceDetail() const { return content_.sourceDetail; }
    [[nodiscard]] QString sourcePickerLabel() const { return content_.sourcePickerLabel; }
    [[nodiscard]] static qreal sourcePickerWidth();
    // QStringList shares its data implicitly, so returning it by value does not copy the strings.
    [[nodiscard]] QStringList sources() const { return content_.sources; }
    [[nodiscard]] int sourceIndex() const { return content_.sourceIndex; }
    [[nodiscard]] QString refreshLabel() const { return content_.refreshLabel; }
    [[nodiscard]] InlineMessageGroup* sourceLock() const { return sourceLock_; }
    [[nodiscard]] QString originalAudioLabel() const { return content_.originalAudioLabel; }
    [[nodiscard]] QStringList modes() const { return content_.modes; }
    [[nodiscard]] int modeIndex() const { return content_.modeIndex; }
    [[nodiscard]] QString modeDetail() const { return content_.modeDetail; }
    [[nodiscard]] InlineMessageGroup* muteExplanation() const { return muteExplanation_; }
    [[nodiscard]] QString outputTitle() const { return content_.outputTitle; }
    [[nodiscard]] QString outputDetail() const { return content_.outputDetail; }
    [[nodiscard]] QString outputPickerLabel() const { return content_.outputPickerLabel; }
    [[nodiscard]] static qreal outputPickerWidth();
    [[nodiscard]] QStringList outputs() const { return content_.outputs; }
    [[nodiscard]] int outputIndex() const { return content_.outputIndex; }
    // Follows routingRowsChanged, so a new label or index elsewhere on the sheet does not make QML
    // read the rows again.
    [[nodiscard]] QQmlListProperty<SettingsRowEntry> routingRows() { return routingRows_.property(this); }
    [[nodiscard]] QString credentialIcon() const { return content_.credentialIcon; }
    [[nodiscard]] QColor credentialIconTint() const { return content_.credentialIconTint; }
    [[nodiscard]] QString credentialTitle() const { return content_.credentialTitle; }
    [[nodiscard]] QString credentialDetail() const { return content_.credentialDetail; }
    [[nodiscard]] bool showsClearButton() const { return content_.showsClearButton; }
    [[nodiscard]] bool clearEnabled() const { return content_.clearEnabled; }
    [[nodiscard]] QString clearLabel() const { return content_.clearLabel; }
    // Sign-in status and credential error are two objects, so both can be visible at once and
    // clearing one leaves the other alone.
    [[nodiscard]] InlineMessageGroup* signInStatus() const { return signInStatus_; }
    [[nodiscard]] InlineMessageGroup* credentialError() const { return credentialError_; }
    [[nodiscard]] QString footnote() const { return content_.footnote; }
    [[nodiscard]] QString privacyLink() const { return content_.privacyLink; }
    [[nodiscard]] QString version() const { return content_.version; }

    // The entry accessors give C++ a const view of the lists. They return references into this
    // object, so do not keep one beyond its lifetime.
    [[nodiscard]] const EntryList<SettingsPanelEntry>& panelEntries() const { return panels_; }
    [[nodiscard]] const EntryList<LanguageEntry>& languageEntries() const { return languages_; }
    [[nodiscard]] const EntryList<SettingsRowEntry>& routingRowEntries() const { return routingRows_; }

Q_SIGNALS:
    // Covers every property backed by Content. One changed label makes all those bindings evaluate
    // again, which is why the three entry lists have signals of their own.
    void changed();
    void panelsChanged();
    void languagesChanged();
    void routingRowsChanged();

private:
    // Holds default values until the first set(): empty texts, false flags and indexes of -1.
    Content content_;
    // Raw pointers without a delete: the QObject parent owns these children. Their order matches
    // the constructor's initializer list, so keep both in step when adding one.
    StatusPillGroup* pill_;
    InlineMessageGroup* languageLock_;
    InlineMessageGroup* sourceLock_;
    InlineMessageGroup* muteExplanation_;
    InlineMessageGroup* signInStatus_;
    InlineMessageGroup* credentialError_;
    // Held by value, so the lists exist as long as the sheet, and set() updates them in place
    // instead of replacing the containers.
    EntryList<SettingsPanelEntry> panels_;
    EntryList<LanguageEntry> languages_;
    EntryList<SettingsRowEntry> routingRows_;
};

}  // namespace orvanelle::ui
