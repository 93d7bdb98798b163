#pragma once

// Stands in for the Windows Credential Manager's generic credentials. Where a
// Secret Service runs on the session bus (checked once per process), the
// secret is an item of its default collection, found by the attributes
// "target" = "<service>-<account>"; otherwise it is the file
// "<data home>/ZELK_Launcher/Credentials/<service>-<account>", mode 0600, in a
// folder of mode 0700, replaced through a temporary file and a rename. Not
// emulated: credential comments, aliases, per-machine persistence types, the
// blob size limit of the Windows store, roaming.
//
// Failures write one line to standard error and give false; nothing throws.
// Any thread: every call is independent.

#include <filesystem>
#include <memory>
#include <string>

namespace ZELK::Platform {

// Where secrets are kept.
class ICredentialBackend {
public:
    virtual ~ICredentialBackend() = default;
    // Each gives 0 on success, else an errno value (ENOENT: no such secret).
    virtual int write(const std::string& target, const std::string& secret) = 0;
    virtual int read(const std::string& target, std::string& secret) = 0;
    virtual int erase(const std::string& target) = 0;
};

// Secrets as files in `folder` (made with mode 0700 when missing).
std::shared_ptr<ICredentialBackend> makeFileCredentialBackend(std::filesystem::path folder);
// The session's Secret Service; null when none answers on the session bus.
std::shared_ptr<ICredentialBackend> makeSecretServiceCredentialBackend();
// The Secret Service when one runs, else the files under the data home.
std::shared_ptr<ICredentialBackend> defaultCredentialBackend();

class CredentialManager {
public:
    // Over the process's default back end.
    CredentialManager();
    explicit CredentialManager(std::shared_ptr<ICredentialBackend> backend);

    bool saveCredential(const std::string& service, const std::string& account, const std::string& secret);
    // On success replaces `secret`; on failure leaves it as it was.
    bool readCredential(const std::string& service, const std::string& account, std::string& secret);
    bool deleteCredential(const std::string& service, const std::string& account);

private:
    std::shared_ptr<ICredentialBackend> backend_;
};

}  // namespace ZELK::Platform
