#!/bin/sh
# The unit and device tests of an unsanitized build under Memcheck, within a time budget:
#   tests/valgrind/run-suite.sh BUILD-DIRECTORY BUDGET-SECONDS
# Each program runs whole; once the budget is spent no further one starts, and the list says which
# ran. Any Memcheck error, or a definite leak, fails the run. Left out: the programs that replace
# the global allocator (Memcheck has its own), and the long and sweep tests (hours here).
set -eu
build=$1
budget=$2
here=$(cd "$(dirname "$0")" && pwd)
programs="common/common_tests u2f/u2f_tests platform/platform_tests platform/platform_trace_tests
transport/transport_tests sim/sim_parts_tests tools/tool_tests acquisition/acquisition_tests
bringup/bringup_tests sim/sim_device_tests rom/pci_rom_tests rom/rom_tests"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$(date +%s)
ran=0
skipped=""
for program in $programs; do
  if [ $(($(date +%s) - started)) -ge "$budget" ]; then
    skipped="$skipped $program"
    continue
  fi
  begin=$(date +%s)
  status=0
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --suppressions="$here/gtest.supp" "$build/tests/$program" --gtest_brief=1 >"$log" 2>&1 ||
    status=$?
  if [ "$status" != 0 ]; then
    cat "$log" >&2
    echo "memcheck: $program failed (exit $status)" >&2
    exit 1
  fi
  echo "memcheck: $program clean, $(($(date +%s) - begin)) s"
  ran=$((ran + 1))
done
echo "memcheck: $ran programs clean in $(($(date +%s) - started)) s; not started (budget):${skipped:- none}"
