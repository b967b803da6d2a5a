/*
 * Wraps plain values as objects whose properties QML can bind to but not write. C++ code builds a
 * complete Content and passes it to a group's set(), which stores it and signals; the getters then
 * hand single fields to the bindings. Fixed layout values are static getters behind CONSTANT
 * properties and stay outside Content. Two groups hold further objects: the start/stop control
 * owns its glow, and the signal meter keeps a list of bar entries that each have their own signal.
 * Texts, colours and sizes in a Content are decided before set() is called.
 */
#pragma once

#include "ui/ViewGroup.h"

#include <QColor>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// What the main window's views show, one group per view. Each group holds its content as a value
// and notifies (through `changed`) only when a new content differs from the one it holds.
namespace orvanelle::ui {

// The layout by session state, the header and the footer (AppRootView).
class RootViewGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(bool isTranslating READ isTranslating NOTIFY changed)
    Q_PROPERTY(bool showsTranslationSurface READ showsTranslationSurface NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing NOTIFY changed)
    Q_PROPERTY(qreal verticalInset READ verticalInset NOTIFY changed)
    Q_PROPERTY(qreal horizontalInset READ horizontalInset CONSTANT)
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(qreal settingsButtonSize READ settingsButtonSize CONSTANT)
    Q_PROPERTY(QString openSettingsLabel READ openSettingsLabel NOTIFY changed)
    Q_PROPERTY(QString openSettingsToolTip READ openSettingsToolTip NOTIFY changed)
    Q_PROPERTY(QString announcement READ announcement NOTIFY changed)
    Q_PROPERTY(QColor footerTint READ footerTint NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(qreal statusMessagesMaximumWidth READ statusMessagesMaximumWidth CONSTANT)

public:
    // The defaulted comparison covers every field, so a field added here takes part in change
    // detection by itself; it still needs a getter and a Q_PROPERTY to reach QML.
    // QmlTranslationViewModel fills the struct with designated initializers, which C++ accepts
    // only in declaration order, so moving a field here means moving it there too.
    struct Content {
        bool isTranslating = false;
        bool showsTranslationSurface = false;
        qreal spacing = 0;
        qreal verticalInset = 0;
        QString subtitle;
        QString openSettingsLabel;
        QString openSettingsToolTip;
        QString announcement;
        QColor footerTint;
        // The same title also goes to MessagesGroup; both are filled from one value of the view
        // model, so they have to be kept in step when either changes.
        QString statusTitle;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Takes the whole state at once, never a single field. One signal serves all the non-constant
    // properties, so a new subtitle alone also makes bindings on spacing or footerTint read again.
    // A first content equal to the defaults sends nothing, which is harmless because the bindings
    // already read those defaults.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] bool isTranslating() const { return content_.isTranslating; }
    [[nodiscard]] bool showsTranslationSurface() const { return content_.showsTranslationSurface; }
    [[nodiscard]] qreal spacing() const { return content_.spacing; }
    [[nodiscard]] qreal verticalInset() const { return content_.verticalInset; }
    // Static, and defined in the .cpp file so that users of this header don't pull in the view
    // headers. The property is CONSTANT: QML gets no signal for it, so the value must not start to
    // depend on session state without moving into Content.
    [[nodiscard]] static qreal horizontalInset();
    [[nodiscard]] static QString applicationName();
    [[nodiscard]] QString subtitle() const { return content_.subtitle; }
    [[nodiscard]] static qreal settingsButtonSize();
    [[nodiscard]] QString openSettingsLabel() const { return content_.openSettingsLabel; }
    [[nodiscard]] QString openSettingsToolTip() const { return content_.openSettingsToolTip; }
    [[nodiscard]] QString announcement() const { return content_.announcement; }
    [[nodiscard]] QColor footerTint() const { return content_.footerTint; }
    [[nodiscard]] QString statusTitle() const { return content_.statusTitle; }
    [[nodiscard]] static qreal statusMessagesMaximumWidth();

Q_SIGNALS:
    // Sent after content_ has been replaced, so a handler that calls the getters sees the new
    // values.
    void changed();

private:
    // Default-constructed until the first set(): flags false, sizes zero, strings empty and an
    // invalid QColor.
    Content content_;
};

// The capsule that tells whether a credential is stored (CredentialStatusBadge).
class CredentialBadgeGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QColor iconTint READ iconTint NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    // Icon, tint and title travel together because all three follow from the same credential
    // state; replacing them in one step keeps QML from pairing a new icon with an old title.
    struct Content {
        QString iconName;
        QColor iconTint;
        QString title;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Passing an equal content is cheap and silent, so the caller can push the badge on every
    // refresh without tracking whether the credential state moved.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] QColor iconTint() const { return content_.iconTint; }
    [[nodiscard]] QString title() const { return content_.title; }

Q_SIGNALS:
    void changed();

private:
    // The only copy the getters read; nothing outside set() writes it.
    Content content_;
};

// The glow behind the start/stop control (VolumeGlow).
class VolumeGlowGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of TranslationControlGroup")
    Q_PROPERTY(qreal innerRadius READ innerRadius CONSTANT)
    Q_PROPERTY(qreal outerRadius READ outerRadius NOTIFY changed)
    Q_PROPERTY(qreal signalBlueOpacity READ signalBlueOpacity NOTIFY changed)
    Q_PROPERTY(qreal signalBlueSoftOpacity READ signalBlueSoftOpacity NOTIFY changed)
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)

public:
    // Everything starts at zero, scale and opacity included, so a glow that was never set draws
    // nothing. The inner radius is missing here because it is fixed; only the outer one follows
    // the level.
    struct Content {
        qreal outerRadius = 0;
        qreal signalBlueOpacity = 0;
        qreal signalBlueSoftOpacity = 0;
        qreal scale = 0;
        qreal opacity = 0;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Floating-point fields are compared exactly, so even a tiny move of the level counts as a
    // change and reaches QML.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    // Read through a CONSTANT property, unlike outerRadius(), which bindings have to follow
    // through `changed`.
    [[nodiscard]] static qreal innerRadius();
    [[nodiscard]] qreal outerRadius() const { return content_.outerRadius; }
    [[nodiscard]] qreal signalBlueOpacity() const { return content_.signalBlueOpacity; }
    [[nodiscard]] qreal signalBlueSoftOpacity() const { return content_.signalBlueSoftOpacity; }
    [[nodiscard]] qreal scale() const { return content_.scale; }
    [[nodiscard]] qreal opacity() const { return content_.opacity; }

Q_SIGNALS:
    void changed();

private:
    // Belongs to the glow alone: its signal is separate from that of the surrounding
    // TranslationControlGroup, so bindings on one don't run again for the other.
    Content content_;
};

// The large circular start/stop button (TranslationControl); its glow is a group of its own.
class TranslationControlGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(bool isTranslating READ isTranslating NOTIFY changed)
    Q_PROPERTY(qreal level READ level NOTIFY changed)
    Q_PROPERTY(qreal levelAnimationMs READ levelAnimationMs CONSTANT)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(qreal iconSize READ iconSize NOTIFY changed)
    Q_PROPERTY(QColor iconTint READ iconTint NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(qreal discOpacity READ discOpacity NOTIFY changed)
    Q_PROPERTY(qreal ringOpacity READ ringOpacity NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue NOTIFY changed)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY changed)
    Q_PROPERTY(orvanelle::ui::VolumeGlowGroup* glow READ glow CONSTANT)

public:
    // Holds the button's own values only. The glow's are left out on purpose of this struct's
    // comparison, so a change in the glow can't make this group signal, nor the other way round.
    struct Content {
        bool isTranslating = false;
        // The level as shown, already worked out by the caller; levelAnimationMs gives QML the
        // time to use when it moves to a new one.
        qreal level = 0;
        QString iconName;
        qreal iconSize = 0;
        QColor iconTint;
        QString title;
        qreal discOpacity = 0;
        qreal ringOpacity = 0;
        QString accessibilityLabel;
        QString accessibilityValue;
        QString toolTip;
        friend bool operator==(const Content&, const Content&) = default;
    };

    // The glow gets this group as its QObject parent, which deletes it together with the group. It
    // exists from construction on, so glow() never returns null and the caller can fill it before
    // the first set().
    explicit TranslationControlGroup(QObject* parent = nullptr) : QObject(parent), glow_(new VolumeGlowGroup(this)) {}
    // Doesn't touch the glow; whoever updates the control has to call glow()->set() as well, or
    // the two show different levels.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] bool isTranslating() const { return content_.isTranslating; }
    [[nodiscard]] qreal level() const { return content_.level; }
    // The one number of the control that doesn't pass through Content, since it is the same in
    // every state.
    [[nodiscard]] static qreal levelAnimationMs();
    [[nodiscard]] QString iconName() const { return content_.iconName; }
    [[nodiscard]] qreal iconSize() const { return content_.iconSize; }
    [[nodiscard]] QColor iconTint() const { return content_.iconTint; }
    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] qreal discOpacity() const { return content_.discOpacity; }
    [[nodiscard]] qreal ringOpacity() const { return content_.ringOpacity; }
    [[nodiscard]] QString accessibilityLabel() const { return content_.accessibilityLabel; }
    [[nodiscard]] QString accessibilityValue() const { return content_.accessibilityValue; }
    [[nodiscard]] QString toolTip() const { return content_.toolTip; }
    // A const method that hands out a modifiable pointer: C++ fills the glow through it. The
    // property can be CONSTANT because the pointer stays the same for the group's lifetime, while
    // the glow's own properties signal their changes.
    [[nodiscard]] VolumeGlowGroup* glow() const { return glow_; }

Q_SIGNALS:
    void changed();

private:
    Content content_;
    // Set once in the constructor and owned through the QObject parent, so it must not be deleted
    // here.
    VolumeGlowGroup* glow_;
};

// One bar of the signal meter.
class MeterBarEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of SignalMeterGroup")
    Q_PROPERTY(qreal heightFraction READ heightFraction NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)

public:
    // A plain value, apart from the QObject, so that a whole row of bars can be built and passed
    // in a std::vector; QObjects can't be copied into one. SignalMeterGroup::set() names this
    // nested type, which is why this class has to come first.
    struct Content {
        // A fraction of the bar area, not a height in pixels; the area's own height is
        // SignalMeterGroup's barAreaHeight.
        qreal heightFraction = 0;
        qreal opacity = 0;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Called for a single bar, so when the level moves two bars, only the bindings of those two
    // are read again.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] qreal heightFraction() const { return content_.heightFraction; }
    [[nodiscard]] qreal opacity() const { return content_.opacity; }

Q_SIGNALS:
    void changed();

private:
    // Kept per bar, which lets one bar compare and signal without looking at its neighbours.
    Content content_;
};

// The bar meter of the captured signal (AudioSignalMeter).
class SignalMeterGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(bool hasSignal READ hasSignal NOTIFY changed)
    Q_PROPERTY(bool showsHeader READ showsHeader NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString signalText READ signalText NOTIFY changed)
    Q_PROPERTY(QColor signalTint READ signalTint NOTIFY changed)
    Q_PROPERTY(qreal barAreaHeight READ barAreaHeight NOTIFY changed)
    Q_PROPERTY(qreal levelBarHeight READ levelBarHeight NOTIFY changed)
    Q_PROPERTY(int barCount READ barCount NOTIFY barsChanged)
    Q_PROPERTY(QQmlListProperty<orvanelle::ui::MeterBarEntry> bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(bool barFillIsGradient READ barFillIsGradient NOTIFY changed)
    Q_PROPERTY(qreal levelFillFraction READ levelFillFraction NOTIFY changed)
    Q_PROPERTY(qreal levelAnimationMs READ levelAnimationMs CONSTANT)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue NOTIFY changed)

public:
    // The bars are missing here because they change far more often than the texts: kept apart, a
    // moving level doesn't by itself make bindings on the header or tint run again.
    struct Content {
        bool isActive = false;
        bool hasSignal = false;
        bool showsHeader = false;
        QString header;
        QString signalText;
        QColor signalTint;
        qreal barAreaHeight = 0;
        qreal levelBarHeight = 0;
        bool barFillIsGradient = false;
        // A single fill value next to the separate bars, so it can change with the level even when
        // the number of bars stays the same.
        qreal levelFillFraction = 0;
        QString accessibilityLabel;
        QString accessibilityValue;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Each bar notifies its own change; the list notifies only when the number of bars changed.
    void set(Content content, const std::vector<MeterBarEntry::Content>& bars);

    [[nodiscard]] bool isActive() const { return content_.isActive; }
    [[nodiscard]] bool hasSignal() const { return content_.hasSignal; }
    [[nodiscard]] bool showsHeader() const { return content_.showsHeader; }
    [[nodiscard]] QString header() const { return content_.header; }
    [[nodiscard]] QString signalText() const { return content_.signalText; }
    [[nodiscard]] QColor signalTint() const { return content_.signalTint; }
    [[nodiscard]] qreal barAreaHeight() const { return content_.barAreaHeight; }
    [[nodiscard]] qreal levelBarHeight() const { return content_.levelBarHeight; }
    // Taken from the list itself and tied to barsChanged, so the count and the list can't
    // disagree. The cast turns the container's size into the int that the property declares.
    [[nodiscard]] int barCount() const { return static_cast<int>(bars_.size()); }
    // Not const, unlike the other getters, because the list property is made with this group as
    // its owner. QML gets a view onto the entries rather than a copy of them.
    [[nodiscard]] QQmlListProperty<MeterBarEntry> bars() { return bars_.property(this); }
    // Read-only access to the same entries for C++ callers, without going through the QML list
    // type.
    [[nodiscard]] const EntryList<MeterBarEntry>& barEntries() const { return bars_; }
    [[nodiscard]] bool barFillIsGradient() const { return content_.barFillIsGradient; }
    [[nodiscard]] qreal levelFillFraction() const { return content_.levelFillFraction; }
    // Comes from AudioSignalMeter, so the meter's timing can differ from that of the start/stop
    // control although the properties share a name.
    [[nodiscard]] static qreal levelAnimationMs();
    [[nodiscard]] QString accessibilityLabel() const { return content_.accessibilityLabel; }
    [[nodiscard]] QString accessibilityValue() const { return content_.accessibilityValue; }

Q_SIGNALS:
    void changed();
    // Separate from `changed`, because a view that hears it may rebuild its bar items, which would
    // be wasteful for a mere change of height.
    void barsChanged();

private:
    Content content_;
    // Holds the entry objects; set() hands them new values through update(), so they aren't
    // described by content_ at all.
    EntryList<MeterBarEntry> bars_;
};

// The status lines under the meter: the status title, guidance and the last error.
class MessagesGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString guidance READ guidance NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    // The flag and the text of the error are separate fields: an error whose text is empty still
    // has hasError set, so QML should test the flag and not the text.
    struct Content {
        QString statusTitle;
        QString guidance;
        bool hasError = false;
        QString error;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Title, guidance and error are replaced as one, so an error that went away can't linger
    // beside the new status title.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString statusTitle() const { return content_.statusTitle; }
    [[nodiscard]] QString guidance() const { return content_.guidance; }
    [[nodiscard]] bool hasError() const { return content_.hasError; }
    [[nodiscard]] QString error() const { return content_.error; }

Q_SIGNALS:
    void changed();

private:
    // Starts with hasError false, so no error line is called for before the first set().
    Content content_;
};

// The credential setup panel shown while no credential is stored (AppRootView's setup texts).
class CredentialSetupGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of QmlTranslationViewModel")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY changed)
    Q_PROPERTY(QString fieldPlaceholder READ fieldPlaceholder NOTIFY changed)
    Q_PROPERTY(QString pasteLabel READ pasteLabel NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool hasSignInStatus READ hasSignInStatus NOTIFY changed)
    Q_PROPERTY(QString signInStatus READ signInStatus NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString signInLabel READ signInLabel NOTIFY changed)
    Q_PROPERTY(bool signInAvailable READ signInAvailable NOTIFY changed)
    Q_PROPERTY(QString signInUnavailable READ signInUnavailable NOTIFY changed)
    Q_PROPERTY(QString cancelSignInLabel READ cancelSignInLabel NOTIFY changed)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(bool hasSignInAddress READ hasSignInAddress NOTIFY changed)
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY changed)
    Q_PROPERTY(QString signInAddressPrompt READ signInAddressPrompt NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(QString privacyLink READ privacyLink NOTIFY changed)

public:
    // Several texts come with a flag (hasSignInStatus, hasError, hasSignInAddress); when the flag
    // is off the text is empty, and QML should decide visibility by the flag. isBusy and
    // isSigningIn are separate because they come from different questions to the view model.
    struct Content {
        QString title;
        QString fieldLabel;
        QString fieldPlaceholder;
        QString pasteLabel;
        QString saveLabel;
        bool isBusy = false;
        bool hasSignInStatus = false;
        QString signInStatus;
        bool hasError = false;
        QString error;
        QString signInLabel;
        // Off while something has to be set up first, which `signInUnavailable` says in one line.
        bool signInAvailable = true;
        // Empty while signInAvailable is true; the view model derives both from the same optional
        // message.
        QString signInUnavailable;
        QString cancelSignInLabel;
        bool isSigningIn = false;
        // Off also for an address that is present but empty, which is stricter than hasError and
        // hasSignInStatus: those only ask whether a message exists.
        bool hasSignInAddress = false;
        QString signInAddress;
        QString signInAddressPrompt;
        QString footer;
        QString privacyLink;
        friend bool operator==(const Content&, const Content&) = default;
    };

    using QObject::QObject;
    // Labels that never change between refreshes are passed each time along with the live state;
    // the comparison covers them too, so a label with a new translation also reaches QML.
    void set(Content content) {
        if (replaceIfChanged(content_, std::move(content))) Q_EMIT changed();
    }

    [[nodiscard]] QString title() const { return content_.title; }
    [[nodiscard]] QString fieldLabel() const { return content_.fieldLabel; }
    [[nodiscard]] QString fieldPlaceholder() const { return content_.fieldPlaceholder; }
    [[nodiscard]] QString pasteLabel() const { return content_.pasteLabel; }
    [[nodiscard]] QString saveLabel() const { return content_.saveLabel; }
    [[nodiscard]] bool isBusy() const { return content_.isBusy; }
    [[nodiscard]] bool hasSignInStatus() const { return content_.hasSignInStatus; }
    [[nodiscard]] QString signInStatus() const { return content_.signInStatus; }
    [[nodiscard]] bool hasError() const { return content_.hasError; }
    [[nodiscard]] QString error() const { return content_.error; }
    [[nodiscard]] QString signInLabel() const { return content_.signInLabel; }
    // The one flag of this group that starts out true, so sign-in counts as available until a
    // set() says otherwise.
    [[nodiscard]] bool signInAvailable() const { return content_.signInAvailable; }
    [[nodiscard]] QString signInUnavailable() const { return content_.signInUnavailable; }
    [[nodiscard]] QString cancelSignInLabel() const { return content_.cancelSignInLabel; }
    [[nodiscard]] bool isSigningIn() const { return content_.isSigningIn; }
    [[nodiscard]] bool hasSignInAddress() const { return content_.hasSignInAddress; }
    [[nodiscard]] QString signInAddress() const { return content_.signInAddress; }
    [[nodiscard]] QString signInAddressPrompt() const { return content_.signInAddressPrompt; }
    [[nodiscard]] QString footer() const { return content_.footer; }
    [[nodiscard]] QString privacyLink() const { return content_.privacyLink; }

Q_SIGNALS:
    void changed();

private:
    // Holds texts and flags only; the API key typed into the field isn't part of it and goes to
    // QmlTranslationViewModel::saveApiKey() instead.
    Content content_;
};

}  // namespace orvanelle::ui
