; The qtsource setup program: a per-machine install of both Windows modules, each registered in
; its own registry view, with an uninstaller and its Add/Remove Programs entry.
;
;   makensis -DVERSION=0.1 -DVERSION4=0.1.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> setup.nsi
;
; STAGE is the folder package.sh lays out: x86\qtsource.ax, x64\qtsource.ax and the text files.
;
; 64-bit Windows: the 64-bit module in the native Program Files\qtsource, registered by the
; native (64-bit) regsvr32, so in the 64-bit registry view; the 32-bit module in
; Program Files (x86)\qtsource, registered by the 32-bit regsvr32, so in the 32-bit view. The
; text files and the uninstaller sit beside the 64-bit module. 32-bit Windows: only the 32-bit
; module, in Program Files\qtsource. The installer itself is a 32-bit program: it turns off
; file-system redirection to reach the native regsvr32.
;
; /S installs (and the uninstaller uninstalls) silently. Exit status 0 on success, 2 when the
; installer gave up (a module did not register: nothing of this install is left then).
; Installing over an earlier install first runs its uninstaller, so nothing of it remains.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qtsource"

Name "qtsource ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "qtsource"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "qtsource ${VERSION} setup: QuickTime movie source filter for DirectShow"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the qtsource developers"
VIAddVersionKey "CompanyName" "the qtsource developers"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The folder of the 32-bit module on 64-bit Windows.
!define DIR32 "$PROGRAMFILES32\qtsource"

; RemoveQtSource: unregisters and deletes both modules, the text files, the uninstaller and the
; Add/Remove Programs entry. The uninstaller's whole work, and the installer's undoing of a
; failed install. Missing pieces are skipped, so it also cleans up after a partial install.
!macro RemoveQtSource
    ; Out of the folders about to go: a process's current folder cannot be removed.
    SetOutPath "$TEMP"
    ${If} ${RunningX64}
        ${DisableX64FSRedirection}
        ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\qtsource.ax"'
        ${EnableX64FSRedirection}
        ExecWait '"$SYSDIR\regsvr32.exe" /s /u "${DIR32}\qtsource.ax"'
        Delete "${DIR32}\qtsource.ax"
        RMDir "${DIR32}"
    ${Else}
        ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\qtsource.ax"'
    ${EndIf}
    Delete "$INSTDIR\qtsource.ax"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\NOTICE.txt"
    Delete "$INSTDIR\FFmpeg-LGPL-2.1.txt"
    Delete "$INSTDIR\FFmpeg-source.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

; RegisterModule DIR: regsvr32 of DIR\qtsource.ax (the caller picks the regsvr32 by the
; redirection state); on failure undoes the whole install and gives up.
!macro RegisterModule DIR
    ExecWait '"$SYSDIR\regsvr32.exe" /s "${DIR}\qtsource.ax"' $0
    ${EnableX64FSRedirection}
    ${If} $0 != 0
        DetailPrint "regsvr32 ${DIR}\qtsource.ax failed with status $0"
        !insertmacro RemoveQtSource
        Abort "qtsource.ax in ${DIR} did not register (regsvr32 status $0)"
    ${EndIf}
!macroend

Function .onInit
    ${If} ${RunningX64}
        SetRegView 64
        StrCpy $INSTDIR "$PROGRAMFILES64\qtsource"
    ${Else}
        StrCpy $INSTDIR "$PROGRAMFILES\qtsource"
    ${EndIf}
FunctionEnd

Function un.onInit
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
FunctionEnd

Section "qtsource"
    ; An earlier install: its own uninstaller removes it, run in place (_?=) so that this waits
    ; for it; the uninstaller cannot delete itself then, so that is done here.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
    ${AndIf} ${FileExists} "$1\uninstall.exe"
        DetailPrint "Removing the earlier install in $1"
        ExecWait '"$1\uninstall.exe" /S _?=$1'
        Delete "$1\uninstall.exe"
        RMDir "$1"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\NOTICE.txt"
    File "${STAGE}\FFmpeg-LGPL-2.1.txt"
    File "${STAGE}\FFmpeg-source.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "qtsource ${VERSION} (QuickTime source filter for DirectShow)"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the qtsource developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ${If} ${RunningX64}
        File "/oname=qtsource.ax" "${STAGE}\x64\qtsource.ax"
        SetOutPath "${DIR32}"
        File "/oname=qtsource.ax" "${STAGE}\x86\qtsource.ax"
        ${DisableX64FSRedirection}
        !insertmacro RegisterModule "$INSTDIR"
        !insertmacro RegisterModule "${DIR32}"
    ${Else}
        File "/oname=qtsource.ax" "${STAGE}\x86\qtsource.ax"
        !insertmacro RegisterModule "$INSTDIR"
    ${EndIf}
SectionEnd

Section "Uninstall"
    !insertmacro RemoveQtSource
SectionEnd
