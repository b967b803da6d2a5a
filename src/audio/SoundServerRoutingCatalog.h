/*
 * Holds shared ownership of a sound server and a text collation, so both live at least as long as
 * the catalog. The two queries dereference these pointers without a check, so the constructor must
 * be given non-null ones.
 */
#pragma once

#include "model/AudioRoutingCatalog.h"
#include "platform/TextCollation.h"
#include "platform/audio/SoundServer.h"

#include <memory>

namespace orvanelle {

// The settings sheet's choices, read from the sound server.
class SoundServerRoutingCatalog final : public AudioRoutingCatalog {
public:
    SoundServerRoutingCatalog(std::shared_ptr<platform::audio::SoundServer> server,
                              std::shared_ptr<const platform::TextCollation> collation)
        : server_(std::move(server)), collation_(std::move(collation)) {}

    [[nodiscard]] std::vector<PlayingApplication> activeOutputApps() override;
    [[nodiscard]] std::vector<OutputDevice> outputDevices() override;

private:
    std::shared_ptr<platform::audio::SoundServer> server_;
    std::shared_ptr<const platform::TextCollation> collation_;
};

}  // namespace orvanelle
