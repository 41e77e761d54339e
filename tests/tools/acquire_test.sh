#!/bin/sh
# korax acquire on the virtual device, end to end: the files NumPy and h5py load hold the virtual
# device's signals sample for sample, the plots are images, Ctrl-C, an overflow and a full disk end
# the run with the file complete, volts and seconds follow the device's range table, and wrong
# arguments are refused. acquire_test.sh PATH-TO-KORAX PATH-TO-ACQUIRE-CHECK.PY PATH-TO-SIM-PLUGIN
set -eu
korax=$1
# The Python that has Debian's NumPy and h5py (a python3 earlier on the PATH may lack them).
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c "import numpy, h5py" 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with numpy and h5py (Debian: python3-numpy python3-h5py)" >&2; exit 1; }
check="$python $2"
plugin=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# --virtual finds the plug-in itself: no variable of ours may help it.
unset KORAX_DRIVER_PLUGIN KORAX_SIM_DEVICES KORAX_SIM_FIFO || true
# interrupt SECONDS SIGNAL STATUS COMMAND...: runs COMMAND in the background (its errors in
# err.txt), sends it SIGNAL after SECONDS, and fails unless it then exits with STATUS.
interrupt() {
  seconds=$1 signal=$2 expected=$3
  shift 3
  "$@" >/dev/null 2>err.txt &
  pid=$!
  sleep "$seconds"
  kill -"$signal" $pid
  status=0
  wait $pid || status=$?
  [ "$status" = "$expected" ] ||
    { cat err.txt >&2; echo "SIG$signal: exit $status, expected $expected: $*" >&2; exit 1; }
}

# Two inputs, the second in range 1 (doubled), on the PCI card and the Dravik; the sidecar tells
# the device's serial number, the Dravik's firmware, the versions and the user's --meta (a value
# with quotes, a backslash and '=' stays one JSON string).
KORAX_SIM_SERIAL=123456 "$korax" acquire --virtual --inputs 0,3 --range 0,1 --interval 20 \
  --samples 5000 -o run.npy --meta operator=Ana --meta 'note=say "hi" \ a=b' >out.txt
grep -q '^file	run.npy (int16, shape (5000, 2))$' out.txt
$check samples run.npy --frames 5000 >/dev/null
$check plot run.png
KORAX_SIM_SERIAL=77 KORAX_SIM_USB_FIRMWARE=0x50003 "$korax" acquire --meta run=2 0x10000 \
  --virtual --inputs 7,2,7 --range 2 --interval 50 --samples 3000 --dtype uint16 -o dravik.npy \
  --no-plot >/dev/null
$check samples dravik.npy --frames 3000 >/dev/null
[ ! -e dravik.png ]
grep -q '"type": "Dravik"' dravik.json
grep -q '"clipping": true' dravik.json  # input 7 in range 2 swings beyond 16 bits
"$python" -c "
import json, sys
pci, dravik = (json.load(open(name)) for name in ('run.json', 'dravik.json'))
tool, library = (line.split()[1] for line in sys.argv[1].splitlines())
for sidecar in pci, dravik:
    assert sidecar['versions']['tool'] == tool and sidecar['versions']['library'] == library, sidecar
assert pci['device']['serial_number'] == 123456 and pci['versions']['firmware'] is None, pci
assert dravik['device']['serial_number'] == 77 and dravik['versions']['firmware'] == '5.3', dravik
assert pci['meta'] == {'operator': 'Ana', 'note': 'say \"hi\" \\\\ a=b'}, pci['meta']
assert dravik['meta'] == {'run': '2'} and pci['trigger'] == 'internal', dravik
assert pci['sequence'] == ['0x800', '0x803'] and pci['timing']['sample_rate_hz'] == 25000, pci
" "$("$korax" --version)"
# uint16 in CSV too: the int16 code's bits, reinterpreted (acquire_check maps them back).
"$korax" acquire --virtual --inputs 7 --range 3 --samples 400 --dtype uint16 -o u16.csv \
  --no-plot >/dev/null
$check samples u16.csv --frames 400 >/dev/null
grep -qx 32768 u16.csv && ! grep -q -- - u16.csv  # -32768 as its unsigned bits

# HDF5 (.h5 or .hdf5 in any case): the dataset's layout, every sample, and the sidecar's fields as
# attributes (acquire_check's check_hdf5), for int16 and uint16, the PCI card and the Dravik (its
# firmware and serial number), --meta, and columns of which only some drive an output.
# The first run fills several chunks of 32,768 frames.
KORAX_SIM_SERIAL=123456 "$korax" acquire --virtual --inputs 0,3 --range 0,1 --interval 2 \
  --samples 100000 -o pci.h5 --no-plot --meta operator=Ana --meta 'note=say "hi" \ a=b' >out.txt
grep -q '^file	pci.h5 (int16, shape (100000, 2))$' out.txt
$check samples pci.h5 --frames 100000 >/dev/null
[ ! -e pci.h5.partial ] && h5dump -H pci.h5 | grep -q 'DATASET "samples"'
KORAX_SIM_SERIAL=77 KORAX_SIM_USB_FIRMWARE=0x50003 "$korax" acquire 0x10000 --virtual --inputs 7,2 \
  --range 2 --samples 3000 --dtype uint16 -o DRAVIK.HDF5 --no-plot >/dev/null
$check samples DRAVIK.HDF5 --frames 3000 >/dev/null
"$korax" acquire --virtual --inputs 1,0,4 --outputs 3,1 --loop-back --output-period 100 \
  --samples 2000 -o drive.h5 --no-plot >/dev/null
$check samples drive.h5 --frames 2000 --loop-back 100 8000 >/dev/null

# --trigger external: with a trigger connected the run goes as usual; without one it waits for it
# (Ctrl-C ends the wait, with no frames).
for selector in 0 0x10000; do
  KORAX_SIM_EXTERNAL_TRIGGER=present "$korax" acquire $selector --virtual --trigger external \
    --samples 1000 -o trig.npy --no-plot --force >/dev/null
  $check samples trig.npy --frames 1000 >/dev/null
  grep -q '"trigger": "external"' trig.json
done
interrupt 1 INT 0 "$korax" acquire --virtual --trigger external --samples 1000 -o wait.npy --no-plot
$check samples wait.npy --frames 0 | grep -q '"end": "interrupted"'

# An output looped back to its input, recorded as CSV with an SVG plot.
"$korax" acquire --virtual --inputs 1,0 --outputs 3 --loop-back --output-period 100 \
  --output-amplitude 12000 --samples 2000 -o loop.csv --plot loop.svg >/dev/null
$check samples loop.csv --frames 2000 --loop-back 100 12000 >/dev/null
$check plot loop.svg

# Ctrl-C: the device stops, the file is finished with everything read, the exit is clean.
interrupt 3 INT 0 "$korax" acquire --virtual --inputs 0,1 --duration 60 -o stopped.npy
$check samples stopped.npy | grep -q '"end": "interrupted"'
[ ! -e stopped.npy.partial ]

# A signal while the device is initialized (slowed down here: each USB operation of the Dravik
# waits 1 ms) ends the command after that step, with nothing written and no temporary left (nor
# the HDF5 file's NAME.h5.partial).
mkdir early
for signal in INT TERM HUP; do
  name=run.npy
  [ "$signal" != HUP ] || name=run.h5
  interrupt 1.5 "$signal" 1 env KORAX_SIM_USB_LATENCY=1000 "$korax" acquire 0x10000 --virtual \
    --duration 30 -o early/$name
  grep -q '^korax: interrupted while the device was being initialized: nothing was recorded$' \
    err.txt || { cat err.txt >&2; echo "SIG$signal: no interruption message" >&2; exit 1; }
  [ -z "$(ls -A early)" ] || { ls -A early >&2; exit 1; }
done
# Under nohup a hang-up stays ignored: the run goes on to its end.
(
  trap '' HUP
  exec "$korax" acquire --virtual --samples 15000 --interval 100 -o kept.npy --no-plot >/dev/null
) &
pid=$!
sleep 0.5
kill -HUP $pid
wait $pid
$check samples kept.npy --frames 15000 | grep -q '"end": "count"'

# --duration counts frames of the device's steps: round(seconds / frame) of them, every time.
for run in 1 2; do
  "$korax" acquire --virtual --interval 100 --duration 1 -o second.npy --no-plot --force >/dev/null
  $check samples second.npy --frames 10000 | grep -q '"end": "duration"'
done
"$korax" acquire --virtual --inputs 0,5 --interval 20 --duration 0.30001 -o two.npy --no-plot \
  >/dev/null
$check samples two.npy --frames 7500 >/dev/null

# The format follows the extension in any case; a name the sidecar must carry stays JSON (quotes,
# backslash, a control character, UTF-8, and a byte that is not UTF-8, which becomes U+FFFD).
"$korax" acquire --virtual --samples 500 -o UP.NPY --plot UP.SVG >/dev/null
$check samples UP.NPY --frames 500 >/dev/null
$check plot UP.SVG
"$korax" acquire --virtual --samples 500 -o low.Csv --plot low.Png >/dev/null
$check samples low.Csv --frames 500 >/dev/null
$check plot low.Png
name=$(printf 'q"b\\s\001\303\251\377')
"$korax" acquire --virtual --samples 10 -o "$name.npy" --no-plot >/dev/null
# HDF5 keeps strings as UTF-8: the attribute samples is the sidecar's string, U+FFFD and all.
"$korax" acquire --virtual --samples 10 -o "${name}2.h5" --no-plot >/dev/null
$check samples "${name}2.h5" --frames 10 >/dev/null
"$python" -c "
import json, sys
with open(sys.argv[1] + '.json', 'rb') as file:
    name = json.loads(file.read().decode('utf-8'))['samples']
assert name == 'q\"b\\\\s\x01\u00e9\ufffd.npy', ascii(name)" "$name"

# A plot that cannot be written after the run: the samples and the sidecar stay, and it says so.
ln -s /dev/full full.png
status=0
"$korax" acquire --virtual --samples 100 -o beside.npy --plot full.png >/dev/null 2>err.txt ||
  status=$?
[ "$status" = 1 ] && grep -qx 'korax: cannot write full.png: No space left on device; the samples in beside.npy and the sidecar beside.json are kept' err.txt ||
  { cat err.txt >&2; echo "plot on a full device: exit $status" >&2; exit 1; }
$check samples beside.npy --frames 100 >/dev/null

# A full disk, as the file size limit gives it (EFBIG; the tool ignores SIGXFSZ): the device stops,
# the file keeps every whole frame written before the failure (3 columns: the limit falls inside a
# frame, and a line), it is in place, the sidecar says why, and the command says how many.
for name in full.npy disk.csv; do
  status=0
  (ulimit -f 101 && exec "$korax" acquire --virtual --inputs 0,1,2 --interval 10 --duration 30 \
    -o $name --no-plot) >/dev/null 2>err.txt || status=$?
  frames=$(sed -n "s/^korax: cannot write $name.partial: File too large; the run was stopped and $name keeps the \([0-9]*\) whole frames written before the failure$/\1/p" err.txt)
  [ "$status" = 1 ] && [ -n "$frames" ] && [ "$frames" -gt 1000 ] ||
    { cat err.txt >&2; echo "$name on a full disk: exit $status" >&2; exit 1; }
  $check samples $name --frames "$frames" | grep -q '"end": "write_failure"'
  grep -q '"write_error": "File too large"' ${name%.*}.json
  [ ! -e $name.partial ]
done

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

# A device that goes away during the run (a pulled cable): the run ends with the failing call, its
# status and the sample, exit 1, and the file keeps every frame read before it, each one right.
for selector in 0 0x10000; do
  status=0
  KORAX_SIM_UNPLUG_AFTER=2000 "$korax" acquire $selector --virtual --interval 10 --duration 30 \
    -o gone.npy --no-plot --force >/dev/null 2>err.txt || status=$?
  [ "$status" = 1 ] || { cat err.txt >&2; echo "unplugged $selector: exit $status" >&2; exit 1; }
  grep -q '^korax: KORAX_[A-Za-z]* failed at sample [0-9]* (frame [1-9][0-9]*): status [1-9][0-9]*, .*; gone.npy keeps the [1-9][0-9]* frames read before it$' err.txt ||
    { cat err.txt >&2; exit 1; }
  $check samples gone.npy | grep -q '"end": "failure"' || { cat err.txt >&2; exit 1; }
done

# A device that never samples (its start did not take effect): the run ends after its stall time
# (five seconds here) with a message, exit 1, instead of waiting for ever.
status=0
KORAX_SIM_SEQUENCER=stalled "$korax" acquire --virtual --samples 100 -o stalled.npy --no-plot \
  >/dev/null 2>err.txt || status=$?
[ "$status" = 1 ] || { cat err.txt >&2; echo "stalled: exit $status, expected 1" >&2; exit 1; }
grep -q '^korax: no sample came for 5 s after frame 0: the device is not sampling' err.txt ||
  { cat err.txt >&2; exit 1; }
grep -q '"end": "stalled"' stalled.json

# Volts and seconds: the virtual device's own table (10, 5, 2.5, 1.25 V; microseconds), float32
# volts in NumPy and in CSV with a time column.
"$korax" acquire --virtual --inputs 0,3 --range 0,2 --samples 3000 --volts -o volts.npy \
  --plot volts.svg >out.txt
grep -q '^file	volts.npy (float32 volts, shape (3000, 2))$' out.txt
$check samples volts.npy --frames 3000 >/dev/null
"$korax" acquire --virtual --inputs 2 --range 1 --samples 2000 --volts -o vh5.h5 --no-plot \
  >/dev/null
$check samples vh5.h5 --frames 2000 >/dev/null
"$korax" acquire --virtual --inputs 1,6 --range 3,1 --interval 7 --samples 500 --volts \
  --time-column -o timed.csv --no-plot >/dev/null
$check samples timed.csv --frames 500 >/dev/null
head -1 timed.csv | grep -qx 'time_s,input1,input6'
# A device that is not the virtual one takes its table from the configuration folder, by its kind
# and serial number (the virtual PCI card's is 10000), else by its kind; without one it stays in
# codes, and what needs the table says where it was looked for.
real() { env KORAX_DRIVER_PLUGIN="$plugin" XDG_CONFIG_HOME="$PWD/config" "$korax" acquire "$@"; }
real --inputs 2 --samples 100 -o codes.npy --no-plot >/dev/null
$check samples codes.npy --frames 100 >/dev/null
status=0
real --samples 100 -o none.npy --volts >/dev/null 2>err.txt || status=$?
[ "$status" = 2 ] && grep -qF "korax: --volts needs the volts of the range codes, from the device's range table: none found (looked for $PWD/config/korax/ranges/pci-10000.conf and $PWD/config/korax/ranges/pci.conf); give --range-table FILE" err.txt ||
  { cat err.txt >&2; exit 1; }
[ ! -e none.npy ] && [ ! -e none.json ] && [ ! -e none.png ]
mkdir -p config/korax/ranges
printf 'interval_unit 5e-7 # half a microsecond\nrange 0 1\nrange 1 2\nrange 2 4\nrange 3 8\n' \
  >config/korax/ranges/pci-10000.conf
echo 'range 0 10' >config/korax/ranges/pci.conf  # not read: the serial number's table comes first
real --inputs 0,1 --range 1,3 --interval 4 --volts --duration 0.01 -o table.npy --no-plot >/dev/null
$check samples table.npy --frames 2500 >/dev/null  # 0.01 s / (2 x 4 x 0.5 us)
grep -qF "\"source\": \"$PWD/config/korax/ranges/pci-10000.conf\"" table.json
rm config/korax/ranges/pci-10000.conf
status=0
real --samples 10 -o broken.npy >/dev/null 2>err.txt || status=$?
[ "$status" = 1 ] && grep -qxF "korax: the device's range table: $PWD/config/korax/ranges/pci.conf line 1: no line for range 1" err.txt ||
  { cat err.txt >&2; exit 1; }
rm -r config

# Wrong arguments: exit 2, the problem and the usage; no file is created.
rm -rf ./*  # a temporary left behind (.NAME.XXXXXX) would stay and show below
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
fails "--trigger: gate not in {internal,external}" --trigger gate --samples 10 -o a.npy
fails "--meta operator: give KEY=VALUE" --meta operator --samples 10 -o a.npy
fails "--meta needs KEY=VALUE with a key before the '='" --meta =x --samples 10 -o a.npy
fails "--meta key \"a b\": only letters, digits" --meta 'a b=1' --samples 10 -o a.npy
fails "--meta key op given twice" --meta op=1 --meta op=2 --samples 10 -o a.npy
# Names of the run's files that are one file, and formats the tool does not write.
fails "the samples' file x.json and the sidecar x.json are the same file: nothing written" \
  --samples 10 -o x.json
fails "the samples' file a.npy and the plot a.npy are the same file" --samples 10 -o a.npy \
  --plot a.npy
fails "the sidecar c.json and the plot ./c.json are the same file" --samples 10 -o c.csv \
  --plot ./c.json
fails "-o a.dat: the samples' file must end in .npy, .h5 (or .hdf5) or .csv" --samples 10 -o a.dat
fails "-o a: the samples' file must end in .npy, .h5 (or .hdf5) or .csv" --samples 10 -o a --no-plot
fails "--plot a.jpg: the plot must end in .png or .svg" --samples 10 -o a.npy --plot a.jpg
fails "--volts writes float32 volts: give no --dtype with it" --volts --dtype uint16 --samples 10 \
  -o a.npy
fails "--time-column is for CSV files" --time-column --samples 10 -o a.npy
echo 'range 0 10 V' >t.conf
fails "--range-table: t.conf line 1: expected" --range-table t.conf --samples 10 -o a.npy
fails "--range-table: absent.conf: No such file or directory" --range-table absent.conf \
  --samples 10 -o a.npy
rm t.conf
# A duration that is no time, or shorter than one frame (100 us, or 200 us with two inputs).
for seconds in nan inf -1 0 1x; do
  fails "--duration: '$seconds' is not a number of seconds above 0" --duration "$seconds" -o a.npy
done
fails "--duration 5e-05 is shorter than one frame (0.0001 s: 1 inputs at --interval 100)" \
  --duration 0.00005 -o a.npy
fails "--duration 0.00015 is shorter than one frame (0.0002 s: 2 inputs at --interval 100)" \
  --inputs 0,1 --duration 0.00015 -o a.npy
[ -z "$(ls -A | grep -v err.txt)" ] || { ls -A >&2; exit 1; }

# A file already there, the samples' file, the sidecar or the plot, is kept without --force.
# A partial samples' file is an earlier run's that did not finish, and says so.
for existing in a.npy a.json a.png a.npy.partial; do
  echo old > $existing
  case $existing in
  *.partial) fails "a.npy.partial exists: the samples of an earlier run that did not finish" \
    --samples 10 -o a.npy ;;
  *) fails "$existing exists: give --force to replace it" --samples 10 -o a.npy ;;
  esac
  [ "$(ls -A | grep -v err.txt)" = $existing ] && [ "$(cat $existing)" = old ] ||
    { ls -A >&2; exit 1; }
  "$korax" acquire --virtual --samples 10 -o a.npy --force >/dev/null
  $check samples a.npy --frames 10 >/dev/null
  rm a.npy a.json a.png
done
# HDF5 is written as NAME.h5.partial: one left by an unfinished run is kept too, and replaced
# with --force, which leaves no .partial behind.
for existing in a.h5 a.h5.partial; do
  echo old > $existing
  fails "$existing exists" --samples 10 -o a.h5 --no-plot
  [ "$(ls -A | grep -v err.txt)" = $existing ] && [ "$(cat $existing)" = old ] ||
    { ls -A >&2; exit 1; }
  "$korax" acquire --virtual --samples 10 -o a.h5 --no-plot --force >/dev/null
  $check samples a.h5 --frames 10 >/dev/null
  [ "$(ls -A | grep -v err.txt | tr '\n' ' ')" = "a.h5 a.json " ] || { ls -A >&2; exit 1; }
  rm a.h5 a.json
done

# Every file's place is checked before the device is touched: without a driver the complaint is
# about the file, not the device.
mkdir locked && chmod 555 locked
for case in "a.npy --plot absent/p.png:absent/p.png: No such file or directory" \
  "absent/a.npy:absent/a.npy.partial: No such file or directory" \
  "absent/a.h5:absent/a.h5.partial: No such file or directory" \
  "a.npy --plot locked/p.png:locked/p.png: Permission denied"; do
  [ "$(id -u)" != 0 ] || [ "${case#*locked}" = "$case" ] || continue  # root writes anywhere
  status=0
  # shellcheck disable=SC2086
  env -u KORAX_DRIVER_PLUGIN "$korax" acquire --samples 10 -o ${case%%:*} >/dev/null 2>err.txt ||
    status=$?
  [ "$status" = 1 ] && grep -qx "korax: cannot create ${case#*:}" err.txt ||
    { cat err.txt >&2; echo "$case: exit $status" >&2; exit 1; }
done
rmdir locked
[ -z "$(ls -A | grep -v err.txt)" ] || { ls -A >&2; exit 1; }

# No driver: a failure (1), and the file it would have written is not there.
for name in a.npy a.h5; do
  status=0
  "$korax" acquire --samples 10 -o $name >/dev/null 2>err.txt || status=$?
  [ "$status" = 1 ] && grep -q '^korax: open: ' err.txt || { cat err.txt >&2; exit 1; }
  [ -z "$(ls -A | grep -v err.txt)" ] || { ls -A >&2; exit 1; }
done
echo "korax acquire: ok"
