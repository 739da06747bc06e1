#!/usr/bin/env bash
# Installs what the build and the tests need, once: the mingw-w64 i686 tools, the
# mingw zlib, Wine (32-bit), Xvfb, xwd and ImageMagick, and GoogleTest's sources.
# Idempotent.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix)
have i686-w64-mingw32-windres   || need+=(binutils-mingw-w64-i686)
have i686-w64-mingw32-widl      || need+=(mingw-w64-tools)
[ -f /usr/i686-w64-mingw32/lib/libz.a ] || need+=(libz-mingw-w64-dev)
have wine                       || need+=(wine wine32:i386)
[ -d /usr/lib/i386-linux-gnu/wine ] || need+=(wine32:i386)
have Xvfb                       || need+=(xvfb xauth)
# Screenshots of the tests' windows: xwd reads the Xvfb root, ImageMagick makes PNG.
have xwd                        || need+=(x11-apps)
[ -x /usr/bin/convert ]         || need+=(imagemagick)
have cmake                      || need+=(cmake)
# The several-server discovery test puts each server in a network namespace.
have ip                         || need+=(iproute2)
have unshare                    || need+=(util-linux)
have python3                    || need+=(python3)
have ninja                      || need+=(ninja-build)
have g++                        || need+=(g++)
have clang++                    || need+=(clang)
[ -f /usr/include/zlib.h ]      || need+=(zlib1g-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/liblhasa-1.0/lha_decoder.h ] || need+=(liblhasa-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)

[ ${#need[@]} -eq 0 ] && exit 0

echo "installing: ${need[*]}"
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
