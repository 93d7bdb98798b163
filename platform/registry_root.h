#pragma once

// The registry's root keys by their logical names. Each maps to one fixed
// store file (see registry_store.h); no file name is ever built from key text.
namespace ZELK::Platform {

enum class RegistryRoot : int {
    ClassesRoot = 0,
    CurrentUser = 1,
    LocalMachine = 2,
    Users = 3,
};

// The names the registry functions take their root under.
using HKEY = RegistryRoot;
inline constexpr HKEY HKEY_CLASSES_ROOT = RegistryRoot::ClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = RegistryRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr HKEY HKEY_USERS = RegistryRoot::Users;

}  // namespace ZELK::Platform
