/*
 * Keeps each session's transcript as one JSON Lines file in a folder, named after the session's
 * UTC start time. The file name without its extension is the transcript's ID: begin builds it with
 * stampOf, and parseID takes it apart again for list, read and startOf, so the two have to agree
 * on the layout. begin returns a writer for a file that did not exist before. list reads every
 * transcript in full to count its cues and find its length, with no index kept beside the files.
 */
#include "captions/TranscriptHistory.h"

#include "captions/CueFileError.h"
#include "platform/PresentableText.h"
#include "platform/UserDirectories.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <tuple>

namespace orvanelle {

namespace {

constexpr std::string_view extension = ".jsonl";
// "2026-03-01T14-05-09Z"
constexpr std::size_t stampLength = 20;
// Enough for any number of sessions started in one second.
constexpr int maximumSuffix = 9999;
// User-perceived characters of the first words in a listing.
constexpr std::size_t firstWordsLimit = 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one to four decimal digits, leading zeros allowed: "07" is 7. The length limit keeps the
// value at 9999 or less, so the int cannot overflow.
std::optional<int> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct ParsedID {
    std::chrono::system_clock::time_point start;
    // 1 for the ID without a suffix.
    int suffix = 1;
};

// Gives the start time and suffix of an ID, or nothing for text that begin would not have used as
// a name. list relies on this to pass over other files in the folder.
std::optional<ParsedID> parseID(std::string_view id) {
    // The length check comes first because the fixed positions below are read without further
    // checks.
    if (id.size() < stampLength) return std::nullopt;
    const std::string_view stamp = id.substr(0, stampLength);
    // YYYY-MM-DDTHH-MM-SSZ
    if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != 'T' || stamp[13] != '-' || stamp[16] != '-' ||
        stamp[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = number(stamp.substr(0, 4));
    const auto month = number(stamp.substr(5, 2));
    const auto day = number(stamp.substr(8, 2));
    const auto hour = number(stamp.substr(11, 2));
    const auto minute = number(stamp.substr(14, 2));
    const auto second = number(stamp.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

    ParsedID parsed;
    const std::string_view rest = id.substr(stampLength);
    if (!rest.empty()) {
        // "-2", "-3" ...: no sign, no leading zero, never "-1".
        if (rest.size() < 2 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
        // Four digits at most means that no suffix beyond maximumSuffix is accepted. If that
        // constant grows past 9999, the limit in number has to grow with it, or list would not
        // show the new files.
        const auto suffix = number(rest.substr(1));
        if (!suffix || *suffix < 2) return std::nullopt;
        parsed.suffix = *suffix;
    }

    std::tm utc{};
    // std::tm counts years from 1900 and months from 0, so March 2026 is 126 and 2.
    utc.tm_year = *year - 1900;
    utc.tm_mon = *month - 1;
    utc.tm_mday = *day;
    utc.tm_hour = *hour;
    utc.tm_min = *minute;
    utc.tm_sec = *second;
    // Reads the fields as UTC and writes the normalized date back into utc, which is what the
    // comparison below checks against the input.
    const std::time_t time = timegm(&utc);
    // timegm moves 2026-02-30 to March: such a date is no ID.
    if (time == static_cast<std::time_t>(-1) || utc.tm_year != *year - 1900 || utc.tm_mon != *month - 1 ||
        utc.tm_mday != *day || utc.tm_hour != *hour || utc.tm_min != *minute || utc.tm_sec != *second) {
        return std::nullopt;
    }
    parsed.start = std::chrono::system_clock::from_time_t(time);
    return parsed;
}

// Formats the start in UTC with the fraction of a second cut off. Sessions begun within the same
// second therefore share a stamp, and begin tells them apart by suffix.
std::string stampOf(std::chrono::system_clock::time_point start) {
    const std::time_t time =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(start));
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return std::string(text, length);
}

std::string firstWords(const std::vector<Cue>& cues, CueTrack track) {
    std::string words;
    for (const auto& cue : cues) {
        if (cue.track != track) continue;
        if (!words.empty()) words += ' ';
        words += cue.text;
        // Plenty for the limit in any script; presentableText cuts it to size.
        if (words.size() > firstWordsLimit * 16) break;
    }
    return platform::presentableText(words, firstWordsLimit);
}

}  // namespace

TranscriptHistory::TranscriptHistory(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path TranscriptHistory::defaultDirectory(const platform::EnvironmentLookup& environment) {
    return platform::xdgBaseDirectory(environment, "XDG_DATA_HOME", ".local/share") / "orvanelle" / "transcripts";
}

bool TranscriptHistory::isTranscriptID(std::string_view text) { return parseID(text).has_value(); }

std::optional<std::chrono::system_clock::time_point> TranscriptHistory::startOf(std::string_view id) {
    if (const auto parsed = parseID(id)) return parsed->start;
    return std::nullopt;
}

// Makes the folder if needed, then tries the plain stamp, "-2", "-3" and so on until a name is
// free. createNew creates the file only if the name is unused, in a single step, so two processes
// starting in the same second cannot end up with the same file.
std::unique_ptr<CueFileWriter> TranscriptHistory::begin(std::chrono::system_clock::time_point start) const {
    if (const int error = platform::createPrivateDirectories(directory_); error != 0) {
        throw CueFileError::folderFailed(directory_, error);
    }
    const std::string stamp = stampOf(start);
    for (int suffix = 1; suffix <= maximumSuffix; ++suffix) {
        const std::string id = suffix == 1 ? stamp : stamp + "-" + std::to_string(suffix);
        // Mode 0600 gives only the file's owner access to the transcript.
        auto writer = CueFileWriter::createNew(directory_ / (id + std::string(extension)), CueFileFormat::jsonl, 0600);
        if (writer) return writer;
    }
    // Reached only when all 9999 names for this second are taken.
    throw CueFileError::createFailed(directory_ / (stamp + std::string(extension)), EEXIST);
}

std::vector<TranscriptHistoryEntry> TranscriptHistory::list() const {
    std::vector<std::pair<ParsedID, TranscriptHistoryEntry>> found;
    std::error_code error;
    std::filesystem::directory_iterator files(directory_, error);
    if (error) {
        // Before the first session there may be no folder yet, which counts as an empty history
        // and not as a failure.
        if (error == std::errc::no_such_file_or_directory) return {};
        throw CueFileError::folderFailed(directory_, error.value());
    }
    // When increment fails it sets error and turns the iterator into the end iterator, so the loop
    // stops as if finished. The check after the loop is what tells the two apart.
    for (; files != std::filesystem::directory_iterator(); files.increment(error)) {
        const auto& file = *files;
        const std::string name = file.path().filename().string();
        // The name has to be longer than the extension, so a file called just ".jsonl" is passed
        // over.
        if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
        const std::string id = name.substr(0, name.size() - extension.size());
        const auto parsed = parseID(id);
        std::error_code statusError;
        // symlink_status does not follow links, so a link is skipped even when it points to a
        // transcript. A status that cannot be read is not regular either and is skipped too.
        if (!parsed || file.symlink_status(statusError).type() != std::filesystem::file_type::regular) continue;
        CueJsonlContent content;
        try {
            content = readCueJsonlFile(file.path());
        } catch (const CueFileError& failed) {
            // Removed since the folder was listed.
            if (failed.systemError() == ENOENT) continue;
            throw;
        }
        TranscriptHistoryEntry entry;
        entry.id = id;
        entry.start = parsed->start;
        for (const auto& cue : content.cues) {
            (cue.track == CueTrack::translation ? entry.translationCues : entry.sourceCues) += 1;
            // The latest end of any cue, not that of the last line: cues of both tracks share the
            // file, and a later line may end earlier.
            entry.length = std::max(entry.length, cue.end);
        }
        entry.firstWords = firstWords(content.cues, entry.translationCues > 0 ? CueTrack::translation : CueTrack::source);
        found.emplace_back(*parsed, std::move(entry));
    }
    if (error) throw CueFileError::folderFailed(directory_, error.value());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Newest first, and within one second the higher suffix first. Suffixes are compared as
        // numbers, so "-10" comes before "-2"; comparing the IDs as text would put them the other
        // way round.
        return std::tie(a.first.start, a.first.suffix) > std::tie(b.first.start, b.first.suffix);
    });
    std::vector<TranscriptHistoryEntry> entries;
    entries.reserve(found.size());
    for (auto& [parsed, entry] : found) entries.push_back(std::move(entry));
    return entries;
}

CueJsonlContent TranscriptHistory::read(std::string_view id) const {
    // An ID holds only digits, "-", "T" and "Z", so once it passes this check the name joined
    // below cannot lead out of directory_.
    if (!isTranscriptID(id)) throw CueFileError::notTranscriptID(id);
    const std::string name = std::string(id) + std::string(extension);
    try {
        return readCueJsonlFile(directory_ / name);
    } catch (const CueFileError& failed) {
        // A missing file means that no transcript has this ID, which gets an error of its own;
        // other read failures go on unchanged.
        if (failed.systemError() == ENOENT) throw CueFileError::unknownTranscript(std::string(id));
        throw;
    }
}

}  // namespace orvanelle
