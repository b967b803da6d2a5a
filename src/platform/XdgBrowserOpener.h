#pragma once

#include "platform/BrowserOpener.h"
#include "platform/Logger.h"

#include <chrono>
#include <string>

namespace orvanelle::platform {

// Opens addresses with the desktop's opener (xdg-open), started directly, without a shell, and
// with none of our descriptors (a browser it starts must not keep our listening sockets).
class XdgBrowserOpener final : public BrowserOpener {
public:
    // `program` is looked up in PATH. An opener still running after `answerLimit` is taken to have
    // started a browser in the foreground: that counts as opened, and it is reaped when it ends.
    explicit XdgBrowserOpener(Logger logger, std::string program = "xdg-open",
                              std::chrono::milliseconds answerLimit = std::chrono::seconds(10));

    boost::asio::awaitable<bool> open(std::string url) override;

private:
    Logger logger_;
    std::string program_;
    std::chrono::milliseconds answerLimit_;
};

}  // namespace orvanelle::platform
