#!/usr/bin/env bash
# The Windows ZIP, built by CPack from a Windows build folder: one folder
# holding quillmere.exe, config.ini, README.txt and LICENSE and nothing else
# (no developers' README.md), both texts with CR LF line ends for Notepad.
#   zip_test.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$1
cpack=$2
version=$3
work=$(mktemp -d /tmp/quillmere-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "zip_test: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
zip=$work/out/quillmere-$version-win64.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip"): $(ls "$work/out")"
python3 -m zipfile -e "$zip" "$work/unpacked"
folder=$work/unpacked/quillmere-$version-win64
listed=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listed" = "LICENSE README.txt config.ini quillmere.exe " ] ||
  fail "the ZIP's folder holds: $listed"
for text in README.txt config.ini; do
  # Every line ends with CR LF: no line feed without a carriage return before it.
  lines=$(tr -cd '\n' <"$folder/$text" | wc -c)
  crlf=$(grep -c $'\r$' "$folder/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text has $lines lines, $crlf of them ending CR LF"
done
[[ "$(head -1 "$folder/README.txt")" == "quillmere $version for Windows"$'\r' ]] ||
  fail "README.txt does not start with quillmere $version for Windows"
grep -q 'Press Enter\|double-click' "$folder/README.txt" || fail "README.txt does not say how to start it"
echo "zip_test: $(basename "$zip") holds $listed"
