#pragma once

#include <filesystem>
#include <string>

namespace ZELK::DevServer {

// PEM files of a test certificate authority and a server certificate it
// signed, valid for 127.0.0.1 and localhost.
struct CertificateFiles {
    std::filesystem::path caCertificate;      // give this to clients as their CA bundle
    std::filesystem::path serverCertificate;  // server certificate followed by the CA
    std::filesystem::path serverKey;          // mode 0600
};

// Makes a fresh CA and server certificate (P-256 keys, valid for 30 days)
// with OpenSSL's API and writes them into `folder` as "ca.pem", "server.pem"
// and "server-key.pem". The server certificate names `subjectAltNames`
// (OpenSSL's form), so a test can make one for another host. Throws
// std::runtime_error naming the failed step.
CertificateFiles makeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");

}  // namespace ZELK::DevServer
