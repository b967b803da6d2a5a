#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvanelle {

// What the window program is asked for: `--start` (translate at once) and `--captions` (open the
// captions window too), each at most once, in either order.
struct WindowOptions {
    bool startTranslating = false;
    bool showCaptions = false;

    // The options when `arguments` (the program's name left out) hold these and nothing else;
    // nothing otherwise, for the terminal face to take or refuse.
    [[nodiscard]] static std::optional<WindowOptions> parse(const std::vector<std::string_view>& arguments) {
        WindowOptions options;
        for (const auto argument : arguments) {
            bool* flag = argument == "--start" ? &options.startTranslating
                         : argument == "--captions" ? &options.showCaptions
                                                    : nullptr;
            if (!flag || *flag) return std::nullopt;
            *flag = true;
        }
        return options;
    }
};

}  // namespace orvanelle
