#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace orvanelle {

enum class AudioInputSource { systemAudio };

enum class AudioOutputRoute { systemDefault, deviceSpeaker, headphones };

// What happens to the original playback while translated speech plays.
enum class MacOriginalAudioMode { leaveAlone, lower, mute };

// What a session captures: all playback audio, one application's, or the microphone.
class MacCaptureSource {
public:
    enum class Case { systemAudio, selectedApp, microphone };

    static MacCaptureSource systemAudio() { return MacCaptureSource(Case::systemAudio, {}, {}); }
    static MacCaptureSource selectedApp(std::string bundleID, std::string displayName) {
        return MacCaptureSource(Case::selectedApp, std::move(bundleID), std::move(displayName));
    }
    static MacCaptureSource microphone() { return MacCaptureSource(Case::microphone, {}, {}); }

    [[nodiscard]] Case kind() const { return case_; }
    // Empty unless the case is `selectedApp`.
    [[nodiscard]] const std::string& bundleID() const { return bundleID_; }
    [[nodiscard]] const std::string& displayName() const { return displayName_; }

    friend bool operator==(const MacCaptureSource&, const MacCaptureSource&) = default;

private:
    MacCaptureSource(Case kind, std::string bundleID, std::string displayName)
        : case_(kind), bundleID_(std::move(bundleID)), displayName_(std::move(displayName)) {}

    Case case_;
    std::string bundleID_;
    std::string displayName_;
};

// Where translated speech plays: the system's default output, or one device by UID.
class MacOutputDeviceSelection {
public:
    enum class Case { systemDefault, device };

    static MacOutputDeviceSelection systemDefault() { return MacOutputDeviceSelection(Case::systemDefault, {}, {}); }
    static MacOutputDeviceSelection device(std::string uid, std::string name) {
        return MacOutputDeviceSelection(Case::device, std::move(uid), std::move(name));
    }

    [[nodiscard]] Case kind() const { return case_; }
    // Empty unless the case is `device`.
    [[nodiscard]] const std::string& uid() const { return uid_; }
    [[nodiscard]] const std::string& name() const { return name_; }

    friend bool operator==(const MacOutputDeviceSelection&, const MacOutputDeviceSelection&) = default;

private:
    MacOutputDeviceSelection(Case kind, std::string uid, std::string name)
        : case_(kind), uid_(std::move(uid)), name_(std::move(name)) {}

    Case case_;
    std::string uid_;
    std::string name_;
};

// The user's settings, carried into every session start and update.
struct TranslationSettings {
    // Fields are set one by one; the defaults are the settings of an empty database apart from
    // the language codes, which the settings store derives from the user's languages.
    TranslationSettings() = default;

    std::string targetLanguageCode = "en";
    std::string conversationLocalLanguageCode = "en";
    std::string conversationPartnerLanguageCode = "en";
    AudioInputSource audioInputSource = AudioInputSource::systemAudio;
    AudioOutputRoute audioOutputRoute = AudioOutputRoute::systemDefault;
    int macAudioBlendPercent = 100;
    MacCaptureSource macCaptureSource = MacCaptureSource::systemAudio();
    MacOriginalAudioMode macOriginalAudioMode = MacOriginalAudioMode::leaveAlone;
    MacOutputDeviceSelection macOutputDeviceSelection = MacOutputDeviceSelection::systemDefault();

    friend bool operator==(const TranslationSettings&, const TranslationSettings&) = default;
};

}  // namespace orvanelle

template <>
struct std::hash<orvanelle::MacCaptureSource> {
    std::size_t operator()(const orvanelle::MacCaptureSource& source) const noexcept;
};

template <>
struct std::hash<orvanelle::MacOutputDeviceSelection> {
    std::size_t operator()(const orvanelle::MacOutputDeviceSelection& selection) const noexcept;
};
