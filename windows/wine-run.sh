#!/bin/sh
# Runs one Windows program under Wine: wine-run.sh <i686|x86_64> <program.exe> [arguments...]
# The prefix is $WINEPREFIX (windows/run-wine-tests.sh makes a fresh one and keeps its wineserver
# running). The program's output goes to files first and is then copied out: a Wine program whose
# output is a pipe can keep that pipe open until the wineserver ends.
set -u
arch=$1
shift
: "${WINEPREFIX:?set WINEPREFIX (windows/run-wine-tests.sh makes a fresh prefix)}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
case "$arch" in
  x86_64) loader=$(command -v wine64 || echo /usr/lib/wine/wine64) ;;
  *) loader=$(command -v wine || echo /usr/lib/wine/wine) ;;
esac
out=$(mktemp -d)
"$loader" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
status=$?
cat "$out/stdout"
cat "$out/stderr" >&2
rm -rf "$out"
exit $status
