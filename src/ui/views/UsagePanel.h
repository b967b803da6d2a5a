#pragma once

#include "platform/LocalizedText.h"

#include <string>
#include <vector>

namespace orvanelle {

// The usage lines under the session panel's cards: the audio this session sent and received.
struct UsagePanel {
    bool isTranslating = false;
    double sentSeconds = 0;
    double receivedSeconds = 0;

    // "0:09", "2:35", "1:02:03": whole seconds, cut rather than rounded, as the view model counts them.
    [[nodiscard]] static std::string clockText(double seconds);

    // Shown from a session's start, and after it while it sent or received anything.
    [[nodiscard]] bool showsSession() const;
    [[nodiscard]] platform::LocalizedText sessionLine() const {
        return {"usage.session", "Sent %@ · received %@", {clockText(sentSeconds), clockText(receivedSeconds)}};
    }
    // Every line shown, top to bottom.
    [[nodiscard]] std::vector<platform::LocalizedText> lines() const;
};

}  // namespace orvanelle
