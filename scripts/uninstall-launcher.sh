#!/usr/bin/env bash
# Removes, for the current user, what scripts/install-launcher.sh wrote and
# what the installed programs registered for themselves:
#   - the installed programs and folders in the install folder (the folder
#     itself only when nothing else is left in it);
#   - the uninstall entry "QuillmereLauncher_is1" and the "zelklauncher:"
#     scheme key of the registry store, which also removes the desktop's
#     handler entry (zelklauncher-handler.desktop) and its line in
#     mimeapps.list;
#   - log-on (autostart) entries that start a program of the install folder.
# Entries that name another install folder or another handler are left alone.
#
# usage: uninstall-launcher.sh [options] [INSTALL_DIR]
#   INSTALL_DIR            default: the uninstall entry's InstallLocation, else
#                          ~/.local/opt/QuillmereLauncher
#   --bin-dir DIR          built programs (default ${BUILD_DIR:-<repo>/build}/bin)
#   --registry-tool PATH   zelk_registry (default <bin-dir>/zelk_registry)
#
# Running programs are not stopped. Exits non-zero, after a message, on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/launcher-layout.sh"
bin_dir="${BUILD_DIR:-$root/build}/bin"
registry_tool=""
install_dir=""

die() { echo "uninstall-launcher: $*" >&2; exit 1; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --bin-dir) [[ $# -ge 2 ]] || die "--bin-dir needs a folder"; bin_dir=$2; shift 2 ;;
        --registry-tool) [[ $# -ge 2 ]] || die "--registry-tool needs a path"; registry_tool=$2; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        -*) die "unknown option: $1" ;;
        *) install_dir=$1; shift ;;
    esac
done
registry_tool=${registry_tool:-$bin_dir/zelk_registry}
[[ -x "$registry_tool" ]] || die "registry tool not found: $registry_tool"

uninstall_key=$launcher_uninstall_key
command_key=$launcher_scheme_command_key
# Prints a value, or nothing when it is not there; fails on other errors.
reg_get() {
    local status=0 value
    value=$("$registry_tool" get "$@" 2>/dev/null) || status=$?
    case $status in
        0) printf '%s' "$value" ;;
        1) ;;
        *) die "registry: get $*" ;;
    esac
}
registered_dir=$(reg_get HKLM "$uninstall_key" InstallLocation)
install_dir=${install_dir:-${registered_dir:-$HOME/.local/opt/QuillmereLauncher}}
case "$install_dir" in
    /*) ;;
    *) install_dir="$PWD/$install_dir" ;;
esac
install_dir=${install_dir%/}

# The agents' log-on entries, when they start a program of this folder. The
# folder holds no quote or backslash, so dropping the entry's quoting and
# escapes gives the path back.
autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart"
for task in "${launcher_logon_tasks[@]}"; do
    entry="$autostart/$task.desktop"
    [[ -f "$entry" ]] || continue
    exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n1)
    program=$(printf '%s' "$exec_line" | sed -e 's/^"\(.*\)"$/\1/' -e 's/\\//g' -e 's/%%/%/g')
    if [[ "$(dirname -- "$program")" == "$install_dir" ]]; then
        rm -f -- "$entry" || die "cannot remove $entry"
        echo "removed log-on entry $task"
    fi
done

# The scheme key, when it is this installation's; the store takes the
# desktop's handler entry and its mimeapps.list line with it.
if [[ "$(reg_get HKCR "$command_key" '')" == "\"$install_dir/QuillmereLauncherHelper\" \"%1\"" ]]; then
    "$registry_tool" delete-key HKCR zelklauncher || die "registry: delete-key HKCR zelklauncher"
    echo "removed the zelklauncher: scheme handler"
fi
if [[ "$registered_dir" == "$install_dir" ]]; then
    "$registry_tool" delete-key HKLM "$uninstall_key" || die "registry: delete-key HKLM $uninstall_key"
    echo "removed the uninstall entry"
fi

# The programs and folders the install copies, nothing else of the folder.
if [[ -d "$install_dir" ]]; then
    for name in "${launcher_programs[@]}"; do
        rm -f -- "$install_dir/$name" || die "cannot remove $install_dir/$name"
    done
    for folder in "$install_dir"/webviewsubprocess* "$install_dir/resources"; do
        [[ -d "$folder" ]] || continue
        rm -rf -- "$folder" || die "cannot remove $folder"
    done
    rmdir -- "$install_dir" 2>/dev/null || echo "kept $install_dir: it holds other files"
fi
echo "uninstalled Quillmere Launcher from $install_dir"
