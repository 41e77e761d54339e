#!/bin/sh
# The bash completion of korax, against the built tool: commands, a command's options, nested
# commands, and the tool's own options apart from those its command list mentions.
# completion_test.sh PATH-TO-KORAX PATH-TO-COMPLETION-SCRIPT
set -eu
korax=$1
script=$2
complete_line() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _korax; echo "${COMPREPLY[*]}"' \
    complete "$script" "$korax" "$@"
}
expect() {
  expected=$1
  shift
  got=$(complete_line "$@")
  [ "$got" = "$expected" ] || { echo "completing '$*': '$got', not '$expected'" >&2; exit 1; }
}
expect "acquire" ac
expect "pci-rom" pci
expect "--virtual" acquire --vi
expect "--inputs --interval" acquire --virtual --in
expect "check" hex ch
expect "--version" --v
