#pragma once

#include "platform/Localization.h"
#include "model/RealtimeTranslationEvent.h"

#include <string_view>

namespace orvanelle {

// Turns one message of the realtime service into an event. Never fails: anything malformed or
// unknown becomes `ignored`.
class RealtimeTranslationEventParser {
public:
    RealtimeTranslationEventParser() = delete;

    // `localization` gives the text of an error message that carries none.
    static RealtimeTranslationEvent parse(std::string_view text, const platform::Localization& localization);
};

}  // namespace orvanelle
