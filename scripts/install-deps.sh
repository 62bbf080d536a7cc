#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need. Skips apt when all are
# already there, so repeated runs are quick.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  libftdi1-dev libusb-1.0-0-dev
  umockdev libumockdev-dev
  libcli11-dev nlohmann-json3-dev libssl-dev libsqlite3-dev
  xvfb xauth
  appstream bash-completion desktop-file-utils dpkg-dev file lintian man-db scdoc shared-mime-info
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
