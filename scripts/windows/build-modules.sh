#!/bin/sh
# Builds the 32-bit and the 64-bit Windows qtsource.ax from a fresh machine: installs the cross
# toolchain, cross-builds FFmpeg once per target into the cache (build-ffmpeg.sh), configures
# scripts/windows with the toolchain files and builds the module, then checks both modules.
#
#   scripts/windows/build-modules.sh
#
# The modules land in <build>/mingw32/filter/module/qtsource.ax and
# <build>/mingw64/filter/module/qtsource.ax, <build> being $QTSOURCE_WINDOWS_BUILD or the
# clone's build/ folder. QTSOURCE_CACHE moves the FFmpeg cache, QTSOURCE_JOBS sets the jobs.
#
# Checks, which fail the script:
#   - the 64-bit module exports exactly DllCanUnloadNow, DllGetClassObject, DllRegisterServer
#     and DllUnregisterServer (the 32-bit module too: its names must come out undecorated);
#   - neither module imports a DLL that is not part of Windows.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QTSOURCE_WINDOWS_BUILD:-$root/build}
jobs=${QTSOURCE_JOBS:-$(nproc)}
export QTSOURCE_JOBS="$jobs"

start=$(date +%s)
"$here/install-toolchain.sh"

# The DLLs a module may import: every one ships with Windows (bcrypt since Vista).
SYSTEM_DLLS="kernel32.dll advapi32.dll ole32.dll oleaut32.dll user32.dll gdi32.dll winmm.dll
  msvcrt.dll bcrypt.dll shell32.dll shlwapi.dll ws2_32.dll"
EXPECTED_EXPORTS="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"

check_module() {  # <objdump> <module>
    dump=$("$1" -p "$2")
    exports=$(printf '%s\n' "$dump" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
    if [ "$exports" != "$EXPECTED_EXPORTS " ]; then
        echo "build-modules: $2 exports [$exports], expected [$EXPECTED_EXPORTS]" >&2
        return 1
    fi
    bad=""
    for dll in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        case " $(echo $SYSTEM_DLLS) " in
            *" $dll "*) ;;
            *) bad="$bad $dll" ;;
        esac
    done
    if [ -n "$bad" ]; then
        echo "build-modules: $2 imports non-system DLLs:$bad" >&2
        return 1
    fi
    echo "build-modules: $2: exports and imports checked"
}

for pair in i686-w64-mingw32:mingw32:mingw-w64-i686 x86_64-w64-mingw32:mingw64:mingw-w64-x86_64; do
    triple=${pair%%:*}
    rest=${pair#*:}
    folder=${rest%%:*}
    toolchain=${rest#*:}

    t0=$(date +%s)
    prefix=$("$here/../build-ffmpeg.sh" "$triple" | tail -n 1)
    t1=$(date +%s)
    cmake -S "$here" -B "$build/$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
        -DQTSOURCE_FFMPEG_PREFIX="$prefix" >/dev/null
    # The module, and the control module the Wine proof measures unloading against.
    cmake --build "$build/$folder" -j"$jobs" --target qtsource_ax qtsource_control
    t2=$(date +%s)
    check_module "$triple-objdump" "$build/$folder/filter/module/qtsource.ax"
    echo "build-modules: $folder: FFmpeg $((t1 - t0)) s, module $((t2 - t1)) s"
done

echo "build-modules: done in $(($(date +%s) - start)) s"
