#!/usr/bin/env bash
# Loading a part as a whole process, start to exit, beside admesh: the
# program bench_LoadPart (vertices merged, edges paired, as the import does)
# against "admesh FILE" and "admesh -e FILE", on a generated closed sphere of
# 2,000,000 facets and on a real part, with transparent huge pages as the
# system has them and switched off (bench_NoTHP). The programs run in turn,
# the order rotating from run to run, so that load from other work on the
# machine falls on all of them alike. Wall time from the shell's clock, peak
# resident size from /usr/bin/time -v; medians of RUNS runs.
#   scripts/bench-load-part.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build-bench}
RUNS=${2:-11}
LOAD="$BUILD/bench_LoadPart"
NOTHP="$BUILD/bench_NoTHP"
REAL=${QV_BENCH_REAL_PART:-/usr/share/opencascade/data/stl/head.stl}
for p in "$LOAD" "$NOTHP"; do
  [ -x "$p" ] || { echo "missing $p (build the benchmarks first)" >&2; exit 1; }
done
command -v admesh >/dev/null || { echo "admesh is not installed (package admesh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$LOAD" --write-sphere 2000000 "$WORK/sphere.stl" >/dev/null
PARTS=("$WORK/sphere.stl")
if [ -f "$REAL" ]; then PARTS+=("$REAL"); else echo "no real part at $REAL (package occt-misc)" >&2; fi

calc() { awk "BEGIN {print $1}"; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

# One run: wall seconds, user, system, peak KiB.
run() {
  local out="$WORK/time.txt" t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$WORK/err.txt" || { cat "$WORK/err.txt" >&2; return 1; }
  t1=$(date +%s%N)
  awk -v w="$(( t1 - t0 ))" '
    /User time/ {u=$NF} /System time/ {s=$NF} /Maximum resident/ {m=$NF}
    END {printf "%.4f %s %s %s\n", w/1e9, u, s, m}' "$out"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); THP setting: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo "medians of $RUNS runs each, the three programs alternating in rotating order"
printf "%-12s %-4s %9s %9s %9s %8s %8s | %7s %7s %7s %7s %7s %7s | %8s %8s %8s %7s\n" \
  part THP ours_s admesh_s adm-e_s r_adm r_adm-e ours_u ours_sy adm_u adm_sy adme_u adme_sy ours_MB adm_MB adme_MB B/tri
for part in "${PARTS[@]}"; do
  facets=$("$LOAD" "$part" | awk '{print $1}')
  for thp in on off; do
    pre=()
    [ "$thp" = off ] && pre=("$NOTHP")
    names=(ours admesh admeshe)
    cmds=("$LOAD $part" "admesh $part" "admesh -e $part")
    : >"$WORK/ours" ; : >"$WORK/admesh" ; : >"$WORK/admeshe"
    for ((i = 0; i < RUNS; i++)); do
      for ((k = 0; k < 3; k++)); do
        j=$(( (i + k) % 3 ))
        # shellcheck disable=SC2086
        run "${pre[@]}" ${cmds[$j]} >>"$WORK/${names[$j]}"
      done
    done
    col() { awk -v c="$2" '{print $c}' "$WORK/$1" | median; }
    o=$(col ours 1); a=$(col admesh 1); e=$(col admeshe 1)
    printf "%-12s %-4s %9.3f %9.3f %9.3f %8.2f %8.2f | %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f | %8.1f %8.1f %8.1f %7.1f\n" \
      "$(basename "$part")" "$thp" "$o" "$a" "$e" "$(calc "$o / $a")" "$(calc "$o / $e")" \
      "$(col ours 2)" "$(col ours 3)" "$(col admesh 2)" "$(col admesh 3)" "$(col admeshe 2)" "$(col admeshe 3)" \
      "$(calc "$(col ours 4) * 1024 / 1000000")" "$(calc "$(col admesh 4) * 1024 / 1000000")" \
      "$(calc "$(col admeshe 4) * 1024 / 1000000")" "$(calc "$(col ours 4) * 1024 / $facets")"
  done
done
