#!/usr/bin/env bash
# Installs what building, running and testing need and is missing; safe to run again and again.
# With --fuzz, also the toolchain of the fuzz targets (clang with libc++, its sanitizer runtimes and the
# symbolizer).
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  # a compiler cache: second builds of the same sources (another version, the package) reuse the first
  ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxcb1-dev libxcb-xtest0-dev libxkbcommon-x11-dev
  # the Wayland backend: the client library with wayland-scanner, and the popup's layer surface
  libwayland-dev libgtk-layer-shell-dev
  nlohmann-json3-dev zlib1g-dev libsodium-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev
  # the ZIP reader for archived updates, and the tool the tests make archives with
  libzip-dev zip
  # the Public Suffix List: the library, and the list file that system updates keep current
  libpsl-dev publicsuffix
  libgtest-dev libgmock-dev libbenchmark-dev
  # the icon, traced from the logo and rendered at its sizes; the package, its dependencies and the
  # check of its desktop entries
  potrace netpbm librsvg2-bin dpkg-dev desktop-file-utils
  # the page
  nodejs npm
  # the development service: its local CA and certificate, and the installers' signatures
  openssl minisign
  # a display for the demo and the end-to-end tests
  xvfb openbox xdotool x11-utils wmctrl xterm imagemagick python3
  # the minimal WebKitGTK window the benchmarks set beside ours, in Debian's Python
  python3-gi gir1.2-webkit2-4.1
  # the popup's shape without and with a compositor: a known root colour, and a compositing manager
  x11-xserver-utils xcompmgr
  # a private D-Bus session and a Secret Service for the keyring tests, and GLib's Python bindings for
  # the desktop portals' stand-in
  dbus-daemon dbus-bin gnome-keyring python3-gi
  # the other application of the end-to-end tests: a text editor, and clipboard access
  mousepad xclip
  # terminals that must not get Ctrl+C (xterm above; lxterminal copies with Ctrl+Shift+C), and the
  # keyboard layouts with the tools that read and bind keys
  lxterminal xkb-data x11-xkb-utils x11-xserver-utils
  # a headless Wayland desktop for the Wayland tests: the compositor, clipboard and screenshot tools,
  # and the network namespace that keeps their development service apart (ip)
  sway wl-clipboard grim iproute2
)
if [ "${1:-}" = "--fuzz" ]; then
  # the symbolizer: a fault's stack names its functions, which the leak suppressions match
  packages+=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev llvm-16)
fi

missing=()
for p in "${packages[@]}"; do
  # A command that already works (node or npm from elsewhere) needs no package.
  case "$p" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's npm packages, exactly as locked.
ui="$(dirname "$0")/../ui"
if [ ! -f "$ui/node_modules/.package-lock.json" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
fi
