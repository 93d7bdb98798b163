/*
 * Implements the agent's server calls and its link to the gateway. Each status or token query
 * builds a ProtocolServiceCore request, sets JSON headers and body fields, runs it synchronously
 * and passes the answer to judge(), which logs an error line picked from that call's code tables
 * and says whether the answer succeeded. Connection calls go to the gateway, and stored tokens
 * come from the token repository. Without setGateway and setTokenRepository, connection calls do
 * nothing and report not connected.
 */
#include "remote_agent/net_remote_launch_connection_service.h"

#include <map>

#include "remote_agent/net_file_logger.h"
#include "remote_agent/net_remote_launch_gateway.h"
#include "remote_agent/net_remote_launch_requests.h"
#include "remote_agent/session.h"
#include "remote_agent/token_repository.h"

namespace zelk {

namespace {

using ZELK::Core::Logger::FileLogger;
namespace Protocol = ZELK::Protocol;
using CodeTexts = std::map<int, const char*>;

// Codes whose log text stands alone; judge() looks here before the msg table.
const CodeTexts kStateTexts = {
    {400, "[RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Request Invalid HTTP Method"},
    {401, "[RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Invalid header parameter"},
    {500, "[RemoteLauncherAgent] [IsUseRemoteLaunchFeature] No matching game index exists for this appId"},
};
// Codes whose text is followed by the server's "msg"; the trailing space separates the two.
const CodeTexts kStateTextsWithMsg = {
    {501, "[RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Other Error "},
};

// The same code means different things per call, hence a separate pair of tables for each request.
const CodeTexts kLoginTexts = {
    {101, "[RemoteLauncherAgent] [GenerateAccessToken] Success But Empty List"},
    {400, "[RemoteLauncherAgent] [GenerateAccessToken] Request Invalid HTTP Method"},
    {401, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid header parameter"},
    {402, "[RemoteLauncherAgent] [GenerateAccessToken] Request Invalid Parameter"},
    {403, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid parameter - appId"},
    {404, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid parameter - player id"},
    {405, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid parameter - device id"},
    {406, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid parameter - pc name"},
    {407, "[RemoteLauncherAgent] [GenerateAccessToken] Invalid parameter - previous token"},
};
const CodeTexts kLoginTextsWithMsg = {
    {501, "[RemoteLauncherAgent] [GenerateAccessToken] Failed to verifying Authorization In Progress "},
    {502, "[RemoteLauncherAgent] [GenerateAccessToken] Failed to encode new jwt token "},
    {503, "[RemoteLauncherAgent] [GenerateAccessToken] Failed to encode previous jwt token "},
    {900, "[RemoteLauncherAgent] [GenerateAccessToken] Failed to curl  "},
    {901, "[RemoteLauncherAgent] [GenerateAccessToken] Failed to api "},
};

// Shared by the sign-in and sign-out refresh calls.
const CodeTexts kRefreshTexts = {
    {400, "[RemoteLauncherAgent] [RefreshAccessToken] Request Invalid HTTP Method"},
    {401, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid header parameter"},
    {402, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid Parameter"},
    {403, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid parameter - appId"},
    {404, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid parameter - player id"},
    {405, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid parameter - device id"},
    {406, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid parameter - pc name"},
    {407, "[RemoteLauncherAgent] [RefreshAccessToken] Invalid parameter - previous token"},
    {408, "[RemoteLauncherAgent] [RefreshAccessToken] Not included in existing jwt token"},
    {409, "[RemoteLauncherAgent] [RefreshAccessToken] No User Information"},
};
const CodeTexts kRefreshTextsWithMsg = {
    {500, "[RemoteLauncherAgent] [RefreshAccessToken] Failed to encode new jwt token "},
    {501, "[RemoteLauncherAgent] [RefreshAccessToken] Decode failure of the existing jwt token (previousToken) "},
};

// Holds references to the namespace-scope tables above, which live for the whole program.
struct Texts {
    const CodeTexts& plain;
    const CodeTexts& withMsg;  // followed by the answer's "msg"
};

// Writes the failure line of an answer and tells whether it succeeded. The
// server's "msg" is outside text: it goes behind "%s", never into the format.
bool judge(const Protocol::ZELKCommonHTTPResponse& response, const Texts& texts) {
    // A transport-level failure logs only the HTTP status; the answer's own code is not read.
    if (!response.isHTTPSuccess()) {
        FileLogger::getInstance().writeLog(ZELK::Core::Logger::ERROR, "Request Error: %d",
                                           response.getHTTPStatus().getCode());
        return false;
    }
    if (response.isSuccess()) return true;
    const int code = response.getCode();
    std::string line;
    // Example: a login answer with code 502 and msg "x" misses the plain table, hits the msg table
    // and logs its text followed by "x"; a code in neither table logs an empty line.
    if (auto it = texts.plain.find(code); it != texts.plain.end()) {
        line = it->second;
    } else if (auto with = texts.withMsg.find(code); with != texts.withMsg.end()) {
        line = std::string(with->second) + response.getStringValue("msg");
    }
    FileLogger::getInstance().writeLog(ZELK::Core::Logger::ERROR, "%s", line.c_str());
    return false;
}

template <class Request>
std::string tokenOf(Protocol::ProtocolServiceCore<Request>& core, const Texts& texts) {
    // Exceptions from the request are not caught here, so generateAccessToken and both refresh
    // calls pass them to their caller.
    auto response = core.request()->getResponse();
    if (!judge(*response, texts)) return {};
    // An empty return stands for failure, so callers can test the token for emptiness.
    return Protocol::RemoteLauncheSeviceAccessTokenObject(*response).getStringValue("token");
}

template <class Request>
void setSessionBody(Protocol::ProtocolServiceCore<Request>& core, const Session& session) {
    // The server's field name for the device id is "did".
    core->setBodyValue("appId", session.appId);
    core->setBodyValue("playerId", session.playerId);
    core->setBodyValue("did", session.deviceId);
    core->setBodyValue("pcName", session.pcName);
}

}  // namespace

void RemoteLaunchConnectionServiceAdapter::setGateway(const std::shared_ptr<RemoteLaunchServiceGateway>& gateway) {
    gateway_ = gateway;
}

void RemoteLaunchConnectionServiceAdapter::setTokenRepository(const std::shared_ptr<TokenRepository>& tokenRepository) {
    tokenRepository_ = tokenRepository;
}

bool RemoteLaunchConnectionServiceAdapter::isUseRemoteLaunchFeature(const std::string& applicationId) {
    Protocol::ProtocolServiceCore<Protocol::RemoteLaunchServiceStatus> core;
    core->setHeader("Content-Type", "application/json");
    // The application id itself is sent as the bearer credential.
    core->setHeader("Authorization", "Bearer " + applicationId);
    try {
        auto response = core.request()->getResponse();
        // Any failure, already logged by judge(), counts as the feature being off.
        if (!judge(*response, Texts{kStateTexts, kStateTextsWithMsg})) return false;
        // Only the exact text "1" turns the feature on; any other state gives false.
        return Protocol::RemoteLaunchServiceStatusObject(*response).getStringValue("state") == "1";
    } catch (const std::exception& e) {
        FileLogger::getInstance().writeLog(ZELK::Core::Logger::ERROR,
                                           "[RemoteLauncherAgent] [IsUseRemoteLaunchFeature] %s", e.what());
        return false;
    }
}

std::string RemoteLaunchConnectionServiceAdapter::generateAccessToken(const std::string& playerToken,
                                                                      const std::string& previousToken,
                                                                      const Session& session) {
    Protocol::ProtocolServiceCore<Protocol::RemoteLaunchServiceQueryAccessToken> core;
    core->setHeader("Content-Type", "application/json");
    // The player token authenticates; the previous token and session fields go in the body.
    core->setHeader("Authorization", "Bearer " + playerToken);
    setSessionBody(core, session);
    core->setBodyValue("previousToken", previousToken);
    return tokenOf(core, Texts{kLoginTexts, kLoginTextsWithMsg});
}

std::string RemoteLaunchConnectionServiceAdapter::refreshAccessTokenForSignOut(const std::string& previousToken,
                                                                               const Session& session) {
    Protocol::ProtocolServiceCore<Protocol::RemoteLauncheSeviceRefreshAccessToken> core;
    core->setHeader("Content-Type", "application/json");
    // type 1 is the sign-out variant: it carries the session fields and sends no Authorization
    // header.
    core->setBodyValue("type", 1);
    setSessionBody(core, session);
    core->setBodyValue("previousToken", previousToken);
    return tokenOf(core, Texts{kRefreshTexts, kRefreshTextsWithMsg});
}

std::string RemoteLaunchConnectionServiceAdapter::refreshAccessTokenForSignIn(const std::string& playerToken,
                                                                              const std::string& previousToken) {
    Protocol::ProtocolServiceCore<Protocol::RemoteLauncheSeviceRefreshAccessToken> core;
    core->setHeader("Content-Type", "application/json");
    core->setHeader("Authorization", "Bearer " + playerToken);
    // type 2 is the sign-in variant: it authenticates with the player token and passes nullptr for
    // each session field instead of session values.
    core->setBodyValue("type", 2);
    for (const char* key : {"appId", "playerId", "did", "pcName"}) core->setBodyValue(key, nullptr);
    core->setBodyValue("previousToken", previousToken);
    return tokenOf(core, Texts{kRefreshTexts, kRefreshTextsWithMsg});
}

// With no gateway set the adapter reports not connected.
bool RemoteLaunchConnectionServiceAdapter::isConnected() { return gateway_ ? gateway_->isConnected() : false; }

bool RemoteLaunchConnectionServiceAdapter::isSessionConnected(const Session&) { return false; }

void RemoteLaunchConnectionServiceAdapter::connect(const std::string& token) {
    if (gateway_) gateway_->connect(token);
}

void RemoteLaunchConnectionServiceAdapter::connectWithStoredToken() {
    // Without a repository this connects with an empty token.
    connect(tokenRepository_ ? tokenRepository_->load() : std::string());
}

void RemoteLaunchConnectionServiceAdapter::reservedOperation() {}

void RemoteLaunchConnectionServiceAdapter::disconnect() {
    if (gateway_) gateway_->disconnect();
}

void RemoteLaunchConnectionServiceAdapter::disconnectSession(const Session&) {}

bool RemoteLaunchConnectionServiceAdapter::needsReconnection() {
    if (!tokenRepository_) return false;
    // True only when a non-empty token is stored and the gateway is not connected; a stored token
    // with no gateway set also counts.
    return !tokenRepository_->load().empty() && !isConnected();
}

}  // namespace zelk
