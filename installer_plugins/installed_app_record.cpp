/*
 * Turns a record file's content into one InstalledAppRecord. readRecordFromCipher decrypts the
 * content with the records key and passes the plain text to selectRecord. selectRecord parses the
 * outer object, takes the member named appKey, parses that member's string as JSON when it is one,
 * and copies its six string members. Every failure path returns a default-constructed record,
 * whose empty strings the caller reads as no record.
 */
#include "installer_plugins/installed_app_record.h"

#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/crypto_util.h"

namespace ZELK::InstallerPlugins {

namespace {

using nlohmann::json;

// Only null, {} and [] count as an absent record; an empty string does not, and the parse of the
// nested text fails and is logged instead.
bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

}  // namespace

InstalledAppRecord selectRecord(const std::string& text, const std::string& appKey) {
    try {
        // Exceptions are on and comments are rejected, so malformed text ends in the catch below.
        const json outer = json::parse(text, nullptr, true, false);
        // A file holding only null gives the empty record without a message.
        if (outer.is_null()) return {};
        if (!outer.is_object()) {
            std::cerr << "the record text is not a JSON object" << std::endl;
            return {};
        }
        const auto member = outer.find(appKey);
        if (member == outer.end() || isEmptyValue(*member)) return {};

        // The writer nests the record as a JSON string; parsing it as such
        // keeps backslashes and quotation marks of its values intact.
        const json record = member->is_string() ? json::parse(member->get_ref<const std::string&>(), nullptr, true, false)
                                                : *member;
        InstalledAppRecord result;
        // A missing member makes at() throw and a non-string member makes get() throw; either way
        // the record is dropped and the reason is printed.
        result.app_complete = record.at("app_complete").get<std::string>();
        result.app_name = record.at("app_name").get<std::string>();
        result.app_shortcut = record.at("app_shortcut").get<std::string>();
        result.app_version = record.at("app_version").get<std::string>();
        result.file_path = record.at("file_path").get<std::string>();
        result.installed_path = record.at("installed_path").get<std::string>();
        return result;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return {};
}

InstalledAppRecord readRecordFromCipher(const std::string& cipher, const std::string& appKey) {
    std::string plain;
    try {
        // The records key is read on every call, and a failure to get it is reported like a failed
        // decryption.
        const std::string key = Core::CryptoUtil::recordKey();
        plain = Core::CryptoUtil::aesDecryptWithHexKey(cipher.data(), cipher.size(), key.data(), key.size(),
                                                       Core::CryptoUtil::kKeyKindRecord);
    } catch (const std::exception& e) {
        std::cerr << "Failed to decrypt the record: " << e.what() << std::endl;
        return {};
    }
    // selectRecord catches its own parse errors, so it is called outside this try.
    return selectRecord(plain, appKey);
}

}  // namespace ZELK::InstallerPlugins
