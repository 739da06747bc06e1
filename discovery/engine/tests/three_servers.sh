#!/usr/bin/env bash
# Three simulated servers, each a prefix of its own whose wineserver runs in its
# own network and UTS namespace (hostname srvN, 10.1.0.N/16 on a veth in a
# bridge), all inside a private parent namespace, so no traffic leaves. Each
# runs the real beaconet.dll in the stand-in service; they must learn each
# other's products, forget a server after its bye-bye and learn it again when
# it comes back. Needs root (namespaces). Usage:
#   three_servers.sh <wine state dir> <bin dir> <the tree's wine-run> [udp|mailslot]
# udp (the default): broadcasts and replies by UDP. mailslot: by mailslot only,
# UDP off in the settings and a UDP port of each server's own, so nothing can
# arrive by UDP; the rig carries the mailslots between the computers, which
# share the domain RIGNET.
set -u
state=$1
bin=$2
wine_run=$3
mode=${4:-udp}
case $mode in udp|mailslot) ;; *) echo "unknown transport $mode"; exit 2 ;; esac
if [ -z "${BEACONNET_INNER:-}" ]; then
  exec env BEACONNET_INNER=1 unshare --net --mount --fork "$0" "$@"
fi
# The tree's template prefix, made once by the tree's own wrapper.
if [ ! -f "$state/template/system.reg" ]; then
  RIG_PREFIX=three-template "$wine_run" "$bin/beaconhost.exe" -stop >/dev/null 2>&1
fi
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
unset DISPLAY
work=$(mktemp -d /tmp/beaconnet-3srv.XXXXXX)
pids=()
fail=0
cleanup() {
  for n in 1 2 3; do
    WINEPREFIX=$state/prefixes/three-$mode-srv$n wineserver -k >/dev/null 2>&1
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up
ip link add br0 type bridge
ip link set br0 up

in_ns() { local n=$1; shift; nsenter -t "${pids[$((n-1))]}" -n -u -m env WINEPREFIX="$state/prefixes/three-$mode-srv$n" "$@"; }
wine_in() { local n=$1; shift; in_ns "$n" timeout 60 wine "$@" </dev/null >/dev/null 2>&1; }

descriptor() {  # code mask -> 49 bytes as regedit hex
  python3 -c "import struct,sys; d=struct.pack('<II',$1,$2)+bytes(41); print(','.join('%02x'%b for b in d))"
}

# The rig's description of the test network for its mailslots.
for n in 1 2 3; do echo "SRV$n 10.1.0.$n RIGNET"; done >"$work/mailslots.txt"
relay=
[ "$mode" = mailslot ] && relay=$(echo "Z:$work/mailslots.txt" | tr / '\\')

for n in 1 2 3; do
  prefix=$state/prefixes/three-$mode-srv$n
  rm -rf "$prefix"
  "$(dirname "$0")/../../../tests/rig/clone-prefix" "$state/template" "$prefix"
  unshare --net --uts --mount sleep 600 &
  pids+=($!)
  sleep 0.2
  ip link add "bv$n" type veth peer name eth0 netns "${pids[$((n-1))]}"
  ip link set "bv$n" master br0 up
  printf '127.0.0.1 localhost\n10.1.0.%s srv%s\n' "$n" "$n" >"$work/hosts$n"
  in_ns "$n" sh -c "hostname srv$n && ip link set lo up && ip addr add 10.1.0.$n/16 dev eth0 && ip link set eth0 up && mount --bind $work/hosts$n /etc/hosts"
  mkdir -p "$prefix/drive_c/beaconhome"
  if [ "$mode" = udp ]; then
    python3 -c "
import struct
open('$prefix/drive_c/beaconhome/DSIPNET.TBL','wb').write(struct.pack('<IIII',1,1,1,24)+bytes(48)+bytes([10,1,0,0,255,255,0,0,0,0,0,0,1])+bytes(11))"
    transports='"BCastType"=dword:00000002'
  else
    python3 -c "
import struct
open('$prefix/drive_c/beaconhome/DSDOMAIN.TBL','wb').write(struct.pack('<IIII',1,1,1,80)+bytes(48)+b'RIGNET'.ljust(64,b'\\0')+struct.pack('<I',1)+bytes([1])+bytes(11))"
    transports=$(printf '"BCastType"=dword:00000001\n"ReplyType"=dword:00000001\n"Port"=dword:%08x' $((41600 + n)))
  fi
  case $n in 1) own=25 ;; 2) own=27 ;; *) own=32 ;; esac
  cat >"$work/setup$n.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmarch\\TidewellXT\\Products]
"Tidewell"=hex:$(descriptor 24 15)
"Own"=hex:$(descriptor $own 2)

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET]
"HomePath"="C:\\\\beaconhome"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting]
$transports
"BCastBootDelay"=dword:00000001
"BCastDelay"=dword:00000001
REG
  in_ns "$n" wineserver -p60
  wine_in "$n" regedit /S "$(echo "Z:$work/setup$n.reg" | tr / '\\')"
done

start() { in_ns "$1" env RIG_MAILSLOTS="$relay" sh -c "wine '$bin/beaconhost.exe' -console </dev/null >/dev/null 2>&1 &"; }
stop() { wine_in "$1" "$bin/beaconhost.exe" -stop; }
has() { wine_in "$1" reg query "HKLM\\SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable\\$2"; }
# Polls up to 40 s for the expected presence (1) or absence (0) of a table entry.
expect() {
  local n=$1 key=$2 want=$3 what=$4
  for _ in $(seq 1 40); do
    if has "$n" "$key"; then got=1; else got=0; fi
    [ "$got" = "$want" ] && { echo "ok   srv$n: $what"; return 0; }
    sleep 1
  done
  echo "FAIL srv$n: $what"; fail=1; return 1
}

for n in 1 2 3; do start "$n"; done
expect 1 'SRV2\TidewellKLV' 1 "learns srv2's products"
expect 1 'SRV3\TidewellNetWare' 1 "learns srv3's products"
expect 2 'SRV1\TidewellExchange' 1 "learns srv1's products"
expect 3 'SRV1\TidewellExchange' 1 "learns srv1's products"
expect 3 'SRV2\Tidewell' 1 "learns srv2's products"
stop 2
expect 1 'SRV2' 0 "forgets srv2 after its bye-bye"
expect 3 'SRV2' 0 "forgets srv2 after its bye-bye"
sleep 5  # srv2's engine ends within its 10 s bound
start 2
expect 1 'SRV2\TidewellKLV' 1 "learns srv2 again when it returns"
expect 3 'SRV2\TidewellKLV' 1 "learns srv2 again when it returns"
for n in 1 2 3; do stop "$n"; done
sleep 5

exit $fail
