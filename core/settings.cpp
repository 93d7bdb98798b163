/*
 * Holds a parsed JSON object behind a pointer and answers typed lookups by dotted key. fromFile
 * reads text and hands it to fromJsonText to check, and instance() loads the process copy once
 * from defaultFile(). Every getter goes through Data::find and returns the caller's default when a
 * key is missing or holds another type.
 */
#include "core/settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/base_dirs.h"

namespace ZELK::Core {

struct Settings::Data {
    nlohmann::json root = nlohmann::json::object();

    // Walks the key one dot-separated segment at a time: "http.caBundle" finds "http" in root,
    // then "caBundle" inside it. A missing segment, or a non-object met before the last segment,
    // gives null.
    const nlohmann::json* find(std::string_view key) const {
        const nlohmann::json* node = &root;
        while (true) {
            if (!node->is_object()) return nullptr;
            size_t dot = key.find('.');
            auto it = node->find(std::string(key.substr(0, dot)));
            if (it == node->end()) return nullptr;
            node = &*it;
            if (dot == std::string_view::npos) return node;
            key.remove_prefix(dot + 1);
        }
    }
};

Settings::Settings() : data_(std::make_unique<Data>()) {}
Settings::~Settings() = default;
// Copying deep-copies the JSON tree, so copies never share state.
Settings::Settings(const Settings& other) : data_(std::make_unique<Data>(*other.data_)) {}
Settings& Settings::operator=(const Settings& other) {
    if (this != &other) data_ = std::make_unique<Data>(*other.data_);
    return *this;
}
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

std::filesystem::path Settings::defaultFile() {
    // A set, non-empty ZELK_SETTINGS wins; an empty value counts as unset.
    if (const char* named = std::getenv("ZELK_SETTINGS"); named != nullptr && *named != '\0') {
        return named;
    }
    return BaseDirs::configHome() / "ZELK_Launcher" / "settings.json";
}

Settings Settings::fromJsonText(std::string_view text) {
    Settings settings;
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so malformed
    // text and a non-object top level end in the same runtime_error.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) throw std::runtime_error("settings: not a JSON object");
    settings.data_->root = std::move(parsed);
    return settings;
}

Settings Settings::fromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened, whether missing or unreadable, gives empty settings rather
    // than an error.
    if (!in) return Settings();
    std::string text((std::istreambuf_iterator<char>(in)), {});
    try {
        return fromJsonText(text);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("settings: " + file.string() + " is not a JSON object");
    }
}

const Settings& Settings::instance() {
    // A broken settings file must not take the program down before main():
    // it is reported on stderr and the defaults apply.
    static const Settings settings = [] {
        try {
            // The static is initialised once, thread-safely, on the first call; later calls return
            // the same object without reading the file again.
            return fromFile(defaultFile());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s; using defaults\n", e.what());
            return Settings();
        }
    }();
    return settings;
}

bool Settings::has(std::string_view key) const { return data_->find(key) != nullptr; }

std::string Settings::getString(std::string_view key, std::string_view defaultValue) const {
    const nlohmann::json* v = data_->find(key);
    return (v && v->is_string()) ? v->get<std::string>() : std::string(defaultValue);
}

long long Settings::getInt(std::string_view key, long long defaultValue) const {
    const nlohmann::json* v = data_->find(key);
    // Only integer JSON numbers count: with {"n": 3.0}, getInt("n", 7) returns 7.
    return (v && v->is_number_integer()) ? v->get<long long>() : defaultValue;
}

bool Settings::getBool(std::string_view key, bool defaultValue) const {
    const nlohmann::json* v = data_->find(key);
    return (v && v->is_boolean()) ? v->get<bool>() : defaultValue;
}

std::string Settings::getJsonText(std::string_view key) const {
    const nlohmann::json* v = data_->find(key);
    // dump() gives compact text, such as {"a":1} for an object.
    return v ? v->dump() : std::string();
}

}  // namespace ZELK::Core
