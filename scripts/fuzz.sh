#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer), seeds each from the real files of its
# format, runs every target (or those whose name contains one of NAME ...)
# for SECONDS (default 60) and prints one line per target: executions a
# second, coverage, findings. The corpus grows in $BUILD/fuzz-corpus/NAME;
# findings are kept in $BUILD/fuzz-findings/NAME/.
#
#   bash scripts/fuzz.sh [SECONDS] [NAME ...]
#
# QV_FUZZ_BUILD_DIR chooses the build folder (default build-fuzz),
# QV_FUZZ_JOBS how many targets run at the same time (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_EACH=${1:-60}
shift || true
NAMES=("$@")

bash scripts/install-deps.sh

BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${QV_FUZZ_JOBS:-1}
BUILD_JOBS=${QV_FUZZ_BUILD_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF >/dev/null
# The CAD library is loaded from the executables' folder at run time.
if ! cmake --build "$BUILD" -j "$BUILD_JOBS" --target quarvix_occ \
  $(cd fuzz && for f in *.cpp; do printf 'fuzz_%s ' "${f%.cpp}"; done) >"$BUILD/fuzz-build.log" 2>&1; then
  cat "$BUILD/fuzz-build.log"
  exit 1
fi

SEEDS=$BUILD/fuzz-seeds
mkdir -p "$SEEDS"

# Copies the files named on stdin into the seed folder of a target.
copy_seeds() {
  local dir=$1
  mkdir -p "$dir"
  while IFS= read -r f; do
    [ -f "$f" ] && cp -n "$f" "$dir/" 2>/dev/null || true
  done
}

OCCT=/usr/share/opencascade/data

# The largest input each target is given: megabyte seeds slow the mesh
# readers to tens of executions a second, small inputs explore far more.
max_len() {
  case $1 in
    OpenCascadeFiles) echo 131072 ;;
    PNGImage|JPEGImage|Mesh3DS) echo 32768 ;;
    *) echo 8192 ;;
  esac
}

# How long one input may take: the CAD reader gives OpenCASCADE a minute of
# processor time before it calls a file one it loops on.
timeout_for() {
  case $1 in
    OpenCascadeFiles) echo 200 ;;
    *) echo 25 ;;
  esac
}

# Fills the seed folder of target $1 from real files once (the folder stays
# for later runs) and adds the inputs of past findings.
seed() {
  local name=$1 dir=$SEEDS/$1
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    seed_from_files "$name" "$dir"
  fi
  # The inputs of past findings seed their target too.
  if [ -d "tests/data/fuzz/$name" ]; then
    cp -n tests/data/fuzz/"$name"/* "$dir/" 2>/dev/null || true
  fi
}

seed_from_files() {
  local name=$1 dir=$2
  case $name in
    STLReader|PlainMeshStream|CompressedMeshStream)
      ls "$OCCT"/stl/*.stl 2>/dev/null | copy_seeds "$dir" ;;
    GTSOBJReaders)
      find /usr/share -xdev \( -iname '*.obj' -o -iname '*.gts' \) -size -1M 2>/dev/null | head -50 | copy_seeds "$dir" ;;
    XMLReader|MeshTreeXML|SlideXML)
      ls tests/data/xml/*.xml 2>/dev/null | copy_seeds "$dir" ;;
    MarkingHandlerStream)
      ls tests/data/markings/*.xml 2>/dev/null | copy_seeds "$dir" ;;
    MeshTreeProject)
      # Scenes, an older project and module options saved by the program.
      QV_FUZZ_SEED_DIR="$ROOT/$dir" "$ROOT/$BUILD/fuzz_MeshTreeProject" -runs=0 >/dev/null 2>&1 || true ;;
    JPEGImage)
      find /usr/share -xdev \( -iname '*.jpg' -o -iname '*.jpeg' \) -size -256k 2>/dev/null | head -50 | copy_seeds "$dir" ;;
    PNGImage)
      find /usr/share -xdev -iname '*.png' -size -32k 2>/dev/null | sort | awk 'NR % 20 == 1' | head -300 | copy_seeds "$dir" ;;
    Mesh3DS)
      # 3DS files written by assimp from the small STL files.
      if command -v assimp >/dev/null; then
        for s in shape sh1; do
          [ -f "$OCCT/stl/$s.stl" ] && assimp export "$OCCT/stl/$s.stl" "$dir/$s.3ds" >/dev/null 2>&1 || true
        done
      fi ;;
    OpenCascadeFiles)
      # The first byte chooses the reader: even STEP, odd IGES.
      for f in "$OCCT"/step/*.step; do [ -f "$f" ] && { printf '\0'; cat "$f"; } >"$dir/$(basename "$f")"; done
      for f in "$OCCT"/iges/*.iges; do [ -f "$f" ] && { printf '\1'; cat "$f"; } >"$dir/$(basename "$f")"; done ;;
    OpenCascadeReply)
      # The triangles of an STL file, as the library would hand them out.
      [ -f "$OCCT/stl/shape.stl" ] && python3 - "$OCCT/stl/shape.stl" "$dir/shape" <<'PY'
import re, struct, sys
corners = re.findall(rb'vertex\s+(\S+)\s+(\S+)\s+(\S+)', open(sys.argv[1], 'rb').read())[:600]
floats = [float(x) for corner in corners for x in corner]
open(sys.argv[2], 'wb').write(b'\0' + struct.pack('<%df' % len(floats), *floats))
PY
      ;;
    SignedResource)
      # Files of a customisation: its XML, a picture and customer texts
      # (a type byte, a name byte, a 16-bit length, the bytes).
      python3 - "$dir/custom" "$(find /usr/share -xdev -iname '*.png' -size -4k 2>/dev/null | head -1)" <<'PY'
import struct, sys
xml = (b'<custom><id>4711</id><customer>ACME</customer><showsplash>1</showsplash><splashx>12</splashx>'
       b'<showlogo>1</showlogo><images><png>Logo</png></images><resources><txt>info_english</txt>'
       b'</resources></custom>')
texts = b'\xef\xbb\xbfGENERAL_OK = Fine\r\nGENERAL_TRAFFIC_BYTES = %d octets\r\n=x\r\n'
png = open(sys.argv[2], 'rb').read() if len(sys.argv) > 2 and sys.argv[2] else b''
def rec(t, n, b):
    return bytes([t, n]) + struct.pack('<H', len(b)) + b
open(sys.argv[1], 'wb').write(b'\0' + rec(0, 0, xml) + rec(2, 1, png) + rec(1, 3, b'Info for ACME') + rec(1, 4, texts))
PY
      ;;
    SettingsRegistryFile|SettingsReaders)
      # The layout the program writes, with every kind of value.
      printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<quarvixregistry version="1">' \
        ' <key><name>Software</name><key><name>QuarVix</name>' \
        '  <value><name>Language</name><type>integer</type><data>1</data></value>' \
        '  <value><name>LastFolder</name><type>string</type><data>%20/home/a b</data></value>' \
        '  <value><name>Blob</name><type>binary</type><data>00FF</data></value>' \
        '  <key><name>Settings</name><value><name>Unit</name><type>integer</type><data>%34</data></value></key>' \
        ' </key></key>' '</quarvixregistry>' >"$dir/reg.xml" ;;
  esac
}

# Runs target $1 and prints its line.
run_one() {
  local name=$1 exe=$BUILD/fuzz_$1
  local corpus=$BUILD/fuzz-corpus/$name findings=$BUILD/fuzz-findings/$name log=$BUILD/fuzz-logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  seed "$name"
  local before
  before=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  # -fork would survive a finding, but loses the per-target statistics; a
  # finding stops the run of its target.
  (cd "$BUILD" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$ROOT/$exe" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$name")" -timeout="$(timeout_for "$name")" \
      -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$ROOT/$findings/" "$ROOT/$corpus" "$ROOT/$SEEDS/$name") >"$log" 2>&1 || true
  local execs per cov after
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  per=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  after=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  # Crashes, leaks, time-outs and memory exhaustion are findings; inputs
  # that were merely slow are kept beside them and not counted.
  printf '%-22s %8s exec/s %10s execs  cov %6s  findings %d\n' "$name" "${per:-?}" "${execs:-?}" "${cov:-?}" \
    $((after - before))
}

TARGETS=()
for f in fuzz/*.cpp; do
  n=$(basename "$f" .cpp)
  if [ ${#NAMES[@]} -gt 0 ]; then
    keep=0
    for want in "${NAMES[@]}"; do
      [[ $n == *"$want"* ]] && keep=1
    done
    [ $keep -eq 1 ] || continue
  fi
  TARGETS+=("$n")
done

printf '%-22s %15s %16s  %10s  %s\n' target speed executions coverage findings
running=0
for n in "${TARGETS[@]}"; do
  run_one "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
echo "logs: $BUILD/fuzz-logs/, findings: $BUILD/fuzz-findings/"
