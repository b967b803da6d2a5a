/*
 * Holds the fixed language table and resolves an output language in three steps: an exact match of
 * the given code, then the first preferred identifier whose primary tag is in the table, then
 * English. Only the preferred identifiers are normalised; the given code is compared as it stands,
 * so "JA" falls through to the preferences. Returned references point into the constant table and
 * stay valid for the whole run.
 */
#include "model/TranslationLanguages.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>

namespace orvanelle {

namespace {

constexpr std::array<TranslationLanguage, 13> kSupportedLanguages{{
    {"es", "language.es", "Spanish"},
    {"pt", "language.pt", "Portuguese"},
    {"fr", "language.fr", "French"},
    {"ja", "language.ja", "Japanese"},
    {"ru", "language.ru", "Russian"},
    {"zh", "language.zh", "Chinese"},
    {"de", "language.de", "German"},
    {"ko", "language.ko", "Korean"},
    {"hi", "language.hi", "Hindi"},
    {"id", "language.id", "Indonesian"},
    {"vi", "language.vi", "Vietnamese"},
    {"it", "language.it", "Italian"},
    {"en", "language.en", "English"},
}};

// The fallback is found by position, so English has to stay the last row; a language appended
// after it fails the assertion below at compile time.
constexpr std::size_t kEnglishIndex = kSupportedLanguages.size() - 1;
static_assert(kSupportedLanguages[kEnglishIndex].code == "en");

// The comparison is case-sensitive, so free text has to go through `primaryTag` first. Null means
// the code is not in the table.
const TranslationLanguage* findByCode(std::string_view code) {
    const auto found = std::find_if(kSupportedLanguages.begin(), kSupportedLanguages.end(),
                                    [code](const TranslationLanguage& language) { return language.code == code; });
    return found == kSupportedLanguages.end() ? nullptr : &*found;
}

// Identifiers come from the environment and from typed text, so trim Unicode white space (no-break
// spaces, line separators) and lower-case with full Unicode case mapping, not only ASCII.
std::string primaryTag(const std::string& identifier) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(identifier);
    int32_t begin = 0;
    int32_t end = text.length();
    // Indices count UTF-16 units; `moveIndex32` steps by whole code points, so a surrogate pair is
    // never split.
    while (begin < end && u_isUWhiteSpace(text.char32At(begin)) != 0) {
        begin = text.moveIndex32(begin, 1);
    }
    while (end > begin) {
        // `end` is exclusive, so the character to test is the one before it.
        const int32_t previous = text.moveIndex32(end, -1);
        if (u_isUWhiteSpace(text.char32At(previous)) == 0) {
            break;
        }
        end = previous;
    }
    icu::UnicodeString trimmed(text, begin, end - begin);
    // The root locale keeps the result independent of the user's language: under Turkish rules
    // "ID" would get a dotless i and no longer match "id".
    trimmed.toLower(icu::Locale::getRoot());

    std::string lowered;
    trimmed.toUTF8String(lowered);

    // The first non-empty piece between separators: "-ja" and "_ja" still name Japanese.
    const std::size_t start = lowered.find_first_not_of("-_");
    // Blank input and input made only of separators give an empty tag, which the caller skips.
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t stop = lowered.find_first_of("-_", start);
    // For " PT-br " the lowered text is "pt-br", start is 0 and stop is 2, giving "pt"; for "-ja"
    // start is 1 and no stop is found, so the rest, "ja", is taken.
    return lowered.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

}  // namespace

const std::array<TranslationLanguage, 13>& TranslationLanguages::supported() {
    return kSupportedLanguages;
}

const TranslationLanguage& TranslationLanguages::outputLanguage(const std::optional<std::string>& code,
                                                                const std::vector<std::string>& preferredLanguages) {
    if (code) {
        if (const TranslationLanguage* exact = findByCode(*code)) {
            return *exact;
        }
    }
    // Reached when `code` is absent or not in the table.
    if (const auto preferred = preferredSupportedLanguageCode(preferredLanguages)) {
        if (const TranslationLanguage* language = findByCode(*preferred)) {
            return *language;
        }
    }
    return kSupportedLanguages[kEnglishIndex];
}

std::optional<std::string> TranslationLanguages::preferredSupportedLanguageCode(
    const std::vector<std::string>& identifiers) {
    // The order of the identifiers decides: "nl-NL", "fr-CA", "de" gives "fr", because "nl" is not
    // in the table and "de" comes later.
    for (const std::string& identifier : identifiers) {
        const std::string tag = primaryTag(identifier);
        if (!tag.empty() && findByCode(tag) != nullptr) {
            return tag;
        }
    }
    return std::nullopt;
}

}  // namespace orvanelle
