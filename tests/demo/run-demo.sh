#!/usr/bin/env bash
# `make demo`: the KLV option pushed with the real pushwiz.exe to this
# computer, in a Wine prefix of its own under the build tree, on your display
# (or under Xvfb when there is none): optwiz is the wizard's plug-in, the agent
# starts the setup host, which runs optwiz's setup unattended. Prints the
# status rows and the time of each phase; screenshots go to BUILD/demo/.
#
#   run-demo.sh [BUILD] [SCENARIO]   SCENARIO: option (default), refused,
#                                    damaged, discovery, uninstall, standin
#                                    (see tests/demo/demo_driver.cpp)
set -u
build=${1:-build}
scenario=${2:-option}
build=$(cd "$build" && pwd) || exit 2
state=$build/wine
prefix=demo

for f in rig/wine-run tests/rigsetup.exe tests/demo_driver.exe tests/rigalias.dll bin/pushwiz.exe bin/pushagent.exe \
         bin/optwiz.dll bin/opthost.exe bin/wipelaunch.exe bin/statussetup.exe tests/testplug.dll; do
  if [ ! -e "$build/$f" ]; then
    echo "demo: $build/$f is missing: run 'make build' first" >&2
    exit 2
  fi
done

mkdir -p "$build/demo"
rm -f "$build/demo"/*.png
# Windows paths of the tree (Wine's Z: is the root of the file system).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Was an Xvfb of this tree already running? Then it is not ours to end.
xvfb_before=
if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
  xvfb_before=$(cat "$state/xvfb.pid")
fi

cleanup() {
  WINEPREFIX=$state/prefixes/$prefix wineserver -k >/dev/null 2>&1
  if [ -z "$xvfb_before" ] && [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null
    rm -f "$state/xvfb.pid" "$state/display"
  fi
}
trap cleanup EXIT

echo "demo: pushing with pushwiz.exe (Wine prefix $state/prefixes/$prefix)"
started=$(date +%s)
# The test network's provider and security package, before any program of the
# demo loads them.
if ! RIG_PREFIX=$prefix "$build/rig/wine-run" "$build/tests/rigsetup.exe" "$(winpath "$build/tests")"; then
  echo "demo: cannot register the test network in the prefix" >&2
  exit 2
fi
# A virtual desktop of the screen's size: Wine draws the windows' frames and
# title bars in it as Windows does (no window manager runs under Xvfb), and
# the screenshots show this computer's desktop alone.
setreg() { RIG_PREFIX=$prefix "$build/rig/wine-run" reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1; }
if ! setreg 'HKCU\Software\Wine\Explorer' Desktop demo ||
   ! setreg 'HKCU\Software\Wine\Explorer\Desktops' demo 1024x768; then
  echo "demo: cannot give the prefix a virtual desktop" >&2
  exit 2
fi
# The caption buttons are glyphs of Wine's Marlett (tools/install-deps.sh).
marlett=/usr/local/share/family-demo/marlett.ttf
if [ -f "$marlett" ]; then
  cp "$marlett" "$state/prefixes/$prefix/drive_c/windows/Fonts/"
else
  echo "demo: no $marlett ('make deps'): the caption buttons show letters" >&2
fi
RIG_PREFIX=$prefix timeout 170 "$build/rig/wine-run" "$build/tests/demo_driver.exe" \
  "$(winpath "$build/demo/media")" "$(winpath "$build/demo")" "$scenario"
rc=$?
echo "demo: took $(( $(date +%s) - started )) s; screenshots:"
ls -1 "$build/demo"/*.png 2>/dev/null | sed 's/^/  /'
if [ $rc -eq 0 ]; then echo "demo: scenario $scenario ended as it should"; else echo "demo: FAILED ($rc)"; fi
exit $rc
