#include "settings/UsageLedger.h"

#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace orvanelle {

namespace {

constexpr std::string_view kMonthKey = "month";
constexpr std::string_view kSentKey = "sentSeconds";
constexpr std::string_view kReceivedKey = "receivedSeconds";

// Long enough for another process's read and write of a small file many times over; a process
// stopped while holding the lock must not stop this one for good.
constexpr auto kLockPatience = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

double countable(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// Holds an exclusive lock on the settings folder from a read of the ledger to its write, so that
// additions of the window and of a terminal session follow one another. The folder rather than
// a lock file: nothing is left beside the settings.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& directory, const platform::Logger& logger) {
        createPrivately(directory);
        descriptor_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor_ < 0) return;  // the write that follows fails and says why
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                logger.error("Could not lock " + directory.string() + " (" + std::generic_category().message(errno) +
                             "); adding to the usage without it.");
                return;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
    }
    ~FolderLock() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    // As the settings file creates it: each missing folder private to the user.
    static void createPrivately(const std::filesystem::path& directory) {
        std::filesystem::path partial;
        for (const auto& component : directory) {
            partial /= component;
            (void)::mkdir(partial.c_str(), 0700);
        }
    }

    int descriptor_ = -1;
};

UsageTotals storedTotals(const platform::SettingsFile& file, const std::string& month) {
    if (file.string(kMonthKey) != month) return {};
    return {countable(file.real(kSentKey).value_or(0.0)), countable(file.real(kReceivedKey).value_or(0.0))};
}

}  // namespace

UsageLedger::UsageLedger(std::filesystem::path directory, platform::Logger logger)
    : directory_(std::move(directory)), logger_(std::move(logger)) {}

bool UsageLedger::add(UsageTotals seconds, std::chrono::system_clock::time_point now) {
    const std::string month = monthKey(monthOf(now));
    const FolderLock lock(directory_, logger_);
    // Read afresh: another process may have added since this one last looked.
    platform::SettingsFile file(directory_, "usage", logger_);
    UsageTotals totals = storedTotals(file, month);
    totals.sentSeconds += countable(seconds.sentSeconds);
    totals.receivedSeconds += countable(seconds.receivedSeconds);
    using Value = platform::SettingsValue;
    return file.set({{std::string(kMonthKey), Value(month)},
                     {std::string(kSentKey), Value(totals.sentSeconds)},
                     {std::string(kReceivedKey), Value(totals.receivedSeconds)}});
}

UsageTotals UsageLedger::month(std::chrono::system_clock::time_point now) const {
    const platform::SettingsFile file(directory_, "usage", logger_);
    return storedTotals(file, monthKey(monthOf(now)));
}

std::chrono::year_month UsageLedger::monthOf(std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        // A time beyond what the C library can convert: the calendar of UTC is the best left.
        const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
        return {day.year(), day.month()};
    }
    return {std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)}};
}

std::string UsageLedger::monthKey(std::chrono::year_month month) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(month.year()),
                                     static_cast<unsigned>(month.month()));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace orvanelle
