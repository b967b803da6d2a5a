#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvanelle::platform {

// Orders texts the way a reader of the locale expects, ignoring case (but not accents): the order
// of lists of names shown to the user. Safe to use from any thread.
class TextCollation {
public:
    // `localeIdentifier` as "de_DE" or "en_US_POSIX"; an unknown locale falls back to ICU's root order.
    explicit TextCollation(const std::string& localeIdentifier);
    ~TextCollation();
    TextCollation(const TextCollation&) = delete;
    TextCollation& operator=(const TextCollation&) = delete;

    // Negative, 0 or positive as `a` sorts before, equal to, or after `b`. Invalid UTF-8 is
    // compared with replacement characters in its place.
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;
    [[nodiscard]] bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
    mutable std::mutex lock_;
};

}  // namespace orvanelle::platform
