#pragma once

#include "captions/Cue.h"
#include "platform/LocalizedText.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// A line of a JSON Lines cue file that gives no cue, and why.
struct CueLineError {
    enum class Kind {
        notJson,
        notObject,
        missingField,
        notString,
        notWholeNumber,
        notNumber,
        // A time below 0, or too large to be one.
        badTime,
        unknownTrack,
    };

    // 1-based.
    std::size_t line = 0;
    Kind kind = Kind::notJson;
    // The field concerned, or the unknown track's name; empty for the kinds about the whole line.
    std::string detail;

    [[nodiscard]] platform::LocalizedText description() const;

    friend bool operator==(const CueLineError&, const CueLineError&) = default;
};

// The cues of a JSON Lines cue file, and the lines that gave none.
struct CueJsonlContent {
    std::vector<Cue> cues;
    std::vector<CueLineError> damagedLines;
};

// Reads cues as CueFileWriter writes them in CueFileFormat::jsonl, in the order of the lines. A
// damaged line is skipped and reported, so one bad line costs one cue; blank lines and fields of
// other names are passed over. A last line without its line break that is not a cue is what a run
// killed while writing leaves behind: it is dropped without a report.
[[nodiscard]] CueJsonlContent parseCueJsonl(std::string_view content);

// The same for the file at `path`; throws CueFileError (readFailed) when it cannot be read, with
// ENOENT when there is none.
[[nodiscard]] CueJsonlContent readCueJsonlFile(const std::filesystem::path& path);

}  // namespace orvanelle
