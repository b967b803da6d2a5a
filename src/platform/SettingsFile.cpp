/*
 * Keeps a JSON object in memory as the working copy of the settings and mirrors each change to
 * disk. Public calls take `mutex_` and then go through `ensureLoaded`, so the first access of any
 * kind triggers the one load. Reads look a value up with `find` and copy it out before the lock is
 * released. Changes edit `values_` first and then call `write`, which serializes the whole object,
 * not just the changed key. The load also decides whether `write` may touch the disk at all,
 * through `writesBlocked_`.
 */
#include "platform/SettingsFile.h"

#include "platform/FileDescriptor.h"
#include "platform/TemporaryFile.h"
#include "platform/UserDirectories.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <system_error>

namespace orvanelle::platform {

namespace {

// Works on a saved error number, so callers can log it after other calls have changed `errno`.
std::string errnoText(int error) {
    return std::generic_category().message(error);
}

// `missing` is kept apart from `failed` because only a failure must block later writes; with no
// file there is nothing to lose.
enum class ReadResult { read, missing, failed };

// Appends to `content`, so the caller passes an empty string. `error` is set only for `missing`
// and `failed`, and after a failed read `content` may hold the part that was read before it.
ReadResult readWholeFile(const std::filesystem::path& path, std::string& content, int& error) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        error = errno;
        // ENOTDIR: a component of the directory is a file, so there is no settings file either.
        return error == ENOENT || error == ENOTDIR ? ReadResult::missing : ReadResult::failed;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return ReadResult::read;
        if (count < 0) {
            // A signal interrupted the read before any data arrived; nothing was consumed, so the
            // same read is tried again.
            if (errno == EINTR) continue;
            error = errno;
            return ReadResult::failed;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

// A single write may accept fewer bytes than asked: if 4096 of 10000 are taken, the next round
// offers the remaining 5904. On false, `errno` still holds the reason, which the caller logs.
bool writeAll(int descriptor, std::string_view data) {
    while (!data.empty()) {
        const ssize_t count = ::write(descriptor, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Gives a fixed-width, 16-character stamp without colons or spaces, so names that carry it sort by
// time. `gmtime_r` fills a local `tm` instead of the buffer that `gmtime` shares between threads.
std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, length);
}

// Renames `from` to `<from>.corrupt-<UTC time>`, never over an existing file: two corrupt files
// found within one second both survive.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& from, int& error) {
    const std::string base = from.string() + ".corrupt-" + utcTimestamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // The first attempt uses the plain name; later ones append "-2", "-3" and so on up to
        // "-100".
        const std::string to = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // The kernel checks for the target and renames in one step, so no other process can create
        // `to` in between.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) {
            error = errno;
            return std::nullopt;
        }
        // The file system cannot refuse to replace; check first instead.
        std::error_code existsError;
        // When it cannot be determined whether `to` exists, the name counts as taken and the next
        // one is tried.
        if (std::filesystem::exists(to, existsError) || existsError) continue;
        if (::rename(from.c_str(), to.c_str()) == 0) return to;
        error = errno;
        return std::nullopt;
    }
    // All 100 names were taken; there is no system error to pass on, so one is chosen for the log.
    error = EEXIST;
    return std::nullopt;
}

// One key per line, so the file stays readable and diffable by hand.
std::string serializeObject(const boost::json::object& values) {
    // An object holding only a = 1 becomes "{", then an indented "a": 1, then "}", each on its own
    // line. An empty object becomes "{}". A nested object or array stays on the line of its key.
    std::string text = "{";
    bool first = true;
    for (const auto& entry : values) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += boost::json::serialize(entry.key());
        text += ": ";
        text += boost::json::serialize(entry.value());
    }
    text += first ? "}\n" : "\n}\n";
    return text;
}

// JSON has no infinities or NaN; Boost.JSON would write them as words no parser takes back.
bool allNumbersFinite(const boost::json::value& value) {
    // Only doubles can be infinite or NaN, so integers, strings, booleans and null fall through to
    // true. Containers are searched recursively: one infinity in an array inside an object rejects
    // the whole value.
    if (value.is_double()) return std::isfinite(value.get_double());
    if (value.is_object()) {
        const auto& members = value.get_object();
        return std::all_of(members.begin(), members.end(),
                           [](const auto& member) { return allNumbersFinite(member.value()); });
    }
    if (value.is_array()) {
        const auto& elements = value.get_array();
        return std::all_of(elements.begin(), elements.end(), [](const auto& element) { return allNumbersFinite(element); });
    }
    return true;
}

// Returns nothing when a number anywhere inside the value is not finite, so such a value never
// enters `values_` and cannot make the next file unreadable.
std::optional<boost::json::value> jsonValue(const SettingsValue& value) {
    auto json = std::visit([](const auto& typed) { return boost::json::value(typed); }, value);
    if (!allNumbersFinite(json)) return std::nullopt;
    return json;
}

}  // namespace

// Does not touch the disk. `filePath_` is built from the member `directory_`, since the parameter
// has been moved from by then; this relies on `directory_` being declared before `filePath_`.
SettingsFile::SettingsFile(std::filesystem::path directory, std::string name, Logger logger)
    : directory_(std::move(directory)),
      filePath_(directory_ / (name + ".json")),
      fileName_(name + ".json"),
      logger_(std::move(logger)) {}

std::filesystem::path SettingsFile::defaultDirectory(const EnvironmentLookup& environment) {
    return xdgBaseDirectory(environment, "XDG_CONFIG_HOME", ".config") / "orvanelle";
}

void SettingsFile::ensureLoaded() const {
    if (loaded_) return;
    // Set before the attempt, so a failed load is not repeated, and logged again, on each later
    // access.
    loaded_ = true;
    try {
        std::string content;
        int error = 0;
        switch (readWholeFile(filePath_, content, error)) {
            case ReadResult::missing:
                // `values_` stays empty and writes stay allowed, so the first change creates the
                // file.
                return;
            case ReadResult::failed:
                writesBlocked_ = true;
                logger_.error("Could not read " + filePath_.string() + ": " + errnoText(error) +
                              "; settings changes will not be saved until the next start.");
                return;
            case ReadResult::read:
                break;
        }
        // With an error code, malformed text is reported here instead of thrown. An empty file
        // counts as malformed too, and is set aside like any other.
        boost::json::error_code parseError;
        boost::json::value document = boost::json::parse(content, parseError);
        if (!parseError && document.is_object()) {
            values_ = std::move(document.get_object());
            return;
        }
        const std::string reason = parseError ? parseError.message() : "not a JSON object";
        // Once the bad file has its new name, `filePath_` is free and writes remain allowed.
        if (const auto keptAs = moveAside(filePath_, error)) {
            logger_.error(filePath_.string() + " could not be read (" + reason + "); kept as " + keptAs->string() +
                          " and starting with empty settings.");
        } else {
            writesBlocked_ = true;
            logger_.error(filePath_.string() + " could not be read (" + reason + ") nor set aside (" +
                          errnoText(error) + "); settings changes will not be saved until the next start.");
        }
    } catch (const std::exception& exception) {
        // An exception may arrive at any step, so start from a known empty state and leave
        // whatever is on disk alone.
        values_.clear();
        writesBlocked_ = true;
        logger_.error("Could not load " + filePath_.string() + ": " + exception.what());
    }
}

// The pointer leads into `values_`, so it holds only while the mutex is held and nothing is
// changed; callers copy from it before returning. A stored null is treated like an absent key.
const boost::json::value* SettingsFile::find(std::string_view key) const {
    ensureLoaded();
    const boost::json::value* value = values_.if_contains(key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

std::optional<boost::json::value> SettingsFile::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    if (const auto* value = find(key)) return *value;
    return std::nullopt;
}

std::optional<std::string> SettingsFile::string(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto* value = find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const boost::json::string& text = value->get_string();
    // Copied by length, so a zero character inside the text does not cut it short.
    return std::string(text.data(), text.size());
}

// Does not convert doubles: 3 is returned, while 3.0 in the file is parsed as a double and gives
// nothing.
std::optional<std::int64_t> SettingsFile::integer(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    // The parser keeps only integers beyond the int64 range as uint64.
    if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // The check above makes this cast exact; 9223372036854775808, one past the int64 maximum,
        // gives nothing.
        return static_cast<std::int64_t>(value->get_uint64());
    }
    return std::nullopt;
}

// Integers are accepted because a whole number may be written without a decimal point. Beyond 2^53
// they can round: 9007199254740993 reads as 9007199254740992.
std::optional<double> SettingsFile::real(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_double()) return value->get_double();
    if (value->is_int64()) return static_cast<double>(value->get_int64());
    if (value->is_uint64()) return static_cast<double>(value->get_uint64());
    return std::nullopt;
}

std::optional<bool> SettingsFile::boolean(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto* value = find(key);
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->get_bool();
}

// Takes no lock itself: the list version locks `mutex_`, which is not recursive, so locking here
// as well would deadlock.
bool SettingsFile::set(std::string_view key, SettingsValue value) {
    return set({{std::string(key), std::move(value)}});
}

bool SettingsFile::set(const std::vector<std::pair<std::string, SettingsValue>>& values,
                       const std::vector<std::string>& removed) {
    const std::lock_guard lock(mutex_);
    ensureLoaded();
    try {
        // Removals go first, so a key that is in both lists ends up with its new value.
        for (const auto& key : removed) values_.erase(key);
        bool allStored = true;
        for (const auto& [key, value] : values) {
            if (auto json = jsonValue(value)) {
                values_.insert_or_assign(key, std::move(*json));
            } else {
                // The key keeps the value it had before, if any, and the other values in the call
                // are still stored.
                allStored = false;
                logger_.error("Did not store a number that is not finite under \"" + key + "\".");
            }
        }
        const std::string change =
            values.size() == 1 ? "\"" + values.front().first + "\"" : std::to_string(values.size()) + " values";
        // `write` stands first so that it runs even when a value was rejected; the result is true
        // only if everything was stored and saved.
        return write(change) && allStored;
    } catch (const std::exception& exception) {
        logger_.error("Could not store a settings change: " + std::string(exception.what()));
        return false;
    }
}

bool SettingsFile::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    ensureLoaded();
    // Erasing an absent key changes nothing, but the file is still written.
    values_.erase(key);
    return write("the removal of \"" + std::string(key) + "\"");
}

// Expects `values_` to be loaded already. `change` only words the log message, and the keys it
// names appear there without their values.
bool SettingsFile::write(std::string_view change) {
    const std::string failurePrefix = "Could not save " + std::string(change) + " to " + filePath_.string() + ": ";
    if (writesBlocked_) {
        logger_.error(failurePrefix + "the existing file could not be read, so it is left untouched.");
        return false;
    }
    try {
        if (const int error = createPrivateDirectories(directory_); error != 0) {
            logger_.error(failurePrefix + "cannot create the directory (" + errnoText(error) + ").");
            return false;
        }
        const std::string text = serializeObject(values_);

        // A temporary file beside the real one, renamed over it once complete: a crash at any
        // point leaves either the old file or the new one, never a torn one.
        std::string pattern = (directory_ / (fileName_ + ".tmp-XXXXXX")).string();
        // `mkostemp` replaces the X characters in `pattern` with the name it picked, so `pattern`
        // is the real path from here on. The file lies in the target's own directory because a
        // rename cannot cross file systems.
        FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!file.valid()) {
            logger_.error(failurePrefix + "cannot create a temporary file (" + errnoText(errno) + ").");
            return false;
        }
        TemporaryFile temporary(pattern);
        // The data is synced before the rename; otherwise a power loss could leave the new name
        // pointing at content that never reached the disk.
        if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0) {
            logger_.error(failurePrefix + errnoText(errno) + ".");
            return false;
        }
        // Closing can report a delayed write error on some file systems, so it is checked while
        // the old settings file is still in place.
        if (file.close() != 0) {
            logger_.error(failurePrefix + errnoText(errno) + ".");
            return false;
        }
        if (::rename(temporary.path().c_str(), filePath_.c_str()) != 0) {
            logger_.error(failurePrefix + errnoText(errno) + ".");
            return false;
        }
        // The temporary name no longer exists after the rename; the file now lives at `filePath_`.
        temporary.release();
        // Makes the rename itself durable; some file systems cannot sync a directory, and the
        // data is already safe in the file, so a failure here is not reported.
        FileDescriptor directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.valid()) (void)::fsync(directory.get());
        return true;
    } catch (const std::exception& exception) {
        logger_.error(failurePrefix + exception.what());
        return false;
    }
}

}  // namespace orvanelle::platform
