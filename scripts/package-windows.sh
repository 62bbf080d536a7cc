#!/usr/bin/env bash
# package-windows.sh [DIR]: builds the Windows zip from the Windows build (build-windows by
# default), checks what it holds and that its programs need no DLL a Windows machine lacks, then
# unpacks it and upgrades the simulated device with it under Wine, started from another folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
dir=$(cd "$dir" && pwd)
fail() { echo "package-windows.sh: $*" >&2; exit 1; }
work=$(mktemp -d)
source "$root/scripts/wine-env.sh" "$dir"
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
zip=$dir/zal-upgrade-$version-windows-x64.zip
rm -f "$zip"
(cd "$dir" && cpack -G ZIP) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G ZIP failed"; }
[[ -f $zip ]] || { cat "$work/cpack.log"; fail "no package $zip"; }
echo "$zip"

# lang.ini and the message file of each language the build ships.
language_files=(lang.ini)
for id in $(sed -n 's/^ZAL_LANGUAGES:INTERNAL=//p' "$dir/CMakeCache.txt" | tr ';' ' '); do
    language_files+=("mess_$id.ini")
done
((${#language_files[@]} > 1)) || fail "$dir/CMakeCache.txt names no language (ZAL_LANGUAGES)"
top=zal-upgrade-$version-windows-x64
unzip -Z1 "$zip" >"$work/contents"
for path in zal-flash.exe zal-upgrade.exe zal-station.exe zal-station-page.cmd station.ini "${language_files[@]}" settings.ini README.txt samples/sample-direct.zal \
    samples/sample-segmented.chy; do
    grep -qx -- "$top/$path" "$work/contents" || { cat "$work/contents"; fail "the zip lacks $path"; }
done

# FTDI's driver library comes with FTDI's driver package on the operator's machine, never with us.
grep -qi 'ftd2xx' "$work/contents" && fail "the zip holds FTDI's driver library"

unzip -q "$zip" -d "$work"
# cmd reads a batch file with bare line feeds wrongly now and then (labels, long lines).
grep -qv $'\r$' "$work/$top/zal-station-page.cmd" && fail "zal-station-page.cmd in the zip does not end its lines with CR LF"
grep -qx 'Device = ftdi' "$work/$top/settings.ini" || fail "the zip's settings.ini does not default to Device = ftdi"
# A statically linked program imports only what every Windows has: the window adds the system's
# own window, drawing, common-control and file-popup libraries, the station the sockets of its live
# page.
for program in zal-flash.exe zal-upgrade.exe zal-station.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$work/$top/$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    for dll in $dlls; do
        case $program:$dll in
        *:kernel32.dll | *:advapi32.dll | *:msvcrt.dll | *:bcrypt.dll | *:shell32.dll) ;;
        zal-station.exe:ws2_32.dll) ;;
        zal-upgrade.exe:user32.dll | zal-upgrade.exe:gdi32.dll | zal-upgrade.exe:comctl32.dll | zal-upgrade.exe:comdlg32.dll) ;;
        *) fail "$program needs $dll, which Windows does not have (link it statically)" ;;
        esac
    done
    echo "$program imports: $dlls"
    x86_64-w64-mingw32-objdump -h "$work/$top/$program" | grep -q '\.debug_info' && fail "$program in the zip is not stripped"
done
exe=$work/$top/zal-flash.exe

echo "== upgrade the simulated device with the unpacked zip, from another folder"
wineserver -p </dev/null >/dev/null 2>&1
mkdir -p "$work/elsewhere"
for sample in "sample-direct.zal:Reprogramming ended correctly." "sample-segmented.chy:Upgrade completed successfully"; do
    text=${sample#*:}
    sample=${sample%%:*}
    cp "$work/$top/samples/$sample" "$work/elsewhere/"
    (cd "$work/elsewhere" && ZAL_SIM_CLOCK_SCALE=20 ZAL_HISTORY=off wine64 "$exe" --device sim "$sample" \
        </dev/null >"$work/out" 2>"$work/err") || { cat "$work/out" "$work/err"; fail "zal-flash.exe did not upgrade with $sample"; }
    grep -qF "$text" "$work/out" || { cat "$work/out" "$work/err"; fail "zal-flash.exe did not show its texts for $sample"; }
    echo "$sample: $(tail -n 1 "$work/out")"
done
echo "Windows package checks: all passed"
