#!/bin/sh
# Counts the guest instructions a program executes under qemu's user-mode
# emulator, from its own trace: each translated block is listed once with its
# instructions (-d in_asm) and logged at every execution (-d exec, with
# chaining off so that no execution goes unlogged); the sum over executions of
# the block's length is the count. Debian 12's qemu has no instruction-counting
# plug-in, and valgrind does not run aarch64 code here.
#   qemu_count.sh QEMU [QEMU-OPTIONS...] -- PROGRAM [ARGS...]
set -eu
qemu=$1
shift
opts=""
while [ "$1" != "--" ]; do opts="$opts $1"; shift; done
shift
# shellcheck disable=SC2086
"$qemu" $opts -d in_asm,exec,nochain "$@" 2>&1 >/dev/null | awk '
  /^IN:/ { inblk = 1; n = 0; next }
  inblk && /^0x/ { n++; next }
  inblk && /^$/ { inblk = 0; pend = n; next }
  /^Trace / { p = $3; if (pend > 0) { len[p] = pend; pend = 0 } total += len[p]; execs++ }
  END { printf "%.0f instructions in %.0f block executions\n", total, execs }'
