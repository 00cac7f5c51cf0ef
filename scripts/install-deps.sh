#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: it asks apt only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libgmp-dev libssl-dev
  liblua5.1-0-dev lib3ds-dev libcurl4-openssl-dev
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libtbb-dev
  qt6-base-dev libqt6opengl6-dev libgl1-mesa-dri libglu1-mesa-dev
  # fuzzing (scripts/fuzz.sh): clang's libFuzzer and sanitizer run-times
  libclang-rt-14-dev
  # GUI tests
  xvfb xauth x11-utils
  # peer programs and real files used by the tests
  admesh assimp-utils libgts-bin libxml2-utils libxml2-dev python3 view3dscene
  occt-misc openscad openscad-testing-data libcgal-demo libcgal-dev libopenmesh-dev
  # bench only: the gear benchmark builds its peer with MCAD's involute_gears.scad
  openscad-mcad
  # test only, never linked: VTK writes the X3D and VRML files the X3D reader is checked on
  python3-vtk9
  # test only, never linked: Java's Fast Infoset library writes and reads binary X3D beside ours
  libfastinfoset-java default-jdk-headless
  # bench only: the slicer benchmark runs beside CuraEngine
  cura-engine
  # bench only: the companion link benchmark copies beside socat
  socat
  # test only: the network project tests go through an authenticating proxy;
  # bench only: the network project benchmark runs beside curl
  tinyproxy-bin curl
  # whole-process timings of the benchmarks (/usr/bin/time -v)
  time
  # test and benchmark only, never linked: Clipper checks the 2D boolean graph
  libpolyclipping-dev
  # test and benchmark only, headers: Boost.Geometry's simplify checks the point reduction
  libboost-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# Runs apt-get. While another process holds the package lock (an automatic
# update, another installation), waits for it, saying so, for up to
# QV_APT_LOCK_WAIT seconds (default 300) instead of failing with apt's error.
apt_get() {
  local waited=0 limit=${QV_APT_LOCK_WAIT:-300} out status
  while :; do
    status=0
    out=$($SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then
      [ -z "$out" ] || printf '%s\n' "$out"
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to acquire|unable to lock' <<<"$out"; then
      printf '%s\n' "$out" >&2
      return "$status"
    fi
    if [ "$waited" -ge "$limit" ]; then
      echo "another process still holds the package lock after ${limit} s; run this script again once it is done" >&2
      return "$status"
    fi
    if [ "$waited" -eq 0 ]; then
      echo "another process holds the package lock (an update or installation is running); waiting up to ${limit} s for it ..."
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

echo "installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
