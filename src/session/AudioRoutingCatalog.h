#pragma once

#include <string>
#include <vector>

namespace orvanelle {

// An application that plays audio now and can be captured on its own.
struct MacCaptureApp {
    std::string bundleID;
    std::string displayName;
    friend bool operator==(const MacCaptureApp&, const MacCaptureApp&) = default;
};

// A device translated speech can be played on.
struct MacAudioOutputDevice {
    std::string uid;
    std::string name;
    friend bool operator==(const MacAudioOutputDevice&, const MacAudioOutputDevice&) = default;
};

// What the settings sheet offers: the applications playing audio and the output devices. Called
// on the main thread; answers from what the sound layer knows now.
class AudioRoutingCatalog {
public:
    virtual ~AudioRoutingCatalog() = default;

    [[nodiscard]] virtual std::vector<MacCaptureApp> activeOutputApps() = 0;
    [[nodiscard]] virtual std::vector<MacAudioOutputDevice> outputDevices() = 0;
};

// For builds without a sound layer: nothing to offer beyond the fixed choices.
class EmptyAudioRoutingCatalog final : public AudioRoutingCatalog {
public:
    [[nodiscard]] std::vector<MacCaptureApp> activeOutputApps() override { return {}; }
    [[nodiscard]] std::vector<MacAudioOutputDevice> outputDevices() override { return {}; }
};

}  // namespace orvanelle
