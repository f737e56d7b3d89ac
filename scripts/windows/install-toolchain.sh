#!/bin/sh
# Installs the mingw-w64 cross compilers, zlib for both Windows targets, what is needed to fetch
# and cross-build Debian's ffmpeg source package, and NSIS (makensis) for package.sh's setup
# program, and the deb-src entries `apt-get source ffmpeg` needs (scripts/add-deb-src.sh). Safe
# to run again.
set -eu

PACKAGES="g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  mingw-w64-tools libz-mingw-w64-dev nasm make pkg-config dpkg-dev xz-utils cmake ninja-build nsis"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
APT_OPTS="-o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

"$(dirname "$0")/../add-deb-src.sh"
if [ -n "$missing" ]; then
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
    echo "install-toolchain: installing$missing"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install $APT_OPTS $missing
else
    echo "install-toolchain: everything is installed"
fi
