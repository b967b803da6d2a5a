#pragma once

#include "app/CommandContext.h"

#include <string>
#include <vector>

namespace orvanelle {

// `orvanelle transcripts`: lists the kept transcripts, newest first; `orvanelle transcripts export
// ID [--format srt|vtt|txt|jsonl] [--track translation|source|both] [--output PATH]` writes one as
// subtitles or text to PATH or standard output.
class TranscriptsCommand {
public:
    explicit TranscriptsCommand(const CommandContext& context) : context_(context) {}

    // Runs the command with `arguments` (the words after `transcripts`); the exit status.
    int run(const std::vector<std::string>& arguments) const;

private:
    int list() const;
    int exportTranscript(const std::vector<std::string>& arguments) const;

    const CommandContext& context_;
};

}  // namespace orvanelle
