#pragma once

#include "captions/Cue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// The files cues are written to: SubRip and WebVTT subtitles, plain text with a time per line, and
// JSON Lines, one cue per line, which the transcript history keeps and reads back.
enum class CueFileFormat { srt, vtt, txt, jsonl };

// The format a file name's extension names (.srt, .vtt, .txt, .jsonl, in any case).
[[nodiscard]] std::optional<CueFileFormat> cueFileFormatForPath(const std::filesystem::path& path);
// The format named "srt", "vtt", "txt" or "jsonl".
[[nodiscard]] std::optional<CueFileFormat> cueFileFormatNamed(std::string_view name);
[[nodiscard]] std::string_view cueFileFormatName(CueFileFormat format);

// "translation" or "source", as the JSON Lines files and the command line name the tracks.
[[nodiscard]] std::string_view cueTrackName(CueTrack track);
[[nodiscard]] std::optional<CueTrack> cueTrackNamed(std::string_view name);

// What a file of `format` starts with: "WEBVTT" and a blank line for WebVTT, nothing otherwise.
[[nodiscard]] std::string fileHeader(CueFileFormat format);

// One cue as it stands in a file of `format`, ending in its line break (and the blank line that
// closes a subtitle cue). `sequence` is the cue's 1-based place in that file: SubRip numbers its
// cues with it. Every format gets valid UTF-8 (a malformed sequence becomes U+FFFD) with the
// text's control characters removed, tabs as spaces and every line break as "\n":
// - SubRip and WebVTT: "HH:MM:SS,mmm" (WebVTT "HH:MM:SS.mmm", hours growing past two digits) and
//   the text's lines, without the empty or blank ones, which would end the cue. WebVTT writes &, <
//   and > as &amp;, &lt; and &gt;, so no text reads as markup or as a timing ("-->"); SubRip has
//   no escapes, so its text is written as it is.
// - Text: "[hh:mm:ss] text" on one line, the text's line breaks as spaces.
// - JSON Lines: {"track":..,"number":..,"start":..,"end":..,"text":..} with the times in seconds
//   to the millisecond (1.25) and the text's line breaks kept.
// Negative times are written as 0.
[[nodiscard]] std::string formatCue(const Cue& cue, std::int64_t sequence, CueFileFormat format);

// A whole file: the header, then `cues` in the order given, numbered from 1.
[[nodiscard]] std::string formatCues(const std::vector<Cue>& cues, CueFileFormat format);

}  // namespace orvanelle
