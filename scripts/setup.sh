#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing: installs the missing
# Debian packages and fetches the xdelta3 source package into third_party/.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third_party="$root/third_party"

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  libcurl4-openssl-dev libzip-dev liblzma-dev libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev libsdl2-dev libwebp-dev
  fonts-inter fonts-dejavu-core
  clang-format-14 clang-14 libclang-rt-14-dev
  curl unzip openssl
  clang-16 libclang-rt-16-dev
)
# The renderer's golden-image tests read and write PNG files with stb.
packages+=(libstb-dev)
# The frame benchmark compares with ImGui's OpenGL 3 backend on Mesa (EGL, software rasteriser).
packages+=(libegl-dev libgl-dev libgl1-mesa-dri)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  log=$(mktemp)
  if ! { as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
fi

# Debian source packages are fetched through a private apt configuration that adds
# the deb-src entry for the mirror this machine already uses; the machine's own
# apt sources stay as they are.
fetch_source() {
  local package=$1 version=$2 folder=$3
  [ -d "$third_party/$folder" ] && return 0
  local state="$third_party/.apt"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$third_party/.download"
  local mirror suite
  mirror=$(grep -rhoE '^(URIs:|deb) *https?://[^ ]+/debian/?' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
    | grep -oE 'https?://[^ ]+' | grep -v security | head -n 1 || true)
  [ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
  suite=bookworm
  cat >"$state/sources.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local options=(-o "Dir::Etc::SourceList=$state/sources.sources" -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "APT::Sandbox::User=root")
  if ! ls "$state/lists/"*Sources* >/dev/null 2>&1; then
    echo "setup: reading the source index of $mirror"
    as_root apt-get "${options[@]}" update -qq
  fi
  echo "setup: fetching the $package source package"
  (cd "$third_party/.download" && as_root apt-get "${options[@]}" source --download-only -qq "$package=$version")
  local dsc
  dsc=$(ls "$third_party/.download/${package}_"*.dsc | head -n 1)
  (cd "$third_party" && dpkg-source --no-check -x "$dsc" "$folder" >/dev/null)
  if [ "$(id -u)" -ne 0 ]; then as_root chown -R "$(id -u):$(id -g)" "$third_party"; fi
}

fetch_source xdelta3 3.0.11-dfsg-1.2 xdelta3
echo "setup: ready"
