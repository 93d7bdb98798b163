#pragma once

#include <filesystem>

namespace ZELK::Core::BaseDirs {

// Per-user base folders after the XDG base-directory rules. Each honours its
// variable when it holds an absolute path, and falls back to the $HOME-based
// default otherwise; without a usable HOME the passwd entry's home is used.
// None of them ever yields a relative path.
std::filesystem::path home();
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path tempDir();     // $TMPDIR or /tmp

// ${XDG_RUNTIME_DIR:-/tmp/zelk-<uid>}/zelk, created with mode 0700 on first
// use. Holds per-user sockets and lock files.
std::filesystem::path runtimeDir();

}  // namespace ZELK::Core::BaseDirs
