#include "app/HeadlessOptions.h"

#include "captions/CueFileFormat.h"
#include "model/TranslationLanguages.h"
#include "settings/OAuthClientSetting.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace orvanelle {

namespace {

std::optional<OriginalAudioMode> originalMode(const std::string& name) {
    static const std::map<std::string, OriginalAudioMode> modes{
        {"leave", OriginalAudioMode::leaveAlone}, {"lower", OriginalAudioMode::lower}, {"mute", OriginalAudioMode::mute}};
    const auto found = modes.find(name);
    if (found == modes.end()) return std::nullopt;
    return found->second;
}

// An application is named by its application ID until the catalog gives its name.
std::optional<CaptureSource> captureSource(const std::string& name) {
    if (name == "system") return CaptureSource::systemAudio();
    if (name == "microphone") return CaptureSource::microphone();
    const std::string prefix = "app:";
    // An empty identifier would be stored as no application at all, so it is no choice.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
        const auto appID = name.substr(prefix.size());
        return CaptureSource::selectedApp(appID, appID);
    }
    return std::nullopt;
}

// The whole of `text` as a number, in the C locale's writing, as a command line is typed in any
// language; nothing for anything else, leading or trailing spaces included.
template <typename Number>
std::optional<Number> typedNumber(const std::string& text) {
    Number number{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || last != end || text.empty()) return std::nullopt;
    return number;
}

bool isSupportedLanguage(const std::string& code) {
    const auto& supported = TranslationLanguages::supported();
    return std::any_of(supported.begin(), supported.end(),
                       [&code](const TranslationLanguage& language) { return language.code == code; });
}

}  // namespace

std::variant<HeadlessOptions, HeadlessOptions::Refusal> HeadlessOptions::parse(const std::vector<std::string>& arguments,
                                                                               Command command) {
    const bool session = command == Command::session;
    HeadlessOptions options;
    std::optional<std::string> source;
    std::optional<std::string> original;
    std::optional<std::string> drainSeconds;
    std::optional<std::string> keepTranscripts;
    std::optional<std::string> captionSize;
    std::optional<std::string> captionModeName;
    std::optional<std::string> price;
    std::optional<std::string> sessionLimit;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (session && argument == "--headless") continue;
        if (session && argument == "--json") {
            options.json = true;
            continue;
        }
        std::optional<std::string>* value = nullptr;
        if (argument == "--target") value = &options.target;
        if (argument == "--source") value = &source;
        if (argument == "--output") value = &options.output;
        if (argument == "--original") value = &original;
        if (session && argument == "--input-file") value = &options.inputFile;
        if (session && argument == "--transcript") value = &options.transcriptFile;
        if (session && argument == "--source-transcript") value = &options.sourceTranscriptFile;
        if (session && argument == "--output-file") value = &options.outputFile;
        if (session && argument == "--drain-seconds") value = &drainSeconds;
        if (!session && argument == "--keep-transcripts") value = &keepTranscripts;
        if (!session && argument == "--caption-size") value = &captionSize;
        if (!session && argument == "--caption-mode") value = &captionModeName;
        // For these an empty value is the way to remove the stored one.
        std::optional<std::string>* removable = nullptr;
        if (!session && argument == "--oauth-client-id") removable = &options.oauthClientID;
        if (!session && argument == "--price-per-minute") removable = &price;
        if (!session && argument == "--session-limit") removable = &sessionLimit;
        if (removable) {
            if (i + 1 >= arguments.size()) return Refusal{{"headless.error.optionNeedsValue", "%@ needs a value", {argument}}};
            *removable = arguments[++i];
            continue;
        }
        if (!value) return Refusal{{"headless.error.unknownOption", "unknown option %@", {argument}}, 2, true};
        // An empty value names nothing: it would be stored as the first choice of its kind.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            return Refusal{{"headless.error.optionNeedsValue", "%@ needs a value", {argument}}};
        }
        *value = arguments[++i];
    }
    if (original) {
        options.original = originalMode(*original);
        if (!options.original) return Refusal{{"headless.error.originalValues", "--original takes leave, lower or mute"}};
    }
    if (source) {
        options.source = captureSource(*source);
        if (!options.source) {
            return Refusal{{"headless.error.sourceValues", "--source takes system, microphone or app:APP_ID"}};
        }
    }
    // Refused rather than replaced by the fallback language, which the user did not ask for.
    if (options.target && !isSupportedLanguage(*options.target)) {
        return Refusal{{"headless.error.unknownTarget", "unknown target language %@; orvanelle --languages lists the codes",
                        {*options.target}}};
    }
    if (drainSeconds) {
        try {
            options.drainSeconds = std::stod(*drainSeconds);
        } catch (const std::exception&) {
            options.drainSeconds = -1.0;
        }
        if (!(options.drainSeconds >= 0.0 && options.drainSeconds <= 3600.0)) {
            return Refusal{{"headless.error.drainSeconds", "--drain-seconds takes a number of seconds"}};
        }
    }
    if (options.oauthClientID && !options.oauthClientID->empty() &&
        !OAuthClientSetting::isIdentifier(*options.oauthClientID)) {
        return Refusal{{"headless.error.oauthClientIDValues",
                        "--oauth-client-id takes letters, digits, -, _ and . only, or \"\" to remove the identifier"}};
    }
    if (keepTranscripts) {
        if (*keepTranscripts != "on" && *keepTranscripts != "off") {
            return Refusal{{"headless.error.keepTranscriptsValues", "--keep-transcripts takes on or off"}};
        }
        options.keepTranscripts = *keepTranscripts == "on";
    }
    if (captionSize) {
        options.captionTextSize = typedNumber<int>(*captionSize);
        if (!options.captionTextSize || !CaptionSettingsStorage::isTextSize(*options.captionTextSize)) {
            return Refusal{{"headless.error.captionSizeValues", "--caption-size takes a whole number of points from 14 to 72"}};
        }
    }
    if (captionModeName) {
        options.captionMode = orvanelle::captionMode(*captionModeName);
        if (!options.captionMode) {
            return Refusal{{"headless.error.captionModeValues", "--caption-mode takes translation, both or source"}};
        }
    }
    if (price) {
        options.pricePerMinute.emplace();
        if (!price->empty()) {
            const auto number = typedNumber<double>(*price);
            if (!number || !CaptionSettingsStorage::isPricePerMinute(*number)) {
                return Refusal{{"headless.error.pricePerMinuteValues",
                                "--price-per-minute takes a number of zero or more, such as 0.06, or \"\" to remove the price"}};
            }
            // A typed "-0" is stored as 0.
            *options.pricePerMinute = *number + 0.0;
        }
    }
    if (sessionLimit) {
        options.sessionLimitMinutes.emplace();
        if (!sessionLimit->empty()) {
            const auto minutes = typedNumber<int>(*sessionLimit);
            if (!minutes || !CaptionSettingsStorage::isSessionLimit(*minutes)) {
                return Refusal{{"headless.error.sessionLimitValues",
                                "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"}};
            }
            *options.sessionLimitMinutes = minutes;
        }
    }
    for (const auto* transcript : {&options.transcriptFile, &options.sourceTranscriptFile}) {
        if (*transcript && !cueFileFormatForPath(**transcript)) {
            return Refusal{{"headless.error.transcriptFormat",
                            "%@ is not a transcript file name: it must end in .srt, .vtt, .txt or .jsonl", {**transcript}}};
        }
    }
    if (options.outputFile && !options.inputFile) {
        return Refusal{{"headless.error.outputFileNeedsInputFile", "--output-file goes with --input-file"}};
    }
    return options;
}

bool HeadlessOptions::changesSettings() const { return target || source || output || original; }

bool HeadlessOptions::changesCaptionSettings() const {
    return keepTranscripts || captionTextSize || captionMode || pricePerMinute || sessionLimitMinutes;
}

void HeadlessOptions::applyCaptionSettings(CaptionSettings& settings) const {
    if (keepTranscripts) settings.keepTranscripts = *keepTranscripts;
    if (captionTextSize) settings.textSize = *captionTextSize;
    if (captionMode) settings.mode = *captionMode;
    if (pricePerMinute) settings.pricePerMinute = *pricePerMinute;
    if (sessionLimitMinutes) settings.sessionLimitMinutes = *sessionLimitMinutes;
}

void HeadlessOptions::applySettings(TranslationViewModel& model, AudioRoutingCatalog& catalog) const {
    if (target) model.setTargetLanguageCode(*target);
    if (source) {
        auto chosen = *source;
        if (chosen.kind() == CaptureSource::Case::selectedApp) {
            for (const auto& app : catalog.activeOutputApps()) {
                if (app.appID == chosen.appID()) chosen = CaptureSource::selectedApp(app.appID, app.displayName);
            }
        }
        model.setCaptureSource(chosen);
    }
    if (original) model.setOriginalAudioMode(*original);
    if (output) {
        auto chosen = OutputDeviceSelection::systemDefault();
        if (*output != "default") {
            chosen = OutputDeviceSelection::device(*output, *output);
            for (const auto& device : catalog.outputDevices()) {
                if (device.uid == *output) chosen = OutputDeviceSelection::device(device.uid, device.name);
            }
        }
        model.setOutputDeviceSelection(chosen);
    }
}

}  // namespace orvanelle
