; The Ferolux installer: a per-user install that needs no administrator rights. The program goes into a folder
; of the user's own (the self-update unpacks into it), the installed files into the data root without
; overwriting any, and a commented ferolux.ini template beside them that only the user can read.
; makensis gets VERSION, PRODUCT_VERSION (four numbers), STAGE (the packaged folder), INI_TEMPLATE, ICON,
; UNINSTALL_LIST (an include of the Delete lines for the packaged files) and OUTFILE with -D.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define DATAROOT "C:\Ferolux"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ferolux"

Name "Ferolux ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Ferolux"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show

VIProductVersion "${PRODUCT_VERSION}"
VIFileVersion "${PRODUCT_VERSION}"
VIAddVersionKey "ProductName" "Ferolux"
VIAddVersionKey "CompanyName" "Ferolux Company"
VIAddVersionKey "LegalCopyright" "Ferolux Company"
VIAddVersionKey "FileDescription" "Ferolux ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Ferolux"
    SetShellVarContext current

    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The data root: the import definitions and the empty database files, where they are missing.
    CreateDirectory "${DATAROOT}"
    SetOutPath "${DATAROOT}"
    SetOverwrite off
    File /r "${STAGE}/installed/*.*"
    SetOverwrite on

    ; A template for the configuration, never over an existing one. It will hold the database password,
    ; so the rights inherited from the data root (every local user may read) are replaced by the user's own.
    IfFileExists "${DATAROOT}\ferolux.ini" ini_done
        File "/oname=ferolux.ini" "${INI_TEMPLATE}"
        ReadEnvStr $0 USERNAME
        nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${DATAROOT}\ferolux.ini" /inheritance:r /grant:r "$0:F" /grant:r *S-1-5-18:F /grant:r *S-1-5-32-544:F'
        Pop $1
        DetailPrint "icacls ended with $1"
    ini_done:

    ; The shortcut starts the program in its own folder, where the self-update unpacks.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\Ferolux"
    CreateShortcut "$SMPROGRAMS\Ferolux\Ferolux.lnk" "$INSTDIR\Ferolux.exe"
    CreateShortcut "$SMPROGRAMS\Ferolux\Uninstall Ferolux.lnk" "$INSTDIR\Uninstall.exe"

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

; Removes what the installer put into the program's folder and nothing else: the data root (configuration,
; AmiBroker database, working files) and the settings in the registry stay the user's.
Section "Uninstall"
    SetShellVarContext current
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Ferolux\Ferolux.lnk"
    Delete "$SMPROGRAMS\Ferolux\Uninstall Ferolux.lnk"
    RMDir "$SMPROGRAMS\Ferolux"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
