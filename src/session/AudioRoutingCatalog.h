#pragma once

#include <string>
#include <vector>

namespace orvanelle {

// An application that plays audio now and can be captured on its own.
struct CapturableApplication {
    std::string bundleID;
    std::string displayName;
    friend bool operator==(const CapturableApplication&, const CapturableApplication&) = default;
};

// A device translated speech can be played on.
struct AudioOutputDevice {
    std::string uid;
    std::string name;
    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

// What the settings sheet offers: the applications playing audio and the output devices. Called
// on the main thread; answers from what the sound layer knows now.
class AudioRoutingCatalog {
public:
    virtual ~AudioRoutingCatalog() = default;

    [[nodiscard]] virtual std::vector<CapturableApplication> activeOutputApps() = 0;
    [[nodiscard]] virtual std::vector<AudioOutputDevice> outputDevices() = 0;
};

// For builds without a sound layer: nothing to offer beyond the fixed choices.
class EmptyAudioRoutingCatalog final : public AudioRoutingCatalog {
public:
    [[nodiscard]] std::vector<CapturableApplication> activeOutputApps() override { return {}; }
    [[nodiscard]] std::vector<AudioOutputDevice> outputDevices() override { return {}; }
};

}  // namespace orvanelle
