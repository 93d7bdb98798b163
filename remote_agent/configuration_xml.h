#pragma once

#include <string>

// The agent's "config.xml": a root "properties" holding one "zone" whose text
// names the server zone. A missing file is created with the zone "real".
class ConfigurationXML {
public:
    // Reads the zone, creating the file first when it is missing (through a
    // temporary file and a rename). Throws std::runtime_error
    // "[ConfigurationXML] Failed to save file. Error -  <n>" when it cannot be
    // created. A file that cannot be loaded, or lacks the element or its text,
    // gives "REAL" with an error line and is left as it is.
    explicit ConfigurationXML(std::string path);

    // The zone text in upper case ("REAL", "SANDBOX", ...).
    const std::string& getZone() const { return zone_; }

private:
    std::string path_;
    std::string zone_;
};
