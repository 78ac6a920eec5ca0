; The per-user Windows installer, made by packaging/windows/make-installer from the files of the portable ZIP:
; into %LOCALAPPDATA%\Programs\Alembra Agent (writable, so that agent_config.json stays beside the program), a
; Start-menu shortcut, an optional start at sign-in, an uninstall entry under HKCU. An upgrade first closes a
; running agent (its window, as a player's close does), since files in use could not be replaced.
; makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DSOURCE=FOLDER -DOUTFILE=SETUP.exe -DFILES=files.nsh
;          -DUNFILES=unfiles.nsh [-DSIGN="packaging/windows/sign PKCS12 PASSWORD_FILE"] installer.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT "Alembra Agent"
!define PUBLISHER "Alembra"
!define PROGRAM "alembra-agent.exe"
; The uninstall entry's key, which is also the winget manifest's ProductCode.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The program's window, closed before its files are replaced or removed.
!define WINDOW_TITLE "⚗️ Alembra — Agent"
; Windows Installer's "fatal error", which package managers read as a failed install.
!define FAILED 1603

; Signed: the uninstaller as makensis writes it into the installer, then the installer itself.
!ifdef SIGN
!uninstfinalize '${SIGN} "%1"'
!finalize '${SIGN} "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1040 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1040 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1040 "FileDescription" "Installazione di ${PRODUCT}"
VIAddVersionKey /LANG=1040 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${SOURCE}\alembra-agent.ico"
!define MUI_UNICON "${SOURCE}\alembra-agent.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

; Closes every window of the agent and waits until its program file can be written again, that is, until the
; process has ended (a running program's file cannot be opened for writing), at most 20 s; then gives up with
; FAILED, having changed nothing.
!macro CLOSE_RUNNING_AGENT un
Function ${un}CloseRunningAgent
    StrCpy $R1 0
    ${Do}
        FindWindow $R0 "" "${WINDOW_TITLE}"
        ${If} $R0 = 0
            ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
                Return
            ${EndIf}
            ClearErrors
            FileOpen $R2 "$INSTDIR\${PROGRAM}" a
            ${IfNot} ${Errors}
                FileClose $R2
                Return
            ${EndIf}
        ${ElseIf} $R1 = 0
            DetailPrint "Chiusura di ${PRODUCT} in corso..."
        ${EndIf}
        ${If} $R0 <> 0
            SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
        ${EndIf}
        Sleep 250
        IntOp $R1 $R1 + 1
    ${LoopUntil} $R1 >= 80
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} è ancora aperto e non si è chiuso: chiudilo e riprova." /SD IDOK
    SetErrorLevel ${FAILED}
    Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_AGENT ""
!insertmacro CLOSE_RUNNING_AGENT "un."

Section "${PRODUCT}" SEC_PROGRAM
    SectionIn RO
    SetOutPath "$INSTDIR"
    Call CloseRunningAgent
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The window opens at sign-in with the fields filled; nothing starts by itself.
Section /o "Apri Alembra Agent all'accesso a Windows" SEC_AT_SIGN_IN
SectionEnd

Section "-remember the start at sign-in"
    ${If} ${SectionIsSelected} ${SEC_AT_SIGN_IN}
        CreateShortcut "$SMSTARTUP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "StartAtSignIn" 1
    ${Else}
        Delete "$SMSTARTUP\${PRODUCT}.lnk"
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "StartAtSignIn" 0
    ${EndIf}
SectionEnd

; The start at sign-in as chosen last time, unless the command line says /STARTATSIGNIN=1 or /STARTATSIGNIN=0.
Function .onInit
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "StartAtSignIn"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/STARTATSIGNIN=" $2
    ${IfNot} ${Errors}
        StrCpy $0 $2
    ${EndIf}
    ${If} $0 == 1
        !insertmacro SelectSection ${SEC_AT_SIGN_IN}
    ${Else}
        !insertmacro UnselectSection ${SEC_AT_SIGN_IN}
    ${EndIf}
FunctionEnd

; Removes what the installer put there and nothing else: agent_config.json beside the program, the token in the
; credential store and the delivery state (in %LOCALAPPDATA%\Alembra Agent) stay.
Section "Uninstall"
    Call un.CloseRunningAgent
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMSTARTUP\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    RMDir "$INSTDIR"
SectionEnd
