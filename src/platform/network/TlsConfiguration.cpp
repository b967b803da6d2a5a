#include "platform/network/TlsConfiguration.h"

#include "platform/network/TransportError.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace orvanelle::network {

namespace ssl = boost::asio::ssl;

namespace {

// "5ad8a5d6.0": the links `openssl rehash` (run by ca-certificates) makes, one per root.
bool isHashLink(const std::string& name) {
    if (name.size() < 10 || name[8] != '.') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (i == 8) continue;
        if (i < 8 ? std::isxdigit(c) == 0 : std::isdigit(c) == 0) return false;
    }
    return true;
}

bool holdsHashLinks(const std::string& folders) {
    std::istringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            if (isHashLink(entry->path().filename().string())) return true;
        }
    }
    return false;
}

}  // namespace

TlsConfiguration::TlsConfiguration(std::optional<std::string> extraCaFile)
    : extraCaFile_(std::move(extraCaFile)), context_(ssl::context::tls_client) {
    context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(context_.native_handle(), TLS1_2_VERSION);
    context_.set_verify_mode(ssl::verify_peer);

    // The system's roots are looked up by subject hash in its certificate folder during a
    // handshake, one small file each, instead of parsing the whole bundle at every start (tens of
    // milliseconds and a megabyte). OpenSSL's own variables hold as they do for it: a bundle named
    // by SSL_CERT_FILE, or a folder without hash links, is read in full as before.
    boost::system::error_code error;
    const char* namedFile = std::getenv(X509_get_default_cert_file_env());
    const char* namedFolder = std::getenv(X509_get_default_cert_dir_env());
    const std::string folder = namedFolder != nullptr ? namedFolder : X509_get_default_cert_dir();
    if (namedFile == nullptr && holdsHashLinks(folder)) {
        context_.add_verify_path(folder, error);
    } else {
        context_.set_default_verify_paths(error);
    }
    if (error) throw TransportError(TransportError::Code::secureConnectionFailed, "system trust store: " + error.message());
    if (extraCaFile_) {
        context_.load_verify_file(*extraCaFile_, error);
        if (error) throw TransportError(TransportError::Code::secureConnectionFailed, "extra CA file: " + error.message());
    }
}

}  // namespace orvanelle::network
