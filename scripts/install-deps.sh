#!/bin/sh
# Installs every build and test dependency from Debian's packages. Safe to run again.
# The GStreamer tools and plugins, AtomicParsley and mediainfo write and read the field corpus
# of the tool tests (tests/tools/field_corpus).
set -eu

PACKAGES="g++ clang cmake ninja-build pkg-config make \
  googletest libgtest-dev \
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev \
  zlib1g-dev ffmpeg \
  python3 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-plugins-bad atomicparsley mediainfo"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

echo "install-deps: installing$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
