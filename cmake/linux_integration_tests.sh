#!/bin/sh
# Runs the Linux build's integration test executable ($1) against the Windows
# build, or says what to build first when it is not there.
set -eu
if [ ! -x "$1" ]; then
  echo "The Linux build's integration tests are missing ($1)." >&2
  echo "Build them first: cmake --preset release && cmake --build --preset release" >&2
  echo "(./build.sh test does both, then runs these)." >&2
  exit 1
fi
exec "$1"
