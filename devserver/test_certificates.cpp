/*
 * Builds a two-level chain in memory with OpenSSL: a self-signed CA, then a server certificate
 * signed by that CA and carrying the given subject alternative names. Each PEM is then written
 * through a temporary file and a rename. Every OpenSSL failure becomes a std::runtime_error
 * through fail(), which names the step.
 */
#include "devserver/test_certificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZELK::DevServer {

namespace {

// Deleters so unique_ptr frees keys and certificates on every path, including when fail() throws
// partway through a build.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

[[noreturn]] void fail(const std::string& step) {
    char buf[256] = {0};
    // ERR_get_error takes the earliest error in this thread's queue; the text is cut to fit the
    // 256-byte buffer.
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("test certificates: " + step + ": " + buf);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("EVP_EC_gen");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both issuer and subject are set, so "hash" and "keyid:always" can compute key identifiers
    // from the right certificates.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) fail(std::string("extension ") + value);
    int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the local extension is freed whether or not adding it worked.
    X509_EXTENSION_free(ext);
    if (ok != 1) fail("X509_add_ext");
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        const char* subjectAltNames = nullptr) {
    CertPtr cert(X509_new());
    if (!cert) fail("X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("RAND_bytes");
    // Clearing the top bit keeps the DER integer positive, since a serial number must not be
    // negative.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (bn == nullptr || BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) == nullptr) {
        BN_free(bn);
        fail("serial number");
    }
    BN_free(bn);
    // Valid from an hour before now, so a verifier whose clock is up to an hour behind still
    // accepts it, until 30 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zelk devserver test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject, and
    // issuerKey is expected to be its own key.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltNames);
        // "keyid:always" needs the CA's subject key identifier, which the CA branch adds with
        // "hash"; without it this step fails.
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("X509_sign");
    return cert;
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
template <class WriteFn>
void writePem(const std::filesystem::path& path, mode_t mode, WriteFn write) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    // The mode applies only when the temporary file is created, and the umask can narrow it
    // further; this is how the key gets 0600.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("test certificates: open " + tmp.string());
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
        throw std::runtime_error("test certificates: fdopen " + tmp.string());
    }
    bool ok = write(f);
    // fclose runs even after a failed write, and its result counts, because buffered bytes may
    // only reach the file there.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::filesystem::remove(tmp);
        fail("write " + path.string());
    }
    std::filesystem::rename(tmp, path);
}

}  // namespace

CertificateFiles makeTestCertificates(const std::filesystem::path& folder, const std::string& subjectAltNames) {
    std::filesystem::create_directories(folder);
    KeyPtr caKey = makeKey();
    CertPtr ca = makeCertificate(caKey.get(), "Zelk devserver test CA", nullptr, caKey.get());
    KeyPtr serverKey = makeKey();
    CertPtr server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), subjectAltNames.c_str());

    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    writePem(files.caCertificate, 0644, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    // The server file holds the leaf and then the CA, so a server that loads it as a chain sends
    // both.
    writePem(files.serverCertificate, 0644, [&](std::FILE* f) {
        return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1;
    });
    writePem(files.serverKey, 0600, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return files;
}

}  // namespace ZELK::DevServer
