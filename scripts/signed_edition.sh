#!/usr/bin/env bash
# Authenticode end to end under wine64 (test win64.signed_edition_e2e), as an operator
# ships a release: pack, sign, publish. The demo edition is packed onto Launcher.exe and
# signed with osslsigncode and a self-signed certificate made here; `osslsigncode verify`
# passes, and `pack_edition --check` reads the edition through the signature. publish_site
# builds the demo's game site for it (and checks it over http). The signed launcher starts,
# reads its edition (the log's `edition read:` line) and plays the game through the site
# (the stand-in movie fetches every resource with the content server's bytes). Then a newer
# build is packed, signed and published with its signed version document (the SHA-256 is
# over the signed file): the old launcher updates itself, the script swaps the signed file
# in, and the new launcher reads its new version and plays; `osslsigncode verify` passes on
# the swapped executable.
#   signed_edition.sh LAUNCHER_EXE BUILD_ROOT SOURCE_DIR [OUT_DIR]
# BUILD_ROOT holds native/tools (pack_edition, make_swf, make_version_doc, publish_site).
# Needs the Wine environment of scripts/wine-env.sh (DISPLAY, WINEPREFIX) and osslsigncode.
set -euo pipefail
EXE=${1:?Launcher.exe}
BUILD_ROOT=$(cd "${2:?build root}" && pwd)
NATIVE=$BUILD_ROOT/native/tools
SRC=${3:?source directory}
OUT=${4:-}
W64=/usr/lib/wine/wine64
T=$(mktemp -d /tmp/signed-edition-e2e.XXXXXX)
SITE=$T/site
APID=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" stop "$SITE" >/dev/null 2>&1 || true
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- launcher log" >&2; tail -n 40 "$T/launcher.log" >&2 || true;
         echo "--- stand-in log" >&2; tail -n 20 "$T/standin.log" >&2 || true; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
wait_line() { # pattern seconds file
  local i
  for i in $(seq $(($2 * 10))); do
    grep -q -- "$1" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
crc() { python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$1"; }
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/setup.sh)"

LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" start "$SITE" >/dev/null
PORT=$(cat "$SITE/port")
CDN=$SITE/www/cdn
GAME_LINK=http://127.0.0.1:$PORT/play.php?sid=1
FIRST_PORT=$((21000 + RANDOM % 20000))

# The publisher's two keys: Authenticode's certificate (self-signed, for the test only)
# and the update key pair.
mkdir -p "$T/cert" "$T/app" "$T/new"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Launcher Test Publisher" \
  -keyout "$T/cert/key.pem" -out "$T/cert/cert.pem" 2>"$T/openssl.err" || { cat "$T/openssl.err" >&2; fail "no certificate"; }
UPDATE_KEY=$("$NATIVE/make_version_doc" --make-key "$T/publisher.key" 2>/dev/null | sed -n 's/^updateKey=//p')
[ -n "$UPDATE_KEY" ] || fail "no update key"

# pack and sign: the demo edition at this site, with its update server, at a version.
release() { # version out
  rm -rf "$T/edition"; mkdir -p "$T/edition"
  cp -r "$SRC/demo/edition/." "$T/edition/"
  sed -i "s|http://127.0.0.1:8080/|http://127.0.0.1:$PORT/|g; s|^connectPort=.*|connectPort=$FIRST_PORT|;
          s|^firstUrl=.*|firstUrl=$GAME_LINK|; s|^port=.*|port=$PORT|; s|^version=.*|version=$1|;
          s|^versionUrl=.*|versionUrl=/upd/version.txt|; s|^exeUrl=.*|exeUrl=/upd/Launcher.exe|;
          s|^\[global\]\r\?$|&\nupdateKey=$UPDATE_KEY|" "$T/edition/cg.txt"
  "$NATIVE/pack_edition" --exe "$EXE" --dir "$T/edition" --out "$T/packed-$1.exe" >/dev/null
  osslsigncode sign -certs "$T/cert/cert.pem" -key "$T/cert/key.pem" -n "Demo Edition" \
    -h sha256 -in "$T/packed-$1.exe" -out "$2" >"$T/sign.out" 2>&1 || { cat "$T/sign.out" >&2; fail "signing $1"; }
  osslsigncode verify -in "$2" -CAfile "$T/cert/cert.pem" >"$T/verify-$1.out" 2>&1 ||
    { cat "$T/verify-$1.out" >&2; fail "osslsigncode verify of $1"; }
  echo "$1: signed, osslsigncode verify: $(grep -m1 -o 'Signature verification: ok' "$T/verify-$1.out")" |
    tee -a "$T/report.txt"
  local status=0
  "$NATIVE/pack_edition" --check "$2" >"$T/check-$1.txt" || status=$?
  [ "$status" -le 1 ] && grep -q '^edition: 0 errors' "$T/check-$1.txt" ||
    { cat "$T/check-$1.txt" >&2; fail "pack_edition --check of the signed $1"; }
  echo "$1: pack_edition --check of the signed file: $(tail -n 1 "$T/check-$1.txt")" | tee -a "$T/report.txt"
}
release 1.0.0 "$T/app/Launcher.exe"
cmp -s "$T/packed-1.0.0.exe" "$T/app/Launcher.exe" && fail "signing left the file as it was"
LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe" |
  sed 's/^/site check: /' | tee -a "$T/report.txt"
export LAUNCHER_LOG=$(winpath "$T/launcher.log") LAUNCHER_STANDIN_LOG=$(winpath "$T/standin.log")

check_fetches() { # name
  local f
  for f in res/a.dat res/b.dat res/ui/c.txt; do
    grep -qx "fetch $f ok $(stat -c %s "$CDN/$f") $(crc "$CDN/$f")" "$T/standin.log" ||
      fail "$1: $f not fetched with the content server's bytes"
  done
}

# First start: no update is published yet; the signed launcher plays.
$W64 "$T/app/Launcher.exe" >/dev/null 2>&1 &
APID=$!
wait_line 'edition read: .*version="1.0.0"' 120 "$T/launcher.log" || fail "the signed launcher did not read its edition"
wait_line "fetch res/ui/c.txt" 180 "$T/standin.log" || fail "the signed launcher did not play"
check_fetches first
grep -m1 'edition read:' "$T/launcher.log" | sed 's/^ *[0-9]* ms t[0-9]* \[2\] /first start: /' | tee -a "$T/report.txt"
kill "$APID" 2>/dev/null || true
wait "$APID" 2>/dev/null || true
APID=
[ -n "$OUT" ] && cp "$T/launcher.log" "$OUT/signed-first-launcher.log"

# A newer build: packed, signed, then published with the document over the signed file.
release 1.1 "$T/new/Launcher.exe"
LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe" \
  --launcher "$T/new/Launcher.exe" --key "$T/publisher.key" --update-out "$SITE/www" |
  sed 's/^/site check with the update: /' | tee -a "$T/report.txt"
cmp -s "$SITE/www/upd/Launcher.exe" "$T/new/Launcher.exe" || fail "the published build is not the signed file"
[ "$(sed -n 2p "$SITE/www/upd/version.txt")" = "sha256 $(sha256sum "$T/new/Launcher.exe" | cut -d' ' -f1)" ] ||
  fail "the document's digest is not over the signed file"

# Second start: the signed old launcher updates itself to the signed new one, which plays.
rm -f "$T/launcher.log" "$T/standin.log"
$W64 "$T/app/Launcher.exe" >/dev/null 2>&1 &
APID=$!
wait_line "self-update: 1.1 is signed with the edition's update key" 120 "$T/launcher.log" ||
  fail "the signed document was not taken"
wait_line 'verified, script written; quitting' 180 "$T/launcher.log" || fail "the signed build was not verified"
wait "$APID" 2>/dev/null || true
APID=
wait_line 'edition read: .*version="1.1"' 240 "$T/launcher.log" || fail "the new signed launcher did not start"
wait_line "fetch res/ui/c.txt" 180 "$T/standin.log" || fail "the new signed launcher did not play"
check_fetches second
cmp -s "$T/app/Launcher.exe" "$T/new/Launcher.exe" || fail "the signed build was not swapped in"
osslsigncode verify -in "$T/app/Launcher.exe" -CAfile "$T/cert/cert.pem" >"$T/verify-swapped.out" 2>&1 ||
  { cat "$T/verify-swapped.out" >&2; fail "osslsigncode verify of the swapped executable"; }
grep 'edition read:' "$T/launcher.log" | tail -n 1 | sed 's/^ *[0-9]* ms t[0-9]* \[2\] /after the update: /' |
  tee -a "$T/report.txt"
echo "after the update: osslsigncode verify of the swapped executable: $(grep -m1 -o 'Signature verification: ok' "$T/verify-swapped.out")" |
  tee -a "$T/report.txt"
[ -n "$OUT" ] && cp "$T/launcher.log" "$OUT/signed-update-launcher.log" && cp "$T/report.txt" "$OUT/signed-report.txt"
# The new launcher was started by the update script, not by this script: end it with the
# prefix's own wineserver, which belongs to this run.
timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
echo "signed edition: ok"
