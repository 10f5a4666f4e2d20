#!/usr/bin/env bash
# The Debian package as a user makes it and as Debian checks it:
# - `./build.sh package` in a fresh copy of the sources (no build folder, no
#   git) makes the .deb, and `cmake --install` there installs the same files;
# - that .deb and the one cpack makes from this build folder, built from
#   sources in another folder, are the same byte for byte, and a package's
#   times are the last commit's (or, without git, the changelog's);
# - its control fields and contents, lintian with every tag counted (overrides
#   stated in packaging/lintian-overrides aside) and hardening-check on the
#   binary; then the binary unpacked into a temporary folder (nothing is
#   installed) answers --help, listens, answers / and stops with status 0.
#   deb_test.sh SOURCE_DIR BUILD_DIR CPACK VERSION
# BUILD_DIR is a build of the release preset; VERSION is the package's, with
# its Debian revision (0.1.0-1).
set -euo pipefail
source_dir=$1
build=$2
cpack=$3
version=$4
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

# The fresh copy: the sources as a tarball holds them, built as the README says.
copy=$work/fresh/quillmere
mkdir -p "$copy"
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
  # What git holds or would add: no build folder, no uploads, no npm packages.
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$source_dir" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar -C "$source_dir" --exclude=./build --exclude=node_modules -cf - . | tar -C "$copy" -xf -
fi
(cd "$copy" && env -u SOURCE_DATE_EPOCH CMAKE_BUILD_PARALLEL_LEVEL=3 ./build.sh package) \
  >"$work/fresh.log" 2>&1 || fail "./build.sh package failed in a fresh copy: $(tail -n 40 "$work/fresh.log")"
debs=("$copy"/build/release/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "./build.sh package made no single .deb: ${debs[*]}"
deb=${debs[0]}
cmake --install "$copy/build/release" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed after ./build.sh package: $(cat "$work/install.log")"
(cd "$work/installed" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./usr/\(.*[^/]\)$|\1|p' | sort >"$work/packaged.txt"
diff "$work/installed.txt" "$work/packaged.txt" >"$work/install.diff" ||
  fail "cmake --install and the package hold different files (< installed, > packaged):
$(cat "$work/install.diff")"

# Every file in a package carries one time: SOURCE_DATE_EPOCH's.
times() { dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time --utc | awk '{ print $4, $5 }' | sort -u; }
changelog_time=$(dpkg-parsechangelog -l "$build/changelog.Debian" -S Timestamp)
expected=$(date -u -d "@$changelog_time" '+%Y-%m-%d %H:%M:%S')
[ "$(times "$deb")" = "$expected" ] || fail "a copy without git packs times $(times "$deb"), not the changelog's $expected"

# The same sources built in another folder: this build, packed with the same time.
SOURCE_DATE_EPOCH=$changelog_time "$cpack" --config "$build/CPackConfig.cmake" -B "$work/again" \
  >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"
again=("$work"/again/*.deb)
cmp "$deb" "${again[0]}" >/dev/null || fail "the packages built in $copy and in $build differ:
$(cmp -l "$deb" "${again[0]}" | head -5)"
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
  env -u SOURCE_DATE_EPOCH "$cpack" --config "$build/CPackConfig.cmake" -B "$work/committed" \
    >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"
  committed=("$work"/committed/*.deb)
  expected=$(date -u -d "@$(git -C "$source_dir" log -1 --format=%ct)" '+%Y-%m-%d %H:%M:%S')
  [ "$(times "${committed[0]}")" = "$expected" ] ||
    fail "a git checkout packs times $(times "${committed[0]}"), not the last commit's $expected"
fi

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
# Each signal that stops the server is in its section.
signals=$(zcat "$manual" | sed -n '/^\.SH SIGNALS/,/^\.SH "EXIT STATUS"/p')
for signal in SIGINT SIGTERM SIGHUP; do
  [[ $signals == *"$signal"* ]] || fail "the manual page's SIGNALS section leaves out $signal"
done

# Debian's own checks of a binary package, every tag counted; what they
# report is printed.
command -v lintian >/dev/null || fail "lintian is not installed (Debian: lintian)"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian reports tags:
$(cat "$work/lintian.txt")"
grep -v 'running with root privileges' "$work/lintian.txt" || true
# The protections Debian's build flags give. Control-flow protection
# (-fcf-protection) is not among those of Debian 12's dpkg-buildflags.
command -v hardening-check >/dev/null || fail "hardening-check is not installed (Debian: devscripts)"
hardening-check --nocfprotection "$binary" >"$work/hardening.txt" 2>&1 ||
  fail "the packaged binary lacks a protection:
$(cat "$work/hardening.txt")"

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
