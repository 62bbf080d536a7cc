; The Windows installer: puts the programs under Program Files, registers an uninstaller, and (when
; the build has the window) a Start menu entry and the .zal and .chy file types. Built by
; scripts/installer-windows.sh, which defines:
;   VERSION      the build's version, as in the zip's name
;   FILEVERSION  the same as four numbers, for the file's version resource
;   STAGE        the folder the build's install rules filled (the zip's contents, stripped)
;   FILES        an include with the macros ZAL_INSTALL_FILES and ZAL_REMOVE_FILES for STAGE's
;                files but settings.ini, which is handled here
;   OUTFILE      the installer to write
;   WITH_WINDOW  defined when STAGE holds zal-upgrade.exe
; Silent install: setup.exe /S [/D=C:\folder]; silent uninstall: "Uninstall.exe" /S.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "ZAL Firmware Upgrade Utility"
!define PUBLISHER "ZAL Firmware Upgrade Utility developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZAL Firmware Upgrade Utility"
!define PROGID "ZAL.FirmwareImage.1"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define STATION_SHORTCUT "$SMPROGRAMS\ZAL Station.lnk"
!define PAGE_SHORTCUT "$SMPROGRAMS\ZAL Station live page.lnk"
!define SHCNE_ASSOCCHANGED 0x08000000
!define SHCNF_IDLIST 0

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A reinstall goes where the last install went, so it finds the settings.ini it must keep.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${FILEVERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
; The window's icon (drawn at build time) for the installer and the uninstaller too, when there.
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Italian"

LangString NeedsAdmin ${LANG_ENGLISH} "${PRODUCT} must be installed by an administrator."
LangString NeedsAdmin ${LANG_ITALIAN} "${PRODUCT} deve essere installato da un amministratore."
LangString LockFailed ${LANG_ENGLISH} "Could not restrict $INSTDIR to administrators (icacls exit $0). Install into a folder under $PROGRAMFILES64 instead."
LangString LockFailed ${LANG_ITALIAN} "Impossibile riservare $INSTDIR agli amministratori (icacls exit $0). Installare in una cartella sotto $PROGRAMFILES64."
LangString FolderNotEmpty ${LANG_ENGLISH} "$INSTDIR is outside $PROGRAMFILES64 and holds other files: choose a new or empty folder, or one under $PROGRAMFILES64."
LangString FolderNotEmpty ${LANG_ITALIAN} "$INSTDIR è fuori da $PROGRAMFILES64 e contiene altri file: scegliere una cartella nuova o vuota, o una sotto $PROGRAMFILES64."
LangString FileTypeName ${LANG_ENGLISH} "ZAL firmware image"
LangString FileTypeName ${LANG_ITALIAN} "Immagine firmware ZAL"

; settings.ini holds the service access code: only administrators may change it, which is what a
; folder under Program Files already grants. Installing with UAC turned off as a normal user would
; give a folder that user owns, so refuse before anything is written.
!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP|MB_OK "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro RequireAdmin
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro RequireAdmin
FunctionEnd

!include "${FILES}"

; The extension's default is ours while nobody else claims it; OpenWithProgids keeps us in "Open
; with" when another program takes the default later.
!macro Associate EXT
  WriteRegStr HKLM "Software\Classes\${EXT}" "" "${PROGID}"
  WriteRegStr HKLM "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
!macroend

; Only what is still ours goes: another program's claim on the extension stays.
!macro Unassociate EXT
  ReadRegStr $0 HKLM "Software\Classes\${EXT}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKLM "Software\Classes\${EXT}" ""
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}"
!macroend

; A folder outside Program Files (a /D= such as C:\ZAL) inherits its parent's ACL, and C:\ lets
; every authenticated user modify what is created under it. Such a folder gets the ACL Program Files
; has: owned by Administrators, full control for Administrators and SYSTEM, read and run for Users.
; Only a folder that is new, empty, or our own earlier install: rewriting the ACL of a folder that
; holds other things (C:\, or C:\Program Files itself) would break them.
Function LockInstallFolder
  StrLen $1 "$PROGRAMFILES64\"
  StrCpy $2 "$INSTDIR" $1
  ${If} $2 == "$PROGRAMFILES64\" ; StrCmp ignores case, as the file system does
    Return
  ${EndIf}
  ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${DirState} "$INSTDIR" $4
  ${If} $4 == 1
  ${AndIf} $3 != "$INSTDIR"
    MessageBox MB_ICONSTOP|MB_OK "$(FolderNotEmpty)" /SD IDOK
    Abort "$(FolderNotEmpty)"
  ${EndIf}
  CreateDirectory "$INSTDIR"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /setowner *S-1-5-32-544 /T /C /Q'
  Pop $0
  ${If} $0 == 0
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /T /C /Q'
    Pop $0
  ${EndIf}
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "$(LockFailed)" /SD IDOK
    Abort "$(LockFailed)"
  ${EndIf}
FunctionEnd

Section "Install"
  Call LockInstallFolder
  !insertmacro ZAL_INSTALL_FILES
  ; An existing settings.ini carries the administrator's access code and device: keep it.
  SetOutPath "$INSTDIR"
  SetOverwrite off
  File "${STAGE}/settings.ini"
  ; The same for the station's fixtures.
  File "${STAGE}/station.ini"
  SetOverwrite on
  ; The station runs in a console of its own, from the install folder, with the station.ini there.
  SetOutPath "$INSTDIR"
  CreateShortcut "${STATION_SHORTCUT}" "$INSTDIR\zal-station.exe" '--config "$INSTDIR\station.ini"' "$INSTDIR\zal-station.exe" 0
  ; Its live page full screen on the station, at the default Listen: the batch file's console only
  ; flashes by, minimized.
  CreateShortcut "${PAGE_SHORTCUT}" "$INSTDIR\zal-station-page.cmd" "" "$INSTDIR\zal-station.exe" 0 SW_SHOWMINIMIZED

!ifdef WITH_WINDOW
  CreateShortcut "${SHORTCUT}" "$INSTDIR\zal-upgrade.exe" "" "$INSTDIR\zal-upgrade.exe" 0
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "$(FileTypeName)"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\zal-upgrade.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\zal-upgrade.exe" "%1"'
  !insertmacro Associate ".zal"
  !insertmacro Associate ".chy"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i ${SHCNF_IDLIST}, p 0, p 0)'
!endif

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
!ifdef WITH_WINDOW
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zal-upgrade.exe,0"
!else
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zal-flash.exe,0"
!endif
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Uninstalling takes off everything the installer put there, settings.ini too: a settings file with
; an access code hash, left in Program Files with no program beside it, is a program file left
; behind. A reinstall over the top (no uninstall in between) keeps it. Only the files we know are
; deleted and the folder removed only when empty, never recursively: /D= may have named a folder
; that holds other things.
Section "Uninstall"
  ; An uninstaller of an install with the window cleans up after it even if a later installer has
  ; no window, so the window's entries are removed whatever this build holds.
  Delete "${SHORTCUT}"
  Delete "${STATION_SHORTCUT}"
  Delete "${PAGE_SHORTCUT}"
  !insertmacro Unassociate ".zal"
  !insertmacro Unassociate ".chy"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i ${SHCNF_IDLIST}, p 0, p 0)'
  Delete "$INSTDIR\zal-upgrade.exe"

  !insertmacro ZAL_REMOVE_FILES
  Delete "$INSTDIR\settings.ini"
  Delete "$INSTDIR\station.ini"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
