/*
 * Chooses the text shown for each capture source, original-audio mode and output device. A result
 * normally pairs a table key with English wording and, where needed, arguments for its "%@"
 * placeholder; the caller formats it later. Names that come from the system bypass the table
 * through verbatim. Only listeningDescription formats anything itself, because it has to place one
 * localised text inside another.
 */
#include "settings/TranslationSettingsTitles.h"

#include <string>
#include <vector>

namespace orvanelle {

namespace {

// Shared by title and listeningDescription, so an application without a name is called the same in
// both.
platform::LocalizedText selectedAppTitle() {
    return {"capture.selectedApp", "Selected app"};
}

// A name from the system, shown as it is: the empty key is in no table, and a text without
// arguments is not scanned for placeholders.
platform::LocalizedText verbatim(const std::string& name) {
    return {"", name};
}

}  // namespace

platform::LocalizedText title(const CaptureSource& source) {
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio: return {"capture.systemAudio", "System audio"};
        case CaptureSource::Case::microphone: return {"capture.microphone", "Microphone"};
        case CaptureSource::Case::selectedApp:
            // An empty display name would otherwise show as a blank entry.
            return source.displayName().empty() ? selectedAppTitle() : verbatim(source.displayName());
    }
    // Reached only if the kind is none of the listed cases; the result is then an empty text.
    return {};
}

platform::LocalizedText detail(const CaptureSource& source) {
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio:
            return {"capture.systemAudio.detail", "Everything this computer plays, except Orvanelle itself."};
        case CaptureSource::Case::microphone:
            return {"capture.microphone.detail", "Nearby speech from the default microphone."};
        case CaptureSource::Case::selectedApp:
            // The application ID travels as an argument, so the translated sentence can put it
            // wherever its own "%@" stands.
            return {"capture.selectedApp.detail", "Only audio from %@ and related audio processes.",
                    {source.appID()}};
    }
    return {};
}

platform::LocalizedText listeningDescription(const CaptureSource& source,
                                             const platform::Localization& localization) {
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio:
            return {"status.guidance.listeningSystem", "Listening to this computer's audio."};
        case CaptureSource::Case::microphone:
            return {"status.guidance.listeningMic", "Listening to the microphone."};
        case CaptureSource::Case::selectedApp: {
            // Copied because the fallback below may replace it, and the result then takes it over
            // by move.
            std::string name = source.displayName();
            // An argument is plain text and carries no key, so the fallback must be localised
            // before it goes in. With the English wording, a source named "Player" gives
            // "Listening to Player." and one without a name gives "Listening to Selected app."
            if (name.empty()) name = localization.format(selectedAppTitle());
            return {"status.guidance.listeningApp", "Listening to %@.", {std::move(name)}};
        }
    }
    return {};
}

platform::LocalizedText title(OriginalAudioMode mode) {
    switch (mode) {
        case OriginalAudioMode::leaveAlone: return {"original.leaveAlone", "Leave original"};
        case OriginalAudioMode::lower: return {"original.lower", "Lower original"};
        case OriginalAudioMode::mute: return {"original.mute", "Mute original"};
    }
    return {};
}

// Each key is the one used by the mode's title with ".detail" added, so the two stay paired in the
// table.
platform::LocalizedText detail(OriginalAudioMode mode) {
    switch (mode) {
        case OriginalAudioMode::leaveAlone:
            return {"original.leaveAlone.detail", "The source app keeps playing normally."};
        case OriginalAudioMode::lower:
            return {"original.lower.detail", "Orvanelle lowers original audio and plays translation over it."};
        case OriginalAudioMode::mute:
            return {"original.mute.detail", "Orvanelle mutes original playback while translation is active."};
    }
    return {};
}

platform::LocalizedText title(const OutputDeviceSelection& selection) {
    switch (selection.kind()) {
        case OutputDeviceSelection::Case::systemDefault: return {"audioOutput.systemDefault", "System default"};
        case OutputDeviceSelection::Case::device:
            // The type is spelled out because a bare braced list cannot be an operand of the
            // conditional operator.
            return selection.name().empty() ? platform::LocalizedText{"output.selectedDevice", "Selected output"}
                                            : verbatim(selection.name());
    }
    return {};
}

}  // namespace orvanelle
