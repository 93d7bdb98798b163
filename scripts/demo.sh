#!/usr/bin/env bash
# The launcher's main job, end to end on this machine: installs the
# dependencies, builds, installs the launcher programs into a demo folder,
# starts the local stand-in of the publisher's services on the demo game,
# and opens a "zelklauncher:" link through the scheme helper. The helper,
# the agent, the updater and the launcher run in turn; the launcher installs
# the demo game and starts it. Then a newer game version is published and
# the same link is opened again, so the launcher patches the game before it
# starts it. The install's and the patch's speeds are printed.
#
# The programs are built optimised (Release) in their own build folder,
# ${BUILD_DIR:-build-release}; the tests keep using the Debug build in build/.
# The demo game carries ${DEMO_DATA_MIB:-128} MiB of generated data files
# (8 MiB each) besides its own, so that the speeds say something; version
# 1.0.2 changes half of them, so the patch applies binary patches to them.
#
# Everything lives under the demo folder (${DEMO_DIR:-<build>/demo}): its own
# home, settings, runtime folder, installed programs, game and logs, so the
# user's own files are never touched. No display is needed; the screens are
# answered by the headless stand-in (install folder: <demo>/home/Games). With
# a display (DISPLAY set, Chromium installed) the screens are pages: press
# the install button, OK on the install folder (its default is the same
# folder) and the start button, and the start button again after the patch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
demo=${DEMO_DIR:-$build/demo}
app=1001
link="zelklauncher:?app_id=$app&game_name=DemoGame&game_install_path=DemoGame&start_point=5"

say() { printf '\n== %s\n' "$*"; }

if [ "${DEMO_SKIP_BUILD:-0}" != "1" ]; then
  say "installing dependencies and building (this takes a while the first time)"
  "$root/scripts/install-deps.sh"
  BUILD_TYPE=Release BUILD_DIR="$build" "$root/scripts/build.sh"
fi
bin="$build/bin"
for program in devserver devserver_content Zelk_Launcher zelk_registry; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program was not built" >&2; exit 1; }
done

# A private home for every program of the demo.
rm -rf "$demo"
mkdir -p "$demo/home/Games" "$demo/run" "$demo/server"
chmod 700 "$demo/run"
export HOME="$demo/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$demo/run"
unset ZELK_SETTINGS
install_dir="$demo/opt/QuillmereLauncher"
log_dir="$XDG_DATA_HOME/ZELK_Launcher/Log"
game_dir="$HOME/Games/Zelk/DemoGame"  # the install-path page's default folder

server_pid=""
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  # The agents keep running after the link; end the demo's own copies only.
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null || true)
    case "$target" in "$install_dir"/*) pid=${exe#/proc/}; kill "${pid%/exe}" 2>/dev/null || true ;; esac
  done
}
trap cleanup EXIT

# ---- the publisher's side: game versions 1.0.0 and 1.0.1 -------------------
staged="$build/devserver-demo-source"
[ -d "$staged/apps/$app/1.0.2" ] || { echo "demo: the demo content was not staged ($staged)" >&2; exit 1; }
# The generated data: the same files in 1.0.0 and 1.0.1; in 1.0.2 the first
# half have bytes changed in place and text appended.
data_mib=${DEMO_DATA_MIB:-128}
bulk="$demo/bulk"
mkdir -p "$bulk/old" "$bulk/new"
data_files=$(((data_mib + 7) / 8))
for i in $(seq 1 "$data_files"); do
  head -c 8M /dev/urandom >"$bulk/old/pack$i.bin"
  if [ "$i" -le $(((data_files + 1) / 2)) ]; then
    cp "$bulk/old/pack$i.bin" "$bulk/new/pack$i.bin"
    printf 'changed in 1.0.2' | dd of="$bulk/new/pack$i.bin" bs=1 seek=$((i * 4096)) conv=notrunc status=none
    printf 'appended in 1.0.2' >>"$bulk/new/pack$i.bin"
  fi
done
publish() {  # the versions to publish, oldest first
  rm -rf "$demo/server/source" "$demo/server/content"
  cp -R "$staged" "$demo/server/source"
  for version in "$demo/server/source/apps/$app"/*; do
    case " $* " in *" $(basename "$version") "*) ;; *) rm -rf "$version"; continue ;; esac
    [ "$data_mib" -gt 0 ] || continue
    mkdir -p "$version/data/bulk"
    cp "$bulk/old"/* "$version/data/bulk/"
    [ "$(basename "$version")" != 1.0.2 ] || cp "$bulk/new"/* "$version/data/bulk/"
  done
  "$bin/devserver_content" --source "$demo/server/source" --out "$demo/server/content" >"$demo/server/content.out" 2>&1 ||
    { cat "$demo/server/content.out" >&2; exit 1; }
}
start_server() {  # [port options]: the same ports again after a publication
  rm -f "$demo/server/ports.json"
  "$bin/devserver" --content "$demo/server/content" --port-file "$demo/server/ports.json" \
    --state-dir "$demo/server" --request-log "$demo/server/requests.jsonl" "$@" >>"$demo/server/devserver.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    [ -f "$demo/server/ports.json" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$demo/server/devserver.out" >&2
  echo "demo: the stand-in server did not start" >&2
  exit 1
}
# With a display the pages' browser engine fetches banners from the server
# too: it trusts the server's CA (new at each start) through an NSS database
# in the demo's own home, as a user trusts a local CA. Nothing else of the
# engine's certificate checks changes.
trust_in_engine() {
  [ -n "${DISPLAY:-}" ] || return 0
  if ! command -v certutil >/dev/null; then
    echo "   certutil (libnss3-tools) is missing: the pages' banners will not load" >&2
    return 0
  fi
  local db="sql:$HOME/.pki/nssdb"
  mkdir -p "$HOME/.pki/nssdb"
  [ -f "$HOME/.pki/nssdb/cert9.db" ] || certutil -N --empty-password -d "$db"
  certutil -D -d "$db" -n "zelk demo server" 2>/dev/null || true
  certutil -A -d "$db" -n "zelk demo server" -t "C,," -i "$demo/server/ca.pem"
}
stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=""; }
port_of() { sed -n "s/^ *\"$1\": \([0-9]*\),*$/\1/p" "$demo/server/ports.json"; }

say "publishing the demo game 1.0.0 and 1.0.1 on the stand-in server"
publish 1.0.0 1.0.1
start_server
trust_in_engine
ports=(--port "$(port_of main)" --mirror-port "$(port_of mirror)" --http-port "$(port_of http)" --control-port "$(port_of control)")
base="https://127.0.0.1:$(port_of main)"
echo "   serving on $base"

# Every program of the demo talks to the stand-in server, trusting its CA;
# the remote launch agent that the updater starts too (REST and WebSocket).
mkdir -p "$XDG_CONFIG_HOME/ZELK_Launcher"
collectors="" socket=""
for env in live dev test sandbox; do
  collectors="$collectors\"$env\": \"$base\","
  socket="$socket\"$env\": \"wss://127.0.0.1:$(port_of main)\","
done
cat >"$XDG_CONFIG_HOME/ZELK_Launcher/settings.json" <<EOF
{
  "http": {"caBundle": "$demo/server/ca.pem"},
  "protocol": {"webBaseUrl": "$base",
               "logCollector": {${collectors%,}},
               "analyticsCollector": {${collectors%,}}},
  "launcher": {"webBaseUrl": {${collectors%,}}, "logUploadBaseUrl": {${collectors%,}}},
  "remoteLaunch": {"rest": {${collectors%,}}, "socket": {${socket%,}}},
  "ui": {"headless": {"installPath": "$HOME/Games"}}
}
EOF

say "installing the launcher programs into $install_dir"
"$root/scripts/install-launcher.sh" --allow-missing --bin-dir "$bin" "$install_dir" 2>&1 | sed 's/^/   /'

# ---- opening the link -------------------------------------------------------
log_seen=0  # lines of the launcher log already shown
# The bytes and seconds the launcher logged at the end of its install and of
# its patch, by the work's name.
declare -A work_bytes=() work_seconds=()
follow_log() {  # prints the launcher's progress until the game reports `version`
  local version=$1 deadline=$((SECONDS + ${DEMO_TIMEOUT:-240})) line retries=0 reopen=0
  work_bytes=() work_seconds=()
  while [ $SECONDS -lt $deadline ]; do
    local log
    log=$(ls -t "$log_dir"/*.log 2>/dev/null | head -n1 || true)
    if [ -n "$log" ]; then
      local total
      total=$(wc -l <"$log")
      if [ "$total" -gt "$log_seen" ]; then
        while IFS= read -r line; do
          case "$line" in
            *"[Headless] main window: "*"(0.00 MB of 0.00 MB)"*) ;;
            *"Duplicate Run."*) ;;
            *"[Headless] main window: "*%*) printf '\r   progress: %-60s' "${line##*main window: }" ;;
            *"start install game"*) printf '\n   installing the game\n' ;;
            *"already downloaded - sha1 same"*) ;;
            *" ver: "*"complete: y"*)
              v=${line#* ver: }; printf '\n   recorded as installed: version %s\n' "${v%%,*}" ;;
            *" finished - bytes: "*", seconds: "*) measured "$line" ;;
            *"start to patch game"*) printf '\n   patching the game\n' ;;
            *"current version of game:"*) printf '\n   patch step from %s\n' "${line##*: }" ;;
            *"start game - game executable"*) printf '\n   starting %s\n' "${line##*path: }" ;;
            *"is running."*)
              # The agent drops a link while an updater or launcher runs (the
              # previous chain's, still ending); the link is opened again.
              printf '\n   the agent saw a launcher still running; opening the link again\n'
              reopen=1 ;;
            *"[ERROR]"*) printf '\n   log: %s\n' "$line" ;;
          esac
        done < <(sed -n "$((log_seen + 1)),${total}p" "$log")
        log_seen=$total
      fi
    fi
    if [ $reopen -eq 1 ] && [ $retries -lt 10 ]; then
      reopen=0
      retries=$((retries + 1))
      sleep 2
      open_link >/dev/null
    fi
    if [ -f "$game_dir/bin/launch_log.txt" ] && grep -q "^demo_game $version " "$game_dir/bin/launch_log.txt"; then
      printf '\n   game folder now: %s files, %s\n' "$(find "$game_dir" -type f ! -name launch_log.txt | wc -l)" \
        "$(du -sh --exclude=launch_log.txt "$game_dir" | cut -f1)"
      return 0
    fi
    sleep 0.1
  done
  printf '\n'
  echo "demo: the game did not report version $version in time; the log is in $log_dir" >&2
  exit 1
}

open_link() {
  if [ -x "$install_dir/QuillmereLauncherHelper" ] && [ -x "$install_dir/Zelk_Updater" ] &&
     [ -x "$install_dir/QuillmereLauncherAgent" ]; then
    echo "   $install_dir/QuillmereLauncherHelper '$link'"
    echo "   (helper -> agent -> updater -> launcher -> game)"
    "$install_dir/QuillmereLauncherHelper" "$link" >>"$demo/programs.out" 2>&1 || true
  else
    echo "   the updater's programs are not built: starting the launcher itself with the link"
    (cd "$install_dir" && "$install_dir/Zelk_Launcher" "$link&dummy=not_use" >>"$demo/programs.out" 2>&1 &)
  fi
}

# Keeps the figures of a launcher line "<work> finished - bytes: B, seconds: S".
measured() {  # log line
  local work=${1%% finished - bytes: *} rest=${1##* finished - bytes: }
  work=${work##* }
  work_bytes[$work]=${rest%%,*}
  work_seconds[$work]=${rest##*seconds: }
}
# Prints "<what> speed: <MiB> MiB in <s> s, <MiB/s> MiB/s" from the figures
# the launcher logged during the last follow_log.
speed() {  # what
  if [ -z "${work_bytes[$1]:-}" ] || [ -z "${work_seconds[$1]:-}" ]; then
    echo "   $1 speed: not measured (the launcher logged no figures for it)"
    return
  fi
  awk -v what="$1" -v bytes="${work_bytes[$1]}" -v s="${work_seconds[$1]}" 'BEGIN {
    mib = bytes / 1048576
    if (s > 0) printf "   %s speed: %.1f MiB in %.2f s, %.1f MiB/s\n", what, mib, s, mib / s
    else printf "   %s speed: %.1f MiB in %.2f s\n", what, mib, s }'
}

say "opening the link $link"
open_link
follow_log 1.0.1
echo "   the game started: $(tail -n1 "$game_dir/bin/launch_log.txt")"
speed install

# ---- a newer version ----------------------------------------------------------
say "publishing the demo game 1.0.2"
stop_server
publish 1.0.0 1.0.1 1.0.2
start_server "${ports[@]}"
trust_in_engine

say "opening the same link again"
open_link
follow_log 1.0.2
echo "   the game started: $(tail -n1 "$game_dir/bin/launch_log.txt")"
speed patch

say "done"
echo "   game folder:    $game_dir"
echo "   game's own log: $game_dir/bin/launch_log.txt"
echo "   launcher log:   $(ls -t "$log_dir"/*.log | head -n1)"
echo "   remote launch agent log: $XDG_DATA_HOME/ZELK_Launcher/RemoteLauncher/log"
echo "   server log:     $demo/server/requests.jsonl"
