; Windows installer of 青禾, built by makensis (the windows-installer target):
;   makensis -INPUTCHARSET UTF8 -DQINGHE_VERSION=1.0.0 -DQINGHE_STAGE_DIR=DIR \
;            [-DQINGHE_OUTFILE=qinghe-1.0.0-setup.exe] installer.nsi
; DIR holds qinghe.exe, qinghe-accounts.exe, qinghe-print.exe, qinghe-web.exe
; and 使用说明.txt.
;   setup.exe [/S] [/DATA=FOLDER] [/D=INSTALL_DIR]
;
; Installs the programs into Program Files\青禾 for every user of the computer,
; with their shortcuts in the Start menu of all users (青禾; 打印最新试卷,
; which opens the newest paper there as a page in the browser; and
; 青禾（浏览器）, which starts the browser front end on this computer's loopback
; address and opens its page, or only opens the page when it already runs).
; Each shortcut starts its
; program in the data folder, where the account table and the teachers'
; papers live: by default each user's own Documents\青禾, which the program
; finds for whoever starts it (--documents-folder) and creates when missing;
; or one shared folder for everyone, given on the installer's page or, for a
; silent install, as /DATA=\\server\share\青禾 (--folder in the shortcuts). An
; update keeps the data folder chosen before unless another is given; /DATA=
; with nothing after it goes back to each user's Documents\青禾. The
; uninstaller removes the programs, the shortcuts and the Add/Remove Programs
; entry, and never touches a data folder.
; /S installs (and uninstall.exe /S uninstalls) without any dialog; a /DATA
; that is no absolute folder ends a silent install with exit status 2.

Unicode true
; A 64-bit installer for the 64-bit programs: it needs no 32-bit Windows layer
; (and under wine no wine32), and sees the 64-bit Program Files and registry.
Target amd64-unicode

!ifndef QINGHE_VERSION
  !error "define QINGHE_VERSION, e.g. -DQINGHE_VERSION=1.0.0"
!endif
!ifndef QINGHE_STAGE_DIR
  !error "define QINGHE_STAGE_DIR, the folder holding the programs and 使用说明.txt"
!endif
!ifndef QINGHE_OUTFILE
  !define QINGHE_OUTFILE "qinghe-${QINGHE_VERSION}-setup.exe"
!endif

!define QINGHE_NAME "青禾"
!define QINGHE_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Qinghe"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

; The shared data folder, or "" for each user's Documents\青禾.
Var DataFolder
; What every shortcut passes to its program for that data folder.
Var DataFolderArguments
Var DataFolderField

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
Page custom DataFolderPage DataFolderPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetRegView 64
  ; An earlier installation is updated in place, with the data folder it had.
  ReadRegStr $0 HKLM "${QINGHE_UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ReadRegStr $DataFolder HKLM "${QINGHE_UNINSTALL_KEY}" "DataFolder"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DATA=" $1
  ${IfNot} ${Errors}
    StrCpy $DataFolder $1
  ${EndIf}
  Call CheckDataFolder
  ${If} $0 != ""
  ${AndIf} ${Silent}
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Checks $DataFolder and brings it into the form the shortcuts pass on: ""
; (each user's Documents), or an absolute folder, "X:\..." or "\\server\...",
; without a closing "\" (which would escape the closing quote in the
; shortcut's arguments). Sets $DataFolderArguments, and $0 to "" when the
; folder can be used, else to the reason.
Function CheckDataFolder
  StrCpy $0 ""
  StrCpy $DataFolderArguments "--documents-folder"
  ${If} $DataFolder == ""
    Return
  ${EndIf}
  StrCpy $1 $DataFolder 2
  StrCpy $2 $DataFolder 2 1
  ${If} $1 != "\\"
  ${AndIf} $2 != ":\"
    StrCpy $0 "数据文件夹必须是完整的路径，例如 D:\青禾 或 \\服务器\共享\青禾：$DataFolder"
    Return
  ${EndIf}
  ; A quote would end the folder in the shortcut's arguments.
  StrCpy $3 0
  ${Do}
    StrCpy $4 $DataFolder 1 $3
    ${If} $4 == '"'
      StrCpy $0 "数据文件夹的路径里不能有引号：$DataFolder"
      Return
    ${EndIf}
    IntOp $3 $3 + 1
  ${LoopUntil} $4 == ""
  ${Do}
    StrCpy $4 $DataFolder 1 -1
    StrLen $5 $DataFolder
    ${If} $4 != "\"
    ${OrIf} $5 <= 3
      ${Break}
    ${EndIf}
    StrCpy $DataFolder $DataFolder -1
  ${Loop}
  ; The root of a drive keeps its "\" as "\.", the same folder.
  ${If} $4 == "\"
    StrCpy $DataFolder "$DataFolder."
  ${EndIf}
  StrCpy $DataFolderArguments '--folder "$DataFolder"'
FunctionEnd

Function DataFolderPage
  !insertmacro MUI_HEADER_TEXT "数据文件夹" "账户表 accounts.conf 和老师们的试卷保存在哪里"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 48u "留空：每位用户使用自己的“文档\青禾”文件夹，第一次启动时创建。$\r$\n$\r$\n或者填写所有用户共用的文件夹，例如 \\服务器\共享\青禾：大家共用一个账户表，每位老师的试卷都在其中以用户名命名的文件夹里。"
  Pop $0
  ${NSD_CreateText} 0 52u 78% 12u "$DataFolder"
  Pop $DataFolderField
  ${NSD_CreateBrowseButton} 80% 51u 20% 14u "浏览..."
  Pop $0
  ${NSD_OnClick} $0 BrowseDataFolder
  nsDialogs::Show
FunctionEnd

Function BrowseDataFolder
  ${NSD_GetText} $DataFolderField $0
  nsDialogs::SelectFolderDialog "选择所有用户共用的数据文件夹" "$0"
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $DataFolderField "$0"
  ${EndIf}
FunctionEnd

Function DataFolderPageLeave
  ${NSD_GetText} $DataFolderField $DataFolder
  Call CheckDataFolder
  ${If} $0 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${QINGHE_NAME}"
  ; Every user of the computer: the shortcuts go into the common Start menu.
  SetShellVarContext all

  ; The programs, one File line each (and one Delete in the uninstaller).
  SetOutPath "$INSTDIR"
  File "${QINGHE_STAGE_DIR}\qinghe.exe"
  File "${QINGHE_STAGE_DIR}\qinghe-accounts.exe"
  File "${QINGHE_STAGE_DIR}\qinghe-print.exe"
  File "${QINGHE_STAGE_DIR}\qinghe-web.exe"
  File "${QINGHE_STAGE_DIR}\使用说明.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcuts, one line each (and one Delete in the uninstaller). Each
  ; passes $DataFolderArguments, so that its program works in the data folder
  ; of whoever starts it; the working folder (from the output path) is
  ; Program Files\青禾, which the programs do not write into.
  CreateShortcut "$SMPROGRAMS\${QINGHE_NAME}.lnk" "$INSTDIR\qinghe.exe" "$DataFolderArguments" "$INSTDIR\qinghe.exe" 0 \
    SW_SHOWNORMAL "" "${QINGHE_NAME} 出题"
  ; The newest paper of the teachers' folders there, as a page in the browser.
  CreateShortcut "$SMPROGRAMS\打印最新试卷.lnk" "$INSTDIR\qinghe-print.exe" "$DataFolderArguments --open" "$INSTDIR\qinghe-print.exe" 0 \
    SW_SHOWNORMAL "" "把最新的一份试卷做成网页并打开"
  ; The browser front end on 127.0.0.1, opened in the default browser; a
  ; second start finds the running server and only opens the page.
  CreateShortcut "$SMPROGRAMS\青禾（浏览器）.lnk" "$INSTDIR\qinghe-web.exe" "$DataFolderArguments --open" \
    "$INSTDIR\qinghe-web.exe" 0 SW_SHOWMINIMIZED "" "在浏览器里出题、打印试卷和答案"

  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayName" "${QINGHE_NAME}"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayVersion" "${QINGHE_VERSION}"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qinghe.exe"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "DataFolder" "$DataFolder"
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${QINGHE_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${QINGHE_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${QINGHE_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all

  ; The shortcuts.
  Delete "$SMPROGRAMS\${QINGHE_NAME}.lnk"
  Delete "$SMPROGRAMS\打印最新试卷.lnk"
  Delete "$SMPROGRAMS\青禾（浏览器）.lnk"

  ; The programs.
  Delete "$INSTDIR\qinghe.exe"
  Delete "$INSTDIR\qinghe-accounts.exe"
  Delete "$INSTDIR\qinghe-print.exe"
  Delete "$INSTDIR\qinghe-web.exe"
  Delete "$INSTDIR\使用说明.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: anything else someone put there stays.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${QINGHE_UNINSTALL_KEY}"
  ; The data folders (accounts.conf and the papers) are deliberately left alone.
SectionEnd
