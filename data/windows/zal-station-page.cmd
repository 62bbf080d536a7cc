@echo off
rem zal-station-page [URL]: opens the station's live page full screen on the station itself (by
rem default http://127.0.0.1:8080/, the station's default Listen; ZAL_STATION_PAGE or the argument
rem names another). Edge or Chrome in kiosk mode with a profile of their own, else Firefox's
rem kiosk mode, else the default browser.
setlocal DisableDelayedExpansion
set "url=%~1"
if not defined url set "url=%ZAL_STATION_PAGE%"
if not defined url set "url=http://127.0.0.1:8080/"
setlocal EnableDelayedExpansion
rem Only what a plain address of the page is made of: nothing that cmd or a browser's command line
rem would read as more than the address.
set "refused="
if /i not "!url:~0,7!"=="http://" set refused=1
for /f "delims=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:/[]_~-" %%c in ("!url!") do set refused=1
if defined refused (
  echo zal-station-page: the argument is no http:// address of the station's page 1>&2
  exit /b 2
)
set "profile=%LOCALAPPDATA%\zal-station-page"
for %%b in (msedge chrome) do (
  reg query "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\%%b.exe" /ve >nul 2>&1
  if not errorlevel 1 (
    start "" %%b --kiosk "!url!" --edge-kiosk-type=fullscreen --user-data-dir="!profile!\%%b" --no-first-run --disable-sync --disable-background-networking
    exit /b 0
  )
)
reg query "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe" /ve >nul 2>&1
if not errorlevel 1 (
  start "" firefox --kiosk "!url!"
  exit /b 0
)
start "" "!url!"
