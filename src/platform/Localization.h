#pragma once

#include "platform/LocalizedText.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle::platform {

// The application's localisation table: texts by key for the user's language, with the English
// text of each call as the fallback, and `%@` / `%d` formatting with the current locale.
class Localization {
public:
    // English only: every lookup returns the English text of the call; numbers use the "en" locale.
    Localization();
    // Loads `<tablesDirectory>/<language>.json` for the first language of `preferredLanguages`
    // (primary tags; region and script are ignored) that has a table, "en" otherwise. A table that
    // is missing or unreadable is skipped. `localeIdentifier` (for example "de_DE") selects how
    // numbers are written.
    Localization(const std::filesystem::path& tablesDirectory, const std::vector<std::string>& preferredLanguages,
                 const std::string& localeIdentifier);
    ~Localization();
    Localization(Localization&&) noexcept;
    Localization& operator=(Localization&&) noexcept;

    // The table's text for `key`, or `englishText` when the table has none.
    [[nodiscard]] std::string text(std::string_view key, std::string_view englishText) const;
    // Looks up the text and fills in its arguments.
    [[nodiscard]] std::string format(const LocalizedText& localizedText) const;
    // `value` with the locale's digits, decimal separator and grouping, rounded to at most
    // `maximumFractionDigits` and padded to at least `minimumFractionDigits`: "1,234.5" or "1.234,5".
    [[nodiscard]] std::string decimal(double value, int minimumFractionDigits, int maximumFractionDigits) const;
    // The month and year as the table's language writes them on their own: "December 2026",
    // "Dezember 2026", "2026年12月".
    [[nodiscard]] std::string monthAndYear(std::chrono::year_month month) const;
    // The language whose table is in use ("en" when none was found).
    [[nodiscard]] const std::string& languageCode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Fills `%@` (string), `%d` (integer, written with the locale's digits and grouping), their
// positional forms `%1$@` / `%2$d`, and `%%` into `pattern`. Unknown or missing arguments leave the
// placeholder as it stands rather than failing.
[[nodiscard]] std::string formatWithLocale(std::string_view pattern, const std::vector<FormatArgument>& arguments,
                                           const std::string& localeIdentifier);

}  // namespace orvanelle::platform
