#!/usr/bin/env bash
# Runs a GUI test process. LeakSanitizer's tracer now and then crashes
# ("Tracer caught signal 11") in the leak check at the exit of a process
# that used Mesa's software renderer, on a loaded machine, after every test
# of the process had passed. Only that case is run again, at most four
# times after a short pause (it has struck three runs in a row while the
# neighbouring tests loaded the machine); every other failure, and a crash
# before the tests passed, stands.
set -u
rc=0
for attempt in 1 2 3 4 5; do
    out=$("$@" 2>&1)
    rc=$?
    printf '%s\n' "$out"
    [ "$rc" -eq 0 ] && exit 0
    if ! grep -q "^Tracer caught signal" <<<"$out" || ! grep -q "^\[  PASSED  \]" <<<"$out"; then
        exit "$rc"
    fi
    if [ "$attempt" -lt 5 ]; then
        echo "(the leak checker's tracer crashed after the tests passed: running again)"
        sleep 2
    fi
done
exit "$rc"
