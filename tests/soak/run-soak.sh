#!/usr/bin/env bash
# A long recording on the virtual device, not part of CI: korax acquire at 1 M samples/s (inputs 0
# to 3, one step a microsecond) for SECONDS, its resident memory sampled once a minute, then every
# sample checked against the virtual device's signal.
#
# tests/soak/run-soak.sh BUILD_DIR OUT_DIR SECONDS
# Needs 7.2 GB of disk an hour of run (2 bytes a sample). Prints the RSS samples (kB) and the
# check's summary; exits non-zero when the run or the check fails.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: tests/soak/run-soak.sh BUILD_DIR OUT_DIR SECONDS" >&2
  exit 2
fi
[ -x "$1/tools/korax/korax" ] || { echo "run-soak.sh: no korax tool in $1/tools/korax" >&2; exit 2; }
build=$(realpath "$1")
out=$2
seconds=$3
here=$(dirname "$(realpath "$0")")
mkdir -p "$out"
cd "$out"
rm -f soak.npy soak.json soak.npy.partial rss.tsv

"$build/tools/korax/korax" acquire --virtual --inputs 0,1,2,3 --interval 1 --duration "$seconds" \
  -o soak.npy --no-plot >acquire.log 2>&1 &
pid=$!
started=$(date +%s)
printf 'minute\trss_kb\n' >rss.tsv
minute=0
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && printf '%d\t%s\n' "$minute" "$rss" >>rss.tsv
  for _ in $(seq 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  minute=$((minute + 1))
done
status=0
wait "$pid" || status=$?
echo "acquire: exit $status after $(($(date +%s) - started)) s"
cat acquire.log
awk 'NR > 1 {if (min == "" || $2 < min) min = $2; if ($2 > max) max = $2; n++}
     END {printf "rss: %d samples, min %d kB, max %d kB\n", n, min, max}' rss.tsv
[ "$status" -eq 0 ] || exit "$status"
/usr/bin/python3 "$here/soak_check.py" soak.npy
