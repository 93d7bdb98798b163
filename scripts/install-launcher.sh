#!/usr/bin/env bash
# Installs the built launcher programs for the current user and creates what
# the Windows installer would: the program folder, the uninstall entry
# "QuillmereLauncher_is1" and the "zelklauncher:" scheme key, whose command
# also registers the scheme handler with the desktop. Registry values go
# through the registry store's own tool (zelk_registry), never by hand.
#
# usage: install-launcher.sh [options] [INSTALL_DIR]
#   INSTALL_DIR            default ~/.local/opt/QuillmereLauncher
#   --bin-dir DIR          built programs (default ${BUILD_DIR:-<repo>/build}/bin)
#   --registry-tool PATH   zelk_registry (default <bin-dir>/zelk_registry)
#   --version A.B.C.D      DisplayVersion (default: the project version)
#   --allow-missing        skip programs that were not built, naming each
#   --icu-data FILE        the engine's data file (default /usr/lib/chromium/icudtl.dat)
#
# The browser child goes into "webviewsubprocess_<engine version>/" with the
# engine's icudtl.dat beside it.
# Copies are written beside their target and renamed into place, so a running
# program keeps its old file. Exits non-zero, after a message, on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/launcher-layout.sh"
bin_dir="${BUILD_DIR:-$root/build}/bin"
registry_tool=""
version=""
allow_missing=0
install_dir="$HOME/.local/opt/QuillmereLauncher"
icu_data=/usr/lib/chromium/icudtl.dat

die() { echo "install-launcher: $*" >&2; exit 1; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --bin-dir) [[ $# -ge 2 ]] || die "--bin-dir needs a folder"; bin_dir=$2; shift 2 ;;
        --registry-tool) [[ $# -ge 2 ]] || die "--registry-tool needs a path"; registry_tool=$2; shift 2 ;;
        --version) [[ $# -ge 2 ]] || die "--version needs a value"; version=$2; shift 2 ;;
        --allow-missing) allow_missing=1; shift ;;
        --icu-data) [[ $# -ge 2 ]] || die "--icu-data needs a file"; icu_data=$2; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        -*) die "unknown option: $1" ;;
        *) install_dir=$1; shift ;;
    esac
done
[[ $# -eq 0 ]] || die "too many arguments"
registry_tool=${registry_tool:-$bin_dir/zelk_registry}
[[ -x "$registry_tool" ]] || die "registry tool not found: $registry_tool"
case "$install_dir" in
    /*) ;;
    *) install_dir="$PWD/$install_dir" ;;
esac
# The folder goes into a quoted command text and a desktop entry.
[[ "$install_dir" != *[\"\\[:cntrl:]]* ]] || die "install folder may not hold a quote, backslash or control character"

if [[ -z "$version" ]]; then
    version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n1)
    [[ -n "$version" ]] || die "no project version in $root/CMakeLists.txt"
fi
IFS=. read -r v_major v_minor v_patch v_build <<<"$version"
v_patch=${v_patch:-0}
v_build=${v_build:-0}
for part in "$v_major" "$v_minor" "$v_patch" "$v_build"; do
    [[ "$part" =~ ^[0-9]{1,3}$ && "$part" -le 255 ]] || die "version must be up to four numbers 0-255: $version"
done
version="$v_major.$v_minor.$v_patch.$v_build"

# The programs the installer delivers, by their paths under the build's bin
# folder; the browser child is built into its plain folder.
child=webviewsubprocess/webview.subprocess
required=(Zelk_Updater Zelk_Launcher QuillmereLauncherAgent QuillmereLauncherHelper
          QuillmereRemoteLauncherAgent "$child" libZELKUIFramework.so)
engine_version=$(sed -n 's/^const std::string kEngineVersion = "\([0-9.]*\)";.*/\1/p' "$root/core/constants.h")
[[ -n "$engine_version" ]] || die "no engine version in $root/core/constants.h"
child_dir="webviewsubprocess_$engine_version"

missing=()
for name in "${required[@]}"; do
    [[ -f "$bin_dir/$name" ]] || missing+=("$name")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ $allow_missing -eq 0 ]]; then
        die "not built in $bin_dir: ${missing[*]} (build first, or pass --allow-missing)"
    fi
    echo "install-launcher: skipping, not built: ${missing[*]}" >&2
fi

mkdir -p "$install_dir"
install_one() {  # source, target: copy beside the target, then rename
    local tmp
    tmp=$(mktemp "$2.XXXXXX")
    if ! cp -- "$1" "$tmp" || ! chmod 0755 "$tmp" || ! mv -f -- "$tmp" "$2"; then
        rm -f -- "$tmp"
        die "copy $1 -> $2 failed"
    fi
}
for name in "${required[@]}"; do
    if [[ -f "$bin_dir/$name" && "$name" != "$child" ]]; then install_one "$bin_dir/$name" "$install_dir/$name"; fi
done
# The browser child in the folder of its engine version, with the engine's
# data file beside it.
if [[ -f "$bin_dir/$child" ]]; then
    mkdir -p "$install_dir/$child_dir"
    install_one "$bin_dir/$child" "$install_dir/$child_dir/webview.subprocess"
    if [[ -f "$icu_data" ]]; then
        install_one "$icu_data" "$install_dir/$child_dir/icudtl.dat"
        chmod 0644 "$install_dir/$child_dir/icudtl.dat"
    elif [[ $allow_missing -eq 0 ]]; then
        die "engine data file not found: $icu_data (install chromium, or pass --icu-data)"
    else
        echo "install-launcher: skipping, not found: $icu_data" >&2
    fi
fi
# The resources, when built.
for folder in "$bin_dir/resources"; do
    [[ -d "$folder" ]] || continue
    rm -rf -- "$install_dir/$(basename "$folder").new"
    cp -R -- "$folder" "$install_dir/$(basename "$folder").new"
    rm -rf -- "$install_dir/$(basename "$folder")"
    mv -- "$install_dir/$(basename "$folder").new" "$install_dir/$(basename "$folder")"
done

reg() { "$registry_tool" "$@" || die "registry: $*"; }
uninstall_key=$launcher_uninstall_key
reg set HKLM "$uninstall_key" DisplayName "Quillmere Launcher"
reg set HKLM "$uninstall_key" DisplayVersion "$version"
reg set HKLM "$uninstall_key" Publisher "Varnok Platform corporation"
reg set HKLM "$uninstall_key" InstallLocation "$install_dir"
reg set HKLM "$uninstall_key" UninstallString "\"$install_dir/unins000\""
reg set HKLM "$uninstall_key" DisplayIcon "$install_dir/Zelk_Updater"
reg set-dword HKLM "$uninstall_key" VersionMajor "$v_major"
reg set-dword HKLM "$uninstall_key" VersionMinor "$v_minor"
reg set-dword HKLM "$uninstall_key" VersionPatch "$v_patch"
reg set-dword HKLM "$uninstall_key" VersionBuild "$v_build"

reg set HKCR 'zelklauncher' '' "URL:zelklauncher Protocol"
reg set HKCR 'zelklauncher' 'URL Protocol' ''
reg set HKCR "$launcher_scheme_command_key" '' "\"$install_dir/QuillmereLauncherHelper\" \"%1\""

echo "installed Quillmere Launcher $version into $install_dir"
