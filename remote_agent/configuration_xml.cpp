/*
 * Loads the agent's zone from an XML file of the form <properties><zone>…</zone></properties>.
 * When no regular file is at the path, it first writes a default with zone real. Only a failure to
 * write that default throws; an unreadable file or a missing zone element is logged and yields
 * REAL. The zone text read from the file is upper-cased, so the stored real becomes REAL.
 */
#include "remote_agent/configuration_xml.h"

#include "core/string_util.h"
#include "remote_agent/net_file_logger.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

using ZELK::Core::Logger::FileLogger;

constexpr const char* kLiveZone = "REAL";

void logError(const std::string& text) {
    ZELK::Core::Singleton<FileLogger>::getInstance().writeLog(ZELK::Core::Logger::ERROR, "%s", text.c_str());
}

// Writes the default document beside the target and renames it into place,
// so a failed write never leaves a half-written configuration.
tinyxml2::XMLError saveDefault(const std::string& path) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* properties = document.NewElement("properties");
    document.InsertFirstChild(properties);
    tinyxml2::XMLElement* zone = document.NewElement("zone");
    zone->SetText("real");
    properties->InsertEndChild(zone);
    // The process id in the temporary name keeps two agents that start together from writing the
    // same temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    tinyxml2::XMLError rc = document.SaveFile(temp.c_str(), false);
    if (rc != tinyxml2::XML_SUCCESS) return rc;
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, so a file that appeared in the meantime
    // is overwritten.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    }
    return tinyxml2::XML_SUCCESS;
}

}  // namespace

ConfigurationXML::ConfigurationXML(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    // With an error code, is_regular_file returns false instead of throwing, so a path that cannot
    // be examined is treated as missing.
    if (!std::filesystem::is_regular_file(path_, ec)) {
        if (tinyxml2::XMLError rc = saveDefault(path_); rc != tinyxml2::XML_SUCCESS) {
            const std::string text = "[ConfigurationXML] Failed to save file. Error -  " + std::to_string(rc);
            logError(text);
            throw std::runtime_error(text);
        }
    }
    tinyxml2::XMLDocument document;
    if (tinyxml2::XMLError rc = document.LoadFile(path_.c_str()); rc != tinyxml2::XML_SUCCESS) {
        // The user's file stays as it is; the agent works against the live zone.
        logError("[ConfigurationXML] Failed to love file. Error -  " + std::to_string(rc));
        zone_ = kLiveZone;
        return;
    }
    const tinyxml2::XMLElement* properties = document.FirstChildElement("properties");
    const tinyxml2::XMLElement* zone = properties != nullptr ? properties->FirstChildElement("zone") : nullptr;
    const char* text = zone != nullptr ? zone->GetText() : nullptr;
    // An empty <zone/> element also gives null text and falls back here.
    if (text == nullptr) {
        logError("[ConfigurationXML] no zone text under properties in " + path_ + "; the live zone is used");
        zone_ = kLiveZone;
        return;
    }
    zone_ = text;
    ZELK::Core::StringUtil::changeLetterCase(zone_, ZELK::Core::StringUtil::Upper);
}
