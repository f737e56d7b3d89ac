#!/bin/sh
# Installs the mingw-w64 cross compilers, zlib for both Windows targets, what is needed to fetch
# and cross-build Debian's ffmpeg source package, and NSIS (makensis) for package.sh's setup
# program. Adds a deb-src entry next to every deb entry of the machine's own apt sources (same
# hosts, suites and components) when none exists, so `apt-get source ffmpeg` works. Safe to run
# again.
set -eu

PACKAGES="g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  mingw-w64-tools libz-mingw-w64-dev nasm make pkg-config dpkg-dev xz-utils cmake ninja-build nsis"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
APT_OPTS="-o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends"

need_update=0

# deb-src: derived from the existing deb entries, in the same format they use.
if ! grep -rqs '^[[:space:]]*deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    src=/etc/apt/sources.list.d/qtsource-deb-src
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        # deb822: copy each stanza whose Types has "deb", with Types: deb-src.
        for f in /etc/apt/sources.list.d/*.sources; do
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:[^\n]*deb([ \n]|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
        done | $SUDO tee "$src.sources" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list | $SUDO tee "$src.list" >/dev/null
    fi
    need_update=1
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# A deb-src entry that was there already may never have been fetched.
if ! apt-cache showsrc ffmpeg 2>/dev/null | grep -q '^Version:'; then
    need_update=1
fi

if [ -n "$missing" ] || [ "$need_update" -eq 1 ]; then
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
if [ -n "$missing" ]; then
    echo "install-toolchain: installing$missing"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install $APT_OPTS $missing
else
    echo "install-toolchain: everything is installed"
fi
