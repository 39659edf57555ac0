; The Ferolux installer: a per-user install that needs no administrator rights. The program goes into a folder
; of the user's own (the self-update unpacks into it), the installed files into the data root without
; overwriting any, and a ferolux.ini beside them that only the user can read: the vendor's, when the release was
; built with one, or else the commented template.
; makensis gets VERSION, PRODUCT_VERSION (four numbers), STAGE (the packaged folder), INI (the vendor's file or
; the template), ICON, UNINSTALL_LIST (an include of the Delete lines for the packaged files) and OUTFILE with -D,
; and SIGNER (tools/release/sign.sh) for a signed release.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define DATAROOT "C:\Ferolux"
!define CONFIG "${DATAROOT}\ferolux.ini"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ferolux"

Name "Ferolux ${VERSION}"
OutFile "${OUTFILE}"
!ifdef SIGNER
; Authenticode: the uninstaller is signed before it is packed into the installer, the installer once written;
; sign.sh verifies each signature and fails the build when one does not verify.
!uninstfinalize 'bash "${SIGNER}" file "%1" Uninstall.exe' = 0
!finalize 'bash "${SIGNER}" file "%1"' = 0
!endif
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Ferolux"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
BrandingText "Ferolux ${VERSION}"

VIProductVersion "${PRODUCT_VERSION}"
VIFileVersion "${PRODUCT_VERSION}"
VIAddVersionKey "ProductName" "Ferolux"
VIAddVersionKey "CompanyName" "Ferolux Company"
VIAddVersionKey "LegalCopyright" "Ferolux Company"
VIAddVersionKey "FileDescription" "Ferolux ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Var FinishText
Var IniNote

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Welcome to the Ferolux ${VERSION} Setup"
!define MUI_WELCOMEPAGE_TEXT "This installs Ferolux ${VERSION}, the market-data feed that keeps your AmiBroker \
database filled with your vendor's quotes.$\r$\n$\r$\nFerolux is installed for you alone and needs no administrator \
rights. Its data (configuration, AmiBroker database, working files) goes to ${DATAROOT}.$\r$\n$\r$\n\
Click Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
; The progress page stays until Next, so the details of what was written can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Ferolux ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Ferolux"
!define MUI_FINISHPAGE_RUN_FUNCTION StartFerolux
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPre
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Whether the folder holds anything but a Ferolux install: the uninstaller removes the whole program folder, so
; it must never be one that holds other files. Takes the folder, leaves "1" (foreign) or "0" on the stack.
Function ForeignFolder
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $2 "0"
    ${If} ${FileExists} "$0\*.*"
    ${AndIfNot} ${FileExists} "$0\Ferolux.exe"
        FindFirst $1 $3 "$0\*.*"
        ${DoWhile} $3 != ""
            ${If} $3 != "."
            ${AndIf} $3 != ".."
                StrCpy $2 "1"
                ${Break}
            ${EndIf}
            FindNext $1 $3
        ${Loop}
        FindClose $1
    ${EndIf}
    StrCpy $0 $2
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; The folder page keeps Next disabled for a folder that holds other files.
Function .onVerifyInstDir
    Push $INSTDIR
    Call ForeignFolder
    Pop $0
    ${If} $0 == "1"
        Abort
    ${EndIf}
FunctionEnd

Function FinishPre
    StrCpy $FinishText "Ferolux ${VERSION} is installed in $INSTDIR, with a Start-menu entry named Ferolux."
FunctionEnd

; The configuration still lacks the vendor's values while its database host is empty: the template as written,
; or one never filled in since an earlier install. Ferolux cannot start then, so "Start Ferolux" is not ticked.
Function FinishShow
    ReadINIStr $0 "${CONFIG}" "database" "host"
    ${If} $0 != ""
        Return
    ${EndIf}
    ${NSD_Uncheck} $mui.FinishPage.Run
    ${NSD_CreateLabel} 120u 125u 195u 30u "${CONFIG} must be filled in with the values your vendor gave you \
(database, login and password, services) before Ferolux can start."
    Pop $IniNote
    SetCtlColors $IniNote "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
    ${NSD_CreateButton} 120u 158u 130u 15u "Open ferolux.ini in Notepad"
    Pop $0
    ${NSD_OnClick} $0 OpenConfig
FunctionEnd

Function OpenConfig
    Pop $0 ; the button
    Exec '"$WINDIR\notepad.exe" "${CONFIG}"'
FunctionEnd

; Started in its own folder, where the self-update unpacks.
Function StartFerolux
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\Ferolux.exe"'
FunctionEnd

Section "Ferolux"
    SetShellVarContext current

    Push $INSTDIR
    Call ForeignFolder
    Pop $0
    ${If} $0 == "1"
        MessageBox MB_OK|MB_ICONSTOP "$INSTDIR holds other files. Choose an empty folder for Ferolux." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}

    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The data root: the import definitions and the empty database files, where they are missing.
    CreateDirectory "${DATAROOT}"
    SetOutPath "${DATAROOT}"
    SetOverwrite off
    File /r "${STAGE}/installed/*.*"
    SetOverwrite on

    ; The configuration, never over an existing one. It holds the database password, so the rights inherited
    ; from the data root (every local user may read) are replaced by the user's own.
    ${IfNot} ${FileExists} "${CONFIG}"
        File "/oname=ferolux.ini" "${INI}"
        ReadEnvStr $0 USERNAME
        nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${CONFIG}" /inheritance:r /grant:r "$0:F" /grant:r *S-1-5-18:F /grant:r *S-1-5-32-544:F'
        Pop $1
        DetailPrint "icacls ended with $1"
    ${EndIf}

    ; The shortcut starts the program in its own folder, where the self-update unpacks.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\Ferolux"
    CreateShortcut "$SMPROGRAMS\Ferolux\Ferolux.lnk" "$INSTDIR\Ferolux.exe"
    CreateShortcut "$SMPROGRAMS\Ferolux\Uninstall Ferolux.lnk" "$INSTDIR\Uninstall.exe"
    ; The program's event log, for the user to find and send to the vendor's support.
    CreateDirectory "${DATAROOT}\logs"
    CreateShortcut "$SMPROGRAMS\Ferolux\Ferolux log folder.lnk" "${DATAROOT}\logs"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Ferolux"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Ferolux Company"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Ferolux.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the program's folder with all in it, also what a self-update unpacked there, which no list names; the
; installer only ever fills an empty folder or its own. The data root (configuration, AmiBroker database, working
; files) and the settings in the registry stay the user's.
Section "Uninstall"
    SetShellVarContext current
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\Uninstall.exe"
    StrLen $0 "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\*.*"
    ${AndIf} $0 > 3 ; never a drive's root
        RMDir /r "$INSTDIR"
    ${EndIf}
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Ferolux\Ferolux.lnk"
    Delete "$SMPROGRAMS\Ferolux\Uninstall Ferolux.lnk"
    Delete "$SMPROGRAMS\Ferolux\Ferolux log folder.lnk"
    RMDir "$SMPROGRAMS\Ferolux"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
