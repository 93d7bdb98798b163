#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ZELK::InstallerPlugins {

// One plug-in library loaded with dlopen, as the installer script loads it;
// unloaded on destruction. Not thread-safe.
class PluginLibrary {
public:
    // Throws std::runtime_error with dlerror's text when the file can't be loaded.
    explicit PluginLibrary(const std::filesystem::path& file) : file_(file) {
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    }
    ~PluginLibrary() { ::dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The export `name` as a function of type `Function` (e.g.
    // decltype(IsRunningProcess)); throws std::runtime_error when missing.
    template <typename Function>
    Function* get(const char* name) const {
        void* symbol = ::dlsym(handle_, name);
        if (!symbol) throw std::runtime_error(std::string("no export ") + name + " in " + file_.string());
        return reinterpret_cast<Function*>(symbol);
    }

private:
    std::filesystem::path file_;
    void* handle_ = nullptr;
};

}  // namespace ZELK::InstallerPlugins
