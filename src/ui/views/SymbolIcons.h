#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvanelle {

// Our own drawings for the symbol names the views use, on a 24 by 24 grid. `fill` is filled with
// the even-odd rule (so inner shapes cut holes); `stroke` is drawn 2 units wide with round ends.
struct SymbolIcon {
    std::string_view name;
    std::string_view fill;
    std::string_view stroke;
};

class SymbolIcons {
public:
    SymbolIcons() = delete;

    // The drawing of `name`, or nothing for a name we have not drawn.
    [[nodiscard]] static std::optional<SymbolIcon> icon(std::string_view name);
    [[nodiscard]] static const std::vector<SymbolIcon>& all();
};

}  // namespace orvanelle
