#pragma once

#include "platform/Logger.h"
#include "platform/PreferredLanguages.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanelle::platform {

// A value the database stores. A string literal becomes a string and an `int` an integer; an
// object keeps a few values that belong together under one key.
using SettingsValue = std::variant<std::string, std::int64_t, double, bool, boost::json::object>;

// The user's defaults: typed values by key, kept in one JSON object file
// `<directory>/<name>.json`. Reading never fails: a missing file reads as empty, and a file that
// is not a JSON object reads as empty after it has been renamed to
// `<name>.json.corrupt-<UTC time>`, so the next write cannot destroy it. The file is read once;
// every change updates the values in memory and then rewrites the file atomically. Safe for use
// from any thread.
class SettingsFile {
public:
    SettingsFile(std::filesystem::path directory, std::string name, Logger logger);

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // `$XDG_CONFIG_HOME/orvanelle` when that is an absolute path, else `~/.config/orvanelle`
    // (the home directory from HOME, or from the account when HOME is unset or relative).
    [[nodiscard]] static std::filesystem::path defaultDirectory(const EnvironmentLookup& environment);

    // Whatever is stored under `key`, of any JSON type; nothing when the key is absent or holds
    // null.
    [[nodiscard]] std::optional<boost::json::value> object(std::string_view key) const;
    // The typed reads give nothing when the key is absent or holds another type. `integer` takes
    // whole JSON numbers only; `real` takes any number.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    [[nodiscard]] std::optional<std::int64_t> integer(std::string_view key) const;
    [[nodiscard]] std::optional<double> real(std::string_view key) const;
    [[nodiscard]] std::optional<bool> boolean(std::string_view key) const;

    // Each change takes effect in memory at once and is then written to the file. They return
    // whether the file was written; a failure is logged and the value still holds in memory for
    // the rest of the run.
    bool set(std::string_view key, SettingsValue value);
    // Several values in one write; `removed` keys go in the same write.
    bool set(const std::vector<std::pair<std::string, SettingsValue>>& values,
             const std::vector<std::string>& removed = {});
    bool remove(std::string_view key);

    [[nodiscard]] const std::filesystem::path& filePath() const { return filePath_; }

private:
    // These expect `mutex_` to be held.
    void ensureLoaded() const;
    bool write(std::string_view change);
    [[nodiscard]] const boost::json::value* find(std::string_view key) const;

    std::filesystem::path directory_;
    std::filesystem::path filePath_;
    std::string fileName_;
    Logger logger_;

    mutable std::mutex mutex_;
    mutable boost::json::object values_;
    mutable bool loaded_ = false;
    // Set when the file exists but could be neither read nor set aside: writing would replace a
    // file whose content is not known, so changes stay in memory for this run.
    mutable bool writesBlocked_ = false;
};

}  // namespace orvanelle::platform
