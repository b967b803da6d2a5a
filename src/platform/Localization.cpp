#include "platform/Localization.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace orvanelle::platform {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kEnglish = "en";

// The primary tag of a preferred language: "pt_BR" and "pt-PT" both give "pt", " de\n" gives "de",
// as the target-language lookup reads the same list. Only ASCII letters qualify, as the tag becomes
// part of a file name.
std::optional<std::string> primaryTag(std::string_view language) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
    const std::size_t last = language.find_last_not_of(kWhiteSpace);
    language = language.substr(0, last == std::string_view::npos ? 0 : last + 1);
    const std::size_t first = language.find_first_not_of(kWhiteSpace);
    language.remove_prefix(first == std::string_view::npos ? language.size() : first);
    const std::size_t start = language.find_first_not_of("-_");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view piece = language.substr(start, language.find_first_of("-_", start) - start);
    std::string tag;
    tag.reserve(piece.size());
    for (const char c : piece) {
        if (c >= 'A' && c <= 'Z') {
            tag.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c >= 'a' && c <= 'z') {
            tag.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return tag;
}

// A table is a flat JSON object of strings; anything else is treated as no table at all, so one
// bad entry cannot leave the interface half translated.
std::optional<Table> loadTable(const std::filesystem::path& file) {
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            return std::nullopt;
        }
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            return std::nullopt;
        }
        const std::string content{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        if (stream.bad()) {
            return std::nullopt;
        }

        boost::json::error_code parseError;
        const boost::json::value document = boost::json::parse(content, parseError);
        if (parseError || !document.is_object()) {
            return std::nullopt;
        }
        Table table;
        for (const auto& entry : document.get_object()) {
            if (!entry.value().is_string()) {
                return std::nullopt;
            }
            const boost::json::string& text = entry.value().get_string();
            table.insert_or_assign(std::string(entry.key()), std::string(text.data(), text.size()));
        }
        return table;
    } catch (const std::exception&) {
        // Out of memory or a stream failure: start in English rather than not at all.
        return std::nullopt;
    }
}

// Writes integers with the locale's digits and grouping; made on first use, as most formats hold
// no `%d`.
class IntegerWriter {
public:
    explicit IntegerWriter(const std::string& localeIdentifier) : localeIdentifier_(localeIdentifier) {}

    void append(std::int64_t value, std::string& out) {
        if (!formatter_ && !failed_) {
            UErrorCode status = U_ZERO_ERROR;
            formatter_.reset(icu::NumberFormat::createInstance(icu::Locale(localeIdentifier_.c_str()), status));
            if (U_FAILURE(status) || !formatter_) {
                formatter_.reset();
                failed_ = true;
            }
        }
        if (!formatter_) {
            out += std::to_string(value);
            return;
        }
        icu::UnicodeString written;
        formatter_->format(value, written);
        written.toUTF8String(out);
    }

private:
    const std::string& localeIdentifier_;
    std::unique_ptr<icu::NumberFormat> formatter_;
    bool failed_ = false;
};

enum class Conversion { string, integer };

std::optional<Conversion> conversionOf(char c) {
    switch (c) {
        case '@':
            return Conversion::string;
        case 'd':
            return Conversion::integer;
        default:
            return std::nullopt;
    }
}

}  // namespace

struct Localization::Impl {
    Table table;
    std::string languageCode{kEnglish};
    std::string localeIdentifier{kEnglish};
};

Localization::Localization() : impl_(std::make_unique<Impl>()) {}

Localization::Localization(const std::filesystem::path& tablesDirectory,
                           const std::vector<std::string>& preferredLanguages, const std::string& localeIdentifier)
    : impl_(std::make_unique<Impl>()) {
    impl_->localeIdentifier = localeIdentifier;
    for (const std::string& language : preferredLanguages) {
        const auto tag = primaryTag(language);
        if (!tag) {
            continue;
        }
        if (auto table = loadTable(tablesDirectory / (*tag + ".json"))) {
            impl_->table = std::move(*table);
            impl_->languageCode = *tag;
            return;
        }
    }
    if (auto table = loadTable(tablesDirectory / (std::string(kEnglish) + ".json"))) {
        impl_->table = std::move(*table);
    }
}

Localization::~Localization() = default;
Localization::Localization(Localization&&) noexcept = default;
Localization& Localization::operator=(Localization&&) noexcept = default;

std::string Localization::text(std::string_view key, std::string_view englishText) const {
    const auto found = impl_->table.find(key);
    return found == impl_->table.end() ? std::string(englishText) : found->second;
}

std::string Localization::format(const LocalizedText& localizedText) const {
    // A text without arguments is shown as it stands: it may be a message from elsewhere (a
    // server's close reason) that happens to hold a "%".
    if (localizedText.arguments.empty()) return text(localizedText.key, localizedText.englishText);
    return formatWithLocale(text(localizedText.key, localizedText.englishText), localizedText.arguments,
                            impl_->localeIdentifier);
}

std::string Localization::decimal(double value, int minimumFractionDigits, int maximumFractionDigits) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createInstance(icu::Locale(impl_->localeIdentifier.c_str()), status));
    if (U_FAILURE(status) || !formatter || !std::isfinite(value)) {
        char text[64];
        const int length = std::snprintf(text, sizeof text, "%.*f", maximumFractionDigits, value);
        return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    formatter->setMinimumFractionDigits(minimumFractionDigits);
    formatter->setMaximumFractionDigits(maximumFractionDigits);
    icu::UnicodeString written;
    formatter->format(value, written);
    std::string out;
    written.toUTF8String(out);
    return out;
}

std::string Localization::monthAndYear(std::chrono::year_month month) const {
    const std::string numeric = std::to_string(static_cast<int>(month.year())) + "-" +
                                (static_cast<unsigned>(month.month()) < 10 ? "0" : "") +
                                std::to_string(static_cast<unsigned>(month.month()));
    if (!month.ok()) return numeric;
    // The middle of the month's first day in UTC, formatted in UTC: no time zone moves it into
    // the month before.
    const std::chrono::sys_days firstDay{month / std::chrono::day{1}};
    const auto noon = std::chrono::duration_cast<std::chrono::milliseconds>(firstDay.time_since_epoch() + std::chrono::hours(12));
    const icu::Locale locale(impl_->languageCode.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !patterns) return numeric;
    // The "standalone" month where a language has one ("декабрь 2026 г.", not "декабря").
    const icu::UnicodeString pattern = patterns->getBestPattern(icu::UnicodeString("yMMMM"), status);
    if (U_FAILURE(status)) return numeric;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return numeric;
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("UTC")));
    icu::UnicodeString written;
    format.format(static_cast<UDate>(noon.count()), written);
    std::string out;
    written.toUTF8String(out);
    return out;
}

const std::string& Localization::languageCode() const {
    return impl_->languageCode;
}

std::string formatWithLocale(std::string_view pattern, const std::vector<FormatArgument>& arguments,
                             const std::string& localeIdentifier) {
    std::string out;
    out.reserve(pattern.size());
    IntegerWriter integers(localeIdentifier);
    std::size_t nextSequential = 0;

    // Appends argument `index` if it has the placeholder's type, else the placeholder itself, so
    // a translator's mistake shows up in the interface instead of failing the whole text.
    const auto substitute = [&](Conversion conversion, std::size_t index, std::string_view placeholder) {
        if (index < arguments.size()) {
            const FormatArgument& argument = arguments[index];
            if (conversion == Conversion::string) {
                if (const auto* text = std::get_if<std::string>(&argument)) {
                    out += *text;
                    return;
                }
            } else if (const auto* number = std::get_if<std::int64_t>(&argument)) {
                integers.append(*number, out);
                return;
            }
        }
        out += placeholder;
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t percent = pattern.find('%', i);
        if (percent == std::string_view::npos) {
            out += pattern.substr(i);
            break;
        }
        out += pattern.substr(i, percent - i);
        i = percent + 1;
        if (i >= pattern.size()) {
            out += '%';
            break;
        }
        if (pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (const auto conversion = conversionOf(pattern[i])) {
            // Sequential placeholders take the next argument even when its type is wrong, as
            // printf does, so one bad argument does not shift the others.
            substitute(*conversion, nextSequential++, pattern.substr(percent, 2));
            ++i;
            continue;
        }

        // Positional form: %<n>$@ or %<n>$d, n counting from 1.
        std::size_t end = i;
        std::size_t position = 0;
        while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') {
            if (position <= arguments.size()) {  // saturate: anything larger is out of range anyway
                position = position * 10 + static_cast<std::size_t>(pattern[end] - '0');
            }
            ++end;
        }
        if (end > i && position > 0 && end + 1 < pattern.size() && pattern[end] == '$') {
            if (const auto conversion = conversionOf(pattern[end + 1])) {
                substitute(*conversion, position - 1, pattern.substr(percent, end + 2 - percent));
                i = end + 2;
                continue;
            }
        }
        // Not a placeholder this code knows: keep the '%' and go on with what follows it.
        out += '%';
    }
    return out;
}

}  // namespace orvanelle::platform
