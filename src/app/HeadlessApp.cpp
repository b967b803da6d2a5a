#include "app/HeadlessApp.h"

#include "app/AppleAppDependencies.h"
#include "app/HeadlessOptions.h"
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
#include <variant>

namespace orvanelle {

namespace asio = boost::asio;
using Property = TranslationViewModel::Property;

namespace {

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
           << "\n  orvanelle settings [--target CODE] [--source system|microphone|app:BUNDLE_ID]\n"
              "                     [--output default|DEVICE_UID] [--original leave|lower|mute]\n      "
           << say("headless.usage.settings",
                  "Print the saved settings. The options change them for good: the window and later runs use them.")
           << "\n  orvanelle --start                  "
           << say("headless.usage.start",
                  "open the window and start translating at once, as the Start button does; without a saved "
                  "credential the window shows the setup instead")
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
        if (command == "settings") return runSettingsCommand({arguments.begin() + 1, arguments.end()});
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

int HeadlessApp::runSettingsCommand(const std::vector<std::string>& arguments) {
    auto parsed = HeadlessOptions::parse(arguments, HeadlessOptions::Command::settings);
    if (const auto* refusal = std::get_if<HeadlessOptions::Refusal>(&parsed)) return refuse(*refusal);
    const auto& options = std::get<HeadlessOptions>(parsed);
    // The main context never runs here: the view model's credential read stays queued and is
    // dropped with it, so this command never waits for or unlocks the secret store.
    auto graph = AppleAppDependencies::makeTranslationViewModel(platform_);
    auto& model = *graph.viewModel;
    if (options.changesSettings()) {
        options.applySettings(model, *graph.routingCatalog);
        // Saving never fails in the store's eyes (it logs why a write did not happen): only the
        // file read afresh tells whether the change is there for the next run.
        const auto fresh = AppleAppDependencies::makeSettingsStore(platform_);
        if (fresh->read() != model.settings()) {
            errors_ << "orvanelle: "
                    << say("headless.error.settingsNotSaved", "could not save the settings in %@",
                           {fresh->userDefaults()->filePath().string()})
                    << "\n";
            return 1;
        }
    }
    printSettings(model.settings());
    return 0;
}

void HeadlessApp::printSettings(const TranslationSettings& settings) const {
    const auto& localization = *platform_.localization();
    const auto& language = TranslationLanguages::outputLanguage(settings.targetLanguageCode, platform_.preferredLanguages());
    auto line = [&](std::string labelKey, std::string englishLabel, std::string value) {
        output_ << say("headless.settings.line", "%1$@: %2$@",
                       {localization.text(labelKey, englishLabel), std::move(value)})
                << "\n";
    };
    line("settings.targetLanguage", "Target language",
         localization.text(language.nameKey, language.defaultName) + " (" + std::string(language.code) + ")");
    std::string source = localization.format(title(settings.macCaptureSource));
    if (settings.macCaptureSource.kind() == MacCaptureSource::Case::selectedApp) {
        source += " (app:" + settings.macCaptureSource.bundleID() + ")";
    }
    line("settings.macSource", "Source", source);
    line("settings.originalAudio", "Original audio", localization.format(title(settings.macOriginalAudioMode)));
    std::string output = localization.format(title(settings.macOutputDeviceSelection));
    if (settings.macOutputDeviceSelection.kind() == MacOutputDeviceSelection::Case::device) {
        output += " (" + settings.macOutputDeviceSelection.uid() + ")";
    }
    line("settings.output", "Output", output);
    output_.flush();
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

int HeadlessApp::refuse(const HeadlessOptions::Refusal& refusal) {
    errors_ << "orvanelle: " << platform_.localization()->format(refusal.message) << "\n";
    if (refusal.showsUsage) printUsage(errors_);
    return refusal.exitStatus;
}

int HeadlessApp::runSession(const std::vector<std::string>& arguments) {
    auto parsed = HeadlessOptions::parse(arguments, HeadlessOptions::Command::session);
    if (const auto* refusal = std::get_if<HeadlessOptions::Refusal>(&parsed)) return refuse(*refusal);
    const auto& options = std::get<HeadlessOptions>(parsed);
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
    // Reading a recording: when it has been translated, the session stops as if by Ctrl-C.
    auto drained = std::make_shared<bool>(false);
    std::shared_ptr<TranslationAudioIO> fileAudio;
    if (options.inputFile) {
        const auto drainTime = std::chrono::milliseconds(static_cast<std::int64_t>(options.drainSeconds * 1000.0));
        const auto mainExecutor = mainContext_.get_executor();
        fileAudio = std::make_shared<FileTranslationAudioIO>(
            platform_.coreExecutor(), std::filesystem::path(*options.inputFile),
            options.outputFile ? std::optional<std::filesystem::path>(*options.outputFile) : std::nullopt, drainTime,
            [mainExecutor, drained] { asio::post(mainExecutor, [drained] { *drained = true; }); });
    }
    // The options hold for this run only: the view model saves them into memory.
    const auto overlay = [](std::shared_ptr<TranslationSettingsStoring> stored) -> std::shared_ptr<TranslationSettingsStoring> {
        return std::make_shared<OverlayTranslationSettingsStore>(*stored);
    };
    auto graph = AppleAppDependencies::makeTranslationViewModel(platform_, overlay, fileAudio);
    auto& model = *graph.viewModel;
    options.applySettings(model, *graph.routingCatalog);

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
