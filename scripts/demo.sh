#!/usr/bin/env bash
# Builds the project and runs the local stand-in of the publisher's services
# on the demo content (one game in three versions, two launcher versions).
# It shows the launcher API answering and a file download verified against
# its listed SHA-1, then serves until Ctrl-C. DEMO_NO_WAIT=1 stops after the
# checks (for scripted runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"

content="$build/devserver-demo-content"
state="$build/devserver-demo-state"
rm -rf "$state"
mkdir -p "$state"

"$build/bin/devserver" --content "$content" --port-file "$state/ports.json" \
  --state-dir "$state" --request-log "$state/requests.jsonl" >"$state/devserver.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

for _ in $(seq 1 300); do
  [ -f "$state/ports.json" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$state/devserver.out" >&2; exit 1; }
  sleep 0.1
done
[ -f "$state/ports.json" ] || { echo "devserver did not start" >&2; exit 1; }

port_of() { sed -n "s/^ *\"$1\": \([0-9]*\),*$/\1/p" "$state/ports.json"; }
base="https://127.0.0.1:$(port_of main)"
ca="$state/ca.pem"
fetch() { curl --silent --show-error --fail --cacert "$ca" "$@"; }

echo "== stand-in services: $base (CA $ca), control http://127.0.0.1:$(port_of control)"
echo "== launcher version:    $(fetch "$base/versions/platform/W/available/ip/2130706433")"
echo "== server command line: $(fetch "$base/launcher/info/1001/en")"
echo "== game versions:       $(fetch "$base/apps/1001/versions/platform/W/available/ip/2130706433")"

# Download the newest game program and check it against its listed hash.
list=$(fetch "$base/apps/1001/versions/1.0.2/platform/W/ip/2130706433")
entry=$(printf '%s' "$list" | tr '{' '\n' | grep '"path":"bin/demo_game"')
url=$(printf '%s' "$entry" | sed 's/.*"downloadUrl":"\([^"]*\)".*/\1/')
hash=$(printf '%s' "$entry" | sed 's/.*"fileHash":"\([0-9a-f]*\)".*/\1/')
fetch "$url" -o "$state/demo_game"
actual=$(sha1sum "$state/demo_game" | cut -d' ' -f1)
[ "$actual" = "$hash" ] || { echo "hash mismatch: $actual != $hash" >&2; exit 1; }
chmod +x "$state/demo_game"
"$state/demo_game" app_id=1001 --demo
echo "== downloaded and started the game: $(tail -n1 "$state/launch_log.txt")"

if [ "${DEMO_NO_WAIT:-0}" = "1" ]; then exit 0; fi
echo "== serving; requests are logged to $state/requests.jsonl. Ctrl-C to stop."
wait "$server"
