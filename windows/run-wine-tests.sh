#!/usr/bin/env bash
# Runs the Windows builds' tests under Wine in a fresh prefix:
#   windows/run-wine-tests.sh build/win64 [build/win32 ...]
# Each build directory's ctest runs its test programs through windows/wine-run.sh. One wineserver
# serves the whole run, so each program costs one Wine start (about a second), not a prefix.
# A 32-bit build is skipped, with a message, on a machine that cannot run 32-bit programs (Wine's
# 32-bit loader is an IA-32 program; some kernels run none); KORAX_REQUIRE_WINE32=1 makes that a
# failure instead.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  stop_relay 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s)
# A new 64-bit prefix; its first wineserver must end before programs run in it.
"$wine64" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
"$wineserver" -w
# The KORAX test driver (windows/driver) from the first build that has it (the 64-bit one, as the
# Wine that hosts it), registered while no wineserver runs and started once one does.
driver_build=
for build in "$@"; do
  [ -f "$build/korax_relay.sys" ] && { driver_build=$build; break; }
done
if [ -n "$driver_build" ]; then
  cp "$driver_build/korax_relay.sys" "$WINEPREFIX/drive_c/windows/system32/drivers/"
  "$wine64" regedit /S "$(echo "Z:$PWD/windows/driver/korax_relay.reg" | tr / '\\')" \
    >"$work/regedit.log" 2>&1
  "$wineserver" -w
fi
"$wineserver" -p >"$work/wineserver.log" 2>&1
if [ -n "$driver_build" ]; then
  "$wine64" sc start KoraxRelay >"$work/sc.log" 2>&1 || { cat "$work/sc.log"; exit 1; }
fi
echo "wine: prefix ready in $(($(date +%s) - started)) s"

# The same container plain and compressed by mscompress (SZDD), for the LZ interface test; Wine
# sees the host's files on drive Z:.
cp fuzz/corpus/u2f/firmware.u2f "$work/plain.u2f"
cp "$work/plain.u2f" "$work/packed.u2f"
mscompress "$work/packed.u2f" >/dev/null
windowsPath() { echo "Z:$1" | tr / '\\'; }
export KORAX_WINE_SZDD_PLAIN KORAX_WINE_SZDD_PACKED
KORAX_WINE_SZDD_PLAIN=$(windowsPath "$work/plain.u2f")
KORAX_WINE_SZDD_PACKED=$(windowsPath "$work/packed.u2f_")

can_run_32bit() {
  "$(command -v wine || echo /usr/lib/wine/wine)" --version >/dev/null 2>&1
}

# The relay serves the driver's devices from a fresh virtual PCI card and Dravik (firmware 5.2, so
# that an initialization updates it) for one build's driver tests; it runs in the background, its
# output in files, until stop_relay ends it by its process id.
relay_pid=
start_relay() {
  : >"$work/relay.out"
  KORAX_SIM_DEVICES=pci:0,dravik:0 KORAX_SIM_USB_FIRMWARE=0x50002 \
    "$wine64" "$driver_build/korax-relay.exe" >"$work/relay.out" 2>"$work/relay.err" </dev/null &
  relay_pid=$!
  for _ in $(seq 100); do
    grep -q '^korax-relay: serving' "$work/relay.out" && return 0
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "wine: the relay did not start:" >&2
  cat "$work/relay.err" >&2
  return 1
}
stop_relay() {
  [ -n "$relay_pid" ] || return 0
  kill "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  relay_pid=
}

failed=0
for build in "$@"; do
  if grep -q 'toolchain-i686' "$build/CMakeCache.txt" &&
    ! can_run_32bit; then
    echo "wine: $build is 32-bit and this machine cannot run 32-bit programs; its tests are skipped"
    [ "${KORAX_REQUIRE_WINE32:-0}" = 1 ] && failed=1
    continue
  fi
  began=$(date +%s)
  # First everything that expects no KORAX device (the driver is loaded, but without its relay no
  # device name exists), then the runs through the driver.
  ctest --test-dir "$build" --output-on-failure --timeout 300 -LE driver || failed=1
  if [ -z "$driver_build" ]; then
    echo "wine: no korax_relay.sys among the builds; the driver tests of $build are skipped"
  elif start_relay; then
    ctest --test-dir "$build" --output-on-failure --timeout 300 -L driver || failed=1
    stop_relay
  else
    failed=1
  fi
  echo "wine: $build tested in $(($(date +%s) - began)) s"
done
exit $failed
