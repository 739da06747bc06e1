#!/usr/bin/env bash
# Installs what the build and the tests need, once: the mingw-w64 i686 tools, the
# mingw zlib, Wine (32-bit), Xvfb, xwd and ImageMagick, and GoogleTest's sources;
# and Wine's Marlett font for the demo.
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

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#need[@]} -ne 0 ]; then
  echo "installing: ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The demo's virtual desktop draws the caption buttons with Wine's Marlett. Only
# that font is unpacked from Wine's font package, for the demo's prefix alone:
# installed, the package's other fonts would replace the substitutes that every
# test's dialogs are drawn with.
marlett=/usr/local/share/family-demo/marlett.ttf
if [ ! -f "$marlett" ] && command -v apt-get >/dev/null 2>&1; then
  fonts=$(mktemp -d)
  # A fresh machine may have no package lists yet.
  if (cd "$fonts" && { apt-get download -q fonts-wine >/dev/null 2>&1 ||
                       { $SUDO apt-get update -q >/dev/null 2>&1 && apt-get download -q fonts-wine >/dev/null 2>&1; }; }) &&
     dpkg-deb -x "$fonts"/fonts-wine_*.deb "$fonts/x" &&
     [ -f "$fonts/x/usr/share/wine/fonts/marlett.ttf" ]; then
    $SUDO install -D -m 644 "$fonts/x/usr/share/wine/fonts/marlett.ttf" "$marlett" ||
      echo "install-deps: cannot place $marlett; the demo's caption buttons show letters" >&2
  else
    echo "install-deps: no Marlett from fonts-wine; the demo's caption buttons show letters" >&2
  fi
  rm -rf "$fonts"
fi

