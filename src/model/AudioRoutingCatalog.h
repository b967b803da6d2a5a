#pragma once

#include <string>
#include <vector>

namespace orvanelle {

// An application that plays audio now and can be captured on its own.
struct PlayingApplication {
    std::string appID;
    std::string displayName;
    friend bool operator==(const PlayingApplication&, const PlayingApplication&) = default;
};

// A device translated speech can be played on.
struct OutputDevice {
    std::string uid;
    std::string name;
    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

// What the settings sheet offers: the applications playing audio and the output devices. Called
// on the main thread; answers from what the sound layer knows now.
class AudioRoutingCatalog {
public:
    virtual ~AudioRoutingCatalog() = default;

    [[nodiscard]] virtual std::vector<PlayingApplication> activeOutputApps() = 0;
    [[nodiscard]] virtual std::vector<OutputDevice> outputDevices() = 0;
};

// For builds without a sound layer: nothing to offer beyond the fixed choices.
class EmptyAudioRoutingCatalog final : public AudioRoutingCatalog {
public:
    [[nodiscard]] std::vector<PlayingApplication> activeOutputApps() override { return {}; }
    [[nodiscard]] std::vector<OutputDevice> outputDevices() override { return {}; }
};

}  // namespace orvanelle
