#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing: installs the missing
# Debian packages and fetches the xdelta3 and Dear ImGui source packages into third_party/.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third_party="$root/third_party"

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  libcurl4-openssl-dev libzip-dev liblzma-dev libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libwebp-dev webp python3-pil
  fonts-inter fonts-dejavu-core
  clang-format-14 clang-14 libclang-rt-14-dev
  curl unzip openssl
  clang-16 libclang-rt-16-dev
)
# The renderer's golden-image tests read and write PNG files with stb; Dear ImGui takes its
# font rasteriser and rectangle packer from the same package, as Debian's own build does.
packages+=(libstb-dev)
# The frame benchmark compares with ImGui's OpenGL 3 backend on Mesa (EGL, software rasteriser).
packages+=(libegl-dev libgl-dev libgl1-mesa-dri)
# The window layer talks to Xlib for what SDL2 lacks; the real window is checked under Xvfb
# with openbox, driven by xdotool, inspected with xprop and xwininfo, pictured by ImageMagick.
packages+=(libx11-dev xvfb openbox xdotool x11-utils imagemagick)

# shellcheck source=scripts/setup_common.sh
source "$root/scripts/setup_common.sh"
install_packages "${packages[@]}"

fetch_source xdelta3 3.0.11-dfsg-1.2 "$third_party/xdelta3"
# Dear ImGui is compiled by our own CMake files with 32-bit characters, which Debian's
# libimgui-dev lacks (see src/ui/toolkit/CMakeLists.txt).
fetch_source imgui 1.86+ds-1 "$third_party/imgui"
echo "setup: ready"
