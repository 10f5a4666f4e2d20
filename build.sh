#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start the server here
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh bench  install what is missing, build the benchmarks and run
#                     the side-by-side benchmark (bench/run.sh; "bench quick"
#                     for one short round)
#   ./build.sh package  install what is missing, build, make the .deb in build/release
#   ./build.sh fuzz [SECONDS]  build the fuzz targets, run each SECONDS (60)
#   ./build.sh windows  install what is missing, cross-build quillmere.exe and its ZIP
#   ./build.sh powercut [N]  build, run the power-cut tests over N cut points (5000)
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build libboost1.81-dev libboost-url1.81-dev libgtest-dev
  pkg-config libfuse3-dev fuse3 strace)
fuzz_packages=(clang-14 libclang-rt-14-dev)
# CPack's .deb: dpkg-shlibdeps (dpkg-dev) works out Depends and
# dpkg-parsechangelog the time of a copy without git, `file` finds the
# binaries, gzip packs the manual page; the package test runs Debian's lintian
# and hardening-check (devscripts).
package_tools=(dpkg-dev file gzip lintian devscripts)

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

# The Debian packages of Node and npm that the machine lacks: any node and
# npm will do (another source's nodejs ships npm itself).
missing_node() {
  command -v node >/dev/null || echo nodejs
  command -v npm >/dev/null || echo npm
}

# The benchmark's upload peer: its express and multer, exactly as
# bench/peers/package-lock.json pins them.
install_bench_peers() {
  # shellcheck disable=SC2046 # one word per package
  install_missing $(missing_node)
  (cd bench/peers && npm ci --prefer-offline --no-audit --no-fund --ignore-scripts --loglevel=error)
}

# The browser test's tools: Debian's Chromium and Node.js unless already there,
# a CJK font for its screenshots, the certificates npm needs to reach its
# registry, and its pinned npm packages in tests/e2e/node_modules.
prepare_e2e() {
  local tools=(fonts-wqy-microhei ca-certificates)
  command -v chromium >/dev/null || tools+=(chromium)
  # shellcheck disable=SC2207 # one word per package
  tools+=($(missing_node))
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

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan_tests() {
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
}

# The tests labelled "concurrent" under ThreadSanitizer.
tsan_tests() {
  cmake --preset tsan
  cmake --build --preset tsan
  ctest --preset tsan
}

fuzz_targets=(ini_file multipart_parser stored_file_path request_head)

# Runs fuzz_$1 for $2 seconds from its seeds in fuzz/corpus/$1; what it finds
# goes to build/fuzz/corpus/$1, a crashing input to build/fuzz/artifacts/.
fuzz_one() {
  local what=$1 seconds=$2 log=build/fuzz/$1.log
  mkdir -p "build/fuzz/corpus/$what" build/fuzz/artifacts
  if ! "build/fuzz/fuzz/fuzz_$what" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$what-" "build/fuzz/corpus/$what" "fuzz/corpus/$what" \
      >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz_$what failed; its log: $log" >&2
    return 1
  fi
  local done_line='s/^#\([0-9]*\)\s*DONE\s*cov: \([0-9]*\).* corp: \([^ ]*\).*/\1 runs, coverage \2, corpus \3/p'
  echo "fuzz_$what: no crash in $seconds s ($(sed -n "$done_line" "$log"))"
}

# Builds the fuzz targets and runs each for $1 seconds, two at a time.
fuzz_all() {
  local seconds=${1:-60} failed=0
  cmake --preset fuzz
  cmake --build --preset fuzz
  for ((i = 0; i < ${#fuzz_targets[@]}; i += 2)); do
    local pids=()
    for what in "${fuzz_targets[@]:i:2}"; do
      fuzz_one "$what" "$seconds" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  done
  return "$failed"
}

case "${1:-}" in
  run)
    install_missing "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere
    exec ./build/release/quillmere
    ;;
  test)
    install_missing "${packages[@]}" "${package_tools[@]}" "${fuzz_packages[@]}"
    prepare_e2e
    cmake --preset release
    cmake --build --preset release
    ctest --preset release
    test_windows
    asan_tests
    tsan_tests
    fuzz_all 30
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
    install_missing "${packages[@]}" libbenchmark-dev nginx wrk curl socat iproute2 procps golang-go
    install_bench_peers
    cmake --preset bench
    cmake --build --preset bench
    bench/run.sh "${2:-full}"
    ;;
  powercut)
    install_missing "${packages[@]}"
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillmere powercut_fs_tests powercut_server_tests \
      call_rules_tests call_order_tests
    # The file system's own cases, then the long run outside CTest's time limit.
    ctest --preset release -L powercut -E '^PowerCut[.]'
    POWERCUT_CUTS="${2:-5000}" build/release/tests/powercut/powercut_server_tests
    ;;
  fuzz)
    install_missing "${packages[@]}" "${fuzz_packages[@]}"
    fuzz_all "${2:-60}"
    ;;
  *)
    echo "usage: $0 run|test|bench [quick]|package|windows|fuzz [SECONDS]|powercut [N]" >&2
    exit 2
    ;;
esac
