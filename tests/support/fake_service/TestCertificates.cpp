/*
 * Makes a small certificate chain in memory with OpenSSL and hands it back as PEM text. A fresh
 * key signs its own authority certificate, and that same key then signs the certificate of a
 * second key, the server's, so a client that trusts the first accepts the second. One function
 * builds both kinds; a null issuer selects the authority's extensions. OpenSSL results that can
 * fail go through one check that throws, and owning pointers release what was made up to then.
 */
#include "support/fake_service/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace orvanelle::test {

namespace {

// The free function is a template argument, so the deleter holds no state and a null pointer never
// reaches it: unique_ptr skips the call then.
template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using BigNumber = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;

// Takes the oldest entry from OpenSSL's error queue for the message. The condition is evaluated
// before the call, so the queue already holds the failure's reason when it is read here.
void check(bool succeeded, const char* what) {
    if (!succeeded) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        throw std::runtime_error(std::string("test certificates: ") + what + ": " + text);
    }
}

Key makeKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context tells OpenSSL which certificates to derive values from, so "hash" reads the
// subject's key and "keyid" the issuer's identifier. X509_add_ext stores a copy, which is why the
// local owner still frees its own; -1 appends.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr, "extension");
    check(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// Signed by `issuerKey`; self-signed when `issuer` is null.
Certificate makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    check(X509_set_version(cert, 2) == 1, "version");
    BigNumber serial(BN_new());
    // At most 63 random bits keep the serial positive and within eight bytes.
    check(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600) != nullptr, "validity");
    check(X509_set_pubkey(cert, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "subject");
    // A self-signed certificate takes its own subject as issuer, so the subject must be filled in
    // before this.
    X509* signer = issuer != nullptr ? issuer : cert;
    check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "issuer");
    // The identifier is a hash of the public key, so the key must be set first. The authority gets
    // one too, and "keyid:always" below fails without it.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        std::string names = "DNS:" + commonName;
        if (commonName == "localhost") names += ",IP:127.0.0.1,IP:::1";
        addExtension(cert, signer, NID_subject_alt_name, names.c_str());
    }
    // Signing comes last because the signature covers the fields and extensions above. Success is
    // the signature's length, not 1.
    check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

std::string contents(BIO* bio) {
    // The pointer refers to the BIO's own buffer; the returned string copies it before the caller
    // frees the BIO.
    char* data = nullptr;
    // BIO_get_mem_data is a macro with a C cast; this is what it expands to.
    long size = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void*>(&data));
    check(size >= 0 && data != nullptr, "reading PEM");
    return {data, static_cast<std::size_t>(size)};
}

std::string pem(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
    return contents(bio.get());
}

std::string pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher leaves the key unencrypted, so it loads without a passphrase.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    return contents(bio.get());
}

}  // namespace

// The authority's private key is not returned and is freed here, so nothing more can be signed
// under this authority later.
TestCertificates TestCertificates::make(const std::string& host) {
    auto authorityKey = makeKey();
    auto authority = makeCertificate("Orvanelle Test CA", authorityKey.get(), nullptr, authorityKey.get());
    auto serverKey = makeKey();
    auto server = makeCertificate(host, serverKey.get(), authority.get(), authorityKey.get());
    return {pem(authority.get()), pem(server.get()), pem(serverKey.get())};
}

}  // namespace orvanelle::test
