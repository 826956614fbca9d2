#!/usr/bin/env bash
# Fetches the Ruffle web player from npm into the dependency cache outside the clone,
# unpacked exactly as the npm package lays it out:
#   $LAUNCHER_DEPS_CACHE/ruffle-<version>/{ruffle.js,core.ruffle.*.js,*.wasm,...}
# The tarball must match the integrity hash recorded here, not whatever the registry
# answers today: a republished or tampered package fails the fetch.
# Prints the folder on stdout; a second run only checks the stamp.
set -euo pipefail

RUFFLE_VERSION=0.6.0
# npm view @ruffle-rs/ruffle@0.6.0 dist.integrity
RUFFLE_INTEGRITY=sha512-P2X1zDENBoiLt2ZjPcsUzaDxoR7fVF2e1U/bi7hbIAQEjkykxljSoG8AgbywHvlVVzL9Y5tIZMRqDwIm31jgPA==

CACHE_ROOT=${LAUNCHER_DEPS_CACHE:-/var/cache/launcher-deps}
DEST=$CACHE_ROOT/ruffle-$RUFFLE_VERSION

log() { printf '[fetch_ruffle] %s\n' "$*" >&2; }

if [ -f "$DEST/.done" ]; then
  log "ruffle $RUFFLE_VERSION cached"
  echo "$DEST"
  exit 0
fi

command -v npm >/dev/null || { log "npm is missing"; exit 1; }
mkdir -p "$CACHE_ROOT"
work=$(mktemp -d "$CACHE_ROOT/.ruffle-$RUFFLE_VERSION.XXXXXX")
trap 'rm -rf "$work"' EXIT

start=$(date +%s.%N)
(cd "$work" && npm pack --silent "@ruffle-rs/ruffle@$RUFFLE_VERSION" >pack.out 2>pack.err) \
  || { cat "$work/pack.err" >&2; log "npm pack failed"; exit 1; }
tarball=$work/$(tail -n 1 "$work/pack.out")
[ -f "$tarball" ] || { log "npm pack left no tarball"; exit 1; }

actual=sha512-$(python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$tarball")
if [ "$actual" != "$RUFFLE_INTEGRITY" ]; then
  log "integrity mismatch for $(basename "$tarball")"
  log "  expected $RUFFLE_INTEGRITY"
  log "  got      $actual"
  exit 1
fi

# npm tarballs hold everything under package/; the served folder is that folder.
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked" --no-same-owner
[ -f "$work/unpacked/package/ruffle.js" ] || { log "no ruffle.js in the package"; exit 1; }
chmod -R a+rX "$work/unpacked/package"
rm -rf "$DEST"
mv "$work/unpacked/package" "$DEST"
touch "$DEST/.done"
log "ruffle $RUFFLE_VERSION in $DEST ($(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.1f", e-s}') s)"
echo "$DEST"
