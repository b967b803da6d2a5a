#pragma once

#include "platform/TextCollation.h"
#include "platform/audio/AudioHardware.h"
#include "model/AudioRoutingCatalog.h"

#include <memory>

namespace orvanelle {

// The settings sheet's choices, read from the sound layer.
class SoundServerRoutingCatalog final : public AudioRoutingCatalog {
public:
    SoundServerRoutingCatalog(std::shared_ptr<platform::audio::AudioHardware> hardware,
                           std::shared_ptr<const platform::TextCollation> collation)
        : hardware_(std::move(hardware)), collation_(std::move(collation)) {}

    [[nodiscard]] std::vector<PlayingApplication> activeOutputApps() override;
    [[nodiscard]] std::vector<OutputDevice> outputDevices() override;

private:
    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    std::shared_ptr<const platform::TextCollation> collation_;
};

}  // namespace orvanelle
