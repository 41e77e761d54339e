#!/usr/bin/env bash
# Runs the Windows builds' tests under Wine in a fresh prefix:
#   windows/run-wine-tests.sh build/win64 [build/win32 ...]
# Each build directory's ctest runs its test programs through windows/wine-run.sh. One wineserver
# serves the whole run, so each program costs one Wine start (about a second), not a prefix.
# On a machine that cannot run 32-bit programs (Wine's 32-bit loader is an IA-32 program; some
# kernels run none), a 32-bit build runs only its tests that need no Wine (label host), with a
# message; KORAX_REQUIRE_WINE32=1 makes that a failure instead.
#   windows/run-wine-tests.sh --can-run-32bit    (exit status 0 if this machine runs Wine's 32-bit loader)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR... | --can-run-32bit" >&2; exit 2; }

can_run_32bit() {
  "$(command -v wine || echo /usr/lib/wine/wine)" --version >/dev/null 2>&1
}
if [ "$1" = --can-run-32bit ]; then
  if can_run_32bit; then exit 0; else exit 1; fi
fi

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s)
# A new 64-bit prefix; its first wineserver must end before programs run in it.
"$wine64" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
"$wineserver" -w
"$wineserver" -p >"$work/wineserver.log" 2>&1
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

failed=0
for build in "$@"; do
  if grep -q 'toolchain-i686' "$build/CMakeCache.txt" &&
    ! can_run_32bit; then
    echo "wine: $build is 32-bit and this machine cannot run 32-bit programs; only its tests" \
      "that run on the build machine (label host) run"
    ctest --test-dir "$build" --output-on-failure -L host || failed=1
    [ "${KORAX_REQUIRE_WINE32:-0}" = 1 ] && failed=1
    continue
  fi
  began=$(date +%s)
  ctest --test-dir "$build" --output-on-failure --timeout 300 || failed=1
  echo "wine: $build tested in $(($(date +%s) - began)) s"
done
exit $failed
