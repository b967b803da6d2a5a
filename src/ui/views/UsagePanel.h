#pragma once

#include "platform/LocalizedText.h"

#include <string>
#include <vector>

namespace orvanelle {

// The usage lines under the session panel's cards: the audio this session sent and received, and
// this month's audio sent with its estimated cost when the user set a price.
struct UsagePanel {
    bool isTranslating = false;
    double sentSeconds = 0;
    double receivedSeconds = 0;
    double monthSentSeconds = 0;
    // The estimated cost of this month's audio sent, already written in the user's locale; empty
    // without a price.
    std::string monthCost;

    // "0:09", "2:35", "1:02:03": whole seconds, cut rather than rounded, as the view model counts them.
    [[nodiscard]] static std::string clockText(double seconds);

    // Shown from a session's start, and after it while it sent or received anything.
    [[nodiscard]] bool showsSession() const;
    [[nodiscard]] platform::LocalizedText sessionLine() const {
        return {"usage.session", "Sent %@ · received %@", {clockText(sentSeconds), clockText(receivedSeconds)}};
    }
    [[nodiscard]] platform::LocalizedText monthLine() const {
        if (monthCost.empty()) return {"usage.month", "This month %@ sent", {clockText(monthSentSeconds)}};
        return {"usage.monthWithCost", "This month %@ sent · about %@", {clockText(monthSentSeconds), monthCost}};
    }
    // Every line shown, top to bottom.
    [[nodiscard]] std::vector<platform::LocalizedText> lines() const;
};

}  // namespace orvanelle
