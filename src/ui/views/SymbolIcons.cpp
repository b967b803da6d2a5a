/*
 * Keeps the path data of the symbols in one constant list and finds an entry by its name. An entry
 * has a filled path, a stroked path or both, and an unused one is left empty. The macros hold
 * outlines as string literals, which the compiler joins to neighbouring literals, and they are
 * undefined again after the list. The entries are views into literals, so copies handed out stay
 * valid for the whole run.
 */
#include "ui/views/SymbolIcons.h"

#include <algorithm>

namespace orvanelle {

namespace {

// Shared pieces: a disc, the cut-out check mark and exclamation mark.
#define DISC "M12 1.5 A10.5 10.5 0 1 0 12 22.5 A10.5 10.5 0 1 0 12 1.5 Z "
// Meant to follow an outer shape in the same fill path. The point (10.6, 15) lies inside both the
// disc and this outline, so the even-odd rule counts it twice and leaves it empty. Used alone, the
// mark would be filled instead of cut out.
#define CHECK_CUT "M6.4 12.3 L7.9 10.8 L10.6 13.5 L16.1 8 L17.6 9.5 L10.6 16.5 Z"
// Two closed shapes: a bar that narrows from 2.2 to 1.4 units between y 6 and 14, and a dot below
// it. The warning triangle has its own mark, set lower at y 8.5 to 18.7, so a change here reaches
// only the disc.
#define EXCLAMATION_CUT "M10.9 6 H13.1 L12.7 14 H11.3 Z M10.8 16 H13.2 V18.3 H10.8 Z"
// Six upright lines centred on y 12 and 3.5 units apart. With strokes 2 units wide that leaves
// gaps of 1.5, so bars set much closer would run together.
#define WAVEFORM_BARS \
    "M3 10.5 V13.5 M6.5 7.5 V16.5 M10 4 V20 M13.5 8 V16 M17 5.5 V18.5 M20.5 10 V14"
// The body shared by the sounding and the muted speaker. It ends at x 12, and the sound waves are
// separate strokes starting at x 15.5, clear of the cone.
#define SPEAKER "M3 9 H7 L12 4.5 V19.5 L7 15 H3 Z "
// Two arcs of radius 7 and a corner at the end of each as its arrow head. The second half is the
// first turned by 180 degrees about (12, 12): the start (5.5, 10.5) becomes (18.5, 13.5). Move a
// point in one half and its partner must move too.
#define CIRCLE_ARROWS \
    "M5.5 10.5 A7 7 0 0 1 17.6 8 M18.5 13.5 A7 7 0 0 1 6.4 16 M17.8 4.6 V8.2 H14.2 M6.2 19.4 V15.8 H9.8"

// Names have to be unique, because the lookup stops at the first match and a later duplicate would
// never be found. The vector is filled during static initialisation, so static initialisers in
// other source files must not rely on it being ready.
const std::vector<SymbolIcon> icons{
    {"gearshape.fill",
     "M19.15 10.1 L22.05 10.27 L22.05 13.73 L19.15 13.9 L18.4 15.71 L20.33 17.89 L17.89 20.33 L15.71 18.4 L13.9 19.15 "
     "L13.73 22.05 L10.27 22.05 L10.1 19.15 L8.29 18.4 L6.11 20.33 L3.67 17.89 L5.6 15.71 L4.85 13.9 L1.95 13.73 "
     "L1.95 10.27 L4.85 10.1 L5.6 8.29 L3.67 6.11 L6.11 3.67 L8.29 5.6 L10.1 4.85 L10.27 1.95 L13.73 1.95 L13.9 4.85 "
     "L15.71 5.6 L17.89 3.67 L20.33 6.11 L18.4 8.29 Z M12 8.6 A3.4 3.4 0 1 0 12 15.4 A3.4 3.4 0 1 0 12 8.6 Z",
     ""},
    {"arrow.triangle.2.circlepath", "", CIRCLE_ARROWS},
    {"arrow.triangle.2.circlepath.circle.fill", "",
     "M12 1.5 A10.5 10.5 0 1 0 12 22.5 A10.5 10.5 0 1 0 12 1.5 M7.5 11 A4.8 4.8 0 0 1 15.9 9 M16.5 13 A4.8 4.8 0 0 1 8.1 "
     "15 M16 6.6 V9.2 H13.4 M8 17.4 V14.8 H10.6"},
    {"checkmark.seal.fill",
     "M22.4 12 L20.31 14.23 L21.01 17.2 L18.08 18.08 L17.2 21.01 L14.23 20.31 L12 22.4 L9.77 20.31 L6.8 21.01 "
     "L5.92 18.08 L2.99 17.2 L3.69 14.23 L1.6 12 L3.69 9.77 L2.99 6.8 L5.92 5.92 L6.8 2.99 L9.77 3.69 L12 1.6 "
     "L14.23 3.69 L17.2 2.99 L18.08 5.92 L21.01 6.8 L20.31 9.77 Z " CHECK_CUT,
     ""},
    {"checkmark.circle.fill", DISC CHECK_CUT, ""},
    {"exclamationmark.circle.fill", DISC EXCLAMATION_CUT, ""},
    {"exclamationmark.triangle.fill",
     "M12 2.5 L22.5 20.5 H1.5 Z M10.9 8.5 H13.1 L12.7 15 H11.3 Z M10.8 16.5 H13.2 V18.7 H10.8 Z", ""},
    {"lock.fill", "M5 10.5 H19 V21.5 H5 Z M11 14 H13 V18 H11 Z", "M8 10.5 V7.5 A4 4 0 0 1 16 7.5 V10.5"},
    {"waveform", "", WAVEFORM_BARS},
    {"stop.fill", "M6 4 H18 A2 2 0 0 1 20 6 V18 A2 2 0 0 1 18 20 H6 A2 2 0 0 1 4 18 V6 A2 2 0 0 1 6 4 Z", ""},
    {"key.fill", "M8 3 A6 6 0 1 0 8 15 A6 6 0 1 0 8 3 Z M6.5 7 A2 2 0 1 0 6.5 11 A2 2 0 1 0 6.5 7 Z "
                 "M12.5 10 H22 V13 H20.5 V16 H18 V13 H16.5 V15 H14 V13 H12.5 Z",
     ""},
    {"speaker.wave.2.fill", SPEAKER, "M15.5 9 A4 4 0 0 1 15.5 15 M18.5 6 A8 8 0 0 1 18.5 18"},
    {"speaker.slash.fill", SPEAKER, "M3 3 L21 21 M16 9.5 A4 4 0 0 1 16.6 13"},
    {"slider.horizontal.3",
     "M15 3.5 A2.5 2.5 0 1 0 15 8.5 A2.5 2.5 0 1 0 15 3.5 Z M8 9.5 A2.5 2.5 0 1 0 8 14.5 A2.5 2.5 0 1 0 8 9.5 Z "
     "M17 15.5 A2.5 2.5 0 1 0 17 20.5 A2.5 2.5 0 1 0 17 15.5 Z",
     "M3 6 H21 M3 12 H21 M3 18 H21"},
    {"globe", "", "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 M12 2 A4.5 10 0 1 0 12 22 A4.5 10 0 1 0 12 2 M2 12 H22 "
                  "M4 7 H20 M4 17 H20"},
    {"waveform.and.magnifyingglass", "",
     "M3 10.5 V13.5 M6 7.5 V16.5 M9 5 V19 M12 9 V15 M17 3.5 A4.5 4.5 0 1 0 17 12.5 A4.5 4.5 0 1 0 17 3.5 M20 11.5 L22.5 "
     "14.5"},
    {"headphones", "M3 14 H7 V21 H5 A2 2 0 0 1 3 19 Z M21 14 H17 V21 H19 A2 2 0 0 0 21 19 Z",
     "M4 15 V12 A8 8 0 0 1 20 12 V15"},
    {"arrow.clockwise", "M20.5 3 V10 H13.5 Z", "M19 8.5 A8 8 0 1 0 20 14"},
    {"computer.and.speaker", "",
     "M2 4 H15 V14 H2 Z M8.5 14 V18.5 M5.5 18.5 H11.5 M17.5 5 H22 V19.5 H17.5 Z M19.75 13.2 A1.9 1.9 0 1 0 19.75 17 "
     "A1.9 1.9 0 1 0 19.75 13.2 M19.75 7.6 A0.9 0.9 0 1 0 19.75 9.4 A0.9 0.9 0 1 0 19.75 7.6"},
    {"person.crop.circle", "M12 6.5 A3.3 3.3 0 1 0 12 13.1 A3.3 3.3 0 1 0 12 6.5 Z",
     "M12 1.5 A10.5 10.5 0 1 0 12 22.5 A10.5 10.5 0 1 0 12 1.5 M5.6 18.8 A7.5 5.2 0 0 1 18.4 18.8"},
    {"xmark", "", "M5.5 5.5 L18.5 18.5 M18.5 5.5 L5.5 18.5"},
    {"trash", "", "M4 6 H20 M9 6 V3.5 H15 V6 M6 6 L7 21 H17 L18 6 M10 10 V17 M14 10 V17"},
    {"chevron.down", "", "M6 9 L12 15 L18 9"},
    {"doc.on.clipboard", "", "M8 4 H6 V21 H18 V4 H16 M9 2.5 H15 V6 H9 Z M9 11 H15 M9 15 H13"},
    {"captions.bubble", "",
     "M5 4.5 H19 A2 2 0 0 1 21 6.5 V16.5 A2 2 0 0 1 19 18.5 H10 L6 21.5 V18.5 H5 A2 2 0 0 1 3 16.5 V6.5 A2 2 0 0 1 5 4.5 "
     "M6.5 10 H11 M13.5 10 H17.5 M6.5 14 H9 M11.5 14 H17.5"},
    {"square.and.arrow.down", "", "M12 3 V14 M7.5 9.5 L12 14 L16.5 9.5 M4.5 14.5 V20 H19.5 V14.5"},
    {"minus", "", "M5.5 12 H18.5"},
    {"plus", "", "M12 5.5 V18.5 M5.5 12 H18.5"},
    {"grip.diagonal", "", "M20 12 L12 20 M20 6 L6 20 M20 18 L18 20"},
};

#undef DISC
#undef CHECK_CUT
#undef EXCLAMATION_CUT
#undef WAVEFORM_BARS
#undef SPEAKER
#undef CIRCLE_ARROWS

}  // namespace

// The match is exact and case-sensitive, found by a walk through the list. The result is a small
// copy whose views point to the literals, so `name` itself need not outlive the call.
std::optional<SymbolIcon> SymbolIcons::icon(std::string_view name) {
    const auto found = std::find_if(icons.begin(), icons.end(), [&](const SymbolIcon& icon) { return icon.name == name; });
    if (found == icons.end()) return std::nullopt;
    return *found;
}

// Hands out the shared list by reference, in the order written above, without copying it.
const std::vector<SymbolIcon>& SymbolIcons::all() { return icons; }

}  // namespace orvanelle
