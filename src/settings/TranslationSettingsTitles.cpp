#include "settings/TranslationSettingsTitles.h"

#include <string>
#include <vector>

namespace orvanelle {

namespace {

platform::LocalizedText selectedAppTitle() {
    return {"macCapture.selectedApp", "Selected app"};
}

// A name from the system, shown as it is: the empty key is in no table, and a text without
// arguments is not scanned for placeholders.
platform::LocalizedText verbatim(const std::string& name) {
    return {"", name};
}

}  // namespace

platform::LocalizedText title(const MacCaptureSource& source) {
    switch (source.kind()) {
        case MacCaptureSource::Case::systemAudio: return {"macCapture.systemAudio", "System audio"};
        case MacCaptureSource::Case::microphone: return {"macCapture.microphone", "Microphone"};
        case MacCaptureSource::Case::selectedApp:
            return source.displayName().empty() ? selectedAppTitle() : verbatim(source.displayName());
    }
    return {};
}

platform::LocalizedText detail(const MacCaptureSource& source) {
    switch (source.kind()) {
        case MacCaptureSource::Case::systemAudio:
            return {"macCapture.systemAudio.detail", "All Mac playback audio that macOS allows Orvanelle to capture."};
        case MacCaptureSource::Case::microphone:
            return {"macCapture.microphone.detail", "Nearby speech from the Mac microphone."};
        case MacCaptureSource::Case::selectedApp:
            return {"macCapture.selectedApp.detail", "Only audio from %@ and related audio processes.",
                    {source.bundleID()}};
    }
    return {};
}

platform::LocalizedText listeningDescription(const MacCaptureSource& source,
                                             const platform::Localization& localization) {
    switch (source.kind()) {
        case MacCaptureSource::Case::systemAudio:
            return {"status.guidance.macListeningSystem", "Listening to Mac audio."};
        case MacCaptureSource::Case::microphone:
            return {"status.guidance.macListeningMic", "Listening to the microphone."};
        case MacCaptureSource::Case::selectedApp: {
            std::string name = source.displayName();
            if (name.empty()) name = localization.format(selectedAppTitle());
            return {"status.guidance.macListeningApp", "Listening to %@.", {std::move(name)}};
        }
    }
    return {};
}

platform::LocalizedText title(MacOriginalAudioMode mode) {
    switch (mode) {
        case MacOriginalAudioMode::leaveAlone: return {"macOriginal.leaveAlone", "Leave original"};
        case MacOriginalAudioMode::lower: return {"macOriginal.lower", "Lower original"};
        case MacOriginalAudioMode::mute: return {"macOriginal.mute", "Mute original"};
    }
    return {};
}

platform::LocalizedText detail(MacOriginalAudioMode mode) {
    switch (mode) {
        case MacOriginalAudioMode::leaveAlone:
            return {"macOriginal.leaveAlone.detail", "The source app keeps playing normally."};
        case MacOriginalAudioMode::lower:
            return {"macOriginal.lower.detail", "Orvanelle lowers original audio and plays translation over it."};
        case MacOriginalAudioMode::mute:
            return {"macOriginal.mute.detail", "Orvanelle mutes original playback while translation is active."};
    }
    return {};
}

platform::LocalizedText title(const MacOutputDeviceSelection& selection) {
    switch (selection.kind()) {
        case MacOutputDeviceSelection::Case::systemDefault: return {"audioOutput.systemDefault", "System default"};
        case MacOutputDeviceSelection::Case::device:
            return selection.name().empty() ? platform::LocalizedText{"macOutput.selectedDevice", "Selected output"}
                                            : verbatim(selection.name());
    }
    return {};
}

}  // namespace orvanelle
