#!/bin/sh
# Installs every build and test dependency from Debian's packages, then builds the static
# FFmpeg the Linux build links (scripts/build-ffmpeg.sh native, from Debian's ffmpeg source
# package; cached, so done once). Safe to run again.
# The GStreamer tools and plugins, AtomicParsley and mediainfo write and read the field corpus
# of the tool tests (tests/tools/field_corpus); the ffmpeg command makes the tests' movies and
# their references.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="g++ clang cmake ninja-build pkg-config make \
  googletest libgtest-dev \
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev \
  zlib1g-dev ffmpeg nasm dpkg-dev xz-utils libdav1d-dev \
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
    echo "install-deps: every package is installed"
else
    echo "install-deps: installing$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

./scripts/add-deb-src.sh
./scripts/build-ffmpeg.sh native >/dev/null
