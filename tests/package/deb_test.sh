#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks its control fields and
# contents, runs Debian's lintian on it (no error or warning may remain),
# unpacks it into a temporary folder (nothing is installed) and runs the
# unpacked binary there: it must answer --help, listen, answer / and stop
# with status 0.
#   deb_test.sh BUILD_DIR CPACK VERSION
# VERSION is the package's, with its Debian revision (0.1.0-1).
set -euo pipefail
build=$1
cpack=$2
version=$3
work=$(mktemp -d /tmp/quillmere-deb-XXXXXX)
server=
cleanup() {
  if [ -n "$server" ]; then kill -KILL "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "deb_test: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmere ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description is empty"

# Every shared library the binary needs must come from a package in Depends.
depends=$(field Depends)
dpkg-deb -x "$deb" "$work/root"
binary=$work/root/usr/bin/quillmere
[ -x "$binary" ] || fail "no executable usr/bin/quillmere in the package"
for lib in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  # awk reads to the end: stopping early would fail the pipe under pipefail.
  path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib && !found { print $NF; found = 1 }')
  [ -n "$path" ] || fail "$lib is not on this machine"
  # dpkg knows a library by the path its package ships, with or without links.
  owner=
  for known in "$path" "$(readlink -f "$path")" "${path#/usr}" "$(readlink -f "$path" | sed 's|^/usr||')"; do
    owner=$(dpkg -S "$known" 2>/dev/null | head -1 | cut -d: -f1) || true
    [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no package on this machine holds $lib"
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "Depends ($depends) lacks $owner, which holds $lib"
done
docs=$work/root/usr/share/doc/quillmere
for doc in README.md SECURITY.md copyright changelog.Debian.gz; do
  [ -f "$docs/$doc" ] || fail "usr/share/doc/quillmere/$doc is missing"
done
[ "$(head -1 "$docs/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable format"
[[ "$(zcat "$docs/changelog.Debian.gz" | head -1)" == "quillmere ($version) "* ]] ||
  fail "changelog.Debian.gz does not start with version $version"
manual=$work/root/usr/share/man/man1/quillmere.1.gz
[ -f "$manual" ] || fail "usr/share/man/man1/quillmere.1.gz is missing"
for section in SETTINGS FILES SIGNALS "EXIT STATUS" "EVENT LOG"; do
  zcat "$manual" | grep -qx "\.SH \"\?$section\"\?" || fail "the manual page has no $section section"
done

# Debian's own checks of a binary package; what they report is printed.
command -v lintian >/dev/null || fail "lintian is not installed (Debian: lintian)"
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian reports errors or warnings:
$(cat "$work/lintian.txt")"
grep -v 'running with root privileges' "$work/lintian.txt" || true

# The unpacked binary points to the README unpacked beside it.
"$binary" --help >"$work/help.txt" || fail "--help exited with status $?"
grep -qF "$docs/README.md" "$work/help.txt" || fail "--help does not name $docs/README.md: $(cat "$work/help.txt")"

# The unpacked binary, in an empty folder but for a config.ini choosing any port.
mkdir "$work/run"
printf '[settings]\nport = 0\n' >"$work/run/config.ini"
(cd "$work/run" && exec "$binary" >"$work/out.txt" 2>"$work/err.txt" </dev/null) &
server=$!
# It listens within a second on an idle machine; the bound is for one that never does.
port=
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  port=$(sed -n 's|^Listening on http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$work/out.txt")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the unpacked server ended: $(cat "$work/err.txt")"
  sleep 0.1
done
[ -n "$port" ] || fail "the unpacked server printed no listening line"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
answer=$(timeout 120 cat <&3)
exec 3<&-
[[ $answer == "HTTP/1.1 200 "* ]] || fail "GET / answered: ${answer:0:200}"
[[ $answer == *"<title>Upload to quillmere</title>"* ]] || fail "GET / is not the upload form"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
[ "$status" -eq 0 ] || fail "the unpacked server exited with status $status after SIGTERM"
echo "deb_test: $(basename "$deb") ($depends) unpacks, serves / and stops"
