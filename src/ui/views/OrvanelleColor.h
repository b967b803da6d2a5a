#pragma once

namespace orvanelle {

// An opaque sRGB colour, components 0 to 1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The palette of the window and the settings sheet.
namespace OrvanelleColor {
inline constexpr Rgb ink{0.027, 0.075, 0.114};
inline constexpr Rgb inkDeep{0.008, 0.027, 0.047};
inline constexpr Rgb surface{0.047, 0.106, 0.149};
inline constexpr Rgb surfaceRaised{0.071, 0.157, 0.22};
inline constexpr Rgb ring{0.165, 0.231, 0.278};
inline constexpr Rgb signalBlue{0.114, 0.608, 0.855};
inline constexpr Rgb signalBlueSoft{0.408, 0.784, 0.957};
inline constexpr Rgb cream{0.949, 0.914, 0.867};
inline constexpr Rgb text{0.91, 0.929, 0.945};
inline constexpr Rgb muted{0.631, 0.678, 0.718};
}  // namespace OrvanelleColor

}  // namespace orvanelle
