#include "platform/GraphemeText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace orvanelle::platform {

std::vector<std::size_t> graphemeBoundaries(const std::string& text) {
    std::vector<std::size_t> result;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> owned(utext, &utext_close);
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's rules fall back to bytes; text stays whole UTF-8 only at code points.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) result.push_back(i);
        }
        return result;
    }
    iterator->setText(utext, status);
    for (int32_t boundary = iterator->first(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
        result.push_back(static_cast<std::size_t>(boundary));
    }
    return result;
}

std::size_t graphemeCount(const std::string& text) {
    if (text.empty()) return 0;
    return graphemeBoundaries(text).size() - 1;
}

void appendKeepingNewest(std::string& text, const std::string& piece, std::size_t limit) {
    text += piece;
    // Each cluster takes at least one byte: a text of at most `limit` bytes is within the limit.
    if (text.size() <= limit) return;
    const auto starts = graphemeBoundaries(text);
    const std::size_t count = starts.size() - 1;
    if (count <= limit) return;
    text.erase(0, starts[count - limit]);
}

}  // namespace orvanelle::platform
