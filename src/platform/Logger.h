#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace orvanelle::platform {

// Where log records go. The composition root makes one for standard error; tests make one that
// keeps records in memory. Every logger made from the same sink writes to it in order.
class LogSink {
public:
    // Records to standard error, with time, level, subsystem and category.
    static std::shared_ptr<LogSink> standardError();
    // Records kept in memory, for tests (see `records()`).
    static std::shared_ptr<LogSink> memory();

    struct Record {
        std::string level;  // "info", "debug" or "error"
        std::string subsystem;
        std::string category;
        std::string message;
        friend bool operator==(const Record&, const Record&) = default;
    };
    // The records a memory sink has kept, oldest first; empty for other sinks.
    [[nodiscard]] std::vector<Record> records() const;

    explicit LogSink(std::shared_ptr<spdlog::sinks::sink> sink);
    [[nodiscard]] const std::shared_ptr<spdlog::sinks::sink>& sink() const { return sink_; }

private:
    std::shared_ptr<spdlog::sinks::sink> sink_;
};

// A log handle with a subsystem and a category, like the platform's unified log. Messages are
// complete texts: callers format their arguments in, and never pass credentials or tokens.
class Logger {
public:
    Logger(const std::shared_ptr<LogSink>& sink, std::string subsystem, std::string category);

    void info(std::string_view message) const;
    void debug(std::string_view message) const;
    void error(std::string_view message) const;

    [[nodiscard]] const std::string& subsystem() const { return subsystem_; }
    [[nodiscard]] const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace orvanelle::platform
