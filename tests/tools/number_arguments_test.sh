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

expect 2 "$(printf 'korax: not a status code: -9223372036854775808\nusage: korax status [CODE...]')" \
  "$korax" status -9223372036854775808
expect 2 "$(printf 'korax: not a status code: 2147483648\nusage: korax status [CODE...]')" \
  "$korax" status 2147483648
expect 2 "$(printf 'korax: not a status code: +1\nusage: korax status [CODE...]')" "$korax" status +1
expect 0 "$(printf '30\tOut of memory.')" "$korax" status 030
expect 0 "$(printf '%s\t%s' -2147483648 \
  'Unknown driver status value. Internal error.  (no message of its own)')" \
  "$korax" status -2147483648
# A selector is 32 bits: 0x100000000 is no PCI card 0.
expect 2 "$(printf "korax: SELECTOR is a 32-bit number, not '0x100000000'\nusage: korax info [SELECTOR]")" \
  "$korax" info 0x100000000
expect 2 "$(printf "korax: SELECTOR is a 32-bit number, not ' 0'\nusage: korax info [SELECTOR]")" \
  "$korax" info " 0"
expect 2 "$(printf 'korax: not an error code: 0x100000000\nusage: korax error CODE...')" \
  "$korax" error 0x100000000
exit $failed
