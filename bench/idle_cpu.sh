#!/bin/sh
# The program's CPU while idle: its window open, nothing running. Prints the CPU time of all its threads
# over 10 s (after 4 s to settle), in ms per second. Run under tests/harness (a sound server and a keyring):
#   tests/harness bench/idle_cpu.sh build/lumora
# Each thread is counted by its own run time, so a thread that ends between the two readings cannot make the
# sum go down: what it ran in between is counted as far as the first reading (a lower bound), and the
# threads that ended are named in the answer.
set -eu
program=${1:-build/lumora}
home=$(mktemp -d)
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
pid=$!
# One line a thread: its id and its run time in ns.
threads() {
    for task in /proc/"$pid"/task/*; do
        read -r ns _ <"$task/schedstat" 2>/dev/null && echo "${task##*/} $ns"
    done
}
sleep 4
threads >"$home/before"
sleep 10
threads >"$home/after"
kill "$pid"
wait "$pid" 2>/dev/null || true
awk 'NR == FNR { before[$1] = $2; next }
     { ran += ($1 in before) ? $2 - before[$1] : $2; seen[$1] = 1 }
     END {
         for (tid in before) if (!(tid in seen)) ended++
         printf "idle with the window open: %.2f ms of CPU per second", ran / 1e6 / 10
         if (ended) printf " (%d threads ended meanwhile, counted up to the first reading)", ended
         printf "\n"
     }' "$home/before" "$home/after"
rm -rf "$home"
