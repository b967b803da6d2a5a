#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanelle::platform {

// The pages installed with the application (`<pages>/<language>/<page>.html`: the privacy page and
// the supported languages), opened in the desktop's browser from the installed files.
class ShippedPages {
public:
    static constexpr std::string_view privacy = "privacy";
    static constexpr std::string_view languages = "languages";

    explicit ShippedPages(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // The file holding `page` in `language`, or in English when there is none in that language.
    [[nodiscard]] std::filesystem::path file(std::string_view page, const std::string& language) const;
    // The same as a file:// address, each byte outside the unreserved set percent-encoded.
    [[nodiscard]] std::string address(std::string_view page, const std::string& language) const;

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

}  // namespace orvanelle::platform
