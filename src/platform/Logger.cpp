#include "platform/Logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>
#include <utility>

namespace orvanelle::platform {

namespace {

// A logger's spdlog name is "subsystem:category", so the stderr pattern shows it as is and the
// memory sink can take it apart. Subsystems are dotted names and never hold a colon.
constexpr char kNameSeparator = ':';

std::string loggerName(const std::string& subsystem, const std::string& category) {
    return subsystem + kNameSeparator + category;
}

class MemorySink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogSink::Record> records() {
        const std::lock_guard lock(mutex_);
        return records_;
    }

protected:
    // base_sink calls this with mutex_ held.
    void sink_it_(const spdlog::details::log_msg& message) override {
        const std::string_view name(message.logger_name.data(), message.logger_name.size());
        const std::size_t separator = name.find(kNameSeparator);
        const spdlog::string_view_t level = spdlog::level::to_string_view(message.level);
        records_.push_back(LogSink::Record{
            std::string(level.data(), level.size()),
            std::string(name.substr(0, separator)),
            separator == std::string_view::npos ? std::string() : std::string(name.substr(separator + 1)),
            std::string(message.payload.data(), message.payload.size()),
        });
    }

    void flush_() override {}

private:
    std::vector<LogSink::Record> records_;
};

}  // namespace

std::shared_ptr<LogSink> LogSink::standardError() {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    sink->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%n] %v");
    return std::make_shared<LogSink>(std::move(sink));
}

std::shared_ptr<LogSink> LogSink::memory() {
    return std::make_shared<LogSink>(std::make_shared<MemorySink>());
}

LogSink::LogSink(std::shared_ptr<spdlog::sinks::sink> sink) : sink_(std::move(sink)) {}

std::vector<LogSink::Record> LogSink::records() const {
    if (const auto memory = std::dynamic_pointer_cast<MemorySink>(sink_)) {
        return memory->records();
    }
    return {};
}

Logger::Logger(const std::shared_ptr<LogSink>& sink, std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {
    // Not registered with spdlog's global registry: the composition root owns every logger.
    const std::string name = loggerName(subsystem_, category_);
    if (sink && sink->sink()) {
        logger_ = std::make_shared<spdlog::logger>(name, sink->sink());
    } else {
        logger_ = std::make_shared<spdlog::logger>(name);  // no sinks: records are dropped
    }
    logger_->set_level(spdlog::level::debug);
    logger_->flush_on(spdlog::level::err);
}

// The string_view overload of spdlog::logger::log writes the message verbatim; braces in a
// message are text, not format fields.
void Logger::info(std::string_view message) const {
    logger_->log(spdlog::level::info, spdlog::string_view_t(message.data(), message.size()));
}

void Logger::debug(std::string_view message) const {
    logger_->log(spdlog::level::debug, spdlog::string_view_t(message.data(), message.size()));
}

void Logger::error(std::string_view message) const {
    logger_->log(spdlog::level::err, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace orvanelle::platform
