#!/usr/bin/env bash
# check-package.sh [BUILD]: checks what a user installs from the build in BUILD (default build):
#   1. an install into a home prefix works without root, and every path follows the prefix;
#   2. the desktop entry, the AppStream metadata and the MIME types validate;
#   3. the Debian package builds, holds every file in its place, and lintian finds no error;
#   4. installed with apt-get into a scratch copy of this machine's root (or, where one cannot be
#      mounted, into the machine itself and purged afterwards), the settings come from /etc and
#      an ordinary user upgrades the simulated device with a sample image, from /tmp.
set -euo pipefail
# What is installed and packaged must be readable by everyone, whoever runs this.
umask 022
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
window=$(sed -n 's/^ZAL_BUILD_WINDOW:BOOL=//p' "$build/CMakeCache.txt")
[[ $window == ON ]] && window=1 || window=

work=$(mktemp -d /tmp/zal-package.XXXXXX)
chmod 755 "$work"
host_installed=
cleanup() {
    if [[ -n $host_installed ]]; then
        echo "== removing the package from this machine"
        DEBIAN_FRONTEND=noninteractive dpkg --purge zal-upgrade >/dev/null || true
        rm -rf /tmp/zal-smoke-home
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}
# The files beside the programs: lang.ini and the message file of each language the build ships.
language_files=(lang.ini)
for id in $(sed -n 's/^ZAL_LANGUAGES:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' '); do
    language_files+=("mess_$id.ini")
done
((${#language_files[@]} > 1)) || fail "$build/CMakeCache.txt names no language (ZAL_LANGUAGES)"
# as_user COMMAND...: runs COMMAND as nobody, with a home of its own, in a clean environment.
as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$user_home" LANG=C.UTF-8 "$@"
}
user_home=$work/home
mkdir -p "$user_home"
chown nobody:nogroup "$user_home"

echo "== 1. install into a home prefix"
prefix=$user_home/.local
if as_user test -r "$build/cmake_install.cmake" -a -r "$root/data/settings.ini"; then
    # cmake --install lists what it installed in the build tree, which here belongs to another
    # user than the one installing: let that one file be written.
    manifest=$build/install_manifest.txt
    touch "$manifest"
    chown nobody "$manifest"
    as_user cmake --install "$build" --prefix "$prefix" >"$work/user-install.log" ||
        { chown 0 "$manifest"; cat "$work/user-install.log"; fail "an ordinary user cannot install into $prefix"; }
    chown 0 "$manifest"
else
    # The tree is not readable by other users here: the paths are still checked, installed by root.
    echo "(the build tree is not readable by nobody: installing as root)"
    cmake --install "$build" --prefix "$prefix" >"$work/user-install.log"
fi
program_dir=lib/zal-upgrade/
for path in bin/zal-flash lib/zal-upgrade/zal-flash "${language_files[@]/#/$program_dir}" \
    lib/zal-upgrade/settings.ini lib/udev/rules.d/60-zal-ftdi.rules share/zal-upgrade/samples/sample-direct.zal \
    share/man/man1/zal-flash.1.gz share/bash-completion/completions/zal-flash; do
    [[ -e $prefix/$path ]] || fail "a home install lacks $prefix/$path"
done
[[ $(readlink "$prefix/bin/zal-flash") == ../lib/zal-upgrade/zal-flash ]] ||
    fail "bin/zal-flash is not a relative link into lib/zal-upgrade: $(readlink "$prefix/bin/zal-flash")"
as_user "$prefix/bin/zal-flash" --info "$prefix/share/zal-upgrade/samples/sample-segmented.chy" >/dev/null ||
    fail "the home install's zal-flash does not run"
if [[ -n $window ]]; then
    entry=$prefix/share/applications/zal-upgrade.desktop
    grep -qx "Exec=$prefix/lib/zal-upgrade/zal-upgrade %f" "$entry" || fail "the desktop entry's Exec= misses the prefix: $(grep Exec= "$entry")"
    grep -qx "Path=$prefix/lib/zal-upgrade" "$entry" || fail "the desktop entry's Path= misses the prefix"
    [[ -e $prefix/share/icons/hicolor/scalable/apps/zal-upgrade.svg ]] || fail "a home install lacks the icon"
fi

echo "== 2. desktop entry, AppStream metadata, MIME types"
if [[ -n $window ]]; then
    desktop-file-validate "$entry"
    appstreamcli validate --no-net "$prefix/share/metainfo/com.zal.FirmwareUpgrade.metainfo.xml"
    mkdir -p "$work/mime/packages"
    cp "$prefix/share/mime/packages/zal-upgrade.xml" "$work/mime/packages/"
    XDG_DATA_HOME=$work update-mime-database "$work/mime" 2>"$work/mime.log" && ! [[ -s $work/mime.log ]] ||
        { cat "$work/mime.log"; fail "the MIME types do not load"; }
    grep -q "application/x-zal-firmware:\*\.zal" "$work/mime/globs2" && grep -q "application/x-chy-firmware:\*\.chy" "$work/mime/globs2" ||
        fail "the MIME types do not claim *.zal and *.chy"
fi

echo "== 3. the Debian package"
rm -f "$build"/zal-upgrade_*.deb
(cd "$build" && timeout 900 cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$build/zal-upgrade_${version}_${arch}.deb
[[ -f $deb ]] || { cat "$work/cpack.log"; fail "no package $deb"; }
echo "$deb"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
program_dir=/usr/lib/zal-upgrade/
expected=(/usr/lib/zal-upgrade/zal-flash "${language_files[@]/#/$program_dir}" /usr/bin/zal-flash /usr/lib/udev/rules.d/60-zal-ftdi.rules
    /usr/share/man/man1/zal-flash.1.gz /usr/share/man/man1/zal-upgrade.1.gz
    /usr/share/bash-completion/completions/zal-flash /usr/share/zal-upgrade/samples/sample-direct.zal
    /usr/share/zal-upgrade/samples/sample-segmented.chy /etc/zal-upgrade/settings.ini
    /usr/share/doc/zal-upgrade/copyright /usr/share/doc/zal-upgrade/changelog.gz
    /usr/lib/zal-upgrade/zal-station /usr/bin/zal-station /usr/share/man/man1/zal-station.1.gz
    /usr/share/bash-completion/completions/zal-station /usr/lib/systemd/system/zal-station.service
    /usr/lib/sysusers.d/zal-station.conf /etc/zal-upgrade/station.ini)
[[ -n $window ]] && expected+=(/usr/lib/zal-upgrade/zal-upgrade /usr/bin/zal-upgrade
    /usr/share/applications/zal-upgrade.desktop /usr/share/icons/hicolor/scalable/apps/zal-upgrade.svg
    /usr/share/metainfo/com.zal.FirmwareUpgrade.metainfo.xml /usr/share/mime/packages/zal-upgrade.xml)
for path in "${expected[@]}"; do
    grep -qx -- "$path" "$work/contents" || { dpkg-deb -c "$deb"; fail "the package lacks $path"; }
done
for path in /usr/lib/zal-upgrade/settings.ini /etc/udev; do
    ! grep -q -- "^$path" "$work/contents" || fail "the package holds $path"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/zal-upgrade/settings.ini || fail "settings.ini is not a conffile"
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "the package's architecture is not $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "the dependencies were not computed: $(dpkg-deb -f "$deb" Depends)"
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
[[ -n $window ]] && { grep -qx "Exec=/usr/lib/zal-upgrade/zal-upgrade %f" "$work/unpacked/usr/share/applications/zal-upgrade.desktop" ||
    fail "the packaged desktop entry does not start /usr/lib/zal-upgrade/zal-upgrade"; }
file "$work/unpacked/usr/lib/zal-upgrade/zal-flash" | grep -q ', stripped' || fail "the packaged programs are not stripped"
# The station's service: started by its final path, told to systemd, and not enabled by the package.
unit=$work/unpacked/usr/lib/systemd/system/zal-station.service
grep -qx 'ExecStart=/usr/bin/zal-station --config /etc/zal-upgrade/station.ini' "$unit" || fail "the service does not start /usr/bin/zal-station: $(grep ExecStart= "$unit")"
for line in Type=notify WatchdogSec=30 Restart=on-failure User=zal-station 'SupplementaryGroups=plugdev dialout'; do
    grep -qx -- "$line" "$unit" || fail "the service lacks $line"
done
dpkg-deb -I "$deb" postinst | grep -q 'systemctl enable' && fail "the package enables the station's service"
ds the service wrong"
fi

echo "== lintian"
# Bounded: lintian is thorough but can be slow; errors fail the check, warnings are listed.
cp "$deb" "$work/"
chmod 644 "$work/$(basename "$deb")"
status=0
timeout 900 setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$user_home" \
    lintian --fail-on error --tag-display-limit 0 "$work/$(basename "$deb")" || status=$?
((status == 124)) && fail "lintian took longer than 15 minutes"
((status == 0)) || fail "lintian reports errors"

echo "== 4. install the package and upgrade the simulated device as an ordinary user"
# smoke ROOT: inside ROOT (/ or a scratch root), with the package installed.
smoke() {
    local r=$1 home=/tmp/zal-smoke-home
    run_in() { if [[ $r == / ]]; then "$@"; else chroot "$r" "$@"; fi; }
    run_in sh -c "rm -rf $home && mkdir -p $home && chown nobody:nogroup $home"
    # Both samples as an ordinary user from /tmp, which holds no message file: the texts of the
    # log are found all the same. A firmware file is loaded only when its user may also write it
    # (a read-only image is refused, as on the system the utility comes from), so the user sends
    # copies of the packaged samples.
    run_in sh -c "cp /usr/share/zal-upgrade/samples/* $home/ && chown nobody:nogroup $home/*"
    local sample text
    for sample in "sample-direct.zal:Reprogramming ended correctly." "sample-segmented.chy:Upgrade completed successfully"; do
        text=${sample#*:}
        sample=${sample%%:*}
        run_in setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME=$home \
            ZAL_SIM_CLOCK_SCALE=20 sh -c "cd /tmp && exec zal-flash --device sim $home/$sample" \
            >"$work/smoke.out" 2>"$work/smoke.err" || {
            cat "$work/smoke.out" "$work/smoke.err"
            fail "zal-flash did not upgrade the simulated device with $sample from the package"
        }
        grep -qF "$text" "$work/smoke.out" ||
            { cat "$work/smoke.out" "$work/smoke.err"; fail "zal-flash did not show its texts for $sample"; }
        echo "$sample: $(tail -n 1 "$work/smoke.out")"
    done
    # The settings come from /etc: without --device, the Device set there is used.
    run_in sed -i 's/^Device = .*/Device = sim/' /etc/zal-upgrade/settings.ini
    run_in setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME=$home \
        ZAL_SIM_CLOCK_SCALE=20 sh -c "cd /tmp && exec zal-flash $home/sample-direct.zal" \
        >"$work/smoke.out" 2>"$work/smoke.err" || {
        cat "$work/smoke.out" "$work/smoke.err"
        fail "zal-flash did not take the device from /etc/zal-upgrade/settings.ini"
    }
    run_in sh -c 'MANPAGER=cat man zal-flash' 2>&1 | grep -q "EXIT STATUS" || fail "man zal-flash shows no page"
}
scratch=$work/scratch
mkdir -p "$scratch/layers" "$scratch/root"
if unshare --mount --propagation private sh -c \
    "mount -t tmpfs tmpfs '$scratch/layers' && mkdir '$scratch/layers/upper' '$scratch/layers/work' &&
     mount -t overlay overlay -o 'lowerdir=/,upperdir=$scratch/layers/upper,workdir=$scratch/layers/work' '$scratch/root'" \
    2>/dev/null; then
    # Everything below runs in a mount namespace of its own: the scratch root, a copy-on-write copy
    # of this machine's, vanishes with it, and the machine is left as it was.
    export -f smoke fail
    export work deb scratch
    unshare --mount --propagation private bash -euo pipefail -c '
        mount -t tmpfs tmpfs "$scratch/layers"
        mkdir "$scratch/layers/upper" "$scratch/layers/work"
        mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/layers/upper,workdir=$scratch/layers/work" "$scratch/root"
        mount -t proc proc "$scratch/root/proc"
        mount --rbind /dev "$scratch/root/dev"
        cp "$deb" "$scratch/root/tmp/zal-upgrade.deb"
        echo "(into a scratch root: $scratch/root)"
        chroot "$scratch/root" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends /tmp/zal-upgrade.deb >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log"; fail "apt-get install of the package failed"; }
        smoke "$scratch/root"
        chroot "$scratch/root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y zal-upgrade >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log"; fail "apt-get purge of the package failed"; }
        ! [[ -e $scratch/root/etc/zal-upgrade/settings.ini || -e $scratch/root/usr/bin/zal-flash ]] ||
            fail "the package left files behind after its purge"
    '
else
    echo "(no scratch root can be mounted here: installing on this machine, purged afterwards)"
    if dpkg-query -W -f='${Status}' zal-upgrade 2>/dev/null | grep -q "ok installed"; then
        fail "zal-upgrade is installed on this machine already: remove it first (dpkg --purge zal-upgrade)"
    fi
    host_installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; fail "apt-get install of the package failed"; }
    smoke /
fi
echo "package checks: all passed"
