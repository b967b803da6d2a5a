#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace orvanelle::platform {

// Shows a web address in the user's browser.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    // True when the desktop says it opened `url`; false when it could not (no desktop, no browser).
    virtual boost::asio::awaitable<bool> open(std::string url) = 0;
};

}  // namespace orvanelle::platform
