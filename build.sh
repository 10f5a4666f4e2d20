#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start the server here
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh bench  install what is missing, build the benchmarks
#   ./build.sh package  install what is missing, build, make the .deb in build/release
#   ./build.sh windows  install what is missing, cross-build quillmere.exe and its ZIP
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build libboost1.81-dev libboost-url1.81-dev libgtest-dev)
# CPack's .deb: dpkg-shlibdeps (dpkg-dev) works out Depends, `file` finds the binaries.
package_tools=(dpkg-dev file)

# The Windows build: Debian's mingw-w64 with posix threads (std::thread and
# Asio need them), Wine to run its tests, GoogleTest's sources to cross-build
# them, and the locales tools for the tests' second code page.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest locales)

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

# Wine takes a second ANSI code page (1251) from this locale, which must exist
# for Wine to convert file names under it.
prepare_windows_locale() {
  locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" localedef -i ru_RU -c -f UTF-8 ru_RU.UTF-8
}

# quillmere.exe cross-built, its unit tests under Wine, and the Linux build's
# integration tests run against it (the Linux build must be there first).
test_windows() {
  install_missing "${packages[@]}" "${windows_packages[@]}"
  prepare_windows_locale
  cmake --preset windows
  cmake --build --preset windows
  ctest --preset windows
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
    test_windows
    ;;
  package)
    install_missing "${packages[@]}" "${package_tools[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere
    (cd build/release && cpack)
    ;;
  windows)
    install_missing "${packages[@]}" "${windows_packages[@]}"
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target quillmere
    (cd build/windows && cpack)
    ;;
  bench)
    install_missing "${packages[@]}" libbenchmark-dev
    cmake --preset bench
    cmake --build --preset bench
    ;;
  *)
    echo "usage: $0 run|test|bench|package|windows" >&2
    exit 2
    ;;
esac
