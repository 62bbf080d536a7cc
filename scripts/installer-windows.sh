#!/usr/bin/env bash
# installer-windows.sh [DIR [OUTFILE]]: builds the Windows installer from the Windows build (DIR,
# build-windows by default) with NSIS's makensis, into DIR/zal-upgrade-VERSION-setup.exe unless
# OUTFILE is given. It holds what the zip holds (the build's install rules, stripped) and, when the
# build has made DIR/bin/zal-upgrade.exe, the window with its Start menu entry and file types.
# ZAL_WINDOW_EXE=FILE packs FILE as the window instead (the tests use a stand-in).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
dir=$(cd "$dir" && pwd)
fail() { echo "installer-windows.sh: $*" >&2; exit 1; }
command -v makensis >/dev/null || fail "makensis not found (Debian package nsis; scripts/install-deps.sh installs it)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
[[ -n $version ]] || fail "$dir/CMakeCache.txt has no CMAKE_PROJECT_VERSION"
out=${2:-$dir/zal-upgrade-$version-setup.exe}
# A file version resource takes four numbers: 2.01 becomes 2.1.0.0.
IFS=. read -ra parts <<<"$version"
fileversion=
for i in 0 1 2 3; do fileversion+=${fileversion:+.}$((10#${parts[i]:-0})); done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
cmake --install "$dir" --prefix "$stage" --strip >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install $dir failed"; }

window=${ZAL_WINDOW_EXE:-$dir/bin/zal-upgrade.exe}
if [[ -n ${ZAL_WINDOW_EXE:-} || (! -f $stage/zal-upgrade.exe && -f $window) ]]; then
    [[ -f $window ]] || fail "no window program $window"
    cp "$window" "$stage/zal-upgrade.exe"
    x86_64-w64-mingw32-strip "$stage/zal-upgrade.exe"
fi

language_files=(lang.ini)
for id in $(sed -n 's/^ZAL_LANGUAGES:INTERNAL=//p' "$dir/CMakeCache.txt" | tr ';' ' '); do
    language_files+=("mess_$id.ini")
done
for path in zal-flash.exe zal-station.exe zal-station-page.cmd station.ini "${language_files[@]}" settings.ini README.txt samples/sample-direct.zal \
    samples/sample-segmented.chy; do
    [[ -f $stage/$path ]] || fail "the build's install rules give no $path"
done
# FTDI's driver library comes with FTDI's driver package on the operator's machine, never with us.
find "$stage" -iname 'ftd2xx*' | grep -q . && fail "the build's install holds FTDI's driver library"

# The files to install and to remove again, named one by one: the uninstaller deletes what it
# installed and nothing else. settings.ini and station.ini are the installer's own business (kept on
# reinstall).
(cd "$stage" && find . -type f ! -path ./settings.ini ! -path ./station.ini | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
grep -v '^[A-Za-z0-9._/-]*$' "$work/files" && fail "a file name NSIS would need quoted differently"
{
    echo '!macro ZAL_INSTALL_FILES'
    current=
    while read -r path; do
        sub=$(dirname "$path")
        if [[ $sub != "$current" ]]; then
            current=$sub
            if [[ $sub == . ]]; then echo '  SetOutPath "$INSTDIR"'; else echo "  SetOutPath \"\$INSTDIR\\${sub//\//\\}\""; fi
        fi
        echo "  File \"$stage/$path\""
    done <"$work/files"
    echo '!macroend'
    echo '!macro ZAL_REMOVE_FILES'
    while read -r path; do echo "  Delete \"\$INSTDIR\\${path//\//\\}\""; done <"$work/files"
    # Deepest folders first, each only when empty.
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) |
        while read -r sub; do echo "  RMDir \"\$INSTDIR\\${sub//\//\\}\""; done
    echo '!macroend'
} >"$work/files.nsh"

defines=(-DVERSION="$version" -DFILEVERSION="$fileversion" -DSTAGE="$stage" -DFILES="$work/files.nsh" -DOUTFILE="$out")
[[ -f $dir/window-icon/zal-upgrade.ico ]] && defines+=(-DICON="$dir/window-icon/zal-upgrade.ico")
if [[ -f $stage/zal-upgrade.exe ]]; then
    defines+=(-DWITH_WINDOW)
    echo "zal-upgrade.exe is in the build: the installer adds the window, its Start menu entry and the .zal and .chy file types"
else
    echo "zal-upgrade.exe is not in the build: the installer holds zal-flash.exe alone, with no Start menu entry and no file types"
fi
rm -f "$out"
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$root/cmake/windows/installer.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log"; fail "makensis failed"; }
[[ -f $out ]] || { cat "$work/makensis.log"; fail "makensis wrote no $out"; }
echo "$out"
