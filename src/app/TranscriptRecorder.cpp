#include "app/TranscriptRecorder.h"

#include <chrono>
#include <exception>

namespace orvanelle {

TranscriptRecorder::TranscriptRecorder(const TranslationViewModel& model, FailureHandler onFailure)
    : model_(model), onFailure_(std::move(onFailure)) {}

void TranscriptRecorder::addFile(std::optional<CueTrack> track, std::unique_ptr<CueFileWriter> writer) {
    files_.push_back({track, std::move(writer)});
}

void TranscriptRecorder::keepHistory(std::shared_ptr<TranscriptHistory> history, std::function<bool()> wanted) {
    history_ = std::move(history);
    historyWanted_ = std::move(wanted);
}

void TranscriptRecorder::update(TranslationViewModel::Property property) {
    if (property != TranslationViewModel::Property::cues) return;
    const auto& cues = model_.cues();
    if (cues.empty()) sessionStart_ = std::chrono::system_clock::now();
    if (cues.size() < written_) {
        // A new session began: its history goes to a file of its own.
        written_ = 0;
        sessionFile_.reset();
    }
    for (; written_ < cues.size(); ++written_) {
        const auto& cue = cues[written_];
        for (auto& file : files_) write(file, cue);
        if (history_ && !sessionFile_ && !historyWanted_()) sessionFile_ = File{std::nullopt, nullptr};
        if (history_ && !sessionFile_) {
            try {
                sessionFile_ = File{std::nullopt, history_->begin(sessionStart_)};
            } catch (const std::exception& error) {
                // One report per session; the session goes on without its history.
                onFailure_(error.what());
                sessionFile_ = File{std::nullopt, nullptr};
            }
        }
        if (sessionFile_) write(*sessionFile_, cue);
    }
}

void TranscriptRecorder::write(File& file, const Cue& cue) {
    if (!file.writer || (file.track && *file.track != cue.track)) return;
    try {
        file.writer->write(cue);
    } catch (const std::exception& error) {
        // A full disk or a vanished folder: say so once and stop writing that file, not the session.
        onFailure_(error.what());
        file.writer.reset();
    }
}

}  // namespace orvanelle
