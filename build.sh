#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs the program
# (./build.sh run [OPTION]...) or every test (./build.sh test), or makes the page for a browser,
# a folder of static files (./build.sh web: build-web/site).
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build, the program and the tests need.
packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev console-data
  tmux xterm screen stterm
  dpkg-dev man-db desktop-file-utils libxml2-utils python3-debian lintian
  libsdl2-dev libx11-dev libxext-dev libxrandr-dev libxdamage-dev libwayland-dev libwayland-bin
  wayland-protocols libxkbcommon-dev xkb-data xvfb xauth xdotool
  xscreensaver xscreensaver-data xscreensaver-data-extra weston openbox icewm sway swayidle grim
)
# The page (./build.sh web), and for its tests a browser and node with npm where there is none.
web_packages=(emscripten)
test_packages=(chromium)
command -v node >/dev/null || test_packages+=(nodejs)
command -v npm >/dev/null || test_packages+=(npm)

case "${1:-run}" in
  run) ;;
  test) packages+=("${web_packages[@]}" "${test_packages[@]}") ;;
  web) packages=("${web_packages[@]}" console-data g++ cmake ninja-build zlib1g-dev python3) ;;
  *)
    echo "usage: ./build.sh run [OPTION]... | ./build.sh test | ./build.sh web" >&2
    exit 2
    ;;
esac

# The set-up reads nothing and writes to standard error, so that standard input and output stay
# the program's: `printf 2x | ./build.sh run --display=none >menus.txt` gets the keys and the menus.
{
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
  done
  if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi

  if [ "${1:-run}" != web ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default
  fi
  if [ "${1:-run}" != run ]; then
    cmake --preset web >/dev/null
    cmake --build --preset web
  fi
} </dev/null >&2

case "${1:-run}" in
  run)
    shift || true
    exec ./build/nightlights "$@"
    ;;
  test)
    exec ctest --preset default -j "$(nproc)"
    ;;
  web)
    echo "The page is in build-web/site; serve it with: python3 -m http.server -b 127.0.0.1 -d build-web/site 8000" >&2
    ;;
esac
