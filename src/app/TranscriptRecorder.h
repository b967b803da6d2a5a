#pragma once

#include "captions/Cue.h"
#include "captions/CueFileWriter.h"
#include "captions/TranscriptHistory.h"
#include "viewmodel/TranslationViewModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// Writes the cues of the view model's sessions to files as they close, so a run that is killed
// keeps everything said up to its last closed cue: the files a headless run was asked for, and
// with "Keep transcripts" on, one history file per session.
class TranscriptRecorder {
public:
    // Told once per file that stops being written, with the reason, so the session can say so.
    using FailureHandler = std::function<void(const std::string& message)>;

    TranscriptRecorder(const TranslationViewModel& model, FailureHandler onFailure);

    // Every cue of `track` (both tracks when none) goes to `writer`, for the whole run.
    void addFile(std::optional<CueTrack> track, std::unique_ptr<CueFileWriter> writer);
    // Each session's cues go to a new file of `history` when `wanted` says so as its first cue
    // closes (the setting may change between sessions).
    void keepHistory(std::shared_ptr<TranscriptHistory> history, std::function<bool()> wanted);

    // The view model's change `property`: writes the cues that closed.
    void update(TranslationViewModel::Property property);

private:
    struct File {
        std::optional<CueTrack> track;
        std::unique_ptr<CueFileWriter> writer;
    };

    void write(File& file, const Cue& cue);

    const TranslationViewModel& model_;
    FailureHandler onFailure_;
    std::vector<File> files_;
    std::shared_ptr<TranscriptHistory> history_;
    std::function<bool()> historyWanted_;
    std::optional<File> sessionFile_;
    std::size_t written_ = 0;
    std::chrono::system_clock::time_point sessionStart_ = std::chrono::system_clock::now();
};

}  // namespace orvanelle
