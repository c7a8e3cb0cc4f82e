#!/bin/sh
# Builds the release configuration and runs ZR7700S from the demo folder build/demo, with the
# simulated fiscal module as its PPEKK (the adapter starts it through PPEKK/start_PPEKK.sh).
# Ctrl-C ends the program through its own close; the demo PPEKK is stopped afterwards. Arguments go to
# the program ("sh scripts/run.sh --end-hold" ends a receipt's hold without a display).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
# The program, its library and the demo PPEKK only; the benchmarks build with a plain
# "cmake --build --preset release".
cmake --build --preset release -j "$jobs" --target ZR7700S skarn fmsim
sh scripts/demo.sh build/demo build/release
demo=$(pwd)/build/demo

# The PPEKK's pid file as it was before the program started: only a PPEKK this run's program
# started is stopped (a refused second copy leaves the running copy's PPEKK alone, and a pid file
# left by an earlier run names no process of ours).
ppekk_pid() { cat "$demo/PPEKK/ppekk.pid" 2>/dev/null || true; }
ppekk_before=$(ppekk_pid)
# Only a pid file of this user's that no other account may write names a group to end (a link, or a
# file the group may write, could name any of this user's processes).
ppekk_pid_trusted() {
    [ -n "$(find "$demo/PPEKK/ppekk.pid" -prune -type f -user "$(id -u)" ! -perm /022 2>/dev/null)" ]
}

stop_ppekk() {
    if [ -s "$demo/PPEKK/ppekk.pid" ] && ppekk_pid_trusted && [ "$(ppekk_pid)" != "$ppekk_before" ]; then
        group=$(ppekk_pid)
        case $group in
            '' | *[!0-9]*) ;;
            *) [ "$group" -gt 1 ] && kill -TERM "-$group" 2>/dev/null || true ;;
        esac
    fi
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "No display: ZR7700S runs offscreen; its message boxes go to standard error (this terminal)"
    echo "and take their default answer."
fi
echo "Drop a bill under a temporary name, then rename it into the input folder:" \
     "cp build/demo/samples/sale-cash-two-vat-rates.txt build/demo/in/.R1.tmp &&" \
     "mv build/demo/in/.R1.tmp build/demo/in/R1.txt. The result: build/demo/info.txt." \
     "The bill format: docs/bills.md. Ctrl-C ends the program."
# The program ends on Ctrl-C by itself; the script waits for it, then stops the demo PPEKK.
trap ':' INT TERM
status=0
(cd "$demo" && exec ./ZR7700S "$@") || status=$?
stop_ppekk
exit "$status"
