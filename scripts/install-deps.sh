#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the
# project need. Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git
  # libraries
  libcrypto++-dev nlohmann-json3-dev libbz2-dev libdivsufsort-dev libcurl4-openssl-dev libssl-dev
  libboost-dev libboost-system-dev libwebsocketpp-dev libsqlite3-dev libtinyxml2-dev
  libopenimageio-dev libstb-dev
  # the remote agent's credential store (Secret Service), and a keyring for its tests
  libsecret-1-dev gnome-keyring dbus
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # locale sources, so a test can build a German locale for itself
  locales
  # programs the tests and the demo drive
  bsdiff curl openssl ca-certificates xvfb xclip desktop-file-utils
  # an NSS database in a test's or the demo's home, so the browser engine trusts the stand-in server's CA
  libnss3-tools
  # X11 windows and input of the UI framework, and synthetic input in its tests
  xauth libx11-dev libxext-dev libxtst-dev libxfixes-dev
  # the desktop's URL opener, and the folder chooser and message boxes of the programs
  xdg-utils zenity
  # the browser engine of the UI framework and a font for its pages
  chromium fonts-dejavu-core
  # the off-screen renderers: EGL and OpenGL with Mesa's software driver, and
  # the frames' PNG decoder
  libpng-dev libegl-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
