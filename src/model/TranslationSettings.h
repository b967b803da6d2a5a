#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace orvanelle {

enum class AudioInputSource { systemAudio };

enum class AudioOutputRoute { systemDefault, deviceSpeaker, headphones };

// What happens to the original playback while translated speech plays.
enum class OriginalAudioMode { leaveAlone, lower, mute };

// What a session captures: all playback audio, one application's, or the microphone.
class CaptureSource {
public:
    enum class Case { systemAudio, selectedApp, microphone };

    static CaptureSource systemAudio() { return CaptureSource(Case::systemAudio, {}, {}); }
    static CaptureSource selectedApp(std::string appID, std::string displayName) {
        return CaptureSource(Case::selectedApp, std::move(appID), std::move(displayName));
    }
    static CaptureSource microphone() { return CaptureSource(Case::microphone, {}, {}); }

    [[nodiscard]] Case kind() const { return case_; }
    // Empty unless the case is `selectedApp`.
    [[nodiscard]] const std::string& appID() const { return appID_; }
    [[nodiscard]] const std::string& displayName() const { return displayName_; }

    friend bool operator==(const CaptureSource&, const CaptureSource&) = default;

private:
    CaptureSource(Case kind, std::string appID, std::string displayName)
        : case_(kind), appID_(std::move(appID)), displayName_(std::move(displayName)) {}

    Case case_;
    std::string appID_;
    std::string displayName_;
};

// Where translated speech plays: the system's default output, or one device by UID.
class OutputDeviceSelection {
public:
    enum class Case { systemDefault, device };

    static OutputDeviceSelection systemDefault() { return OutputDeviceSelection(Case::systemDefault, {}, {}); }
    static OutputDeviceSelection device(std::string uid, std::string name) {
        return OutputDeviceSelection(Case::device, std::move(uid), std::move(name));
    }

    [[nodiscard]] Case kind() const { return case_; }
    // Empty unless the case is `device`.
    [[nodiscard]] const std::string& uid() const { return uid_; }
    [[nodiscard]] const std::string& name() const { return name_; }

    friend bool operator==(const OutputDeviceSelection&, const OutputDeviceSelection&) = default;

private:
    OutputDeviceSelection(Case kind, std::string uid, std::string name)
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
    int audioBlendPercent = 100;
    CaptureSource captureSource = CaptureSource::systemAudio();
    OriginalAudioMode originalAudioMode = OriginalAudioMode::leaveAlone;
    OutputDeviceSelection outputDeviceSelection = OutputDeviceSelection::systemDefault();

    friend bool operator==(const TranslationSettings&, const TranslationSettings&) = default;
};

}  // namespace orvanelle

template <>
struct std::hash<orvanelle::CaptureSource> {
    std::size_t operator()(const orvanelle::CaptureSource& source) const noexcept;
};

template <>
struct std::hash<orvanelle::OutputDeviceSelection> {
    std::size_t operator()(const orvanelle::OutputDeviceSelection& selection) const noexcept;
};
