#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ZELK::Core {

// Deployment settings: values the system fixes but a deployment or a test
// must be able to change (server base addresses, the CA bundle, the records'
// key, ...). Read once per process from the JSON file named by $ZELK_SETTINGS,
// else "$XDG_CONFIG_HOME/ZELK_Launcher/settings.json". A missing file means
// every value takes its default, which each caller passes with the key.
//
// Keys are dotted paths into the JSON object: "http.caBundle" reads
// {"http": {"caBundle": "..."}}. A value of the wrong type counts as absent.
// Thread-safe: the instance is immutable after construction.
class Settings {
public:
    // The process-wide settings, loaded on first use.
    static const Settings& instance();

    // Settings from one file (tests, tools). A missing file gives empty
    // settings; a file that is not a JSON object throws std::runtime_error.
    static Settings fromFile(const std::filesystem::path& file);
    // Settings from JSON text; throws std::runtime_error when it is not an object.
    static Settings fromJsonText(std::string_view text);

    // The file instance() reads.
    static std::filesystem::path defaultFile();

    Settings();
    ~Settings();
    Settings(const Settings&);
    Settings& operator=(const Settings&);
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    bool has(std::string_view key) const;
    std::string getString(std::string_view key, std::string_view defaultValue) const;
    long long getInt(std::string_view key, long long defaultValue) const;
    bool getBool(std::string_view key, bool defaultValue) const;
    // The JSON text of any value (object, array, scalar), or "" when absent.
    std::string getJsonText(std::string_view key) const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace ZELK::Core
