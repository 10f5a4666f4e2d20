#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start the server here
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh bench  install what is missing, build the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build libboost1.81-dev libboost-url1.81-dev libgtest-dev)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

case "${1:-}" in
  run)
    install_missing "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere
    exec ./build/release/quillmere
    ;;
  test)
    install_missing "${packages[@]}"
    cmake --preset release
    cmake --build --preset release
    ctest --preset release
    ;;
  bench)
    install_missing "${packages[@]}" libbenchmark-dev
    cmake --preset bench
    cmake --build --preset bench
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
