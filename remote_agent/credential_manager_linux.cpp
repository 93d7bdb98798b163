// Stands in for the Windows Credential Manager: the Secret Service where one
// runs, else owner-only files. See credential_manager.h.
#include "remote_agent/credential_manager.h"

#include "core/base_dirs.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace ZELK::Platform {
namespace {

// A target becomes a file name: no separators, no hidden or relative names,
// no control characters.
bool isUsableTarget(const std::string& target) {
    // Refuses empty names, names starting with a dot (so "." and ".." never become paths), and
    // names over 200 bytes. For example, "RemoteLauncher-RLT" passes.
    if (target.empty() || target.front() == '.' || target.size() > 200) return false;
    for (unsigned char c : target) {
        // Bytes are tested as unsigned, so UTF-8 bytes of 0x80 and above pass, while '/', the C0
        // controls and DEL fail.
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Each target is one file in folder_, replaced whole by write, so a reader sees the old secret or
// the new one, never a mix.
class FileCredentialBackend : public ICredentialBackend {
public:
    explicit FileCredentialBackend(std::filesystem::path folder) : folder_(std::move(folder)) {}

    int write(const std::string& target, const std::string& secret) override {
        if (!isUsableTarget(target)) return EINVAL;
        if (int rc = ensureFolder()) return rc;
        // mkostemp overwrites the six X's in place, so temp then holds the real name used by
        // rename and unlink.
        std::string temp = (folder_ / (target + ".XXXXXX")).string();
        // The file is created exclusively, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created with mode 0600
        if (fd < 0) return errno;
        int rc = writeAll(fd, secret);
        // Syncing before the rename puts the data on disk before the target name points at it.
        // Without it, a crash could leave an empty file under that name.
        if (rc == 0 && ::fsync(fd) != 0) rc = errno;
        // close always runs, but its error counts only when nothing failed before, so the first
        // failure's errno is the one returned.
        if (::close(fd) != 0 && rc == 0) rc = errno;
        // rename within one folder swaps the new file in atomically, replacing any earlier secret.
        if (rc == 0 && ::rename(temp.c_str(), (folder_ / target).c_str()) != 0) rc = errno;
        // On any failure the temporary file goes and the target keeps its previous content.
        if (rc != 0) ::unlink(temp.c_str());
        return rc;
    }

    int read(const std::string& target, std::string& secret) override {
        if (!isUsableTarget(target)) return EINVAL;
        // O_NOFOLLOW makes the open fail when the target is a symbolic link.
        int fd = ::open((folder_ / target).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat st {};
        int rc = 0;
        if (::fstat(fd, &st) != 0) {
            rc = errno;
        } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            rc = EACCES;  // not a secret this user alone could have written
        }
        std::string text;
        char buffer[4096];
        // The loop runs only if the checks passed. It reads to end of file (n == 0) and retries
        // reads cut short by a signal.
        while (rc == 0) {
            ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) rc = errno;
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        // secret changes only when the whole file was read, so a failed read leaves it as it was.
        if (rc == 0) secret = std::move(text);
        return rc;
    }

    int erase(const std::string& target) override {
        if (!isUsableTarget(target)) return EINVAL;
        // A missing file gives ENOENT, the same code the Secret Service back end uses for "no such
        // secret".
        return ::unlink((folder_ / target).c_str()) == 0 ? 0 : errno;
    }

private:
    // write may take fewer bytes than offered, so the loop resumes at done until all are written.
    static int writeAll(int fd, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            done += static_cast<size_t>(n);
        }
        return 0;
    }

    // The folder exists, is ours, is no link and is closed to everyone else.
    int ensureFolder() {
        std::error_code ec;
        // The error is ignored: mkdir below reports a parent that could not be made.
        std::filesystem::create_directories(folder_.parent_path(), ec);
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        struct stat st {};
        // lstat, not stat, so a symbolic link to a directory fails the S_ISDIR test.
        if (::lstat(folder_.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return EACCES;
        // An existing folder of ours with a looser mode is narrowed to 0700.
        if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) return errno;
        return 0;
    }

    const std::filesystem::path folder_;
};

// The static schema outlives every call that takes its address. Its only attribute is the string
// "target", and the trailing nulls fill its reserved fields.
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {
        "org.zelk.Launcher.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Writes the Secret Service's message and gives the errno value for it.
int reportSecretError(GError* error) {
    std::cerr << "Secret Service: " << (error != nullptr ? error->message : "unknown error") << std::endl;
    // g_clear_error frees the error. Every Secret Service failure maps to EIO, so callers see one
    // code.
    g_clear_error(&error);
    return EIO;
}

class SecretServiceCredentialBackend : public ICredentialBackend {
public:
    int write(const std::string& target, const std::string& secret) override {
        // The length is passed explicitly, so a secret with embedded NUL bytes is kept whole.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        // The target is both the item's label and its "target" attribute. An item with the same
        // attributes is updated rather than duplicated.
        gboolean stored = secret_password_store_binary_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT,
                                                            target.c_str(), value, nullptr, &error, "target",
                                                            target.c_str(), nullptr);
        secret_value_unref(value);
        return stored ? 0 : reportSecretError(error);
    }

    int read(const std::string& target, std::string& secret) override {
        GError* error = nullptr;
        SecretValue* value =
            secret_password_lookup_binary_sync(credentialSchema(), nullptr, &error, "target", target.c_str(), nullptr);
        // An error means a failed lookup, while a null value without an error means no match,
        // reported as ENOENT like the file back end.
        if (error != nullptr) return reportSecretError(error);
        if (value == nullptr) return ENOENT;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        secret.assign(data, length);
        secret_value_unref(value);
        return 0;
    }

    int erase(const std::string& target) override {
        GError* error = nullptr;
        gboolean removed =
            secret_password_clear_sync(credentialSchema(), nullptr, &error, "target", target.c_str(), nullptr);
        if (error != nullptr) return reportSecretError(error);
        // false without an error means no item matched.
        return removed ? 0 : ENOENT;
    }
};

}  // namespace

std::shared_ptr<ICredentialBackend> makeFileCredentialBackend(std::filesystem::path folder) {
    return std::make_shared<FileCredentialBackend>(std::move(folder));
}

std::shared_ptr<ICredentialBackend> makeSecretServiceCredentialBackend() {
    GError* error = nullptr;
    // Opening a session makes a call to the service, so this answers whether
    // one really runs (or can be started by the bus), not only whether a bus
    // is there.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // No reachable service gives null, and defaultCredentialBackend then falls back to files.
    if (service == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // The service object only served as the probe. Each later call reaches the service through
    // libsecret's password functions.
    g_object_unref(service);
    return std::make_shared<SecretServiceCredentialBackend>();
}

std::shared_ptr<ICredentialBackend> defaultCredentialBackend() {
    // The function-local static runs the probe once per process, initialised thread-safely, and
    // every default CredentialManager shares the one back end.
    static const std::shared_ptr<ICredentialBackend> backend = [] {
        if (auto secretService = makeSecretServiceCredentialBackend()) return secretService;
        // An example path is "<data home>/ZELK_Launcher/Credentials/RemoteLauncher-RLT".
        return makeFileCredentialBackend(Core::BaseDirs::dataHome() / "ZELK_Launcher" / "Credentials");
    }();
    return backend;
}

CredentialManager::CredentialManager() : backend_(defaultCredentialBackend()) {}

CredentialManager::CredentialManager(std::shared_ptr<ICredentialBackend> backend) : backend_(std::move(backend)) {}

bool CredentialManager::saveCredential(const std::string& service, const std::string& account,
                                       const std::string& secret) {
    // Empty secrets are refused here, so a secret saved through this manager is never empty.
    if (service.empty() || account.empty() || secret.empty()) {
        std::cerr << "Service, account, and password cannot be empty strings." << std::endl;
        return false;
    }
    // The target joins the two parts with "-": service "RemoteLauncher" and account "RLT" give
    // "RemoteLauncher-RLT".
    if (int rc = backend_->write(service + "-" + account, secret)) {
        std::cerr << "Failed to save credential. Error: " << rc << std::endl;
        return false;
    }
    return true;
}

bool CredentialManager::readCredential(const std::string& service, const std::string& account,
                                       std::string& secret) {
    if (service.empty() || account.empty()) {
        std::cerr << "Service and account cannot be empty strings." << std::endl;
        return false;
    }
    // Both back ends assign secret only on success, which keeps the header's promise to leave it
    // untouched on failure.
    if (int rc = backend_->read(service + "-" + account, secret)) {
        std::cerr << "Failed to read credential. Error: " << rc << std::endl;
        return false;
    }
    return true;
}

bool CredentialManager::deleteCredential(const std::string& service, const std::string& account) {
    if (service.empty() || account.empty()) {
        std::cerr << "Service and account cannot be empty strings for deletion." << std::endl;
        return false;
    }
    if (int rc = backend_->erase(service + "-" + account)) {
        std::cerr << "Failed to delete credential. Error: " << rc << std::endl;
        return false;
    }
    return true;
}

}  // namespace ZELK::Platform
