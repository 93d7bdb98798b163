/*
 * Keeps one process-wide mirror table behind a mutex. The first access builds it from
 * Core::initialProvisionMirrorTable(). Readers get a copy taken under the lock, and a store
 * replaces the whole table in one assignment, so no reader sees a half-replaced map.
 */
#include "protocol/url_mirror_data_map.h"

#include <mutex>

#include "core/provision_mirrors.h"

namespace ZELK::Protocol {

namespace {

struct MirrorTable {
    std::mutex mutex;  // guards map
    std::unordered_map<std::string, std::string> map = Core::initialProvisionMirrorTable();
};

MirrorTable& table() {
    static MirrorTable instance;
    return instance;
}

}  // namespace

std::unordered_map<std::string, std::string> URLMirrorDataMap::getMirrorServer() {
    MirrorTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.map;
}

void URLMirrorDataMap::storeMirrorServer(const std::unordered_map<std::string, std::string>& newTable) {
    MirrorTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (&newTable == &t.map) return;
    t.map = newTable;
}

}  // namespace ZELK::Protocol
