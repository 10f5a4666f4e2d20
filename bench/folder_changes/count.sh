#!/bin/sh
# Counts, for a few requests, how often the work of one request changes
# folder of src/ on each thread: builds the server with every function of
# its own sources instrumented (into BUILD, default build/folder-changes),
# runs it once per request and reads the entries between the request's first
# byte and its answer. See count.py for what is counted.
#   bench/folder_changes/count.sh [BUILD]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/folder-changes}
mkdir -p "$build"
g++ -std=c++20 -O2 -c "$here/trace.cpp" -o "$build/trace.o"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=-finstrument-functions -finstrument-functions-exclude-file-list=/usr/include -fno-pie -gdwarf-4" \
  "-DCMAKE_EXE_LINKER_FLAGS=-no-pie $build/trace.o" >/dev/null
rm -f "$build/quillmere"  # relinked with this trace.o
cmake --build "$build" -j3 --target quillmere >/dev/null
python3 "$here/count.py" "$build/quillmere" "$source_dir"
