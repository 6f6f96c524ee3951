#!/usr/bin/env bash
# Installs, with apt-get, what a fresh Debian 12 machine lacks to build and test the project
# (clang and its runtime libraries for the fuzz targets and the ThreadSanitizer pass; the
# window's tests lay it out with two font sets, DejaVu and Noto; the Chinese window loads Qt's
# own translations; the Python module builds with pybind11 and is tested with pytest, NumPy
# and jsonschema, all Debian's).
# With --screenshots also what scripts/screenshots.sh needs (a virtual display).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libinih-dev libcli11-dev
  qt6-base-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-jsonschema
  jq
  fonts-dejavu-core fonts-noto-cjk fonts-noto-mono qt6-translations-l10n
)
case "${1:-}" in
  --screenshots) packages+=(xvfb) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
