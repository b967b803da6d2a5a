#include "app/HeadlessApp.h"

#include "app/AppleAppDependencies.h"
#include "app/OverlayTranslationSettingsStore.h"
#include "audio/FileTranslationAudioIO.h"
#include "platform/LocalizedError.h"
#include "settings/TranslationLanguages.h"
#include "settings/TranslationSettingsTitles.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>

namespace orvanelle {

namespace asio = boost::asio;
using Property = TranslationViewModel::Property;

namespace {

struct SessionOptions {
    std::optional<std::string> target;
    std::optional<std::string> source;
    std::optional<std::string> output;
    std::optional<std::string> original;
    std::optional<std::string> inputFile;
    std::optional<std::string> outputFile;
    std::optional<std::string> drainSeconds;
    bool json = false;
};

// What was appended to `before` to give `after`, when `after` may have lost characters at the
// front to the transcript limit.
std::string appendedPart(const std::string& before, const std::string& after) {
    for (std::size_t appended = 0; appended <= after.size(); ++appended) {
        const std::string_view kept(after.data(), after.size() - appended);
        if (before.size() >= kept.size() && std::string_view(before).substr(before.size() - kept.size()) == kept) {
            return after.substr(after.size() - appended);
        }
    }
    return after;
}

std::optional<MacOriginalAudioMode> originalMode(const std::string& name) {
    static const std::map<std::string, MacOriginalAudioMode> modes{
        {"leave", MacOriginalAudioMode::leaveAlone}, {"lower", MacOriginalAudioMode::lower}, {"mute", MacOriginalAudioMode::mute}};
    const auto found = modes.find(name);
    if (found == modes.end()) return std::nullopt;
    return found->second;
}

// Opens nothing: the address is printed for the user instead.
class NoBrowser final : public platform::BrowserOpening {
public:
    asio::awaitable<bool> open(std::string) override { co_return false; }
};

}  // namespace

HeadlessApp::HeadlessApp(AppPlatform& platform, asio::io_context& mainContext, std::ostream& output, std::ostream& errors)
    : platform_(platform), mainContext_(mainContext), output_(output), errors_(errors) {}

std::string HeadlessApp::say(std::string key, std::string englishText, std::vector<platform::FormatArgument> arguments) const {
    return platform_.localization()->format(
        platform::LocalizedText(std::move(key), std::move(englishText), std::move(arguments)));
}

// Commands and options stay as typed; what they do is said in the user's language, one line each,
// as translated descriptions cannot be wrapped by a column count.
void HeadlessApp::printUsage(std::ostream& output) const {
    output << say("headless.usage.title", "Usage:") << "\n"
           << "  orvanelle [--headless] [--target CODE] [--source system|microphone|app:BUNDLE_ID]\n"
              "            [--output default|DEVICE_UID] [--original leave|lower|mute] [--json]\n"
           << "      "
           << say("headless.usage.session",
                  "Translate one session without a window; Ctrl-C stops it. The options change the settings for "
                  "this run only. --json prints one JSON object per line.")
           << "\n      --input-file PATH [--output-file PATH.wav] [--drain-seconds N]: "
           << say("headless.usage.inputFile",
                  "translate a recording instead of live audio and write the translated speech to a WAV file; the "
                  "session stops N seconds (default 3) after the last translation.")
           << "\n  orvanelle credential set-api-key   "
           << say("headless.usage.credentialSetApiKey", "read an OpenAI API key from standard input and save it")
           << "\n  orvanelle credential sign-in       "
           << say("headless.usage.credentialSignIn",
                  "sign in with ChatGPT in a browser: prints the address to open and waits for the browser "
                  "(Ctrl-C cancels)")
           << "\n  orvanelle credential status        "
           << say("headless.usage.credentialStatus", "tell which credential is saved")
           << "\n  orvanelle credential clear         "
           << say("headless.usage.credentialClear", "remove the saved credential")
           << "\n  orvanelle devices                  "
           << say("headless.usage.devices", "list capture sources and output devices")
           << "\n  orvanelle --languages              " << say("headless.usage.languages", "list the target languages")
           << "\n" << say("headless.usage.environment", "Environment:")
           << " ORVANELLE_API_HOST, ORVANELLE_AUTH_HOST, ORVANELLE_OAUTH_CLIENT_ID,\n"
              "  ORVANELLE_OAUTH_REDIRECT_PORT, ORVANELLE_CA_FILE, ORVANELLE_RESOURCE_DIR, LANGUAGE / LC_ALL / LC_MESSAGES / LANG.\n";
}

int HeadlessApp::run(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        const auto& command = arguments.front();
        if (command == "--help" || command == "-h") {
            printUsage(output_);
            return 0;
        }
        if (command == "--languages") return listLanguages();
        if (command == "credential") return runCredentialCommand({arguments.begin() + 1, arguments.end()});
        if (command == "devices") return listDevices();
    }
    return runSession(arguments);
}

void HeadlessApp::runUntil(const std::function<bool()>& done) {
    mainContext_.restart();
    while (!done()) {
        if (mainContext_.run_one() == 0) mainContext_.restart();
    }
}

int HeadlessApp::listLanguages() {
    const auto& localization = *platform_.localization();
    for (const auto& language : TranslationLanguages::supported()) {
        output_ << language.code << "\t" << localization.text(language.nameKey, language.defaultName) << "\n";
    }
    return 0;
}

int HeadlessApp::listDevices() {
    auto graph = AppleAppDependencies::makeTranslationViewModel(platform_);
    const auto& localization = *platform_.localization();
    output_ << say("headless.captureSources", "Capture sources:") << "\n";
    for (const auto& source : graph.viewModel->macCaptureSourceOptions()) {
        output_ << "  " << localization.format(title(source));
        if (source.kind() == MacCaptureSource::Case::selectedApp) output_ << "  (app:" << source.bundleID() << ")";
        output_ << "\n";
    }
    output_ << say("headless.outputDevices", "Output devices:") << "\n";
    for (const auto& selection : graph.viewModel->macOutputDeviceOptions()) {
        output_ << "  " << localization.format(title(selection));
        if (selection.kind() == MacOutputDeviceSelection::Case::device) output_ << "  (" << selection.uid() << ")";
        output_ << "\n";
    }
    return 0;
}

int HeadlessApp::runCredentialCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        printUsage(errors_);
        return 2;
    }
    const std::string& action = arguments.front();
    if (action == "sign-in") return signInWithChatGPT();
    const auto store = AppleAppDependencies::makeKeychainStore(platform_);
    const auto& localization = *platform_.localization();
    bool done = false;
    std::exception_ptr failure;
    std::string result;
    auto finish = [&](std::exception_ptr error) {
        failure = error;
        done = true;
    };
    if (action == "set-api-key") {
        // Read from standard input: a key on the command line would be visible to other users.
        std::string key;
        std::getline(std::cin, key);
        OpenAICredential credential(OpenAICredentialKind::apiKey, key);
        asio::co_spawn(mainContext_, store->saveCredential(credential), finish);
        result = say("headless.credential.saved", "Saved the OpenAI API key.");
    } else if (action == "status") {
        asio::co_spawn(
            mainContext_,
            [&, store]() -> asio::awaitable<void> {
                const auto status = co_await store->loadCredentialStatus();
                if (status.kind == OpenAICredentialKind::apiKey) {
                    result = localization.text("credential.mode.apiKey", "OpenAI API key");
                } else if (status.kind == OpenAICredentialKind::chatGPTAccessToken) {
                    result = localization.text("credential.mode.chatGPT", "ChatGPT sign-in");
                } else {
                    result = localization.text("credential.mode.none", "No credential");
                }
            },
            finish);
    } else if (action == "clear") {
        asio::co_spawn(mainContext_, store->clearCredential(), finish);
        result = say("headless.credential.cleared", "Removed the saved credential.");
    } else {
        printUsage(errors_);
        return 2;
    }
    runUntil([&] { return done; });
    if (failure) {
        errors_ << "orvanelle: " << platform::localizedDescription(failure, localization) << "\n";
        return 1;
    }
    output_ << result << "\n";
    return 0;
}

int HeadlessApp::signInWithChatGPT() {
    // Without a desktop, xdg-open would start a text browser in this very terminal: print the
    // address instead and let the user open it wherever they like.
    std::shared_ptr<platform::BrowserOpening> browser;
    if (!platform_.hasDesktop()) browser = std::make_shared<NoBrowser>();
    auto graph = AppleAppDependencies::makeTranslationViewModel(platform_, {}, nullptr, browser);
    auto& model = *graph.viewModel;
    if (auto unavailable = model.chatGPTSignInUnavailableMessage()) {
        errors_ << "orvanelle: " << *unavailable << "\n";
        return 1;
    }

    std::optional<std::string> printedAddress;
    std::optional<std::string> printedStatus;
    model.addObserver([&](Property property) {
        if (property != Property::chatGPTSignInStatusMessage) return;
        const auto& status = model.chatGPTSignInStatusMessage();
        if (status && status != printedStatus) output_ << *status << "\n";
        printedStatus = status;
        const auto& address = model.chatGPTSignInAddress();
        if (address && address != printedAddress) {
            output_ << say("headless.signIn.addressPrompt", "Open this address in your browser to sign in with ChatGPT:")
                    << "\n" << *address << "\n";
            printedAddress = address;
        }
        output_.flush();
    });
    asio::signal_set signals(mainContext_, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        if (!error) model.cancelChatGPTSignIn();
    });
    model.signInWithChatGPT();
    runUntil([&] { return !model.isSigningInWithChatGPT() && model.pendingTaskCount() == 0; });
    signals.cancel();
    mainContext_.restart();
    mainContext_.poll();
    if (model.credentialErrorMessage()) {
        errors_ << "orvanelle: " << *model.credentialErrorMessage() << "\n";
        return 1;
    }
    output_ << say("headless.signIn.done", "Signed in with ChatGPT.") << "\n";
    return 0;
}

int HeadlessApp::runSession(const std::vector<std::string>& arguments) {
    SessionOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        std::optional<std::string>* target = nullptr;
        if (argument == "--headless") continue;
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        if (argument == "--target") target = &options.target;
        if (argument == "--source") target = &options.source;
        if (argument == "--output") target = &options.output;
        if (argument == "--original") target = &options.original;
        if (argument == "--input-file") target = &options.inputFile;
        if (argument == "--output-file") target = &options.outputFile;
        if (argument == "--drain-seconds") target = &options.drainSeconds;
        if (!target) {
            errors_ << "orvanelle: " << say("headless.error.unknownOption", "unknown option %@", {argument}) << "\n";
            printUsage(errors_);
            return 2;
        }
        *target = value();
        if (!*target) {
            errors_ << "orvanelle: " << say("headless.error.optionNeedsValue", "%@ needs a value", {argument}) << "\n";
            return 2;
        }
    }
    if (options.original && !originalMode(*options.original)) {
        errors_ << "orvanelle: " << say("headless.error.originalValues", "--original takes leave, lower or mute") << "\n";
        return 2;
    }
    if (options.source && *options.source != "system" && *options.source != "microphone" &&
        options.source->rfind("app:", 0) != 0) {
        errors_ << "orvanelle: "
                << say("headless.error.sourceValues", "--source takes system, microphone or app:BUNDLE_ID") << "\n";
        return 2;
    }

    double drainSeconds = 3.0;
    if (options.drainSeconds) {
        try {
            drainSeconds = std::stod(*options.drainSeconds);
        } catch (const std::exception&) {
            drainSeconds = -1.0;
        }
        if (!(drainSeconds >= 0.0 && drainSeconds <= 3600.0)) {
            errors_ << "orvanelle: " << say("headless.error.drainSeconds", "--drain-seconds takes a number of seconds")
                    << "\n";
            return 2;
        }
    }
    if (options.inputFile) {
        // Said at once, before any credential, token or socket is touched.
        std::ifstream probe(*options.inputFile, std::ios::binary);
        if (!probe) {
            errors_ << "orvanelle: "
                    << say("headless.error.unreadableAudioFile", "cannot read the audio file \"%@\"", {*options.inputFile})
                    << "\n";
            return 1;
        }
    }
    if (options.outputFile && !options.inputFile) {
        errors_ << "orvanelle: "
                << say("headless.error.outputFileNeedsInputFile", "--output-file goes with --input-file") << "\n";
        return 2;
    }
    // Reading a recording: when it has been translated, the session stops as if by Ctrl-C.
    auto drained = std::make_shared<bool>(false);
    std::shared_ptr<TranslationAudioIO> fileAudio;
    if (options.inputFile) {
        const auto drainTime = std::chrono::milliseconds(static_cast<std::int64_t>(drainSeconds * 1000.0));
        const auto mainExecutor = mainContext_.get_executor();
        fileAudio = std::make_shared<FileTranslationAudioIO>(
            platform_.coreExecutor(), std::filesystem::path(*options.inputFile),
            options.outputFile ? std::optional<std::filesystem::path>(*options.outputFile) : std::nullopt, drainTime,
            [mainExecutor, drained] { asio::post(mainExecutor, [drained] { *drained = true; }); });
    }
    const auto overlay = [&](std::shared_ptr<TranslationSettingsStoring> stored) -> std::shared_ptr<TranslationSettingsStoring> {
        return std::make_shared<OverlayTranslationSettingsStore>(*stored, [&](TranslationSettings& settings) {
            if (options.target) settings.targetLanguageCode = *options.target;
            if (options.original) settings.macOriginalAudioMode = *originalMode(*options.original);
            if (options.source == "system") settings.macCaptureSource = MacCaptureSource::systemAudio();
            if (options.source == "microphone") settings.macCaptureSource = MacCaptureSource::microphone();
            if (options.source && options.source->rfind("app:", 0) == 0) {
                // The name shown is filled in below from the catalog, when the app is listed.
                const auto bundleID = options.source->substr(4);
                settings.macCaptureSource = MacCaptureSource::selectedApp(bundleID, bundleID);
            }
            if (options.output == "default") settings.macOutputDeviceSelection = MacOutputDeviceSelection::systemDefault();
            if (options.output && *options.output != "default") {
                settings.macOutputDeviceSelection = MacOutputDeviceSelection::device(*options.output, *options.output);
            }
        });
    };
    auto graph = AppleAppDependencies::makeTranslationViewModel(platform_, overlay, fileAudio);
    auto& model = *graph.viewModel;
    // Names of listed apps and devices instead of their identifiers.
    if (options.source && options.source->rfind("app:", 0) == 0) {
        for (const auto& app : graph.routingCatalog->activeOutputApps()) {
            if (app.bundleID == model.settings().macCaptureSource.bundleID()) {
                model.setMacCaptureSource(MacCaptureSource::selectedApp(app.bundleID, app.displayName));
            }
        }
    }
    if (options.output && *options.output != "default") {
        for (const auto& device : graph.routingCatalog->outputDevices()) {
            if (device.uid == *options.output) model.setMacOutputDeviceSelection(MacOutputDeviceSelection::device(device.uid, device.name));
        }
    }
    model.setTargetLanguageCode(model.settings().targetLanguageCode);

    std::string printedInput;
    std::string printedOutput;
    auto emit = [&](boost::json::object line, const std::string& human) {
        if (options.json) {
            output_ << boost::json::serialize(line) << "\n";
        } else if (!human.empty()) {
            output_ << human << "\n";
        }
        output_.flush();
    };
    // The view model reports some changes twice (a failed start arrives as an event and as the
    // thrown error); print each state once.
    std::string lastStatusLine;
    std::optional<std::string> lastError;
    std::pair<std::int64_t, std::int64_t> lastCounters{-1, -1};
    bool stopping = false;
    bool started = false;
    bool finished = false;
    asio::steady_timer errorGrace(mainContext_);
    int exitStatus = 0;
    model.addObserver([&](Property property) {
        switch (property) {
            case Property::status: {
                const std::string statusLine = std::string(rawValue(model.status())) + model.sessionGuidanceMessage();
                if (statusLine == lastStatusLine) break;
                lastStatusLine = statusLine;
                emit({{"event", "status"}, {"status", std::string(rawValue(model.status()))}, {"title", model.statusTitle()},
                      {"guidance", model.sessionGuidanceMessage()}},
                     "[" + model.statusTitle() + "] " + model.sessionGuidanceMessage());
                if (model.status() != TranslationStatus::ready) started = true;
                if (model.status() == TranslationStatus::ready && (stopping || started)) finished = true;
                if (model.status() == TranslationStatus::error) {
                    // A failing session reports the error status first and its message right after:
                    // end once the message is out, or shortly after should none come.
                    exitStatus = 1;
                    if (lastError) finished = true;
                    errorGrace.expires_after(std::chrono::seconds(2));
                    errorGrace.async_wait([&finished](const boost::system::error_code& error) {
                        if (!error) finished = true;
                    });
                }
                break;
            }
            case Property::lastErrorMessage:
                if (model.lastErrorMessage() && model.lastErrorMessage() != lastError) {
                    lastError = model.lastErrorMessage();
                    emit({{"event", "error"}, {"message", *model.lastErrorMessage()}}, say("headless.line.error", "Error: %@", {*model.lastErrorMessage()}));
                    if (model.status() == TranslationStatus::error) finished = true;
                }
                break;
            case Property::latestInputTranscript: {
                const auto delta = appendedPart(printedInput, model.latestInputTranscript());
                printedInput = model.latestInputTranscript();
                if (!delta.empty()) emit({{"event", "inputTranscript"}, {"delta", delta}}, say("headless.line.heard", "Heard: %@", {delta}));
                break;
            }
            case Property::latestOutputTranscript: {
                const auto delta = appendedPart(printedOutput, model.latestOutputTranscript());
                printedOutput = model.latestOutputTranscript();
                if (!delta.empty()) emit({{"event", "outputTranscript"}, {"delta", delta}},
                             say("headless.line.translated", "Translated: %@", {delta}));
                break;
            }
            case Property::capturedAudioChunksReceived:
            case Property::translatedAudioChunksReceived:
                if (options.json && lastCounters != std::pair(model.capturedAudioChunksReceived(),
                                                              model.translatedAudioChunksReceived())) {
                    lastCounters = {model.capturedAudioChunksReceived(), model.translatedAudioChunksReceived()};
                    emit({{"event", "counters"},
                          {"capturedAudioChunks", model.capturedAudioChunksReceived()},
                          {"translatedAudioChunks", model.translatedAudioChunksReceived()}},
                         "");
                }
                break;
            default: break;
        }
    });

    asio::signal_set signals(mainContext_, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        if (error) return;
        stopping = true;
        model.stopTranslationSession();
    });
    model.toggleTranslation();
    runUntil([&] { return (finished || *drained) && model.pendingTaskCount() == 0; });
    if (*drained && !finished) {
        stopping = true;
        model.stopTranslationSession();
        runUntil([&] { return finished && model.pendingTaskCount() == 0; });
    }
    signals.cancel();
    errorGrace.cancel();
    if (exitStatus != 0 && model.lastErrorMessage() && !options.json) {
        errors_ << "orvanelle: " << *model.lastErrorMessage() << "\n";
    }
    mainContext_.restart();
    mainContext_.poll();
    return exitStatus;
}

}  // namespace orvanelle
