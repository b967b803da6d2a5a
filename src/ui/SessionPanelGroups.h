/*
 * Holds the session panel's state as a tree of QObjects that QML binds to and C++ fills. QObjects
 * cannot be copied, so state arrives as plain Content values: set() hands one to replaceIfChanged
 * and emits the notify signal only when that reports a change. SessionPanelGroup is the root and
 * owns the transcript and usage groups, which in turn hold the transcript windows and usage lines.
 * Setting a parent does not reach its child groups, so a caller refreshes each through its
 * accessor. Chips, strip entries and usage lines sit in EntryLists, whose list signals are
 * separate from the entries' own.
 */
#pragma once

#include "ui/ViewGroup.h"

#include <QColor>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The session panel under the status lines: its chips or its strip, the live transcripts and the usage.
namespace orvanelle::ui {

// One card of the session panel (StatusChip).
class StatusChipEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SessionPanelGroup")
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The title as a screen reader says it: not upper-cased.
    Q_PROPERTY(QString spokenTitle READ spokenTitle NOTIFY changed)
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)

public:
    // A new property needs a field here, a getter and a Q_PROPERTY; the defaulted comparison then
    // includes the field by itself.
    struct Content {
        QString iconName;
        QString title;
        QString spokenTitle;
        QString value;
        // QColor compares its colour spec too, so the same red given as RGB and as HSV counts as
        // two different tints.
        QColor tint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Taken by value and moved on, so a caller can give up a temporary without copying its
    // strings.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    // Returning QString by value is cheap, because Qt shares the characters until one copy is
    // modified.
    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString spokenTitle() const { return content_.spokenTitle; }
    [[nodiscard]] QString value() const { return content_.value; }
    [[nodiscard]] QColor tint() const { return content_.tint; }

Q_SIGNALS:
    // One signal serves all five properties, so a new value alone also makes bindings on iconName
    // or title read again.
    void changed();

private:
    // Until the first set() the strings are empty and the tint is an invalid QColor.
    Content content_;
};

// One entry of the compact strip (CompactStatusItem).
class CompactStatusEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SessionPanelGroup")
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)

public:
    // Has no title, unlike a chip's Content, so the two types cannot be swapped in the arguments
    // of SessionPanelGroup::set.
    struct Content {
        QString iconName;
        QString value;
        QColor tint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Changes only this entry; whether the strip as a whole notifies is decided in
    // SessionPanelGroup::set.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QString value() const { return content_.value; }
    [[nodiscard]] QColor tint() const { return content_.tint; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// One scrolling transcript box (TranscriptWindow).
class TranscriptWindowGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of TranscriptPanelGroup")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)
    Q_PROPERTY(bool isPrimary READ isPrimary NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(qreal fillOpacity READ fillOpacity NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(qreal outlineOpacity READ outlineOpacity NOTIFY changed)
    Q_PROPERTY(QString bottomID READ bottomID CONSTANT)
    Q_PROPERTY(qreal scrollAnimationMs READ scrollAnimationMs CONSTANT)

public:
    // The numbers and flags have initializers because a default-initialized Content would
    // otherwise leave them indeterminate; the strings and colours construct themselves.
    struct Content {
        QString title;
        QString transcript;
        QString placeholder;
        // Kept apart from the transcript text: nothing here derives it from an empty transcript,
        // so the caller has to keep the two in step.
        bool showsPlaceholder = false;
        // Compared exactly, like the opacities: a height computed as 0.1 + 0.2 differs from 0.3
        // and counts as a change.
        qreal height = 0;
        bool isPrimary = false;
        QColor textColor;
        QColor fill;
        qreal fillOpacity = 0;
        QColor outline;
        qreal outlineOpacity = 0;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // The whole box is replaced at once, so a handler of changed() never sees a new transcript
    // beside an old placeholder flag.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString transcript() const { return content_.transcript; }
    [[nodiscard]] QString placeholder() const { return content_.placeholder; }
    [[nodiscard]] bool showsPlaceholder() const { return content_.showsPlaceholder; }
    [[nodiscard]] qreal height() const { return content_.height; }
    [[nodiscard]] bool isPrimary() const { return content_.isPrimary; }
    [[nodiscard]] QColor textColor() const { return content_.textColor; }
    [[nodiscard]] QColor fill() const { return content_.fill; }
    [[nodiscard]] qreal fillOpacity() const { return content_.fillOpacity; }
    [[nodiscard]] QColor outline() const { return content_.outline; }
    [[nodiscard]] qreal outlineOpacity() const { return content_.outlineOpacity; }
    // Static and declared CONSTANT: QML gets no change signal for it, so the value must stay the
    // same while the object lives. The definition is in the .cpp file, which keeps the view's
    // header out of this one.
    [[nodiscard]] static QString bottomID();
    [[nodiscard]] static qreal scrollAnimationMs();

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// The two live transcripts under their header (LiveTranscriptPanel).
class TranscriptPanelGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SessionPanelGroup")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QColor detailTint READ detailTint NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::TranscriptWindowGroup* translated READ translated CONSTANT)
    Q_PROPERTY(orvanelle::ui::TranscriptWindowGroup* original READ original CONSTANT)

public:
    // Covers the header only. The texts of the two windows belong to their own groups and do not
    // take part in this comparison.
    struct Content {
        QString title;
        QString detail;
        QColor detailTint;
        friend bool operator==(const Content&, const Content&) = default;
    };

    // The windows get this object as parent, so Qt deletes them with it and the QML engine does
    // not garbage-collect them. The QObject base is built first, which makes passing this here
    // valid.
    explicit TranscriptPanelGroup(QObject* parent = nullptr)
        : QObject(parent), translated_(new TranscriptWindowGroup(this)), original_(new TranscriptWindowGroup(this)) {}
    // Leaves both windows as they are; fill them through translated() and original().
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString detail() const { return content_.detail; }
    [[nodiscard]] QColor detailTint() const { return content_.detailTint; }
    // The pointer is fixed for the life of the panel, hence CONSTANT. A binding through it follows
    // the window's own changed() signal.
    [[nodiscard]] TranscriptWindowGroup* translated() const { return translated_; }
    [[nodiscard]] TranscriptWindowGroup* original() const { return original_; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
    // Declared in the order the constructor initializes them; they are set there and not
    // reassigned.
    TranscriptWindowGroup* translated_;
    TranscriptWindowGroup* original_;
};

// One line of the usage under the session panel's cards.
class UsageLineEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by UsageGroup")
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    // A struct around a single string, so that a usage line offers the same Content and set()
    // shape as the other entries.
    struct Content {
        QString text;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString text() const { return content_.text; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
};

// The usage under the session panel's cards, a line each: this session's audio sent and received
// (UsageLines).
class UsageGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SessionPanelGroup")
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::UsageLineEntry> lines READ lines NOTIFY linesChanged)

public:
    using QObject::QObject;
    // Each line notifies its own change; the list notifies only when the number of lines changed.
    void set(const std::vector<UsageLineEntry::Content>& lines) {
        // By the rule above, two lines replaced by two others leave linesChanged silent, while
        // going from two to three emits it.
        if (lines_.update(this, lines)) Q_EMIT linesChanged();
    }

    // QML's int is 32 bits wide, so the container's size is narrowed explicitly.
    [[nodiscard]] int lineCount() const { return static_cast<int>(lines_.size()); }
    // Not const, because the list property is built with this object as its owner.
    [[nodiscard]] QQmlListProperty<UsageLineEntry> lines() { return lines_.property(this); }
    // Read access for C++ callers, without going through QML's list interface. The reference is
    // valid only while the group lives.
    [[nodiscard]] const EntryList<UsageLineEntry>& lineEntries() const { return lines_; }

Q_SIGNALS:
    void linesChanged();

private:
    EntryList<UsageLineEntry> lines_;
};

// The panel under the status lines (SessionStatusPanel).
class SessionPanelGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(bool showsTranscripts READ showsTranscripts NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::StatusChipEntry> chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::CompactStatusEntry> strip READ strip NOTIFY stripChanged)
    Q_PROPERTY(orvanelle::ui::TranscriptPanelGroup* transcripts READ transcripts CONSTANT)
    Q_PROPERTY(orvanelle::ui::UsageGroup* usage READ usage CONSTANT)

public:
    // Holds what belongs to the panel as a whole; chips and strip come as separate arguments so
    // that they can notify separately.
    struct Content {
        bool showsTranscripts = false;
        QString accessibilityLabel;
        friend bool operator==(const Content&, const Content&) = default;
    };

    // Both child groups exist from construction on, so transcripts() and usage() do not return
    // null.
    explicit SessionPanelGroup(QObject* parent = nullptr)
        : QObject(parent), transcripts_(new TranscriptPanelGroup(this)), usage_(new UsageGroup(this)) {}
    // Each chip and strip entry notifies its own change; a list notifies only when the number of
    // its entries changed.
    void set(Content content, const std::vector<StatusChipEntry::Content>& chips,
             const std::vector<CompactStatusEntry::Content>& strip);

    // Only a flag for the view: the transcript group exists and can be filled while this is false.
    [[nodiscard]] bool showsTranscripts() const { return content_.showsTranscripts; }
    [[nodiscard]] QString accessibilityLabel() const { return content_.accessibilityLabel; }
    [[nodiscard]] QQmlListProperty<StatusChipEntry> chips() { return chips_.property(this); }
    [[nodiscard]] QQmlListProperty<CompactStatusEntry> strip() { return strip_.property(this); }
    [[nodiscard]] const EntryList<StatusChipEntry>& chipEntries() const { return chips_; }
    [[nodiscard]] const EntryList<CompactStatusEntry>& stripEntries() const { return strip_; }
    // Not touched by set(): the caller updates the transcripts and the usage through these
    // pointers.
    [[nodiscard]] TranscriptPanelGroup* transcripts() const { return transcripts_; }
    [[nodiscard]] UsageGroup* usage() const { return usage_; }

Q_SIGNALS:
    void changed();
    // Separate from changed(), so a new accessibility label does not make QML read the chip list
    // again.
    void chipsChanged();
    void stripChanged();

private:
    Content content_;
    EntryList<StatusChipEntry> chips_;
    EntryList<CompactStatusEntry> strip_;
    // Owned through the QObject parent, so there is no delete here and none should be added.
    TranscriptPanelGroup* transcripts_;
    UsageGroup* usage_;
};

}  // namespace orvanelle::ui
