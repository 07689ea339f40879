#!/usr/bin/env bash
# Runs a command in a private mount namespace whose usbcore shows a USB memory
# limit (usbfs_memory_mb) of LIMIT_MB, as the kernel's knob does, without
# touching the machine's own: usbfs_limit_run.sh LIMIT_MB COMMAND...
# Exits 77 (skipped) with the reason where that cannot be had.
set -u
limit=$1
shift
if ! unshare -m true 2>/dev/null; then
  echo "SKIP: mount namespaces are not available here (unshare -m needs root or user namespaces)"
  exit 77
fi
exec unshare -m --propagation private -- sh -c '
  mount -t tmpfs qzcam-usbcore /sys/module || { echo "SKIP: cannot mount over /sys/module"; exit 77; }
  mkdir -p /sys/module/usbcore/parameters
  echo "$0" > /sys/module/usbcore/parameters/usbfs_memory_mb
  QZCAM_USBFS_LIMITED=$0 exec "$@"' "$limit" "$@"
