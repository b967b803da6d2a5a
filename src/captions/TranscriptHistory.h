#pragma once

#include "captions/CueFileWriter.h"
#include "captions/CueJsonlReader.h"
#include "platform/PreferredLanguages.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// One kept transcript as the history lists it.
struct TranscriptHistoryEntry {
    // The file name without ".jsonl": the session's start in UTC, "2026-03-01T14-05-09Z", with
    // "-2", "-3" ... after it for later sessions that started in the same second.
    std::string id;
    std::chrono::system_clock::time_point start;
    std::int64_t translationCues = 0;
    std::int64_t sourceCues = 0;
    // The end of the cue that ends last.
    std::chrono::milliseconds length{0};
    // The beginning of the translation, or of what was heard when nothing was translated; on one
    // line and cut to a few words ("…" ends it then).
    std::string firstWords;

    friend bool operator==(const TranscriptHistoryEntry&, const TranscriptHistoryEntry&) = default;
};

// The transcripts kept of past sessions: one JSON Lines cue file per session (CueFileFormat::jsonl)
// in a folder private to the user. IDs from outside are checked against the naming pattern, so no
// ID can name a file elsewhere.
class TranscriptHistory {
public:
    explicit TranscriptHistory(std::filesystem::path directory);

    // `$XDG_DATA_HOME/orvanelle/transcripts` when XDG_DATA_HOME is an absolute path, else
    // `~/.local/share/orvanelle/transcripts`.
    [[nodiscard]] static std::filesystem::path defaultDirectory(const platform::EnvironmentLookup& environment);

    // Whether `text` has the form of an ID (nothing says the transcript exists).
    [[nodiscard]] static bool isTranscriptID(std::string_view text);
    // The start an ID names; nothing when `text` is no ID.
    [[nodiscard]] static std::optional<std::chrono::system_clock::time_point> startOf(std::string_view id);

    // Opens the file of a session that started at `start`: the folder is created (0700) when
    // missing and the file (0600) under the first free ID. Throws CueFileError.
    [[nodiscard]] std::unique_ptr<CueFileWriter> begin(std::chrono::system_clock::time_point start) const;

    // The kept transcripts, newest first; nothing when the folder is missing. Files of other names,
    // and what is not a regular file, are passed over. Throws CueFileError when the folder or a
    // transcript cannot be read.
    [[nodiscard]] std::vector<TranscriptHistoryEntry> list() const;

    // The cues of transcript `id`, in the order they were written, and its damaged lines. Throws
    // CueFileError: notTranscriptID when `id` has not the form of one, unknownTranscript when no
    // transcript has it, readFailed when its file cannot be read.
    [[nodiscard]] CueJsonlContent read(std::string_view id) const;

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

}  // namespace orvanelle
