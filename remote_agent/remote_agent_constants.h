#pragma once

#include <string>
#include <unordered_map>

#include "core/constants.h"
#include "protocol/common_identifier.h"

namespace ZELK::Core {
class Settings;
}

// Fixed names of the remote launch agent: the programs it starts or
// registers, the folders and files of its data and the texts of its log-on
// task. Internal linkage, as in core/constants.h, so every unit reads them
// initialised.
namespace ZELK::RemoteLaunchConstants {

// Programs carry their Linux file names (no ".exe"), from the shared table.
const std::string helperExeName = Core::LauncherConstants::helperExeName;
const std::string ownExeName = Core::LauncherConstants::remoteAgentExeName;

// <local application data>/ZELK_Launcher/RemoteLauncher holds the agent's
// configuration, session database and "log" folder.
const std::string launcherDataFolderName = "ZELK_Launcher";
const std::string agentDataFolderName = "RemoteLauncher";
const std::string logFolderName = "log";
const std::string configFileName = "config.xml";
const std::string sessionDbFileName = "session.db";

// The log-on registration.
const std::string taskAuthor = "Varnokplatform Corporation";
const std::string taskDescription = "run the application as admin in the background state when Windows start up";
const std::string taskName = "QuillmereRemoteLauncherAgent Task";

}  // namespace ZELK::RemoteLaunchConstants

namespace ZELK::Protocol {

using ZoneAddressTable = std::unordered_map<ProtocolZone, std::string>;

// The base addresses of the remote-launch services by zone: REST
// ("https://host") and WebSocket ("wss://host"), no path, no trailing "/".
// Each entry is a setting whose default is the built-in address:
// "remoteLaunch.rest.<zone>" and "remoteLaunch.socket.<zone>" for the zones
// "live", "sandbox", "test" and "dev"; "dev" defaults to the "test" entry.
// Thread-safe.
struct RemoteLaunchAddresses {
    ZoneAddressTable rest;
    ZoneAddressTable socket;

    static RemoteLaunchAddresses fromSettings(const Core::Settings& settings);
    // The tables in force: the settings', read once, unless replaced.
    static RemoteLaunchAddresses current();
    // Replaces the tables in force (tools, tests); reset() returns to the settings'.
    static void replace(RemoteLaunchAddresses addresses);
    static void reset();
};

namespace ServerURL {
// Server tag of the remote-launch REST requests: its address table.
struct RemoteLauncherAPI {
    static ZoneAddressTable table() { return RemoteLaunchAddresses::current().rest; }
};
}  // namespace ServerURL

// The WebSocket address table in force.
inline ZoneAddressTable remoteLaunchWebSocketAddresses() { return RemoteLaunchAddresses::current().socket; }

}  // namespace ZELK::Protocol
