# Sourced: wine-env.sh BUILD_DIR. A private, quiet Wine prefix inside the Windows build directory,
# so a clean machine (CI) needs nothing set up beforehand and nothing outside the build is touched.
export WINEPREFIX=${ZAL_WINEPREFIX:-$(cd "$1" && pwd)/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer dialogs
export PATH=/usr/lib/wine:$PATH
