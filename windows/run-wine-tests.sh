#!/usr/bin/env bash
# Runs the Windows builds' tests under Wine in a fresh prefix:
#   windows/run-wine-tests.sh build/win64 [build/win32 ...]
#   windows/run-wine-tests.sh --wine32     (prints how this machine runs 32-bit Windows programs)
# Each build directory's ctest runs its test programs through windows/wine-run.sh. One wineserver
# serves the whole run, so each program costs one Wine start (about a second), not a prefix.
#
# Wine's 32-bit loader is an IA-32 Linux program, and some kernels run no IA-32 code. There a
# 32-bit build runs through qemu's user-mode emulation (windows/with-qemu-i386.sh), all of its
# tests as natively. qemu before 9 takes about a minute for each Wine start
# (tools/install-deps.sh --windows installs a newer one); with it, or without qemu or user namespaces, only the 32-bit tests that
# need no Wine (label host) run, with a message; KORAX_REQUIRE_WINE32=1 makes that a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR... | --wine32" >&2; exit 2; }

wine32=$(command -v wine || echo /usr/lib/wine/wine)
# qemu's version, as "qemu-i386 version 10.0.2 (...)" gives it, is 9 or later.
qemu_usable() {
  local qemu version
  qemu=$(command -v qemu-i386 || command -v qemu-i386-static) || return 1
  version=$("$qemu" --version | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
  if [ -z "$version" ]; then
    echo "wine: $qemu gives no version; it is not used" >&2
    return 1
  fi
  [ "$version" -ge 9 ] && return 0
  echo "wine: $qemu is qemu $version: each Wine start would take a minute (qemu 9 or later" \
    "takes a second; tools/install-deps.sh --windows installs it)" >&2
  return 1
}
wine32_mode() {
  if "$wine32" --version >/dev/null 2>&1; then
    echo native
  elif qemu_usable && windows/with-qemu-i386.sh "$wine32" --version >/dev/null 2>&1; then
    echo emulated
  else
    echo none
  fi
}
if [ "$1" = --wine32 ]; then
  wine32_mode
  exit 0
fi
for build in "$@"; do
  [ -f "$build/CMakeCache.txt" ] || {
    echo "$0: $build is not a configured build directory (cmake --preset windows-x64 makes" \
      "build/win64, windows-x86 build/win32)" >&2
    exit 2
  }
done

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

# ctest over one build: first everything that expects no KORAX device (the driver is loaded, but
# without its relay no device name exists), then the runs through the driver. Arguments: the build
# and a command prefix for the ctest runs.
test_build() {
  local build=$1
  shift
  "$@" ctest --test-dir "$build" --output-on-failure --timeout 300 -LE driver || failed=1
  if [ -z "$driver_build" ]; then
    echo "wine: no korax_relay.sys among the builds; the driver tests of $build are skipped"
  elif start_relay; then
    "$@" ctest --test-dir "$build" --output-on-failure --timeout 300 -L driver || failed=1
    stop_relay
  else
    failed=1
  fi
}

failed=0
for build in "$@"; do
  began=$(date +%s)
  mode=native
  grep -q 'toolchain-i686' "$build/CMakeCache.txt" && mode=$(wine32_mode)
  case $mode in
    native) test_build "$build" ;;
    emulated)
      echo "wine: $build is 32-bit and this machine runs IA-32 programs through qemu"
      # A 64-bit prefix made where Wine's 32-bit side cannot start lacks its 32-bit system
      # libraries: they are Wine's own 32-bit DLLs, as its set-up would have copied them.
      syswow64=$WINEPREFIX/drive_c/windows/syswow64
      [ -f "$syswow64/kernel32.dll" ] || cp -a /usr/lib/i386-linux-gnu/wine/i386-windows/. "$syswow64/"
      test_build "$build" windows/with-qemu-i386.sh
      ;;
    none)
      echo "wine: $build is 32-bit and this machine cannot run 32-bit programs; only its tests" \
        "that need no Wine (label host) run"
      ctest --test-dir "$build" --output-on-failure -L host || failed=1
      if [ "${KORAX_REQUIRE_WINE32:-0}" = 1 ]; then
        echo "wine: KORAX_REQUIRE_WINE32=1 makes that a failure"
        failed=1
      fi
      ;;
  esac
  echo "wine: $build tested in $(($(date +%s) - began)) s"
done
exit $failed
