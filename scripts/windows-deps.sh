#!/usr/bin/env bash
# The Windows build's toolchain and libraries. Installs the mingw-w64 cross compiler, Wine and what
# runs it headless, then builds libcurl (Schannel), libsodium, libzip, libpsl and GoogleTest from
# Debian's own sources as static libraries into a cache folder outside the clone, keyed by the source
# versions, the toolchain and this script, so that a second build (and another clone) reuses them.
# zlib comes from Debian's libz-mingw-w64-dev, nlohmann-json's headers from nlohmann-json3-dev.
# Prints the cache folder on standard output; everything else goes to standard error.
set -euo pipefail
exec 3>&1 1>&2

jobs="${JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
cache_root="${QUORVEL_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/windows-deps}"
here="$(cd "$(dirname "$0")" && pwd)"

# One run at a time: a second one (make test starts one in the background) waits, then finds the
# libraries built, or builds them itself when the first failed.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make pkg-config python3 dpkg-dev
  # Debian's sources of libsodium and libpsl are the projects' own trees, without generated build files
  autoconf automake libtool meson ninja-build
  # the posix-threads flavour: std::thread and std::mutex need it
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev nlohmann-json3-dev
  # the unit tests run under Wine, on a virtual display
  wine wine64 xvfb x11-utils openbox
  # the suffix list that libpsl compiles in
  publicsuffix
  # the installer (makensis, with its 64-bit stubs) and its icon file
  nsis icoutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=""
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  updated=1
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source entries for the suites the machine installs from, when it has none: each deb822 stanza of
# type deb again as deb-src.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding deb-src entries for the machine's suites"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types: *deb *(\n|$)/ { sub(/Types: *deb/, "Types: deb-src"); print }' "$f"
  done | $sudo tee /etc/apt/sources.list.d/quorvel-deb-src.sources >/dev/null
  updated=""
fi

# The versions apt-get source would fetch, read from the local lists in one call (each call reads
# them all, which is most of a cached run's time).
sources=(curl libsodium libzip libpsl googletest)
source_versions() {
  apt-get source --print-uris -qq "${sources[@]}" 2>/dev/null | sed -n "s/.* \([^ _]*\)_\([^ ]*\)\.dsc .*/\1=\2/p" || true
}
mapfile -t versions < <(source_versions)
if ((${#versions[@]} != ${#sources[@]})) && [ -z "$updated" ]; then
  $sudo apt-get update -qq
  mapfile -t versions < <(source_versions)
fi
if ((${#versions[@]} != ${#sources[@]})); then
  echo "Not every Debian source package is in the apt lists (${sources[*]}; found: ${versions[*]:-none})"
  exit 1
fi
for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev nlohmann-json3-dev publicsuffix; do
  versions+=("$p=$(dpkg-query -W -f='${Version}' "$p")")
done
# The script without its list of packages: a tool added to the list builds no library differently.
key="$( (printf '%s\n' "${versions[@]}"; sed '/^packages=(/,/^)/d' "$0"; cat "$here/../cmake/mingw-w64.cmake") |
  sha256sum | cut -c1-16)"
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
  echo "Windows libraries: $prefix (cached)"
  echo "$prefix" >&3
  exit 0
fi

echo "Building the Windows libraries into $prefix: ${versions[*]}"
rm -rf "$prefix"
work="$cache_root/.work-$key"
rm -rf "$work"
mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include"
cd "$work"
# apt-get source runs as whoever calls it; as root it drops to _apt, which needs to write here.
chmod 0777 "$work"
apt-get source -qq "${sources[@]}" >/dev/null 2>&1 || apt-get source -q "${sources[@]}"
# Each library's build time, for whoever waits on a cold build.
step_start=$SECONDS
step() { echo "$1 (after $((SECONDS - step_start)) s)"; }
src() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

toolchain="$here/../cmake/mingw-w64.cmake"
cmake_build() {  # cmake_build <source dir> <options...>
  local dir="$1"; shift
  cmake -S "$dir" -B "$dir/build-mingw" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUORVEL_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir/build-mingw" -j"$jobs" >/dev/null
  cmake --install "$dir/build-mingw" >/dev/null
}
autotools_build() {  # autotools_build <source dir> <options...>
  local dir="$1"; shift
  (cd "$dir" && autoreconf -fi >/dev/null 2>&1 && ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
     CC=$host-gcc-posix CFLAGS="-O2" "$@" >/dev/null && make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
}

# zlib: Debian's cross-built static library, copied so the cache holds every library it names.
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
cp /usr/$host/lib/libz.a "$prefix/lib/"
sed "s|^prefix=.*|prefix=$prefix|; s|^libdir=.*|libdir=\${prefix}/lib|; s|^includedir=.*|includedir=\${prefix}/include|" \
  /usr/$host/lib/pkgconfig/zlib.pc >"$prefix/lib/pkgconfig/zlib.pc"

# nlohmann-json: header-only, the same headers as the Linux build, with their CMake package.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

step libsodium
autotools_build "$(src libsodium)"

step libpsl
# Debian's list compiled in, and no IDNA library at run time: cookie domains reach it in ASCII.
cat >"$work/meson-cross.ini" <<EOF
[binaries]
c = '$host-gcc-posix'
ar = '$host-gcc-ar-posix'
strip = '$host-strip'
windres = '$host-windres'
pkg-config = 'pkg-config'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
psl="$(src libpsl)"
meson setup "$psl/build-mingw" "$psl" --cross-file "$work/meson-cross.ini" --prefix="$prefix" --libdir=lib \
  --buildtype=release --default-library=static -Dbuiltin=true -Druntime=no -Ddocs=false \
  -Dpsl_file=/usr/share/publicsuffix/public_suffix_list.dat >/dev/null
# The library alone: the command-line tool does not build for Windows.
ninja -C "$psl/build-mingw" src/libpsl.a >/dev/null
cp "$psl/build-mingw/src/libpsl.a" "$prefix/lib/"
cp "$psl/build-mingw/include/libpsl.h" "$prefix/include/"
cp "$psl/build-mingw/meson-private/libpsl.pc" "$prefix/lib/pkgconfig/"

step libzip
cmake_build "$(src libzip)" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
  -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

step libcurl
# HTTP and HTTPS over Schannel, nothing else: no other TLS library, protocol or optional library.
cmake_build "$(src curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF \
  -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
  -DUSE_LIBRTMP=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON -DCURL_USE_GSSAPI=OFF \
  -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DCURL_WINDOWS_SSPI=OFF \
  -DENABLE_UNIX_SOCKETS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_LTO=OFF

step googletest
cmake_build "$(src googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

step done
rm -rf "$work"
touch "$prefix/.complete"
echo "Windows libraries: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix" >&3
