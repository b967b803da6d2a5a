#pragma once

#include <string>

namespace orvanelle::test {

// A certificate authority made at test time and a server certificate it signed, all PEM.
struct TestCertificates {
    std::string authorityCertificate;
    std::string serverCertificate;
    std::string serverPrivateKey;

    // The server certificate names `host`; for "localhost" it also names 127.0.0.1 and ::1. Keys
    // are P-256, certificates valid from an hour ago for a week.
    static TestCertificates make(const std::string& host);
};

}  // namespace orvanelle::test
