#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: it asks apt only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libgmp-dev libssl-dev
  liblua5.1-0-dev lib3ds-dev
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libtbb-dev
  qt6-base-dev libqt6opengl6-dev libgl1-mesa-dri libglu1-mesa-dev
  # GUI tests
  xvfb xauth x11-utils
  # peer programs and real files used by the tests
  admesh assimp-utils libgts-bin libxml2-utils libxml2-dev python3 view3dscene
  occt-misc openscad-testing-data libcgal-demo libcgal-dev libopenmesh-dev
  # test only, never linked: VTK writes the X3D and VRML files the X3D reader is checked on
  python3-vtk9
  # bench only: the slicer benchmark runs beside CuraEngine
  cura-engine
  # whole-process timings of the benchmarks (/usr/bin/time -v)
  time
  # test and benchmark only, never linked: Clipper checks the 2D boolean graph
  libpolyclipping-dev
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
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
