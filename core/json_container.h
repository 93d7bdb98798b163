#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::Core {

// An in-memory JSON object whose members are plain std::any payloads.
//
// Payload convention shared by every reader and writer in the system:
//   object -> std::map<std::string, std::any>, array -> std::vector<std::any>,
//   string -> std::string, true/false -> bool, integer -> int when it fits,
//   otherwise long long, other numbers -> double, null -> std::nullptr_t.
// Serializing accepts exactly: const char*, std::string, bool, int, long,
// long long, double, std::nullptr_t, and nested vectors/maps of these. Any
// other payload is skipped silently; an empty map serializes as null.
//
// Copies share one member tree until one of them is changed, so a copy costs
// the same for a 100,000-entry file list as for an empty object.
//
// Thread-safety: no locking. Concurrent readers are fine, also of copies
// that share a tree; a writer must be alone on its own container.
class JsonContainer {
public:
    JsonContainer();
    // Parses JSON text in time linear in its length; an empty text gives an
    // empty container. Throws nlohmann::json::parse_error on malformed text,
    // on a number beyond a double's range and on containers nested deeper
    // than 512 levels (no container is made).
    explicit JsonContainer(const std::string& jsonText);
    explicit JsonContainer(const std::map<std::string, std::string>& values);
    explicit JsonContainer(const std::map<std::string, std::any>& root);
    JsonContainer(const JsonContainer& other);
    ~JsonContainer();

    // No move operations are declared on purpose: moving copies.
    void operator=(const JsonContainer& other);

    void set(const std::string& key, std::any value);
    // An empty std::any when the key is absent.
    std::any get(const std::string& key) const;
    // The member in place, without the copy get() makes; nullptr when the key
    // is absent. Valid until this container is changed or destroyed.
    const std::any* find(const std::string& key) const;
    void erase(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;
    std::map<std::string, std::any> root() const;
    int size() const;

    // Compact JSON text; "null" when no member has an accepted payload.
    // Throws nlohmann::json::type_error (316) on a string that is not UTF-8.
    std::string serialize() const;

private:
    using Members = std::map<std::string, std::any>;
    // The tree to change, copied first when another container shares it.
    Members& members();

    // Never null; shared with copies, and never changed while shared.
    std::shared_ptr<Members> root_;
};

// A JSON array that can only be built and serialized.
// Thread-safety: as JsonContainer.
class JsonArrayContainer {
public:
    JsonArrayContainer();
    explicit JsonArrayContainer(const std::vector<std::any>& elements);
    explicit JsonArrayContainer(const std::vector<std::map<std::string, std::any>>& objects);
    JsonArrayContainer(const JsonArrayContainer&);
    JsonArrayContainer(JsonArrayContainer&&) noexcept;
    JsonArrayContainer& operator=(const JsonArrayContainer&);
    JsonArrayContainer& operator=(JsonArrayContainer&&) noexcept;
    ~JsonArrayContainer();

    // Compact JSON array text; "[]" when no element has an accepted payload.
    std::string serialize() const;

private:
    std::vector<std::any> elements_;
};

}  // namespace ZELK::Core
