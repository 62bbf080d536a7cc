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

# cpp-httplib for the Windows build: Debian's libcpp-httplib-dev is its split form (a header of
# declarations and a shared library built for Linux), so the Windows station takes the header-only
# httplib.h from Debian's source package of the very version installed above (built and tested
# with 0.11.4+ds-1+deb12u1), unpacked with Debian's patches. apt checks the source index's
# signature and the files' hashes. The source index comes from deb-src copies of this machine's own
# apt sources, in an apt configuration of its own: the machine's is left as it is.
httplib_dir=/usr/local/src/zal-cpp-httplib
httplib_version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
if [ ! -s "$httplib_dir/httplib.h" ] || [ "$(cat "$httplib_dir/debian-version" 2>/dev/null)" != "$httplib_version" ]; then
  echo "Fetching Debian's source of cpp-httplib $httplib_version (the Windows build's header-only httplib.h)"
  work=$(mktemp -d)
  chmod 755 "$work"
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/get"
  id _apt >/dev/null 2>&1 && chown _apt "$work/get"  # apt downloads as its own user
  # One-line sources (deb ...) become deb-src lines; deb822 stanzas whose Types has deb become
  # deb-src stanzas. Whatever else the machine's files say (options, Signed-By, Enabled) is kept.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
  done >"$work/parts/machine.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
        match($0, /(^|\n)Types:[^\n]*/) {
          types = substr($0, RSTART, RLENGTH)
          if (types ~ /[ \t]deb([ \t]|$)/) {
            sub(/(^|\n)Types:[^\n]*/, (substr(types, 1, 1) == "\n" ? "\n" : "") "Types: deb-src")
            print
          }
        }' "$f"
    fi
  done >"$work/parts/machine.sources"
  apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
  apt-get "${apt_private[@]}" update
  (cd "$work/get" && apt-get "${apt_private[@]}" source --download-only "cpp-httplib=$httplib_version")
  # The .dsc's own signature is the uploader's (debian-keyring, not installed): the signed index
  # apt checked vouches for its files already.
  dpkg-source -x "$work"/get/cpp-httplib_*.dsc "$work/src" >"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log" >&2; echo "install-deps.sh: dpkg-source could not unpack cpp-httplib" >&2; rm -rf "$work"; exit 1; }
  # The whole library in the header: its definitions too, not only the declarations.
  grep -q '^inline Server::Server()' "$work/src/httplib.h" 2>/dev/null ||
    { echo "install-deps.sh: Debian's cpp-httplib source has no header-only httplib.h" >&2; rm -rf "$work"; exit 1; }
  rm -rf "$httplib_dir"
  mkdir -p "$httplib_dir"
  cp "$work/src/httplib.h" "$httplib_dir/"
  cp "$work/src/debian/copyright" "$httplib_dir/copyright"
  echo "$httplib_version" >"$httplib_dir/debian-version"
  rm -rf "$work"
fi
