/*
 * Keeps one token as the credential of service "RemoteLauncher", account "RLT", through a shared
 * CredentialManager. save and remove drop the manager's result, so their failures show only as its
 * error line. load turns any read failure, a missing credential included, into an empty string.
 */
#include "remote_agent/credential_token_repository.h"

#include "remote_agent/credential_manager.h"

#include <utility>

namespace zelk {

CredentialTokenRepository::CredentialTokenRepository()
    : manager_(std::make_shared<ZELK::Platform::CredentialManager>()) {}

CredentialTokenRepository::CredentialTokenRepository(std::shared_ptr<ZELK::Platform::CredentialManager> manager)
    : manager_(std::move(manager)) {}

void CredentialTokenRepository::save(const std::string& token) {
    manager_->saveCredential(kServiceName, kAccountName, token);
}

void CredentialTokenRepository::remove() { manager_->deleteCredential(kServiceName, kAccountName); }

std::string CredentialTokenRepository::load() {
    std::string token;
    if (!manager_->readCredential(kServiceName, kAccountName, token)) return {};
    return token;
}

}  // namespace zelk
