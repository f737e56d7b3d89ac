#!/bin/sh
# Installs what the Wine proof needs on a fresh Debian machine: the mingw-w64 C++ compilers for
# both Windows targets and Wine with its 32-bit half. Safe to run again; installs only what is
# missing. About 3.2 GB of packages: free disk is checked first.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

PACKAGES="g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-wine: everything is installed"
    exit 0
fi

# Wine, its i386 libraries and two cross compilers, plus room for a prefix.
need_kb=$((5 * 1024 * 1024))
free_kb=$(df -Pk /var/cache/apt | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
    echo "install-wine: need about 5 GB free under /var/cache/apt, have $((free_kb / 1024)) MB" >&2
    exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi

echo "install-wine: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
