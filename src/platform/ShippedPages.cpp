/*
 * Finds an installed page for a language and turns its path into an address a browser can open.
 * `address` relies on `file` for the choice of language, so both always agree on the page.
 */
#include "platform/ShippedPages.h"

#include <cstdio>

namespace orvanelle::platform {

std::filesystem::path ShippedPages::file(std::string_view page, const std::string& language) const {
    const std::string name = std::string(page) + ".html";
    std::error_code error;
    // A table's language is a bare code; anything else could name a file outside the folder.
    const bool code = !language.empty() && language.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    // The error overload makes a failed lookup count as "no such file" instead of throwing. A
    // language such as "pt_BR" fails the letter check and gets English.
    if (code && std::filesystem::is_regular_file(directory_ / language / name, error)) return directory_ / language / name;
    // Returned without checking that it exists.
    return directory_ / "en" / name;
}

std::string ShippedPages::address(std::string_view page, const std::string& language) const {
    const std::string path = std::filesystem::absolute(file(page, language)).lexically_normal().string();
    std::string address = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            address += c;
        } else {
            // Room for "%", two hex digits and the terminator. `byte` is unsigned, so "é" in UTF-8
            // gives "%C3%A9" and a space gives "%20".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            address += escaped;
        }
    }
    return address;
}

}  // namespace orvanelle::platform
