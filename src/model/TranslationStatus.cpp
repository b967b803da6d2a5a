/*
 * Maps each status to its fixed raw value and its localisable title. Parsing searches the statuses
 * through the same raw-value switch, so both directions agree.
 */
#include "model/TranslationStatus.h"

#include <array>
#include <ostream>

namespace orvanelle {

namespace {

// Parsing tries only the statuses listed here, so a new enumerator must be added as well as given
// a raw value.
constexpr std::array allStatuses{TranslationStatus::ready, TranslationStatus::connecting, TranslationStatus::listening,
                                 TranslationStatus::error};

}  // namespace

std::string_view rawValue(TranslationStatus status) {
    switch (status) {
        case TranslationStatus::ready: return "Ready";
        case TranslationStatus::connecting: return "Connecting";
        case TranslationStatus::listening: return "Listening";
        case TranslationStatus::error: return "Error";
    }
    return {};
}

// Compares exactly, case included: "Ready" gives the ready status, while "ready" or an empty
// string gives nothing.
std::optional<TranslationStatus> translationStatus(std::string_view raw) {
    for (auto status : allStatuses) {
        if (rawValue(status) == raw) return status;
    }
    return std::nullopt;
}

platform::LocalizedText title(TranslationStatus status) {
    switch (status) {
        case TranslationStatus::ready: return {"status.ready", "Ready"};
        case TranslationStatus::connecting: return {"status.connecting", "Connecting"};
        case TranslationStatus::listening: return {"status.listening", "Listening"};
        case TranslationStatus::error: return {"status.error", "Error"};
    }
    return {};
}

std::ostream& operator<<(std::ostream& stream, TranslationStatus status) { return stream << rawValue(status); }

}  // namespace orvanelle
