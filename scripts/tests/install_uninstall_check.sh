#!/usr/bin/env bash
# install-launcher.sh, the agents' own log-on entries, then
# uninstall-launcher.sh, in a home of their own: the home is left as it was
# (other programs' handler line, log-on entry and registry value included),
# and the registry store no longer holds the launcher's keys.
#   install_uninstall_check.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
scripts=$(cd "$(dirname "$0")/.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
       XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_CONFIG_HOME/autostart" "$XDG_DATA_HOME/applications" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
reg() { "$bin/zelk_registry" "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

printf '[Default Applications]\ntext/html=other-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n' >"$XDG_CONFIG_HOME/autostart/Other.desktop"
reg set HKLM 'SOFTWARE\Other' Name kept
# Every file and its content, except the registry store's own files and the
# daily log (the user's record of what happened, which the uninstall keeps).
snapshot() {
    local skip=(-path ./config/ZELK_Launcher/registry -prune -o -path ./data/ZELK_Launcher -prune -o)
    cd "$home" && find . "${skip[@]}" -print | sort
    cd "$home" && find . "${skip[@]}" -type f -print0 | sort -z | xargs -0 sha1sum
}
before=$(snapshot)

install_dir="$home/Launcher Folder"
bash "$scripts/install-launcher.sh" --bin-dir "$bin" --allow-missing "$install_dir"
[[ -x "$install_dir/QuillmereLauncherHelper" ]] || fail "helper not installed"
# The pages the programs read are there; nothing of the build is.
[[ -d "$install_dir/resources/html" ]] || fail "no pages installed"
build_files=$(find "$install_dir" \( -name CMakeLists.txt -o -name '*.cmake' -o -name '*.cpp' -o -name '*.cc' \
                                    -o -name '*.h' -o -name '*.hpp' \) -print)
[[ -z "$build_files" ]] || fail "build files installed: $build_files"
grep -qx 'x-scheme-handler/zelklauncher=zelklauncher-handler.desktop' "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "no default handler line"
[[ -f "$XDG_DATA_HOME/applications/zelklauncher-handler.desktop" ]] || fail "no handler entry"
# The log-on entry the agent writes for itself, as its log-on task code writes it.
printf '[Desktop Entry]\nType=Application\nName=QuillmereLauncherAgent Task\nExec="%s/QuillmereLauncherAgent"\n' \
    "$install_dir" >"$XDG_CONFIG_HOME/autostart/QuillmereLauncherAgent Task.desktop"

bash "$scripts/uninstall-launcher.sh" --bin-dir "$bin"
after=$(snapshot)
if [[ "$before" != "$after" ]]; then
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "the home differs from before the install"
fi
for key in 'HKLM SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QuillmereLauncher_is1' 'HKCR zelklauncher'; do
    status=0
    reg list $key >/dev/null 2>&1 || status=$?
    [[ $status -eq 1 ]] || fail "registry key still there: $key"
done
[[ "$(reg get HKLM 'SOFTWARE\Other' Name)" == kept ]] || fail "another program's registry value went"
echo "1 passed, 0 failed"
