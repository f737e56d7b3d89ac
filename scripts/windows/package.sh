#!/bin/sh
# Makes the Windows release of qtsource from the two modules build-modules.sh builds:
#
#   scripts/windows/package.sh
#
#   build/dist/qtsource-<version>-setup.exe    the setup program (NSIS; package/setup.nsi)
#   build/dist/qtsource-<version>-windows.zip  qtsource-<version>-windows/ with x64/ and x86/
#                                              qtsource.ax, register.cmd, unregister.cmd,
#                                              LICENSE.txt, NOTICE.txt, FFmpeg-LGPL-2.1.txt,
#                                              FFmpeg-source.txt
#
# <version> is the version the modules were built with: the VERSION of project(qtsource ...)
# in the top-level CMakeLists.txt, the one `qtsource --version` prints. build-modules.sh runs
# first (it installs the toolchain and makensis, and rebuilds only what changed); the folder
# is build/dist below $QTSOURCE_WINDOWS_BUILD when that is set. Text files get Windows line
# ends. The last two lines printed are the two files.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QTSOURCE_WINDOWS_BUILD:-$root/build}

"$here/build-modules.sh"

die() { echo "package: $*" >&2; exit 1; }

version=$(cat "$build/mingw32/qtsource-version.txt")
[ "$version" = "$(cat "$build/mingw64/qtsource-version.txt")" ] ||
    die "the 32-bit and 64-bit builds carry different versions"
# The four numbers Windows version resources take.
version4=$(echo "$version.0.0.0" | cut -d. -f1-4)

# ffmpeg_prefix FOLDER: the FFmpeg build a Windows build folder was configured with.
ffmpeg_prefix() {
    sed -n 's/^QTSOURCE_FFMPEG_PREFIX:[A-Z]*=//p' "$build/$1/CMakeCache.txt"
}
ffmpeg32=$(ffmpeg_prefix mingw32)
ffmpeg64=$(ffmpeg_prefix mingw64)
for p in "$ffmpeg32" "$ffmpeg64"; do
    [ -f "$p/share/qtsource/ffmpeg-source.txt" ] || die "no FFmpeg source record in '$p'"
done

dist="$build/dist"
name="qtsource-$version-windows"
stage="$dist/$name"
rm -rf "$stage"
mkdir -p "$stage/x86" "$stage/x64"
cp "$build/mingw32/filter/module/qtsource.ax" "$stage/x86/qtsource.ax"
cp "$build/mingw64/filter/module/qtsource.ax" "$stage/x64/qtsource.ax"

# crlf: standard input to standard output with Windows line ends.
crlf() { sed 's/\r$//; s/$/\r/'; }
crlf <"$root/LICENSE" >"$stage/LICENSE.txt"
crlf <"$ffmpeg32/share/qtsource/COPYING.LGPLv2.1" >"$stage/FFmpeg-LGPL-2.1.txt"
sed "s/@VERSION@/$version/" "$here/package/NOTICE.txt.in" | crlf >"$stage/NOTICE.txt"
{
    echo "x86\\qtsource.ax:"
    cat "$ffmpeg32/share/qtsource/ffmpeg-source.txt"
    echo
    echo "x64\\qtsource.ax:"
    cat "$ffmpeg64/share/qtsource/ffmpeg-source.txt"
} | crlf >"$stage/FFmpeg-source.txt"
for script in register.cmd unregister.cmd; do
    crlf <"$here/package/$script" >"$stage/$script"
done

setup="$dist/qtsource-$version-setup.exe"
zip="$dist/$name.zip"
rm -f "$setup" "$zip"
makensis -V2 -DVERSION="$version" -DVERSION4="$version4" -DSTAGE="$stage" -DOUTFILE="$setup" \
    "$here/package/setup.nsi" || die "makensis failed"
(cd "$dist" && cmake -E tar cf "$zip" --format=zip "$name") || die "the zip failed"
echo "package: qtsource $version"
echo "$setup"
echo "$zip"
