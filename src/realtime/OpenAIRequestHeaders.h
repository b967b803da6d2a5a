#pragma once

#include "platform/AppConfiguration.h"

#include <string>

namespace orvanelle {

// Headers that every request to the provider carries.
class OpenAIRequestHeaders {
public:
    OpenAIRequestHeaders() = delete;

    // "Orvanelle/<version> (Linux; <application ID>; +<website>)"; "0.1.0" when the version is
    // empty, the configured default application ID when none is set.
    static std::string userAgent(const platform::AppConfiguration& configuration);
};

}  // namespace orvanelle
