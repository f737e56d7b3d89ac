#!/bin/sh
# Builds FFmpeg's libavcodec, libavutil, libswscale and libswresample as static libraries of
# only the decoders the QuickTime layer uses, from Debian's own ffmpeg source package, into a
# cache outside the clone: for this machine (the Linux build's tool, module and tests link it,
# as scripts/test.sh and scripts/main-job.sh pass it on) or cross-built for one Windows target
# (scripts/windows/build-modules.sh):
#
#   build-ffmpeg.sh <target>         target: native, i686-w64-mingw32 or x86_64-w64-mingw32
#
# The result lives in $QTSOURCE_CACHE (default ~/.cache/qtsource) under
# ffmpeg-<source version>-<target>-<configuration hash>/ with include/, lib/ and
# lib/pkgconfig/, and share/qtsource/ with FFmpeg's licence and the source version it was
# built from (ffmpeg-source.txt); the script prints that folder on its last line. A folder
# whose "complete" stamp exists is used as it is; a missing or unfinished one is built again.
#
# LGPL only: no --enable-gpl, no --enable-nonfree, no external libraries but zlib (which the
# PNG and TIFF decoders and nothing else use) and, on Linux, Debian's dav1d for AV1 (as
# Debian's own FFmpeg decodes it). --disable-everything, then exactly the decoders the
# QuickTime layer maps sample descriptions to (platform/quicktime/codec/), and the two
# conversion libraries it renders and resamples with. A process that loads Debian's libavcodec
# loads about a hundred libraries with it (librsvg, x265, ICU, ...); this one needs two.
set -eu

triple=${1:?usage: build-ffmpeg.sh <native|i686-w64-mingw32|x86_64-w64-mingw32>}
case "$triple" in
    native) arch="" ;;
    i686-w64-mingw32) arch=x86_32 ;;
    x86_64-w64-mingw32) arch=x86_64 ;;
    *) echo "build-ffmpeg: unknown target $triple" >&2; exit 2 ;;
esac

cache=${QTSOURCE_CACHE:-${HOME:-/tmp}/.cache/qtsource}
jobs=${QTSOURCE_JOBS:-$(nproc)}

# Where both fixed- and floating-point decoders of a format exist, both are built, so that
# avcodec_find_decoder picks the same one it picks in Debian's full build on Linux.
DECODERS="
  rawvideo v210 v308 v408 v410 r210 r10k avrp
  qtrle rpza smc cinepak svq1 svq3 h263 mpeg4 h264 hevc vp9 mpeg1video mpeg2video
  mjpeg mjpegb png tiff gif dpx jpeg2000 prores dnxhd dvvideo cfhd ffv1
  pcm_s8 pcm_u8 pcm_s16be pcm_s16le pcm_s24be pcm_s24le pcm_s32be pcm_s32le
  pcm_f32be pcm_f32le pcm_f64be pcm_f64le pcm_alaw pcm_mulaw
  adpcm_ima_qt mace3 mace6 qdm2 qcelp gsm amrnb amrwb
  aac aac_fixed alac ac3 ac3_fixed eac3 flac mp2 mp2float mp3 mp3float opus vorbis
  truehd mlp"

decoder_flags=""
for d in $DECODERS; do
    decoder_flags="$decoder_flags --enable-decoder=$d"
done

common="--disable-everything --disable-autodetect --disable-programs --disable-doc
  --disable-network --disable-avdevice --disable-avformat --disable-avfilter
  --disable-postproc --disable-debug --enable-static --disable-shared
  --enable-zlib --enable-swscale --enable-swresample
  $decoder_flags"
if [ "$triple" = native ]; then
    # Position-independent, as the module is a shared object.
    config="--enable-pic $common --enable-libdav1d --enable-decoder=libdav1d"
else
    config="--target-os=mingw32 --arch=$arch --cross-prefix=$triple- --enable-cross-compile
  --pkg-config=pkg-config
  $common"
fi

# The source package: fetched once with apt-get source into the cache, by version.
version=$(apt-cache showsrc ffmpeg | sed -n 's/^Version: //p' | head -n 1)
if [ -z "$version" ]; then
    echo "build-ffmpeg: no ffmpeg source package known to apt (is there a deb-src entry?" \
         "scripts/windows/install-toolchain.sh adds one)" >&2
    exit 1
fi
upstream=$(echo "$version" | sed 's/^[0-9]*://; s/-[^-]*$//')
key=$(printf '%s\n' "$config" | tr -s ' \n' '  ' | md5sum | cut -c1-8)
prefix="$cache/ffmpeg-$(echo "$version" | tr ':' '_')-$triple-$key"

srcroot="$cache/ffmpeg-src-$(echo "$version" | tr ':' '_')"
src="$srcroot/ffmpeg-$upstream"
fetch_source() {
    if [ ! -f "$srcroot/complete" ]; then
        rm -rf "$srcroot"
        mkdir -p "$srcroot"
        (cd "$srcroot" && apt-get source -qq "ffmpeg=$version" >&2)
        touch "$srcroot/complete"
    fi
    if [ ! -x "$src/configure" ]; then
        echo "build-ffmpeg: $src/configure is missing" >&2
        exit 1
    fi
}

# What whoever ships a module linked with this build must pass on (package.sh does): FFmpeg's
# licence, and which source it was built from and how, in $prefix/share/qtsource/.
record_source() {
    mkdir -p "$prefix/share/qtsource"
    cp "$src/COPYING.LGPLv2.1" "$prefix/share/qtsource/COPYING.LGPLv2.1"
    {
        echo "FFmpeg $upstream, from Debian's ffmpeg source package version $version"
        echo "(apt-get source ffmpeg=$version; https://snapshot.debian.org/package/ffmpeg/$version/)"
        echo "configured with:"
        printf '%s\n' "$config" | tr -s ' \n' '  ' | sed 's/^ *//; s/ *$//'
        echo
    } >"$prefix/share/qtsource/ffmpeg-source.txt"
}

if [ -f "$prefix/complete" ]; then
    echo "build-ffmpeg: $triple: cached" >&2
    # Builds cached before the record existed get it now.
    if [ ! -f "$prefix/share/qtsource/ffmpeg-source.txt" ]; then
        fetch_source
        record_source
    fi
    echo "$prefix"
    exit 0
fi

fetch_source

build="$prefix.build"
rm -rf "$build" "$prefix"
mkdir -p "$build"
echo "build-ffmpeg: $triple: configuring ffmpeg $version" >&2
# shellcheck disable=SC2086
(cd "$build" && "$src/configure" --prefix="$prefix" $config >configure.log 2>&1) || {
    tail -n 30 "$build/configure.log" >&2
    tail -n 30 "$build/ffbuild/config.log" >&2 2>/dev/null || true
    exit 1
}
echo "build-ffmpeg: $triple: building with $jobs jobs" >&2
make -C "$build" -j"$jobs" >"$build/make.log" 2>&1 || { tail -n 40 "$build/make.log" >&2; exit 1; }
make -C "$build" install >"$build/install.log" 2>&1 || { tail -n 40 "$build/install.log" >&2; exit 1; }
rm -rf "$build"
record_source
touch "$prefix/complete"
echo "$prefix"
