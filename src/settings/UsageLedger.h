#pragma once

#include "platform/Logger.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace orvanelle {

// Seconds of audio sent to the translation service and received from it.
struct UsageTotals {
    double sentSeconds = 0;
    double receivedSeconds = 0;

    friend bool operator==(const UsageTotals&, const UsageTotals&) = default;
};

// This calendar month's usage (by local time), kept in `<directory>/usage.json` as
// {"month": "2026-12", "sentSeconds": 12.5, "receivedSeconds": 10.0}. The window and terminal
// sessions may add at the same time: every call reads the file afresh, and an addition holds a
// lock on the directory from its read to its write, so no process's seconds are lost. A total that
// is negative or no number reads as zero; a file that is not JSON is set aside as the settings
// file does it.
class UsageLedger {
public:
    // `directory` is the settings folder; it is created (private to the user) by the first addition.
    UsageLedger(std::filesystem::path directory, platform::Logger logger);

    // Adds a session's new seconds to the month `now` falls in; a month other than the stored one
    // starts from zero. Negative or non-finite seconds add nothing. Whether the file was written;
    // a failure is logged.
    bool add(UsageTotals seconds, std::chrono::system_clock::time_point now);
    // This month's totals as of `now`: zero when the file holds another month.
    [[nodiscard]] UsageTotals month(std::chrono::system_clock::time_point now) const;

    // The month `now` falls in, by local time.
    [[nodiscard]] static std::chrono::year_month monthOf(std::chrono::system_clock::time_point now);
    // "2026-12".
    [[nodiscard]] static std::string monthKey(std::chrono::year_month month);

private:
    std::filesystem::path directory_;
    platform::Logger logger_;
};

}  // namespace orvanelle
