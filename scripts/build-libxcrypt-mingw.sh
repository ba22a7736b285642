#!/usr/bin/env bash
# Builds libxcrypt (crypt.h, crypt_r, crypt_gensalt_rn, crypt_checksalt, yescrypt)
# as a static library for Windows x64 with the MinGW-w64 cross compiler.
# Usage: build-libxcrypt-mingw.sh OUTDIR
#
# The source is Debian's own libxcrypt source package, fetched with apt-get
# source. /etc/apt is never touched: a private APT configuration under
# OUTDIR/apt lists the archives this machine already uses, as deb-src, and keeps
# its own package lists and cache there too. The result is OUTDIR/prefix
# (include/crypt.h, lib/libcrypt.a). A finished prefix is left as it is.
#
# Salts: the program hands crypt_gensalt_rn its own random bytes (from
# BCryptGenRandom), so libxcrypt's own entropy source is never used on Windows.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
prefix="$out/prefix"
host=x86_64-w64-mingw32

if [[ -f "$prefix/lib/libcrypt.a" && -f "$prefix/include/crypt.h" ]]; then
  echo "libxcrypt for $host already built in $prefix"
  exit 0
fi

for tool in apt-get dpkg-source autoreconf libtoolize make "$host-gcc-posix"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (run: bash scripts/ensure-deps.sh windows)" >&2
    exit 1
  fi
done

# --- A private APT whose sources are this machine's archives, as deb-src. ---
apt_dir="$out/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state"

# One-line style (sources.list, *.list): every active "deb" (or "deb-src") line
# becomes "deb-src".
one_line_to_src() {
  sed -n -E 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$1"
}
# deb822 style (*.sources): the Types field of each stanza becomes deb-src;
# everything else (URIs, Suites, Components, Signed-By, Enabled) stays.
deb822_to_src() {
  sed -E 's/^Types:.*/Types: deb-src/I' "$1"
  echo
}

: >"$apt_dir/sources.list"
if [[ -f /etc/apt/sources.list ]]; then
  one_line_to_src /etc/apt/sources.list >>"$apt_dir/sources.list"
fi
shopt -s nullglob
# apt itself reads only these two suffixes from sources.list.d; other files there
# (backups, disabled lists) are ignored the same way here.
for f in /etc/apt/sources.list.d/*.list; do
  one_line_to_src "$f" >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  deb822_to_src "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
shopt -u nullglob

cat >"$apt_dir/apt.conf" <<EOF
Dir::State "$apt_dir/state";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Acquire::Languages "none";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$apt_dir/apt.conf"

echo "Fetching Debian's libxcrypt source into $out/src"
apt-get update -qq
rm -rf "$out/src"
mkdir -p "$out/src"
# dpkg-source's report of unpacking and patching goes to OUTDIR/fetch.log.
if ! (cd "$out/src" && apt-get source -qq libxcrypt) >"$out/fetch.log" 2>&1; then
  echo "$0: apt-get source libxcrypt failed; the end of $out/fetch.log:" >&2
  tail -n 40 "$out/fetch.log" >&2
  exit 1
fi

srcdir=
for d in "$out"/src/libxcrypt-*/; do
  [[ -f "$d/configure.ac" ]] && srcdir=${d%/}
done
if [[ -z "$srcdir" ]]; then
  echo "$0: apt-get source gave no libxcrypt source tree in $out/src" >&2
  exit 1
fi

# --- Cross build, static only, modern hashes only. ---
# The autotools' output goes to OUTDIR/build.log; its end is shown on failure.
log="$out/build.log"
cross_build() {
  cd "$srcdir" && autoreconf -fi &&
    mkdir -p build-mingw && cd build-mingw &&
    ../configure --host="$host" \
      CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" \
      --disable-shared --enable-static --disable-obsolete-api \
      --enable-hashes=strong --disable-werror \
      --prefix="$prefix" &&
    make -j "$(nproc)" && make install
}
echo "Building libxcrypt for $host (output in $log)"
if ! (cross_build) >"$log" 2>&1; then
  echo "$0: building libxcrypt failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "libxcrypt for $host installed in $prefix"
