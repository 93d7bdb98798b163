#!/usr/bin/env bash
# Builds the project and runs the main job against the local stand-in server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
echo "The demo needs the stand-in server and the updater, which are not built yet." >&2
exit 1
