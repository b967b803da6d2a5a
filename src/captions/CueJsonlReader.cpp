/*
 * Reads JSON Lines cue files back into cues and explains the lines that give none.
 * readCueJsonlFile loads the whole file into memory and hands it to parseCueJsonl, which cuts it
 * at each "\n" and gives every line that is not blank to parseLine. That returns either a cue or a
 * CueLineError, so a bad line is a value and does not stop the reading; only a failure to open or
 * read the file throws CueFileError. The description of an error is built later, from its line
 * number, kind and detail.
 */
#include "captions/CueJsonlReader.h"

#include "captions/CueFileError.h"
#include "captions/CueFileFormat.h"
#include "platform/FileDescriptor.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <variant>

namespace orvanelle {

namespace {

using Kind = CueLineError::Kind;

// Beyond this many seconds (about 31,700 years) a time is no time of a session.
constexpr double maximumSeconds = 1e12;

// Typed access to the fields of one line's object. Each getter returns the value or a CueLineError
// that already carries the line number and the field's name. The object is held by reference, so
// the parsed document has to outlive the reader.
class LineReader {
public:
    LineReader(std::size_t line, const boost::json::object& object) : line_(line), object_(object) {}

    [[nodiscard]] std::variant<std::string, CueLineError> string(std::string_view field) const {
        const auto* value = object_.if_contains(field);
        if (value == nullptr) return error(Kind::missingField, field);
        if (!value->is_string()) return error(Kind::notString, field);
        return std::string(value->get_string());
    }

    [[nodiscard]] std::variant<std::int64_t, CueLineError> wholeNumber(std::string_view field) const {
        const auto* value = object_.if_contains(field);
        if (value == nullptr) return error(Kind::missingField, field);
        if (value->is_int64()) return value->get_int64();
        // 2.0 parses as a double; a uint64 is beyond the int64 range, so no cue number.
        if (value->is_double()) {
            const double number = value->get_double();
            // Accepts 2.0 as 2 and refuses 2.5. The bound lies below the int64 maximum of about
            // 9.22e18, because converting a double beyond that range is undefined behaviour.
            if (std::trunc(number) == number && std::abs(number) < 9.0e18) return static_cast<std::int64_t>(number);
        }
        return error(Kind::notWholeNumber, field);
    }

    // Takes a time in seconds in whichever of the three number types the parser chose: 3 arrives
    // as an integer, 1.25 as a double. Both go through double and come out as milliseconds, here
    // 3000 and 1250.
    [[nodiscard]] std::variant<std::chrono::milliseconds, CueLineError> time(std::string_view field) const {
        const auto* value = object_.if_contains(field);
        if (value == nullptr) return error(Kind::missingField, field);
        double seconds = 0;
        if (value->is_int64()) {
            seconds = static_cast<double>(value->get_int64());
        } else if (value->is_uint64()) {
            seconds = static_cast<double>(value->get_uint64());
        } else if (value->is_double()) {
            seconds = value->get_double();
        } else {
            return error(Kind::notNumber, field);
        }
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // refused too. With the upper limit, the product below is at most 1e15, well within int64.
        if (!(seconds >= 0 && seconds <= maximumSeconds)) return error(Kind::badTime, field);
        // Rounds instead of truncating, since most decimal fractions have no exact double: a
        // product just under a whole millisecond would otherwise lose one each time a file is
        // read.
        return std::chrono::milliseconds(std::llround(seconds * 1000));
    }

    [[nodiscard]] CueLineError error(Kind kind, std::string_view detail = {}) const {
        return {line_, kind, std::string(detail)};
    }

private:
    std::size_t line_;
    const boost::json::object& object_;
};

// Checks the fields in a fixed order (track, number, start, end, text) and returns at the first
// one that fails, so a line with several faults reports only one. Fields of other names are never
// looked up.
std::variant<Cue, CueLineError> parseLine(std::size_t line, std::string_view text) {
    boost::json::error_code parseError;
    // This overload reports bad syntax through parseError instead of throwing, which lets one
    // malformed line become a notJson error while the lines after it are still read.
    const boost::json::value document = boost::json::parse(text, parseError);
    if (parseError) return CueLineError{line, Kind::notJson, {}};
    if (!document.is_object()) return CueLineError{line, Kind::notObject, {}};
    const LineReader fields(line, document.get_object());

    Cue cue;
    const auto track = fields.string("track");
    if (const auto* failed = std::get_if<CueLineError>(&track)) return *failed;
    const auto named = cueTrackNamed(std::get<std::string>(track));
    // The detail here is the track's value and not the field's name, because the message for
    // unknownTrack quotes it.
    if (!named) return fields.error(Kind::unknownTrack, std::get<std::string>(track));
    cue.track = *named;

    const auto number = fields.wholeNumber("number");
    if (const auto* failed = std::get_if<CueLineError>(&number)) return *failed;
    cue.number = std::get<std::int64_t>(number);

    const auto start = fields.time("start");
    if (const auto* failed = std::get_if<CueLineError>(&start)) return *failed;
    cue.start = std::get<std::chrono::milliseconds>(start);

    const auto end = fields.time("end");
    if (const auto* failed = std::get_if<CueLineError>(&end)) return *failed;
    cue.end = std::get<std::chrono::milliseconds>(end);

    // Not const, unlike the results above, so that the text can be moved into the cue instead of
    // copied.
    auto words = fields.string("text");
    if (const auto* failed = std::get_if<CueLineError>(&words)) return *failed;
    cue.text = std::move(std::get<std::string>(words));
    return cue;
}

}  // namespace

// The message's placeholders are numbered: %1$d takes the line and %2$@ the detail, so the
// arguments have to stay in this order. The two kinds about the whole line pass the number alone.
platform::LocalizedText CueLineError::description() const {
    const auto number = static_cast<std::int64_t>(line);
    switch (kind) {
        case Kind::notJson:
            return {"error.cueLine.notJSON", "line %d is not JSON", {number}};
        case Kind::notObject:
            return {"error.cueLine.notObject", "line %d is not a JSON object", {number}};
        case Kind::missingField:
            return {"error.cueLine.missingField", "line %1$d has no \"%2$@\"", {number, detail}};
        case Kind::notString:
            return {"error.cueLine.notString", "line %1$d: \"%2$@\" is not a string", {number, detail}};
        case Kind::notWholeNumber:
            return {"error.cueLine.notWholeNumber", "line %1$d: \"%2$@\" is not a whole number", {number, detail}};
        case Kind::notNumber:
            return {"error.cueLine.notNumber", "line %1$d: \"%2$@\" is not a number", {number, detail}};
        case Kind::badTime:
            return {"error.cueLine.badTime", "line %1$d: \"%2$@\" is negative or too large", {number, detail}};
        case Kind::unknownTrack:
            return {"error.cueLine.unknownTrack", "line %1$d: unknown track \"%2$@\" (translation or source)",
                    {number, detail}};
    }
    return {};
}

CueJsonlContent parseCueJsonl(std::string_view content) {
    CueJsonlContent read;
    std::size_t line = 0;
    while (!content.empty()) {
        // Counted before blank lines are skipped, so the numbers in error messages match those an
        // editor shows.
        ++line;
        const std::size_t end = content.find('\n');
        const bool complete = end != std::string_view::npos;
        // On a last line without a break, end is npos and substr takes all that is left.
        const std::string_view text = content.substr(0, end);
        content.remove_prefix(complete ? end + 1 : content.size());
        // "\r" counts as blank, so the empty lines of a file with CR LF breaks are passed over
        // too.
        if (text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        auto parsed = parseLine(line, text);
        // A last line without its break is still kept when it parses as a whole cue; only a failed
        // one is dropped.
        if (auto* cue = std::get_if<Cue>(&parsed)) {
            read.cues.push_back(std::move(*cue));
        } else if (complete) {
            read.damagedLines.push_back(std::get<CueLineError>(parsed));
        }
    }
    return read;
}

CueJsonlContent readCueJsonlFile(const std::filesystem::path& path) {
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) throw CueFileError::readFailed(path, errno);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            // A signal interrupted the read before any data came, so the same read is tried again.
            if (errno == EINTR) continue;
            throw CueFileError::readFailed(path, errno);
        }
        // A read may return less than the buffer holds, so only count bytes are valid.
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return parseCueJsonl(content);
}

}  // namespace orvanelle
