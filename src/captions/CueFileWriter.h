#pragma once

#include "captions/Cue.h"
#include "captions/CueFileFormat.h"
#include "platform/FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvanelle {

// A cue file written as the cues close: the header goes in at once, and each cue is handed to the
// system before `write` returns, so a run that is killed keeps every cue written until then. The
// cues are numbered 1, 2, ... in the order written. One thread at a time.
class CueFileWriter {
public:
    // Creates `path`, or empties the file there, with `mode` (less the umask) for a new file; an
    // existing one keeps no permission beyond `mode`. Throws CueFileError (createFailed, writeFailed).
    CueFileWriter(const std::filesystem::path& path, CueFileFormat format, mode_t mode = 0644);
    // Creates `path` only when nothing has that name yet (exactly `mode`, whatever the umask);
    // nothing when something has. Throws CueFileError for every other failure.
    [[nodiscard]] static std::unique_ptr<CueFileWriter> createNew(const std::filesystem::path& path, CueFileFormat format,
                                                                  mode_t mode);

    CueFileWriter(const CueFileWriter&) = delete;
    CueFileWriter& operator=(const CueFileWriter&) = delete;

    // Appends `cue` as the next one. Throws CueFileError (writeFailed) when the system refuses it,
    // a full disk among others; the file then ends after the cues written before, without a piece
    // of this one, and a later call may try again.
    void write(const Cue& cue);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] CueFileFormat format() const { return format_; }
    // How many cues are in the file.
    [[nodiscard]] std::int64_t cuesWritten() const { return written_; }

private:
    CueFileWriter(platform::FileDescriptor descriptor, std::filesystem::path path, CueFileFormat format);
    // Writes all of `data` at the end of what is written, or nothing of it; throws on failure.
    void append(std::string_view data);

    platform::FileDescriptor descriptor_;
    std::filesystem::path path_;
    CueFileFormat format_;
    std::int64_t written_ = 0;
    off_t size_ = 0;
};

}  // namespace orvanelle
