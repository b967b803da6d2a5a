#pragma once

namespace orvanelle {

// The radial glow behind the start/stop control; grows and brightens with the level (0 to 1).
struct VolumeGlow {
    explicit VolumeGlow(double levelValue) : level(levelValue) {}

    double level;

    static constexpr double innerRadius = 16;
    [[nodiscard]] double outerRadius() const { return 116 + 54 * level; }
    [[nodiscard]] double signalBlueOpacity() const { return 0.12 + 0.32 * level; }
    [[nodiscard]] double signalBlueSoftOpacity() const { return 0.08 + 0.2 * level; }
    [[nodiscard]] double scale() const { return 0.78 + 0.48 * level; }
    [[nodiscard]] double opacity() const { return level > 0.005 ? 1.0 : 0.0; }
};

}  // namespace orvanelle
