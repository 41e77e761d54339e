#!/bin/sh
# korax acquire on the virtual device, end to end: the files NumPy loads hold the virtual device's
# signals sample for sample, the plots are images, Ctrl-C and an overflow end the run with the file
# complete, and wrong arguments are refused. acquire_test.sh PATH-TO-KORAX PATH-TO-ACQUIRE-CHECK.PY
set -eu
korax=$1
# The Python that has Debian's NumPy (a python3 earlier on the PATH may lack it).
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c "import numpy" 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with numpy (Debian: python3-numpy)" >&2; exit 1; }
check="$python $2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# --virtual finds the plug-in itself: no variable of ours may help it.
unset KORAX_DRIVER_PLUGIN KORAX_SIM_DEVICES KORAX_SIM_FIFO || true

# Two inputs, the second in range 1 (doubled), on the PCI card and the Dravik.
"$korax" acquire --virtual --inputs 0,3 --range 0,1 --interval 20 --samples 5000 -o run.npy \
  >out.txt
grep -q '^file	run.npy (int16, shape (5000, 2))$' out.txt
$check samples run.npy --frames 5000 >/dev/null
$check plot run.png
"$korax" acquire 0x10000 --virtual --inputs 7,2,7 --range 2 --interval 50 --samples 3000 \
  --dtype uint16 -o dravik.npy --no-plot >/dev/null
$check samples dravik.npy --frames 3000 >/dev/null
[ ! -e dravik.png ]
grep -q '"type": "Dravik"' dravik.json
grep -q '"clipping": true' dravik.json  # input 7 in range 2 swings beyond 16 bits

# An output looped back to its input, recorded as CSV with an SVG plot.
"$korax" acquire --virtual --inputs 1,0 --outputs 3 --loop-back --output-period 100 \
  --output-amplitude 12000 --samples 2000 -o loop.csv --plot loop.svg >/dev/null
$check samples loop.csv --frames 2000 --loop-back 100 12000 >/dev/null
$check plot loop.svg

# Ctrl-C: the device stops, the file is finished with everything read, the exit is clean.
"$korax" acquire --virtual --inputs 0,1 --duration 60 -o stopped.npy >/dev/null 2>err.txt &
pid=$!
sleep 3
kill -INT $pid
status=0
wait $pid || status=$?
[ "$status" = 0 ] || { cat err.txt >&2; echo "interrupted run: exit $status" >&2; exit 1; }
$check samples stopped.npy | grep -q '"end": "interrupted"'

# An overflow: the program stops reading for longer than the 262,144-sample FIFO lasts at one
# sample per microsecond. The run ends with the sample named and the file keeps what was read.
KORAX_SIM_FIFO=256K "$korax" acquire --virtual --interval 1 --duration 60 -o over.npy \
  >/dev/null 2>err.txt &
pid=$!
sleep 3
kill -STOP $pid 2>/dev/null || true
sleep 1
kill -CONT $pid 2>/dev/null || true
status=0
wait $pid || status=$?
[ "$status" = 1 ] || { cat err.txt >&2; echo "overflow: exit $status, expected 1" >&2; exit 1; }
grep -q '^korax: FIFO overflow at sample [0-9]* .*: .*over.npy keeps the [0-9]* frames read before it$' err.txt ||
  { cat err.txt >&2; exit 1; }
result=$($check samples over.npy)
echo "$result" | grep -q '"end": "overflow"'
# The sample named is the last one the full FIFO held: 262,143 after the last one read.
"$python" -c "import json, sys; r = json.loads(sys.argv[1]); assert r['overflow_sample'] == r['frames'] + 262143, r" "$result"

# Wrong arguments: exit 2, the problem and the usage; no file is created.
rm -f ./*.npy ./*.json ./*.png ./*.csv ./*.svg out.txt
fails() {
  message=$1
  shift
  status=0
  "$korax" acquire --virtual "$@" >/dev/null 2>err.txt || status=$?
  if [ "$status" != 2 ] || ! grep -qF -- "$message" err.txt || ! grep -q '^usage: korax acquire ' err.txt; then
    echo "korax acquire $*: exit $status, expected 2 with '$message':" >&2
    cat err.txt >&2
    exit 1
  fi
}
fails "give either --samples N or --duration SECONDS" -o a.npy
fails "give either --samples N or --duration SECONDS" -o a.npy --samples 10 --duration 1
fails "--output is required" --samples 10
fails "--inputs: '8' is not a number from 0 to 7" --inputs 0,8 --samples 10 -o a.npy
fails "more outputs than inputs" --inputs 0 --outputs 0,1 --samples 10 -o a.npy
fails "--range: '4' is not a number from 0 to 3" --range 4 --samples 10 -o a.npy
fails "--range takes one code for all inputs or one per input (2 inputs)" --inputs 0,1 \
  --range 0,1,2 --samples 10 -o a.npy
fails "--interval: '0' is not a number from 1 to 65535" --interval 0 --samples 10 -o a.npy
fails "--samples: '1e3' is not a number" --samples 1e3 -o a.npy
fails "--dtype: float32 not in {int16,uint16}" --dtype float32 --samples 10 -o a.npy
[ -z "$(ls -A | grep -v err.txt)" ] || { ls -A >&2; exit 1; }

# No driver: a failure (1), and the file it would have written is not there.
status=0
"$korax" acquire --samples 10 -o a.npy >/dev/null 2>err.txt || status=$?
[ "$status" = 1 ] && grep -q '^korax: open: ' err.txt
[ -z "$(ls -A | grep -v err.txt)" ] || { ls -A >&2; exit 1; }
echo "korax acquire: ok"
