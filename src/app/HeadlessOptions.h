#pragma once

#include "platform/LocalizedText.h"
#include "model/AudioRoutingCatalog.h"
#include "settings/CaptionSettings.h"
#include "viewmodel/TranslationViewModel.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanelle {

// The options of the terminal commands, read and checked in one place: a headless session takes
// them all, `settings` only those that name a setting.
class HeadlessOptions {
public:
    enum class Command { session, settings };

    // Why the command line was refused, with the exit status to end on.
    struct Refusal {
        platform::LocalizedText message;
        int exitStatus = 2;
        // Whether the usage should follow the message (the option itself is unknown).
        bool showsUsage = false;
    };

    static std::variant<HeadlessOptions, Refusal> parse(const std::vector<std::string>& arguments, Command command);

    // Whether any option names a setting.
    [[nodiscard]] bool changesSettings() const;
    // Whether any option names a caption setting (`settings` only).
    [[nodiscard]] bool changesCaptionSettings() const;

    // Sets what the options name through the view model's setters, so they are saved wherever its
    // store keeps them. Listed applications and devices are named as the catalog names them; others
    // by their identifier.
    void applySettings(TranslationViewModel& model, AudioRoutingCatalog& catalog) const;
    // Lays what the caption options name over `settings`.
    void applyCaptionSettings(CaptionSettings& settings) const;

    std::optional<std::string> target;
    std::optional<CaptureSource> source;
    std::optional<std::string> output;  // "default" or a device UID
    std::optional<OriginalAudioMode> original;
    // `settings` only: the OAuth client identifier to store; an empty one removes it.
    std::optional<std::string> oauthClientID;
    // `settings` only: the caption settings to store. The outer optional says whether the option
    // was given; an empty inner one ("") removes the stored value.
    std::optional<bool> keepTranscripts;
    std::optional<int> captionTextSize;
    std::optional<CaptionMode> captionMode;
    std::optional<std::optional<double>> pricePerMinute;
    std::optional<std::optional<int>> sessionLimitMinutes;
    // Where a session writes its cues as they close: the translation's, and what was said; the
    // format follows the extension.
    std::optional<std::string> transcriptFile;
    std::optional<std::string> sourceTranscriptFile;
    std::optional<std::string> inputFile;
    std::optional<std::string> outputFile;
    double drainSeconds = 3.0;
    bool json = false;
};

}  // namespace orvanelle
