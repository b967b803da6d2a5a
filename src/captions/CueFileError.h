#pragma once

#include "platform/LocalizedError.h"

#include <filesystem>
#include <string>

namespace orvanelle {

// Why a cue file or the transcript history could not be used, as users read it: the file or ID
// concerned and the system's reason; equal by case and payloads.
class CueFileError : public platform::LocalizedError {
public:
    enum class Case { createFailed, writeFailed, readFailed, folderFailed, notTranscriptID, unknownTranscript };

    // `error` is the errno of the failed call.
    static CueFileError createFailed(const std::filesystem::path& path, int error) {
        return {Case::createFailed, path.string(), error};
    }
    static CueFileError writeFailed(const std::filesystem::path& path, int error) {
        return {Case::writeFailed, path.string(), error};
    }
    static CueFileError readFailed(const std::filesystem::path& path, int error) {
        return {Case::readFailed, path.string(), error};
    }
    // The transcripts folder could be neither created nor listed.
    static CueFileError folderFailed(const std::filesystem::path& path, int error) {
        return {Case::folderFailed, path.string(), error};
    }
    // `text` came from outside: it is shown cleaned and shortened.
    static CueFileError notTranscriptID(std::string_view text);
    static CueFileError unknownTranscript(std::string id) { return {Case::unknownTranscript, std::move(id), 0}; }

    [[nodiscard]] Case kind() const { return case_; }
    // The file, folder or ID concerned.
    [[nodiscard]] const std::string& subject() const { return subject_; }
    // The errno of the cases about files; 0 otherwise.
    [[nodiscard]] int systemError() const { return systemError_; }

    friend bool operator==(const CueFileError& a, const CueFileError& b) {
        return a.case_ == b.case_ && a.subject_ == b.subject_ && a.systemError_ == b.systemError_;
    }

private:
    CueFileError(Case kind, std::string subject, int systemError);
    Case case_;
    std::string subject_;
    int systemError_;
};

}  // namespace orvanelle
