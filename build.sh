#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start the server here
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh bench  install what is missing, build the benchmarks
#   ./build.sh package  install what is missing, build, make the .deb in build/release
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build libboost1.81-dev libboost-url1.81-dev libgtest-dev)
# CPack's .deb: dpkg-shlibdeps (dpkg-dev) works out Depends, `file` finds the binaries.
package_tools=(dpkg-dev file)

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

# The browser test's tools: Debian's Chromium and Node.js unless already there
# (any node and npm will do), a CJK font for its screenshots, and its pinned npm
# packages in tests/e2e/node_modules.
prepare_e2e() {
  local tools=(fonts-wqy-microhei)
  command -v chromium >/dev/null || tools+=(chromium)
  command -v node >/dev/null || tools+=(nodejs)
  command -v npm >/dev/null || tools+=(npm)
  install_missing "${tools[@]}"
  (cd tests/e2e && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
}

case "${1:-}" in
  run)
    install_missing "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere
    exec ./build/release/quillmere
    ;;
  test)
    install_missing "${packages[@]}" "${package_tools[@]}"
    prepare_e2e
    cmake --preset release
    cmake --build --preset release
    ctest --preset release
    ;;
  package)
    install_missing "${packages[@]}" "${package_tools[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere
    (cd build/release && cpack)
    ;;
  bench)
    install_missing "${packages[@]}" libbenchmark-dev
    cmake --preset bench
    cmake --build --preset bench
    ;;
  *)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
