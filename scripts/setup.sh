#!/usr/bin/env bash
# Takes a fresh Debian 12 machine to one that builds and tests both flavours.
# Packages come from Debian only. The win64 libraries are cross-built from Debian's
# source packages into a cache outside the clone, keyed by their versions, so a
# second run only checks the stamps.
set -euo pipefail

CACHE_ROOT=${LAUNCHER_DEPS_CACHE:-/var/cache/launcher-deps}
HOST=x86_64-w64-mingw32

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 git file zip unzip dpkg-dev
  clang llvm libclang-rt-14-dev clang-format clang-tidy
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  wine64 wine xvfb xdotool imagemagick xcompmgr x11-utils fonts-dejavu-core fonts-wqy-microhei
  nginx-light wrk
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libpugixml-dev libsimpleini-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsodium-dev ccache autoconf automake libtool
  haxe chromium python3-websocket
)
# npm fetches Ruffle; a machine whose Node.js already brings npm keeps it.
command -v npm >/dev/null || PACKAGES+=(npm)

log() { printf '[setup] %s\n' "$*"; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then log "packages present"; return; fi
  log "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

enable_sources() {
  local list=/etc/apt/sources.list.d/launcher-src.sources
  [ -f "$list" ] && return
  # Same archive and suites as the binary entries, so source and binary versions agree.
  local src
  for src in /etc/apt/sources.list.d/*.sources; do
    [ "$src" = "$list" ] && continue
    grep -q '^Types: deb$' "$src" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$src" >> "$list"
  done
  if [ ! -s "$list" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/launcher-src.list
    rm -f "$list"
  fi
  apt-get update -q
}

# osslsigncode signs packed editions with Authenticode (its test and docs/publishing.md).
# Version 2.9, the one the signing test was made with, is in bookworm-backports (bookworm
# itself has 2.5): the backports suite is added, and only this package is taken from it.
install_osslsigncode() {
  local have list=/etc/apt/sources.list.d/launcher-backports.sources
  have=$(dpkg-query -W -f='${Version}' osslsigncode 2>/dev/null || true)
  if [ -n "$have" ] && dpkg --compare-versions "$have" ge 2.9; then
    log "osslsigncode $have present"
    return
  fi
  if [ ! -f "$list" ]; then
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' >"$list"
    apt-get update -q >/dev/null
  fi
  log "installing osslsigncode from bookworm-backports"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -t bookworm-backports osslsigncode
}

src_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2; exit}'; }

fetch_source() { # name version dir
  local name=$1 version=$2 dir=$3
  rm -rf "$dir"; mkdir -p "$dir"
  chmod 755 "$dir"
  (cd "$dir" && apt-get source -q --download-only "$name=$version" >/dev/null 2>&1 && dpkg-source -x ./*.dsc src >/dev/null)
}

build_curl() {
  local version prefix work
  version=$(src_version curl); prefix=$CACHE_ROOT/curl-$version
  [ -f "$prefix/.done" ] && { log "curl $version cached"; return; }
  work=$(mktemp -d); fetch_source curl "$version" "$work"
  log "cross-building curl $version"
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_COOKIES=OFF >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.done"; rm -rf "$work"
}

# libsodium: autotools, static, for the update signature check.
build_sodium() {
  local version prefix work
  version=$(src_version libsodium); prefix=$CACHE_ROOT/libsodium-$version
  [ -f "$prefix/.done" ] && { log "libsodium $version cached"; return; }
  work=$(mktemp -d); fetch_source libsodium "$version" "$work"
  log "cross-building libsodium $version"
  # Debian's source has no generated configure script.
  (cd "$work/src" && autoreconf -fi >"$work/autoreconf.log" 2>&1 && ./configure --host=$HOST --prefix="$prefix" --disable-shared --enable-static \
      --disable-pie --with-pic=no CC=$HOST-gcc-posix >"$work/configure.log" 2>&1 \
    && make -j"$(nproc)" >"$work/build.log" 2>&1 && make install >/dev/null 2>&1) \
    || { tail -40 "$work"/*.log; exit 1; }
  touch "$prefix/.done"; rm -rf "$work"
}

# minizip's unzip part and pugixml are a handful of files: compile them directly.
build_small() { # name source-package subdir files...
  local name=$1 pkg=$2 sub=$3; shift 3
  local version prefix work f
  version=$(src_version "$pkg"); prefix=$CACHE_ROOT/$name-$version
  [ -f "$prefix/.done" ] && { log "$name $version cached"; return; }
  work=$(mktemp -d); fetch_source "$pkg" "$version" "$work"
  log "cross-building $name $version"
  mkdir -p "$prefix/lib" "$prefix/include" "$work/obj"
  for f in "$@"; do
    case "$f" in
      *.c)   $HOST-gcc -O2 -I"$work/src/$sub" -I/usr/$HOST/include -c "$work/src/$sub/$f" -o "$work/obj/${f%.*}.o" ;;
      *.cpp) $HOST-g++-posix -O2 -I"$work/src/$sub" -c "$work/src/$sub/$f" -o "$work/obj/${f%.*}.o" ;;
      *.h | *.hpp) mkdir -p "$prefix/include/$name"; cp "$work/src/$sub/$f" "$prefix/include/"; cp "$work/src/$sub/$f" "$prefix/include/$name/" ;;
    esac
  done
  $HOST-ar rcs "$prefix/lib/lib$name.a" "$work/obj"/*.o
  touch "$prefix/.done"; rm -rf "$work"
}

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# Fresh package lists first: installs and source look-ups both need them.
apt-get update -q >/dev/null
install_packages
enable_sources
install_osslsigncode
mkdir -p "$CACHE_ROOT"
build_curl
build_sodium
build_small minizip minizip . ioapi.c unzip.c ioapi.h unzip.h crypt.h
build_small pugixml pugixml src pugixml.cpp pugixml.hpp pugiconfig.hpp
log "win64 dependencies in $CACHE_ROOT"
LAUNCHER_DEPS_CACHE=$CACHE_ROOT bash "$ROOT/scripts/fetch_ruffle.sh" >/dev/null
