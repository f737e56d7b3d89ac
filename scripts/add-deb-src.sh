#!/bin/sh
# Makes `apt-get source ffmpeg` work (scripts/build-ffmpeg.sh fetches Debian's ffmpeg source
# package with it): adds a deb-src entry next to every deb entry of the machine's own apt
# sources (same hosts, suites and components, in the same format they use) when none exists,
# and fetches the package lists when the source package is not known yet. Safe to run again.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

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
fi

# A deb-src entry that was there already may never have been fetched.
if ! apt-cache showsrc ffmpeg 2>/dev/null | grep -q '^Version:'; then
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
