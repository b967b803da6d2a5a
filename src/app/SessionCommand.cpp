#include "app/SessionCommand.h"

#include "app/CompositionRoot.h"
#include "app/RunOnlySettingsStore.h"
#include "app/SessionEventPrinter.h"
#include "app/TranscriptRecorder.h"
#include "captions/CueFileFormat.h"
#include "settings/CaptionSettings.h"
#include "app/ViewModelObservation.h"
#include "audio/FileAudioIO.h"

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace orvanelle {

namespace asio = boost::asio;
using Property = TranslationViewModel::Property;

namespace {

// Standard output when it is a pipe, watched for its reader going away: a quiet session (text
// mode prints only when something is said) learns of it at once, not at its next line. Nothing
// for a terminal (a hang-up says it) or a file (it never goes away).
std::optional<asio::posix::stream_descriptor> closedPipeWatch(asio::io_context& context, const std::ostream& output) {
    if (&output != &std::cout) return std::nullopt;
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return std::nullopt;
    const int watched = ::dup(STDOUT_FILENO);
    if (watched < 0) return std::nullopt;
    return asio::posix::stream_descriptor(context, watched);
}

}  // namespace

std::shared_ptr<TranslationAudioIO> SessionCommand::recordingAudio(const HeadlessOptions& options,
                                                                   const std::shared_ptr<bool>& drained) const {
    if (!options.inputFile) return nullptr;
    const auto drainTime = std::chrono::milliseconds(static_cast<std::int64_t>(options.drainSeconds * 1000.0));
    const auto mainExecutor = context_.mainContext().get_executor();
    return std::make_shared<FileAudioIO>(
        context_.platform().coreExecutor(), std::filesystem::path(*options.inputFile),
        options.outputFile ? std::optional<std::filesystem::path>(*options.outputFile) : std::nullopt, drainTime,
        [mainExecutor, drained] { asio::post(mainExecutor, [drained] { *drained = true; }); });
}

int SessionCommand::run(const std::vector<std::string>& arguments) {
    auto parsed = HeadlessOptions::parse(arguments, HeadlessOptions::Command::session);
    if (const auto* refusal = std::get_if<HeadlessOptions::Refusal>(&parsed)) return context_.refuse(*refusal);
    const auto& options = std::get<HeadlessOptions>(parsed);
    if (options.inputFile) {
        // Said at once, before any credential, token or socket is touched.
        std::ifstream probe(*options.inputFile, std::ios::binary);
        if (!probe) {
            context_.complain(
                context_.say("headless.error.unreadableAudioFile", "cannot read the audio file \"%@\"", {*options.inputFile}));
            return 1;
        }
    }
    // The transcript files are created before the session starts, so a path that cannot be
    // written is said at once.
    std::vector<std::pair<CueTrack, std::unique_ptr<CueFileWriter>>> transcriptFiles;
    for (const auto& [track, path] : {std::pair{CueTrack::translation, options.transcriptFile},
                                      std::pair{CueTrack::source, options.sourceTranscriptFile}}) {
        if (!path) continue;
        try {
            transcriptFiles.emplace_back(track, std::make_unique<CueFileWriter>(*path, *cueFileFormatForPath(*path)));
        } catch (const std::exception& error) {
            context_.complain(error.what());
            return 1;
        }
    }
    // The session reads the credential first: its connection opens while the rest is built.
    CompositionRoot::connectSecretStoreAhead(context_.platform());
    // Reading a recording: when it has been translated, the session stops as if by Ctrl-C.
    auto drained = std::make_shared<bool>(false);
    auto fileAudio = recordingAudio(options, drained);
    // The options hold for this run only: the view model saves them into memory.
    const auto overlay = [](std::shared_ptr<SettingsStore> stored) -> std::shared_ptr<SettingsStore> {
        return std::make_shared<RunOnlySettingsStore>(*stored);
    };
    auto graph = CompositionRoot::makeTranslationViewModel(context_.platform(), overlay, fileAudio);
    auto& model = *graph.viewModel;
    options.applySettings(model, *graph.routingCatalog);

    auto& mainContext = context_.mainContext();
    SessionEventPrinter printer(model, context_.phrasebook(),
                                options.json ? SessionEventPrinter::Format::json : SessionEventPrinter::Format::text,
                                context_.output());
    bool stopping = false;
    bool started = false;
    bool finished = false;
    asio::steady_timer errorGrace(mainContext);
    int exitStatus = 0;
    // Ends the session through its cleanup and reports failure: the output is gone, or the user
    // asked to stop.
    auto stopSession = [&] {
        if (stopping) return;
        stopping = true;
        model.stopTranslationSession();
    };
    bool outputLost = false;
    TranscriptRecorder recorder(model, [&](const std::string& message) {
        context_.complain(context_.say("headless.error.transcriptNotWritten", "The transcript is no longer written: %@", {message}));
    });
    for (auto& [track, writer] : transcriptFiles) recorder.addFile(track, std::move(writer));
    recorder.keepHistory(std::make_shared<TranscriptHistory>(context_.platform().transcriptsDirectory()),
                         [file = graph.settingsFile] { return CaptionSettingsStorage::read(*file).keepTranscripts; });
    const ViewModelObservation observation(model, [&](Property property) {
        recorder.update(property);
        const bool printed = printer.print(property);
        if (!outputLost && context_.output().fail()) {
            // Nobody reads what we print any more (a closed pipe): stop, outside this notification.
            outputLost = true;
            exitStatus = 1;
            asio::post(mainContext, stopSession);
        }
        if (!printed) return;
        if (property == Property::lastErrorMessage) {
            if (model.status() == TranslationStatus::error) finished = true;
            return;
        }
        if (property != Property::status) return;
        if (model.status() != TranslationStatus::ready) started = true;
        if (model.status() == TranslationStatus::ready && (stopping || started)) finished = true;
        if (model.status() == TranslationStatus::error) {
            // A failing session reports the error status first and its message right after: end
            // once the message is out, or shortly after should none come.
            exitStatus = 1;
            if (printer.hasPrintedError()) finished = true;
            errorGrace.expires_after(std::chrono::seconds(2));
            errorGrace.async_wait([&finished](const boost::system::error_code& error) {
                if (!error) finished = true;
            });
        }
    });

    // A hang-up (the terminal closed) or a quit stops like Ctrl-C. A second signal while the stop
    // runs ends the process at once; the sink guard gives muted inputs back as we go.
    asio::signal_set signals(mainContext, SIGINT, SIGTERM);
    signals.add(SIGHUP);
    signals.add(SIGQUIT);
    std::function<void(const boost::system::error_code&, int)> onSignal =
        [&](const boost::system::error_code& error, int number) {
            if (error) return;
            if (stopping) {
                context_.output().flush();
                std::_Exit(128 + number);
            }
            stopSession();
            signals.async_wait(onSignal);
        };
    signals.async_wait(onSignal);
    // The write end of a pipe reports an error once its reader has closed it.
    auto pipeWatch = closedPipeWatch(mainContext, context_.output());
    if (pipeWatch) {
        pipeWatch->async_wait(asio::posix::stream_descriptor::wait_error, [&](const boost::system::error_code& error) {
            if (error || outputLost) return;
            outputLost = true;
            exitStatus = 1;
            stopSession();
        });
    }
    model.toggleTranslation();
    context_.runUntil([&] { return (finished || *drained) && model.pendingTaskCount() == 0; });
    if (*drained && !finished) {
        stopSession();
        context_.runUntil([&] { return finished && model.pendingTaskCount() == 0; });
    }
    signals.cancel();
    errorGrace.cancel();
    if (pipeWatch) pipeWatch->cancel();
    printer.printUsage();
    if (exitStatus != 0 && model.lastErrorMessage() && !options.json) context_.complain(*model.lastErrorMessage());
    mainContext.restart();
    mainContext.poll();
    return exitStatus;
}

}  // namespace orvanelle
