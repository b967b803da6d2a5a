#pragma once

#include <boost/asio/ssl/context.hpp>

#include <optional>
#include <string>

namespace orvanelle::network {

// The trust of client connections: the system's trusted roots plus, for tests and private
// deployments, the certificates of one extra CA file. Peers must present a chain to one of them;
// each connection also checks the host name and sends it for SNI.
class TlsConfiguration {
public:
    // Throws `TransportError` (secureConnectionFailed) when the extra CA file cannot be loaded.
    explicit TlsConfiguration(std::optional<std::string> extraCaFile = std::nullopt);

    TlsConfiguration(const TlsConfiguration&) = delete;
    TlsConfiguration& operator=(const TlsConfiguration&) = delete;

    // Shared by every connection; OpenSSL allows that once the context is set up.
    [[nodiscard]] boost::asio::ssl::context& context() const { return context_; }
    [[nodiscard]] const std::optional<std::string>& extraCaFile() const { return extraCaFile_; }

private:
    std::optional<std::string> extraCaFile_;
    mutable boost::asio::ssl::context context_;
};

}  // namespace orvanelle::network
