; Windows installer of 青禾, built by makensis (the windows-installer target):
;   makensis -INPUTCHARSET UTF8 -DQINGHE_VERSION=1.0.0 -DQINGHE_STAGE_DIR=DIR \
;            [-DQINGHE_OUTFILE=qinghe-1.0.0-setup.exe] installer.nsi
; DIR holds qinghe.exe, qinghe-accounts.exe, qinghe-print.exe and 使用说明.txt.
;
; Installs the programs into Program Files\青禾 and a Start-menu shortcut 青禾
; whose working folder is Documents\青禾: the account table and the teachers'
; papers go there. A second shortcut, 打印最新试卷, opens the newest paper
; there as a page in the browser. The uninstaller removes the programs, the shortcut and the
; Add/Remove Programs entry, and never touches Documents\青禾.
; /S installs (and uninstall.exe /S uninstalls) without any dialog.

Unicode true
; A 64-bit installer for the 64-bit programs: it needs no 32-bit Windows layer
; (and under wine no wine32), and sees the 64-bit Program Files and registry.
Target amd64-unicode

!ifndef QINGHE_VERSION
  !error "define QINGHE_VERSION, e.g. -DQINGHE_VERSION=1.0.0"
!endif
!ifndef QINGHE_STAGE_DIR
  !error "define QINGHE_STAGE_DIR, the folder holding qinghe.exe, qinghe-accounts.exe and 使用说明.txt"
!endif
!ifndef QINGHE_OUTFILE
  !define QINGHE_OUTFILE "qinghe-${QINGHE_VERSION}-setup.exe"
!endif

!define QINGHE_NAME "青禾"
!define QINGHE_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Qinghe"

!include "MUI2.nsh"
!include "LogicLib.nsh"

Name "${QINGHE_NAME}"
OutFile "${QINGHE_OUTFILE}"
InstallDir "$PROGRAMFILES64\${QINGHE_NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${QINGHE_VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${QINGHE_NAME}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${QINGHE_VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${QINGHE_VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${QINGHE_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${QINGHE_NAME}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetRegView 64
  ; An earlier installation is updated in place.
  ReadRegStr $0 HKLM "${QINGHE_UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${QINGHE_NAME}"
  ; The shortcut and the working folder belong to the user who installs.
  SetShellVarContext current

  SetOutPath "$INSTDIR"
  File "${QINGHE_STAGE_DIR}\qinghe.exe"
  File "${QINGHE_STAGE_DIR}\qinghe-accounts.exe"
  File "${QINGHE_STAGE_DIR}\qinghe-print.exe"
  File "${QINGHE_STAGE_DIR}\使用说明.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Where the program works: accounts.conf and one folder per teacher. An
  ; existing folder, with its papers and account table, is kept as it is.
  CreateDirectory "$DOCUMENTS\${QINGHE_NAME}"
  ; CreateShortcut takes its working folder from the current output path.
  SetOutPath "$DOCUMENTS\${QINGHE_NAME}"
  CreateShortcut "$SMPROGRAMS\${QINGHE_NAME}.lnk" "$INSTDIR\qinghe.exe" "" "$INSTDIR\qinghe.exe" 0 \
    SW_SHOWNORMAL "" "${QINGHE_NAME} 出题"
  ; The newest paper of the teachers' folders there, as a page in the browser.
  CreateShortcut "$SMPROGRAMS\打印最新试卷.lnk" "$INSTDIR\qinghe-print.exe" "--open" "$INSTDIR\qinghe-print.exe" 0 \
    SW_SHOWNORMAL "" "把最新的一份试卷做成网页并打开"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayName" "${QINGHE_NAME}"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayVersion" "${QINGHE_VERSION}"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qinghe.exe"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; The uninstaller may run as another user; it removes the shortcut by this path.
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "StartMenuShortcut" "$SMPROGRAMS\${QINGHE_NAME}.lnk"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "PrintShortcut" "$SMPROGRAMS\打印最新试卷.lnk"
  WriteRegDWORD HKLM "${QINGHE_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${QINGHE_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current

  ReadRegStr $0 HKLM "${QINGHE_UNINSTALL_KEY}" "StartMenuShortcut"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
  Delete "$SMPROGRAMS\${QINGHE_NAME}.lnk"
  ReadRegStr $0 HKLM "${QINGHE_UNINSTALL_KEY}" "PrintShortcut"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
  Delete "$SMPROGRAMS\打印最新试卷.lnk"

  Delete "$INSTDIR\qinghe.exe"
  Delete "$INSTDIR\qinghe-accounts.exe"
  Delete "$INSTDIR\qinghe-print.exe"
  Delete "$INSTDIR\使用说明.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: anything else someone put there stays.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${QINGHE_UNINSTALL_KEY}"
  ; Documents\青禾 (accounts.conf and the papers) is deliberately left alone.
SectionEnd
