/*
 * Lists the kept transcripts, or exports one of them when the first word is "export". An export
 * first turns its words into either a full set of options or a refusal, so the history is not
 * opened for a command line that cannot be carried out. The transcript is then read, cut down to
 * the wanted track, ordered by start and written to a file or to standard output. Both paths open
 * the history directory anew on each run, and both turn an exception into one complaint and exit
 * status 1.
 */
#include "app/TranscriptsCommand.h"

#include "captions/CueFileFormat.h"
#include "captions/CueFileWriter.h"
#include "captions/TranscriptHistory.h"
#include "platform/LocalizedError.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <iterator>
#include <ostream>
#include <variant>

namespace orvanelle {

namespace {

using Refusal = HeadlessOptions::Refusal;

// "2026-03-01 15:05" in the local time zone.
std::string localTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills this struct of our own, where localtime would hand back a shared one that
    // another thread may overwrite.
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // strftime returns the count of characters written, which becomes the length of the string.
    // "2026-03-01 15:05" takes 16 of the 32; a text that did not fit would return 0 and give an
    // empty string.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
}

// "1:02:03"
std::string duration(std::chrono::milliseconds length) {
    // A negative length counts as zero, and the part of a second is dropped: 3723900 ms become
    // 3723 s.
    const auto seconds = std::max<std::int64_t>(length.count(), 0) / 1000;
    // Hours are neither padded nor wrapped into days: 3723 s give 1, 62 % 60 = 2 and 3, so
    // "1:02:03", while 90000 s give "25:00:00".
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

struct ExportOptions {
    std::string id;
    // Empty when --format is absent; the extension of the output path then decides, and SubRip
    // after that.
    std::optional<CueFileFormat> format;
    // Both tracks when none is named.
    std::optional<CueTrack> track = CueTrack::translation;
    // Empty means standard output.
    std::optional<std::string> output;
};

// Collects the raw words first and checks the format and track names after the loop, so an unknown
// option anywhere is reported ahead of a bad value: `--format x --bogus` is refused for --bogus.
// An option given twice keeps its last value.
std::variant<ExportOptions, Refusal> parseExportOptions(const std::vector<std::string>& arguments) {
    ExportOptions options;
    std::optional<std::string> id;
    std::optional<std::string> format;
    std::optional<std::string> track;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // Points at the slot the option's value goes to; null marks a word that is no known
        // option.
        std::optional<std::string>* value = nullptr;
        if (argument == "--format") value = &format;
        if (argument == "--track") value = &track;
        if (argument == "--output") value = &options.output;
        if (value == nullptr) {
            // One ID; every other word is as unknown as an unknown option.
            if (id || argument.starts_with("-")) {
                return Refusal{{"headless.error.unknownOption", "unknown option %@", {argument}}, 2, true};
            }
            id = argument;
            continue;
        }
        // The next word is the value whatever it looks like, even with a leading dash; just a
        // missing or an empty one is refused.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            return Refusal{{"headless.error.optionNeedsValue", "%@ needs a value", {argument}}};
        }
        *value = arguments[++i];
    }
    if (!id) {
        return Refusal{{"headless.error.exportNeedsID",
                        "transcripts export needs the ID of a transcript; orvanelle transcripts lists them"},
                       2,
                       true};
    }
    options.id = *id;
    if (format) {
        options.format = cueFileFormatNamed(*format);
        if (!options.format) return Refusal{{"headless.error.formatValues", "--format takes srt, vtt, txt or jsonl"}};
    }
    if (track) {
        // "both" has to be caught before the lookup: it is stored as an empty track, which after
        // cueTrackNamed means an unknown name.
        if (*track == "both") {
            options.track = std::nullopt;
        } else {
            options.track = cueTrackNamed(*track);
            if (!options.track) {
                return Refusal{{"headless.error.trackValues", "--track takes translation, source or both"}};
            }
        }
    }
    return options;
}

}  // namespace

int TranscriptsCommand::run(const std::vector<std::string>& arguments) const {
    if (arguments.empty()) return list();
    if (arguments.front() == "export") {
        return exportTranscript(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
    return context_.refuse(Refusal{{"headless.error.unknownOption", "unknown option %@", {arguments.front()}}, 2, true});
}

int TranscriptsCommand::list() const {
    const TranscriptHistory history(context_.platform().transcriptsDirectory());
    std::vector<TranscriptHistoryEntry> entries;
    try {
        entries = history.list();
    } catch (const std::exception&) {
        // The exception is fetched inside the handler, as std::current_exception is null once the
        // handler has ended.
        context_.complain(platform::localizedDescription(std::current_exception(), context_.localization()));
        return 1;
    }
    auto& output = context_.output();
    // An empty history is not a failure: the hint is printed and the status stays 0.
    if (entries.empty()) {
        output << context_.say("headless.transcripts.none",
                               "No transcripts kept. Turn on \"Keep transcripts\" in the settings to keep them.")
               << "\n";
    }
    for (const auto& entry : entries) {
        // Numbered placeholders let a translation put the values in another order.
        output << context_.say("headless.transcripts.entry", "%1$@  %2$@  %3$@  cues: %4$d translated, %5$d heard",
                               {entry.id, localTime(entry.start), duration(entry.length), entry.translationCues,
                                entry.sourceCues})
               << "\n";
        if (!entry.firstWords.empty()) output << "    " << entry.firstWords << "\n";
    }
    output.flush();
    return 0;
}

int TranscriptsCommand::exportTranscript(const std::vector<std::string>& arguments) const {
    auto parsed = parseExportOptions(arguments);
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return context_.refuse(*refusal);
    // Refers into `parsed` without a copy. The refusal has returned above, so the variant can hold
    // nothing but options here.
    const auto& options = std::get<ExportOptions>(parsed);
    // A file named .vtt gets WebVTT unless --format says otherwise.
    CueFileFormat format = CueFileFormat::srt;
    // `--format txt --output talk.vtt` writes plain text: the option wins over the extension.
    if (options.format) {
        format = *options.format;
    } else if (options.output) {
        format = cueFileFormatForPath(*options.output).value_or(CueFileFormat::srt);
    }
    try {
        const TranscriptHistory history(context_.platform().transcriptsDirectory());
        auto content = history.read(options.id);
        // Damaged lines are complained about one by one but do not stop the export; the cues that
        // could be read are still written and the status stays 0.
        for (const auto& damaged : content.damagedLines) {
            context_.complain(options.id + ": " + context_.localization().format(damaged.description()));
        }
        std::vector<Cue> cues;
        std::copy_if(content.cues.begin(), content.cues.end(), std::back_inserter(cues),
                     [&options](const Cue& cue) { return !options.track || cue.track == *options.track; });
        // The tracks' cues were written as they closed; on one timeline they go by their start.
        std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
        if (options.output) {
            CueFileWriter writer(*options.output, format);
            for (const auto& cue : cues) writer.write(cue);
        } else {
            context_.output() << formatCues(cues, format);
            // The flush comes before the test below, since buffered text shows a write failure
            // only once it is pushed out.
            context_.output().flush();
            // A closed pipe: nothing more can be said there.
            if (!context_.output()) return 1;
        }
    } catch (const std::exception&) {
        context_.complain(platform::localizedDescription(std::current_exception(), context_.localization()));
        return 1;
    }
    return 0;
}

}  // namespace orvanelle
