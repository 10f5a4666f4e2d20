#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start the server here
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh bench  install what is missing, build the benchmarks and run
#                     the side-by-side benchmark (bench/run.sh; "bench quick"
#                     for one short round)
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

# Node and npm for the benchmark's upload peer, from Debian unless the
# machine has them already (another source's nodejs ships npm itself).
install_node() {
  command -v node >/dev/null || install_missing nodejs
  command -v npm >/dev/null || install_missing npm
}

# The peer's express and multer, exactly as bench/peers/package-lock.json pins them.
install_bench_peers() {
  install_node
  (cd bench/peers && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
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
    install_missing "${packages[@]}" libbenchmark-dev nginx wrk curl socat iproute2 procps
    install_bench_peers
    cmake --preset bench
    cmake --build --preset bench
    bench/run.sh "${2:-full}"
    ;;
  *)
    echo "usage: $0 run|test|bench [quick]" >&2
    exit 2
    ;;
esac
