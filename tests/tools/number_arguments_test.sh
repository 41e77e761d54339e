#!/bin/sh
# The korax command's number arguments are read strictly and range-checked:
# number_arguments_test.sh PATH-TO-KORAX PATH-TO-SIM-PLUGIN.
set -u
korax=$1
export KORAX_DRIVER_PLUGIN=$2
failed=0
expect() {  # expect EXIT-CODE EXPECTED-OUTPUT COMMAND...: stdout and stderr together
  code=$1 expected=$2
  shift 2
  output=$("$@" 2>&1)
  status=$?
  if [ "$status" != "$code" ] || [ "$output" != "$expected" ]; then
    printf '%s\n  expected %s: %s\n  got %s: %s\n' "$*" "$code" "$expected" "$status" "$output" >&2
    failed=1
  fi
}

# refused ARGUMENT-NAME TEXT RANGE COMMAND...: a usage error naming the argument, what was given and
# the range, in the same words for every number argument of every command.
refused() {
  name=$1 text=$2 range=$3
  shift 3
  expect 2 "$(printf "korax: %s: '%s' is not %s (decimal or 0x-hexadecimal)\nusage: korax %s\n(korax %s --help tells more)" \
    "$name" "$text" "$range" "$USAGE" "$COMMAND")" "$korax" "$@"
}
int32="a number from -2147483648 to 0x7FFFFFFF"
COMMAND=status USAGE="status [CODE...]"
refused CODE -9223372036854775808 "$int32" status -9223372036854775808
refused CODE 2147483648 "$int32" status 2147483648
refused CODE +1 "$int32" status +1
expect 0 "$(printf '30\tOut of memory.')" "$korax" status 030
expect 0 "$(printf '%s\t%s' -2147483648 \
  'Unknown driver status value. Internal error.  (no message of its own)')" \
  "$korax" status -2147483648
# A selector is 32 bits: 0x100000000 is no PCI card 0.
COMMAND=info USAGE="info [OPTIONS] [SELECTOR]"
refused SELECTOR 0x100000000 "$int32" info 0x100000000
refused SELECTOR " 0" "$int32" info " 0"
COMMAND=error USAGE="error CODE..."
refused CODE 0x100000000 "a 32-bit word from -2147483648 to 0xFFFFFFFF" error 0x100000000
COMMAND=doctor USAGE="doctor [OPTIONS] [SELECTOR]"
refused SELECTOR 0x80000000 "a number from 0 to 0x7FFFFFFF" doctor 0x80000000
COMMAND="u2f extract" USAGE="u2f extract [OPTIONS] FILE"
refused --chip 0x1g "a 32-bit word from -2147483648 to 0xFFFFFFFF" u2f extract f --chip 0x1g --output o
exit $failed
