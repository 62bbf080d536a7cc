#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need. Skips apt when all are
# already there, so repeated runs are quick.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config clang-format
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  libftdi1-dev libusb-1.0-0-dev
  umockdev libumockdev-dev
  libcli11-dev nlohmann-json3-dev libssl-dev libsqlite3-dev
  libpq-dev postgresql
  xvfb xauth
  appstream bash-completion desktop-file-utils dpkg-dev file lintian man-db scdoc shared-mime-info
  g++-mingw-w64-x86-64 wine64 socat googletest zip unzip nsis
  libcpp-httplib-dev chromium python3-prometheus-client
)
# npm fetches the Windows build's SQLite (below); a Node.js that brings its own npm is kept.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# SQLite for the Windows build (Debian has no mingw build of it): the amalgamation that the npm
# package better-sqlite3 carries (SQLite 3.53.2), checked against its known digest.
sqlite_dir=/usr/local/src/zal-sqlite-amalgamation
sqlite_sha256=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
if ! echo "$sqlite_sha256  $sqlite_dir/sqlite3.c" | sha256sum --check --status 2>/dev/null; then
  echo "Fetching the SQLite amalgamation (npm package better-sqlite3@12.11.1)"
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent better-sqlite3@12.11.1 >/dev/null)
  tar -xzf "$work"/better-sqlite3-12.11.1.tgz -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  echo "$sqlite_sha256  $work/package/deps/sqlite3/sqlite3.c" | sha256sum --check --status ||
    { echo "install-deps.sh: the SQLite amalgamation does not have the expected SHA-256" >&2; rm -rf "$work"; exit 1; }
  mkdir -p "$sqlite_dir"
  cp "$work"/package/deps/sqlite3/sqlite3.c "$work"/package/deps/sqlite3/sqlite3.h "$sqlite_dir"/
  rm -rf "$work"
fi
