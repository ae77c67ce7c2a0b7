#!/bin/sh
# The program's CPU while idle: its window open, nothing running. Prints the CPU time of all its threads
# over 10 s (after 4 s to settle), in ms per second. Run under tests/harness (a sound server and a keyring):
#   tests/harness bench/idle_cpu.sh build/lumora
set -eu
program=${1:-build/lumora}
home=$(mktemp -d)
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
pid=$!
cpu() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d\n", sum }'; }
sleep 4
before=$(cpu)
sleep 10
after=$(cpu)
kill "$pid"
wait "$pid" 2>/dev/null || true
rm -rf "$home"
awk -v a="$before" -v b="$after" 'BEGIN { printf "idle with the window open: %.2f ms of CPU per second\n", (b - a) / 1e6 / 10 }'
