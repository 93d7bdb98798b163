// Command-line access to the registry store, for scripts (the install step)
// so that they never write the store's files themselves.
//
//   zelk_registry get        ROOT KEY NAME          prints the value
//   zelk_registry set        ROOT KEY NAME TEXT     REG_SZ, creates the key
//   zelk_registry set-dword  ROOT KEY NAME NUMBER   REG_DWORD, creates the key
//   zelk_registry delete     ROOT KEY NAME
//   zelk_registry delete-key ROOT KEY               with everything below it
//   zelk_registry list       ROOT KEY               value names, one a line
//
// ROOT is HKEY_LOCAL_MACHINE, HKLM, HKEY_CLASSES_ROOT, HKCR, ... ; NAME "" is
// the key's default value. Exit status: 0 done, 1 key or value not found,
// 2 usage, 3 any other failure (with a line on standard error).
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace {

using ZELK::Platform::KeyDisposition;
using ZELK::Platform::RegistryErrc;
using ZELK::Platform::RegistryStore;
using ZELK::Platform::RegistryValue;

int usage() {
    std::cerr << "usage: zelk_registry get|set|set-dword|delete|delete-key|list ROOT KEY [NAME [DATA]]\n";
    return 2;
}

int outcome(const std::error_code& ec, const std::string& what) {
    if (!ec) return 0;
    std::cerr << "zelk_registry: " << what << ": " << ec.message() << "\n";
    return ec == RegistryErrc::KeyNotFound || ec == RegistryErrc::ValueNotFound ? 1 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3) return usage();
    const std::string& command = args[0];
    const auto root = RegistryStore::rootFromName(args[1]);
    if (!root) {
        std::cerr << "zelk_registry: unknown root key: " << args[1] << "\n";
        return 2;
    }
    RegistryStore store(*root);
    const std::string& key = args[2];
    const std::size_t wanted = command == "set" || command == "set-dword" ? 5
                               : command == "delete-key" || command == "list" ? 3
                                                                               : 4;
    if (args.size() != wanted) return usage();

    if (command == "get") {
        RegistryValue value;
        if (int status = outcome(store.getValue(key, args[3], value), key + " " + args[3])) return status;
        if (value.type == RegistryValue::Type::DWord) {
            std::cout << value.dword << "\n";
        } else {
            std::cout << value.text << "\n";
        }
        return 0;
    }
    if (command == "set") {
        return outcome(store.setValue(key, args[3], RegistryValue::string(args[4]), KeyDisposition::CreateIfMissing),
                       key + " " + args[3]);
    }
    if (command == "set-dword") {
        std::uint32_t number = 0;
        const std::string& text = args[4];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
            std::cerr << "zelk_registry: not a 32-bit number: " << text << "\n";
            return 2;
        }
        return outcome(store.setValue(key, args[3], RegistryValue::dwordValue(number), KeyDisposition::CreateIfMissing),
                       key + " " + args[3]);
    }
    if (command == "delete") return outcome(store.deleteValue(key, args[3]), key + " " + args[3]);
    if (command == "delete-key") return outcome(store.deleteKey(key), key);
    if (command == "list") {
        std::vector<std::string> names;
        if (int status = outcome(store.listValueNames(key, names), key)) return status;
        for (const auto& name : names) std::cout << name << "\n";
        return 0;
    }
    return usage();
}
