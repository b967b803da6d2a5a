/*
 * Turns cues into the text of four file formats and converts format and track names to and from
 * their enumerators. formatCue first passes the cue's text through cleanCueText, then lays the
 * result out for the chosen format, so the four layouts start from the same cleaned string.
 * formatCues puts fileHeader in front and counts the sequence up from 1. Nothing here keeps state,
 * so a caller that writes cue by cue has to write the header first and do the counting itself.
 */
#include "captions/CueFileFormat.h"

#include "captions/CueText.h"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace orvanelle {

namespace {

struct ClockParts {
    std::int64_t hours;
    std::int64_t minutes;
    std::int64_t seconds;
    std::int64_t milliseconds;
};

// Splits a time into clock fields, a negative one counting as 0. Hours do not wrap at 24. For
// example, 3,725,250 ms is 62 whole minutes, so hours is 1, minutes 62 % 60 = 2, seconds 3725 % 60
// = 5 and milliseconds 250.
ClockParts clockParts(std::chrono::milliseconds time) {
    const std::int64_t total = std::max<std::int64_t>(time.count(), 0);
    return {total / 3'600'000, total / 60'000 % 60, total / 1000 % 60, total % 1000};
}

// "HH:MM:SS,mmm" for SubRip, "HH:MM:SS.mmm" for WebVTT.
std::string subtitleTimestamp(std::chrono::milliseconds time, char fractionSeparator) {
    const auto parts = clockParts(time);
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", parts.hours, parts.minutes, parts.seconds, fractionSeparator,
                       parts.milliseconds);
}

// Seconds with the milliseconds that are there: 1250 ms is "1.25", 3000 ms is "3".
std::string jsonSeconds(std::chrono::milliseconds time) {
    const std::int64_t total = std::max<std::int64_t>(time.count(), 0);
    std::string text = std::to_string(total / 1000);
    if (const std::int64_t fraction = total % 1000; fraction != 0) {
        // Padding to three digits keeps the place value: 1050 ms leaves a fraction of 50, which
        // becomes "050", then "05", so the result is "1.05" and not "1.5". The fraction is not 0
        // here, so a digit is always left after the zeros are cut.
        std::string digits = fmt::format("{:03}", fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

// Goes over the input once and appends to a second string, so the "&" of an entity just written is
// not escaped again.
std::string escapedForWebVtt(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string joined(const std::vector<std::string_view>& lines, std::string_view separator) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += separator;
        text += line;
    }
    return text;
}

}  // namespace

std::optional<CueFileFormat> cueFileFormatForPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // A name such as ".srt" has no extension for std::filesystem and ends here. "talk." has the
    // extension ".", which becomes an empty name below and matches no format.
    if (extension.empty()) return std::nullopt;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return cueFileFormatNamed(std::string_view(extension).substr(1));
}

std::optional<CueFileFormat> cueFileFormatNamed(std::string_view name) {
    // The match is exact and case-sensitive. A new format has to be added to this list as well as
    // to cueFileFormatName, or its name will not be found.
    for (const auto format : {CueFileFormat::srt, CueFileFormat::vtt, CueFileFormat::txt, CueFileFormat::jsonl}) {
        if (name == cueFileFormatName(format)) return format;
    }
    return std::nullopt;
}

std::string_view cueFileFormatName(CueFileFormat format) {
    switch (format) {
        case CueFileFormat::srt:
            return "srt";
        case CueFileFormat::vtt:
            return "vtt";
        case CueFileFormat::txt:
            return "txt";
        case CueFileFormat::jsonl:
            return "jsonl";
    }
    return "srt";
}

std::string_view cueTrackName(CueTrack track) {
    return track == CueTrack::source ? "source" : "translation";
}

std::optional<CueTrack> cueTrackNamed(std::string_view name) {
    if (name == "translation") return CueTrack::translation;
    if (name == "source") return CueTrack::source;
    return std::nullopt;
}

std::string fileHeader(CueFileFormat format) {
    return format == CueFileFormat::vtt ? "WEBVTT\n\n" : "";
}

std::string formatCue(const Cue& cue, std::int64_t sequence, CueFileFormat format) {
    const std::string text = cleanCueText(cue.text);
    switch (format) {
        case CueFileFormat::srt:
            return std::to_string(sequence) + "\n" + subtitleTimestamp(cue.start, ',') + " --> " +
                   subtitleTimestamp(cue.end, ',') + "\n" + joined(nonBlankLines(text), "\n") + "\n\n";
        case CueFileFormat::vtt:
            // Only the text is escaped; the "-->" of the timing line has to stay as it is for the
            // cue to be read.
            return subtitleTimestamp(cue.start, '.') + " --> " + subtitleTimestamp(cue.end, '.') + "\n" +
                   escapedForWebVtt(joined(nonBlankLines(text), "\n")) + "\n\n";
        case CueFileFormat::txt: {
            const auto parts = clockParts(cue.start);
            std::string line = fmt::format("[{:02}:{:02}:{:02}]", parts.hours, parts.minutes, parts.seconds);
            // A cue without words still gets its line, with the time alone and no space after it.
            if (const std::string words = joined(nonBlankLines(text), " "); !words.empty()) line += " " + words;
            return line + "\n";
        }
        case CueFileFormat::jsonl:
            // serialize adds the quotes and escapes line breaks inside the text, which keeps the
            // cue on one physical line, as parseCueJsonl needs. The track name is one of two plain
            // words, so it goes in unescaped.
            return R"({"track":")" + std::string(cueTrackName(cue.track)) + R"(","number":)" +
                   std::to_string(cue.number) + R"(,"start":)" + jsonSeconds(cue.start) + R"(,"end":)" +
                   jsonSeconds(cue.end) + R"(,"text":)" + boost::json::serialize(boost::json::string_view(text)) +
                   "}\n";
    }
    return {};
}

std::string formatCues(const std::vector<Cue>& cues, CueFileFormat format) {
    std::string file = fileHeader(format);
    std::int64_t sequence = 0;
    for (const auto& cue : cues) file += formatCue(cue, ++sequence, format);
    return file;
}

}  // namespace orvanelle
