# Sourced by the tests of the korax commands that run on the virtual devices of the driver plug-in,
# with the script's arguments PATH-TO-KORAX PATH-TO-PLUGIN: the plug-in in a clean environment,
# a working directory of its own, and the checks the scripts share.
set -eu
korax=$1
export KORAX_DRIVER_PLUGIN=$2
unset KORAX_PLATFORM_ID KORAX_TRACE KORAX_FORCE_DRAVIK KORAX_SIM_DEVICES KORAX_SIM_USB_FIRMWARE \
  KORAX_SIM_FIFO KORAX_SIM_SERIAL KORAX_SIM_PCI_ROM KORAX_SIM_PROGRAM_ROM KORAX_CONFIG \
  KORAX_SYSTEM_DIRECTORY || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # no firmware file here: a Dravik keeps its firmware
tab=$(printf '\t')
expect() {  # expect FILE LINE...: each line is in the file
  file=$1
  shift
  for line in "$@"; do
    grep -qx -- "$line" "$file" || { echo "missing in $file: $line" >&2; cat "$file" >&2; exit 1; }
  done
}
fails() {  # fails CODE ERR-PATTERN ARGUMENTS...: korax exits with CODE and says ERR-PATTERN
  code=$1 pattern=$2
  shift 2
  status=0
  "$korax" "$@" > out.txt 2> err.txt || status=$?
  test "$status" = "$code" || { echo "exit $status, not $code: $*" >&2; cat err.txt >&2; exit 1; }
  grep -q -- "$pattern" err.txt || { echo "no '$pattern': $*" >&2; cat err.txt >&2; exit 1; }
}
