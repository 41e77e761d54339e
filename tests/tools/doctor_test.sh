#!/bin/sh
# korax doctor end to end, against no plug-in, broken plug-ins and the virtual device:
# doctor_test.sh PATH-TO-KORAX PATH-TO-SIM-PLUGIN PATH-TO-PLUGIN-WITHOUT-ENTRY
#   PATH-TO-PLUGIN-THAT-REFUSES-THE-USER
set -eu
korax=$1
sim=$2
noEntry=$3
refusing=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset KORAX_DRIVER_PLUGIN KORAX_PLATFORM_ID KORAX_TRACE KORAX_FORCE_DRAVIK KORAX_SIM_DEVICES \
  KORAX_SIM_USB_FIRMWARE KORAX_SIM_SERIAL || true

# doctor EXPECTED-EXIT [VARIABLE=VALUE...] -- [ARGUMENTS...]: runs it into out.txt.
doctor() {
  expected=$1
  shift
  status=0
  env "$@" "$korax" doctor $selector > out.txt 2>&1 || status=$?
  [ "$status" = "$expected" ] || { cat out.txt >&2; echo "exit $status, expected $expected" >&2; exit 1; }
}
has() {  # has PATTERN: out.txt has a line matching it
  grep -q -- "$1" out.txt || { cat out.txt >&2; echo "missing: $1" >&2; exit 1; }
}
lastLine() {
  case "$(tail -n 1 out.txt)" in
    $1) ;;
    *) cat out.txt >&2; echo "last line is not: $1" >&2; exit 1 ;;
  esac
}
tab=$(printf '\t')
selector=

# No plug-in: both selectors tried, nothing answers, the next step names the variable.
doctor 1
has "^platform${tab}2, the NT drivers, the default"
has "^plug-in${tab}none (KORAX_DRIVER_PLUGIN not set)"
has "driver name${tab}.*KORAX: not found (last error 2)"
has "driver name${tab}.*KORAXU0: not found (last error 2)"
lastLine "next${tab}set KORAX_DRIVER_PLUGIN to *korax-sim-plugin.so)"

# Broken plug-ins: the reason is the loader's.
printf 'This is a text file, not a shared object; long enough for a whole ELF header to be read.\n' \
  > text.so
doctor 1 KORAX_DRIVER_PLUGIN=text.so
has "^plug-in${tab}$work/text.so (KORAX_DRIVER_PLUGIN=text.so)"
has "^plug-in loads${tab}no: .*invalid ELF header"
lastLine "next${tab}make KORAX_DRIVER_PLUGIN name a plug-in that loads*"
doctor 1 KORAX_DRIVER_PLUGIN="$noEntry"
has "^plug-in loads${tab}no: .*undefined symbol: korax_driver_plugin"
doctor 1 KORAX_DRIVER_PLUGIN=korax-sim-plugin.so
has "^plug-in loads${tab}no: $work/korax-sim-plugin.so: .*relative path is taken from the current"

# A device node this user may not open (last error 5): said so, and how to get access.
selector=0x10000
doctor 1 KORAX_DRIVER_PLUGIN="$refusing"
has "driver name${tab}.*KORAXU0: there, but this user may not open it (last error 5)"
lastLine "next${tab}a Dravik is plugged in but this user may not open it: install the udev rule*"
selector=

# The virtual PCI card: names, serial number, status word, signature, time; exit 0.
doctor 0 KORAX_DRIVER_PLUGIN="$sim" KORAX_SIM_DEVICES=pci:0 KORAX_SIM_SERIAL=4242
has "^plug-in loads${tab}yes"
has "^plug-in ABI${tab}version 1"
has "driver name${tab}.*KORAX: answers"
has "device${tab}PCI card 0"
has "serial number${tab}4242"
has "status word${tab}0xFFFF"
has "signature${tab}127, no logic"
has "driver operation${tab}[0-9]*\.[0-9] us"
has "^devices${tab}PCI card 0$"
if grep -q "KORAXU" out.txt; then cat out.txt >&2; echo "no Dravik answers" >&2; exit 1; fi
lastLine "result${tab}a device answered"

# The virtual Dravik on old firmware, asked for by its selector.
selector=0x10000
doctor 0 KORAX_DRIVER_PLUGIN="$sim" KORAX_SIM_DEVICES=dravik:0 KORAX_SIM_USB_FIRMWARE=0x20001
has "device${tab}Dravik 0"
has "firmware${tab}2.1 (0x20001), older than 7.0"
has "block count${tab}8"
has "serial number${tab}10000"
has "signature${tab}127"
if grep -q "PCI card" out.txt; then cat out.txt >&2; echo "a selector was given" >&2; exit 1; fi

# A loaded plug-in without that device, and the trace of what doctor did.
selector=0x10003
doctor 1 KORAX_DRIVER_PLUGIN="$sim" KORAX_SIM_DEVICES=dravik:0 KORAX_TRACE=trace.txt
has "^trace${tab}trace.txt"
lastLine "next${tab}the plug-in has no device of these names*"
grep -q '^plug-in .*: loaded, ABI version 1$' trace.txt
grep -q '^open \\\\.\\KORAXU3 -> fail 2$' trace.txt

# A platform that has no driver for the device asked for.
selector=0x10000
doctor 1 KORAX_DRIVER_PLUGIN="$sim" KORAX_PLATFORM_ID=1
has "reach${tab}none: the Dravik is reached only through the NT drivers"
lastLine "next${tab}the Dravik is reached only through the NT drivers*"

# A trace file that cannot be written, and a platform identifier that is no number.
selector=
doctor 1 KORAX_TRACE=/nonexistent/trace.txt KORAX_PLATFORM_ID=two
has "^trace${tab}cannot write /nonexistent/trace.txt: No such file or directory"
has "^platform${tab}unknown: .*KORAX_PLATFORM_ID=two is no number"
lastLine "next${tab}set KORAX_PLATFORM_ID to 0, 1 or 2*"

# A selector beyond 32 bits is no selector.
selector=0x100000000
doctor 2
has "SELECTOR: '0x100000000' is not a number from 0 to 0x7FFFFFFF"
has "usage: korax doctor \\[OPTIONS\\] \\[SELECTOR\\]"
echo "korax doctor: ok"
