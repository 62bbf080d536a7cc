#!/usr/bin/env bash
# test-installer-windows.sh [DIR]: builds the Windows installer from the Windows build (build-windows
# by default) and tries it in the build's Wine prefix, the way an IT department would: silent
# install, an upgrade with the installed zal-flash.exe, a reinstall over a changed settings.ini,
# silent uninstall. A second installer, with the window named as the packager would name it, shows
# the Start menu entry and the file types, installed into a folder given with /D=.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
dir=$(cd "$dir" && pwd)
fail() { echo "test-installer-windows.sh: $*" >&2; exit 1; }
source "$root/scripts/wine-env.sh" "$dir"
# Wine would mirror the Start menu entry and the file types into the Linux desktop's own folders.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
work=$(mktemp -d)
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

product='ZAL Firmware Upgrade Utility'
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
progid=ZAL.FirmwareImage.1
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"
station_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZAL Station.lnk"
page_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZAL Station live page.lnk"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")

wine() { wine64 "$@" </dev/null; }
# The data of one registry value (/ve: the key's default); fails when the key or value is absent.
reg_value() {
    local out
    out=$(wine reg query "$1" "${@:2}" 2>/dev/null) || return 1
    sed -n 's/.*REG_[A-Z_]*    //p' <<<"$out" | tr -d '\r' | head -n 1
}
reg_absent() { ! wine reg query "$1" >/dev/null 2>&1 || fail "$1 is still in the registry"; }
expect_value() { # KEY NAME-OPTION... EXPECTED
    local got
    got=$(reg_value "${@:1:$#-1}") || fail "no ${*:2:$#-2} in $1"
    [[ $got == "${!#}" ]] || fail "$1 ${*:2:$#-2}: '$got', expected '${!#}'"
}
server_start() { wineserver -p </dev/null >/dev/null 2>&1 || true; }  # one may be running already
# A silent NSIS uninstaller copies itself to the temporary folder, starts the copy and returns: the
# copy does the work. It is waited for as an IT department's script would see it end, by its Wine
# session ending (the server is not kept running for this one).
uninstall_silently() { # INSTDIR (Unix path)
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wine "$1/Uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller did not start"
    timeout 60 wineserver -w || fail "the uninstaller did not end within 60 s"
    server_start
}

# Leftovers of an interrupted run would pass for this run's work.
server_start
for key in "$uninstall_key" "HKLM\\Software\\Classes\\$progid" 'HKLM\Software\Classes\.zal' 'HKLM\Software\Classes\.chy'; do
    wine reg delete "$key" /f >/dev/null 2>&1 || true
done
default_dir="$WINEPREFIX/drive_c/Program Files/$product"
chosen_dir=$WINEPREFIX/drive_c/zal-test
busy_dir=$WINEPREFIX/drive_c/zal-busy
rm -rf "$default_dir" "$chosen_dir" "$busy_dir" "$start_menu" "$station_menu" "$page_menu"

echo "== the installer of the build"
bash "$root/scripts/installer-windows.sh" "$dir" | tee "$work/build.log"
setup=$dir/zal-upgrade-$version-setup.exe
[[ -f $setup ]] || fail "no $setup"
with_window=false
[[ -f $dir/bin/zal-upgrade.exe ]] && with_window=true
$with_window || grep -q 'not in the build' "$work/build.log" || fail "the installer did not say that it holds no window"

wine "$setup" /S >/dev/null 2>&1 || fail "the silent install failed (exit $?)"
for path in zal-flash.exe zal-station.exe zal-station-page.cmd station.ini lang.ini settings.ini README.txt Uninstall.exe samples/sample-direct.zal \
    samples/sample-segmented.chy; do
    [[ -f $default_dir/$path ]] || fail "the install lacks $path"
done
[[ -f $station_menu ]] || fail "no Start menu entry for the station"
[[ -f $page_menu ]] || fail "no Start menu entry for the station's live page"
target=$(strings -a "$page_menu"; strings -a -el "$page_menu")
grep -qi 'zal-station-page\.cmd' <<<"$target" || fail "the live page's Start menu entry does not start zal-station-page.cmd"
# What it starts takes only an address of the page (a browser is not started here).
(cd "$default_dir" && wine cmd /c zal-station-page.cmd ftp://127.0.0.1/ >/dev/null 2>&1) && fail "zal-station-page.cmd took an address that is not http://"
x86_64-w64-mingw32-objdump -h "$default_dir/zal-flash.exe" | grep -q '\.debug_info' && fail "the installed zal-flash.exe is not stripped"
expect_value "$uninstall_key" /v DisplayVersion "$version"
expect_value "$uninstall_key" /v InstallLocation "C:\\Program Files\\$product"
expect_value "$uninstall_key" /v QuietUninstallString "\"C:\\Program Files\\$product\\Uninstall.exe\" /S"
expect_value "$uninstall_key" /v NoModify 0x1
size=$(reg_value "$uninstall_key" /v EstimatedSize) && ((size > 0)) || fail "EstimatedSize is '$size'"
if $with_window; then
    [[ -f $default_dir/zal-upgrade.exe && -f $start_menu ]] || fail "the build's window was not installed with its Start menu entry"
    expect_value 'HKLM\Software\Classes\.zal' /ve "$progid"
else
    [[ -e $default_dir/zal-upgrade.exe || -e $start_menu ]] && fail "a window was installed that the build does not have"
    reg_absent 'HKLM\Software\Classes\.zal'
fi

echo "== zal-flash.exe as installed, started from its folder"
(cd "$default_dir" && ZAL_SIM_CLOCK_SCALE=20 ZAL_HISTORY=off wine zal-flash.exe --device sim 'samples\sample-direct.zal' \
    >"$work/out" 2>"$work/err") || { cat "$work/out" "$work/err"; fail "the installed zal-flash.exe did not upgrade"; }
grep -qF 'Reprogramming ended correctly.' "$work/out" || { cat "$work/out" "$work/err"; fail "no success text"; }

echo "== a reinstall keeps the administrator's settings.ini and restores the program's files"
echo 'Device = sim' >>"$default_dir/settings.ini"
cp "$default_dir/settings.ini" "$work/settings.ini"
printf '[FIXTURE 1]\nDevice = sim\n' >>"$default_dir/station.ini"
cp "$default_dir/station.ini" "$work/station.ini"
rm "$default_dir/README.txt"
wine "$setup" /S >/dev/null 2>&1 || fail "the reinstall failed"
cmp -s "$work/settings.ini" "$default_dir/settings.ini" || fail "the reinstall overwrote settings.ini"
cmp -s "$work/station.ini" "$default_dir/station.ini" || fail "the reinstall overwrote station.ini"
[[ -f $default_dir/README.txt ]] || fail "the reinstall did not put README.txt back"

echo "== silent uninstall"
uninstall_silently "$default_dir"
[[ ! -e $default_dir ]] || { find "$default_dir"; fail "the uninstall left files behind"; }
[[ ! -e $station_menu ]] || fail "the uninstall left the station's Start menu entry"
[[ ! -e $page_menu ]] || fail "the uninstall left the live page's Start menu entry"
reg_absent "$uninstall_key"

echo "== a build with the window: Start menu, file types, /D="
ZAL_WINDOW_EXE=${ZAL_WINDOW_EXE:-$dir/bin/zal-upgrade.exe} bash "$root/scripts/installer-windows.sh" "$dir" "$work/setup-window.exe" >"$work/build.log"
grep -q 'adds the window' "$work/build.log" || fail "the installer did not say that it holds the window"
# A folder outside Program Files that holds other things is refused: its ACL is not ours to rewrite.
mkdir -p "$busy_dir" && echo kept >"$busy_dir/other.txt"
wine "$work/setup-window.exe" /S '/D=C:\zal-busy' >/dev/null 2>&1 && fail "an install into a folder of other files was not refused"
[[ $(ls "$busy_dir") == other.txt ]] || fail "the refused install wrote into the folder"
reg_absent "$uninstall_key"
wine "$work/setup-window.exe" /S '/D=C:\zal-test' >/dev/null 2>&1 || fail "the silent install into C:\\zal-test failed"
[[ -f $chosen_dir/zal-upgrade.exe && -f $chosen_dir/zal-flash.exe ]] || fail "/D= did not choose the folder"
[[ -f $start_menu ]] || fail "no Start menu entry"
for ext in .zal .chy; do expect_value "HKLM\\Software\\Classes\\$ext" /ve "$progid"; done
expect_value "HKLM\\Software\\Classes\\$progid\\shell\\open\\command" /ve '"C:\zal-test\zal-upgrade.exe" "%1"'
expect_value "$uninstall_key" /v InstallLocation 'C:\zal-test'
# Another program takes .chy over before the uninstall: its claim must survive it.
wine reg add 'HKLM\Software\Classes\.chy' /ve /d Other.Image /f >/dev/null 2>&1
uninstall_silently "$chosen_dir"
[[ ! -e $chosen_dir ]] || { find "$chosen_dir"; fail "the uninstall left files behind"; }
[[ ! -e $start_menu ]] || fail "the uninstall left the Start menu entry"
reg_absent "$uninstall_key"
reg_absent "HKLM\\Software\\Classes\\$progid"
reg_absent 'HKLM\Software\Classes\.zal'
expect_value 'HKLM\Software\Classes\.chy' /ve Other.Image
wine reg query 'HKLM\Software\Classes\.chy\OpenWithProgids' /v "$progid" >/dev/null 2>&1 && fail "the uninstall left us in .chy's Open with"
wine reg delete 'HKLM\Software\Classes\.chy' /f >/dev/null 2>&1
rm -rf "$busy_dir"
echo "Windows installer checks: all passed"
