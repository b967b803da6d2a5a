#include "platform/network/TlsConfiguration.h"

#include "platform/network/TransportError.h"

#include <openssl/ssl.h>

namespace orvanelle::network {

namespace ssl = boost::asio::ssl;

TlsConfiguration::TlsConfiguration(std::optional<std::string> extraCaFile)
    : extraCaFile_(std::move(extraCaFile)), context_(ssl::context::tls_client) {
    context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(context_.native_handle(), TLS1_2_VERSION);
    context_.set_verify_mode(ssl::verify_peer);

    boost::system::error_code error;
    context_.set_default_verify_paths(error);
    if (error) throw TransportError(TransportError::Code::secureConnectionFailed, "system trust store: " + error.message());
    if (extraCaFile_) {
        context_.load_verify_file(*extraCaFile_, error);
        if (error) throw TransportError(TransportError::Code::secureConnectionFailed, "extra CA file: " + error.message());
    }
}

}  // namespace orvanelle::network
