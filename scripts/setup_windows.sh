#!/usr/bin/env bash
# Prepares the Windows cross-build on top of scripts/setup.sh: installs the mingw-w64
# compilers, Wine and mingw-w64's zlib, then builds the Windows libraries the program
# uses from Debian's source packages into build/win-deps/prefix (static libraries,
# CMake and pkg-config files). xdelta3 needs nothing here: our own CMake compiles it.
#
# Idempotent: a complete prefix is reused. The prefix's stamp, written at the very end,
# holds a digest of the recipe (this script and the toolchain files), so a prefix that
# is missing, was left half-built or was built by another recipe is built again.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third_party="$root/third_party"
bash "$root/scripts/setup.sh"
# shellcheck source=scripts/setup_common.sh
source "$root/scripts/setup_common.sh"

install_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64

deps="$root/build/win-deps"
prefix="$deps/prefix"
stamp="$prefix/.complete"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" "$root/cmake/mingw-w64-static-libraries.cmake" "$root/cmake/imgui.cmake" \
  $(find "$root/cmake/win-deps" -type f | sort) | sha256sum | cut -d ' ' -f 1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  echo "setup: Windows libraries ready"
  exit 0
fi

rm -rf "$prefix" "$deps/build" "$deps/logs"
mkdir -p "$deps/src" "$deps/logs"

source_of() {
  local package=$1 version=$2
  fetch_source "$package" "$version" "$deps/src/$package-$version" >&2
  printf '%s' "$deps/src/$package-$version"
}

# Runs a step with its output in the library's log, shown only when the step fails.
logged() {
  local name=$1
  shift
  if ! "$@" >>"$deps/logs/$name.log" 2>&1; then
    tail -n 40 "$deps/logs/$name.log"
    echo "setup: building $name for Windows failed (log: $deps/logs/$name.log)" >&2
    return 1
  fi
}

configure() {
  local name=$1 source=$2
  shift 2
  logged "$name" cmake -S "$source" -B "$deps/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQM_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
}

build_and_install() {
  local name=$1 jobs=$2
  logged "$name" cmake --build "$deps/build/$name" -- -j"$jobs"
  logged "$name" cmake --install "$deps/build/$name"
  echo "setup: $name built for Windows (${SECONDS} s)"
}

xz_version=5.4.1-1+deb12u1
xz=$(source_of xz-utils "$xz_version")
libzip=$(source_of libzip 1.7.3-1)
libwebp=$(source_of libwebp 1.2.4-0.2+deb12u1)
sdl2=$(source_of libsdl2 2.26.5+dfsg-1)
imgui=$(source_of imgui 1.86+ds-1)
stb=$(source_of libstb 0.0~git20220908.8b5f1f3+ds-1)
googletest=$(source_of googletest 1.12.1-0.2)
benchmark=$(source_of benchmark 1.7.1-1)

# SDL2's configure step alone takes over a minute of one core: it runs in the background
# while the other libraries are built with the remaining cores.
configure sdl2 "$sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF &
sdl2_configure=$!
# A failure below must not leave it running unseen.
trap wait EXIT

configure liblzma "$xz"
build_and_install liblzma 7
# xz's CMake build writes no pkg-config file: this is Debian's liblzma.pc, with the define
# that users of a static liblzma on Windows are asked for.
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/liblzma.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: liblzma
Description: General purpose data compression library
Version: ${xz_version%%-*}
Cflags: -I\${includedir}
Cflags.private: -DLZMA_API_STATIC
Libs: -L\${libdir} -llzma
Libs.private: -pthread
PC
configure libzip "$libzip" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
build_and_install libzip 7
configure libwebp "$libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
  -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
build_and_install libwebp 7
configure googletest "$googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
build_and_install googletest 7
configure benchmark "$benchmark" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF
build_and_install benchmark 7

wait "$sdl2_configure"
build_and_install sdl2 8
configure imgui "$root/cmake/win-deps/imgui" -DIMGUI_SOURCE_DIR="$imgui" -DSTB_SOURCE_DIR="$stb"
build_and_install imgui 8

# The prefix is complete only once a program links against all of it.
configure check "$root/cmake/win-deps/check"
logged check cmake --build "$deps/build/check" -- -j8

echo "$recipe" >"$stamp"
echo "setup: Windows libraries ready"
