#pragma once

// Runs commands of the terminal face in this process, with the environment given instead of the
// process's own, and reads the shipped language tables to compare with.
#include "app/AppPlatform.h"
#include "app/HeadlessApp.h"
#include "TestResources.h"

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvanelle::test {

struct Finished {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

inline Finished runHeadless(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables) {
    const platform::EnvironmentLookup environment = [&variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    auto mainContext = std::make_unique<boost::asio::io_context>();
    AppPlatform platform(mainContext->get_executor(), environment, ORVANELLE_RESOURCE_DIR);
    std::ostringstream output;
    std::ostringstream errors;
    Finished finished;
    finished.exitStatus = HeadlessApp(platform, *mainContext, output, errors).run(arguments);
    // As the binary does: what still waits on the main context may hold objects bound to the
    // platform's core, so it goes while the core exists.
    platform.drain();
    mainContext.reset();
    finished.output = output.str();
    finished.errors = errors.str();
    return finished;
}

inline std::map<std::string, std::string> readTable(const std::string& language) {
    std::ifstream file(std::filesystem::path(ORVANELLE_RESOURCE_DIR) / "localization" / (language + ".json"), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::map<std::string, std::string> table;
    const boost::json::value document = boost::json::parse(content);
    for (const auto& entry : document.as_object()) {
        table[std::string(entry.key())] = std::string(entry.value().as_string());
    }
    return table;
}

// The table's text for `key` with its `%@` (or `%1$@`, `%2$@` ...) replaced by `arguments` in order.
inline std::string filled(const std::map<std::string, std::string>& table, const std::string& key,
                          const std::vector<std::string>& arguments) {
    std::string text = table.at(key);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string positional = "%" + std::to_string(index + 1) + "$@";
        auto placeholder = text.find(positional);
        std::size_t length = positional.size();
        if (placeholder == std::string::npos) {
            placeholder = text.find("%@");
            length = 2;
        }
        if (placeholder != std::string::npos) text.replace(placeholder, length, arguments[index]);
    }
    return text;
}

// `text` with its first `%d` (or `%1$d`) replaced by `number`, already written as the locale writes it.
inline std::string withNumber(std::string text, const std::string& number) {
    for (const std::string placeholder : {"%1$d", "%d"}) {
        const auto found = text.find(placeholder);
        if (found != std::string::npos) return text.replace(found, placeholder.size(), number);
    }
    return text;
}

inline std::string filled(const std::map<std::string, std::string>& table, const std::string& key, const std::string& argument) {
    return filled(table, key, std::vector<std::string>{argument});
}

}  // namespace orvanelle::test
