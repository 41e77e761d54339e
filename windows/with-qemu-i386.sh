#!/bin/sh
# Runs a command in a user and mount namespace of its own whose binfmt_misc hands IA-32 programs to
# qemu-i386: with-qemu-i386.sh COMMAND [ARGUMENTS...]
# Wine's 32-bit loader is an IA-32 Linux program. Some kernels run no IA-32 code at all (a virtual
# machine without 32-bit mode gives "Exec format error"); through qemu's user-mode emulation Wine's
# 32-bit side, and the 32-bit Windows programs it runs, work there too (with qemu 9 or later a Wine
# start takes about a second; qemu 7.2 takes a minute). The registration is private to the
# namespace (a sandboxed binfmt_misc mount), so nothing outside sees it.
set -eu
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
if [ "${KORAX_QEMU_NAMESPACE:-}" != 1 ]; then
  export KORAX_QEMU_NAMESPACE=1
  exec unshare --user --map-root-user --mount "$0" "$@"
fi
qemu=$(command -v qemu-i386 || command -v qemu-i386-static)
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# An i386 ELF executable or shared object: its magic and mask, as qemu's own binfmt list has them.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":qemu-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
# Wine maps the shared user data and its reserved areas at fixed low addresses; qemu must leave the
# whole 32-bit space to the guest for that.
export QEMU_RESERVED_VA=0xffff0000
exec "$@"
