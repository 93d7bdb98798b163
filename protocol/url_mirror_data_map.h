#pragma once

#include <string>
#include <unordered_map>

namespace ZELK::Protocol {

// The provision mirror table: host followed by path (no scheme) of an
// operation on its primary host -> the same on its mirror host. Filled from
// the settings on first use (14 entries by default). Guarded by a mutex, so
// storeMirrorServer may run while requests are sent.
class URLMirrorDataMap {
public:
    static std::unordered_map<std::string, std::string> getMirrorServer();
    static void storeMirrorServer(const std::unordered_map<std::string, std::string>& table);
};

}  // namespace ZELK::Protocol
