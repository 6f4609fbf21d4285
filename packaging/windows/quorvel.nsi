; Quorvel's Windows installer: for the current user only, without administrator rights.
; packaging/windows/build-installer.sh compiles it with makensis and these definitions:
;   VERSION (0.1.7), NUMERIC_VERSION (0.1.7.0), PROGRAM (quorvel.exe), ICON (quorvel.ico), OUTFILE.
;
; Switches, besides NSIS's own /S (silent) and /D=<folder> (last, unquoted):
;   /P        passive: progress only, no questions
;   /R        start Quorvel when done
;   /UPDATE   an update of the installed copy: its folder; its shortcut and login entry as they are
;   /ARGS ... the rest of the line, as it stands, is the started program's arguments
; The uninstaller keeps the user's data unless its box is ticked, or given /REMOVEDATA.
;
; Exit codes: 0 done, 1 cancelled, 2 the files could not be put in place (the old ones are back),
; 3 Quorvel kept running from the folder.

Unicode true
; The 64-bit stub: the 32-bit one would need a 32-bit Windows layer where 64-bit is all there is.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Quorvel"
!define IDENTIFIER "com.quorvel.desktop"
!define PUBLISHER "Quorvel"
!define EXE "quorvel.exe"
!define UNINSTALLER "uninstall.exe"
!define ICON_FILE "quorvel.ico"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; How long a running Quorvel may take to end: an updater that started us ends within a second, so
; this is only ever reached when something holds the program.
!define WAIT_STEPS 80
!define WAIT_STEP_MS 250

!define EXIT_NOT_REPLACED 2
!define EXIT_STILL_RUNNING 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText " "
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${NUMERIC_VERSION}"
VIFileVersion "${NUMERIC_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) Quorvel"

Var Passive
Var Run
Var Update
Var ProgramArgs
; The names this run has put in place, each between spaces: what a rollback removes again.
Var Placed

Page directory SkipUnlessInteractive
Page instfiles
PageEx un.components
  ComponentText "Quorvel will be removed from $INSTDIR. Your sign-in, device identifier and logs are kept unless you tick the box." "" ""
PageExEnd
UninstPage instfiles

; ---- pieces both halves use ----

!macro SHARED prefix
; Whether the word on top of the stack is one of the blank-separated words below it: 1 or 0.
Function ${prefix}HasWord
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 " $0 "
  StrCpy $1 " $1 "
  StrLen $2 $1
  StrCpy $3 0
  StrCpy $4 0
  ${Do}
    StrCpy $5 $0 $2 $3
    ${If} $5 == ""
      ${Break}
    ${EndIf}
    ${If} $5 == $1
      StrCpy $4 1
      ${Break}
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  StrCpy $0 $4
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; $R9: a process of ours that runs $INSTDIR\quorvel.exe (a handle to close), or 0.
Function ${prefix}FindProgram
  StrCpy $R9 0
  ; Room for 4096 process ids, far more than a desktop runs.
  System::Alloc 16384
  Pop $R0
  System::Call 'kernel32::K32EnumProcesses(p R0, i 16384, *i .R1) i .R2'
  ${If} $R2 <> 0
    IntOp $R1 $R1 / 4
    StrCpy $R2 0
    ${While} $R2 < $R1
      IntOp $R3 $R2 * 4
      IntPtrOp $R3 $R0 + $R3
      System::Call '*$R3(i .R4)'
      ; PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE: other users' processes
      ; do not open, and are none of ours.
      System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i R4) p .R5'
      ${If} $R5 P<> 0
        StrCpy $R6 ${NSIS_MAX_STRLEN}
        System::Call 'kernel32::QueryFullProcessImageNameW(p R5, i 0, w .R7, *i R6R6) i .R8'
        ${If} $R8 <> 0
        ${AndIf} $R7 == "$INSTDIR\${EXE}"
          StrCpy $R9 $R5
          ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R5)'
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${EndWhile}
  ${EndIf}
  System::Free $R0
FunctionEnd

; $0: 1 once no process runs $INSTDIR\quorvel.exe, 0 when one still does after the wait.
Function ${prefix}WaitForProgram
  StrCpy $1 0
  ${Do}
    Call ${prefix}FindProgram
    ${If} $R9 P= 0
      StrCpy $0 1
      Return
    ${EndIf}
    ${If} $1 >= ${WAIT_STEPS}
      System::Call 'kernel32::CloseHandle(p R9)'
      StrCpy $0 0
      Return
    ${EndIf}
    DetailPrint "Waiting for Quorvel to end"
    System::Call 'kernel32::WaitForSingleObject(p R9, i ${WAIT_STEP_MS}) i'
    System::Call 'kernel32::CloseHandle(p R9)'
    IntOp $1 $1 + 1
  ${Loop}
FunctionEnd

; Ends every process of ours that runs $INSTDIR\quorvel.exe (asked for in the interactive mode only).
Function ${prefix}EndProgram
  ${For} $2 1 20
    Call ${prefix}FindProgram
    ${If} $R9 P= 0
      Return
    ${EndIf}
    System::Call 'kernel32::TerminateProcess(p R9, i 1) i'
    System::Call 'kernel32::WaitForSingleObject(p R9, i 2000) i'
    System::Call 'kernel32::CloseHandle(p R9)'
  ${Next}
FunctionEnd

; Waits for Quorvel in $INSTDIR to end. Interactive: offers to end it after the wait; passive and
; silent: leaves with EXIT_STILL_RUNNING. Nothing has been changed at that point.
Function ${prefix}ProgramMustEnd
  Call ${prefix}WaitForProgram
  ${If} $0 = 1
    Return
  ${EndIf}
  ${If} $Passive != 1
  ${AndIfNot} ${Silent}
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "Quorvel is still running from $INSTDIR and has to end first.$\r$\n$\r$\nClick OK to end it now, or Cancel to stop here without changing anything." IDOK end
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Quit
  end:
    Call ${prefix}EndProgram
    Call ${prefix}WaitForProgram
    ${If} $0 = 1
      Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "Quorvel could not be ended. Nothing has been changed."
  ${EndIf}
  SetErrorLevel ${EXIT_STILL_RUNNING}
  Quit
FunctionEnd
!macroend
!insertmacro SHARED ""
!insertmacro SHARED "un."

; $0 = the switches before /ARGS, $ProgramArgs = what follows it, unchanged: the updater wrote it
; quoted and escaped for the program's command line.
Function SplitArguments
  ${GetParameters} $1
  StrCpy $1 " $1 "
  StrCpy $0 $1
  StrCpy $ProgramArgs ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $1 7 $2
    ${If} $3 == ""
      ${Break}
    ${EndIf}
    ${If} $3 == " /ARGS "
      StrCpy $0 $1 $2
      IntOp $2 $2 + 7
      StrCpy $ProgramArgs $1 "" $2
      StrCpy $ProgramArgs $ProgramArgs -1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

!macro SWITCH switches name var
  Push "${switches}"
  Push "${name}"
  Call HasWord
  Pop ${var}
!macroend

Function .onInit
  Call SplitArguments
  !insertmacro SWITCH $0 "/P" $Passive
  !insertmacro SWITCH $0 "/R" $Run
  !insertmacro SWITCH $0 "/UPDATE" $Update
  ${If} $Update = 1
    ; The installed copy's folder, whatever /D says.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
      StrCpy $INSTDIR $1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function SkipUnlessInteractive
  ${If} $Passive = 1
  ${OrIf} $Update = 1
    Abort
  ${EndIf}
FunctionEnd

; ---- putting the files in place ----

; Stops with EXIT_NOT_REPLACED after putting back what was there; the message is on the stack.
Function Fail
  Exch $0
  Call Rollback
  DetailPrint $0
  ${If} $Passive != 1
  ${AndIfNot} ${Silent}
    MessageBox MB_OK|MB_ICONSTOP "$0"
  ${EndIf}
  SetErrorLevel ${EXIT_NOT_REPLACED}
  Quit
FunctionEnd

; A macro once for each file we install.
!macro EACH_FILE macro
  !insertmacro ${macro} ${EXE}
  !insertmacro ${macro} ${UNINSTALLER}
  !insertmacro ${macro} ${ICON_FILE}
!macroend

!macro ROLL_BACK name
  Delete "$INSTDIR\${name}.new"
  ${If} ${FileExists} "$INSTDIR\${name}.old"
    Delete "$INSTDIR\${name}"
    Rename "$INSTDIR\${name}.old" "$INSTDIR\${name}"
  ${Else}
    !insertmacro SWITCH $Placed ${name} $2
    ${If} $2 = 1
      Delete "$INSTDIR\${name}"
    ${EndIf}
  ${EndIf}
!macroend

; Every file of this run leaves; the ones it replaced come back from their .old copies.
Function Rollback
  !insertmacro EACH_FILE ROLL_BACK
FunctionEnd

; Puts $INSTDIR\<name>.new in the place of $INSTDIR\<name>, keeping the old one as <name>.old.
Function SwapIn
  Exch $1
  ${If} ${FileExists} "$INSTDIR\$1"
    ClearErrors
    Rename "$INSTDIR\$1" "$INSTDIR\$1.old"
    ${If} ${Errors}
      Push "$INSTDIR\$1 could not be replaced. Nothing has been changed."
      Call Fail
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\$1.new" "$INSTDIR\$1"
  ${If} ${Errors}
    Push "$INSTDIR\$1 could not be written. Nothing has been changed."
    Call Fail
  ${EndIf}
  StrCpy $Placed "$Placed $1"
  Pop $1
FunctionEnd

!macro CLEAR_LEFTOVERS name
  Delete "$INSTDIR\${name}.new"
  ClearErrors
  Delete "$INSTDIR\${name}.old"
  ${If} ${Errors}
    Push "$INSTDIR\${name}.old is in use. Nothing has been changed."
    Call Fail
  ${EndIf}
!macroend

!macro SWAP_IN name
  Push ${name}
  Call SwapIn
!macroend

!macro DELETE_OLD name
  Delete "$INSTDIR\${name}.old"
!macroend

!macro DELETE_STAGED name
  Delete "$INSTDIR\${name}.new"
  Delete "$INSTDIR\${name}.old"
!macroend

!macro STAGE_FILE source name
  ClearErrors
  File "/oname=$INSTDIR\${name}.new" "${source}"
  ${If} ${Errors}
    Push "$INSTDIR could not be written to. Nothing has been changed."
    Call Fail
  ${EndIf}
!macroend

Section "Quorvel" Main
  SectionIn RO
  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
  Call ProgramMustEnd

  ; An update without a copy of ours in the folder installs it whole.
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    StrCpy $Update 0
  ${EndIf}

  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    Push "$INSTDIR could not be created."
    Call Fail
  ${EndIf}
  SetOutPath "$INSTDIR"
  ; Leftovers of a run that was cut short; one that cannot go is still in use.
  !insertmacro EACH_FILE CLEAR_LEFTOVERS

  ; Everything new beside the old files first, then each swapped in; a failure puts the old ones back.
  SetOverwrite try
  !insertmacro STAGE_FILE "${PROGRAM}" ${EXE}
  !insertmacro STAGE_FILE "${ICON}" ${ICON_FILE}
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}.new"
  ${If} ${Errors}
    Push "$INSTDIR could not be written to. Nothing has been changed."
    Call Fail
  ${EndIf}
  !insertmacro EACH_FILE SWAP_IN
  !insertmacro EACH_FILE DELETE_OLD

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON_FILE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${Main} $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1

  ; An update leaves the shortcut and the login entry as the user has them.
  ${If} $Update != 1
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${ICON_FILE}" 0
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${EXE}"'
  ${EndIf}

  ; Interactive installs start it too: it is reached through Ctrl+1, not through a window.
  ${If} $Passive != 1
  ${AndIfNot} ${Silent}
    StrCpy $Run 1
  ${EndIf}
  ${If} $Run = 1
    Exec '"$INSTDIR\${EXE}" $ProgramArgs'
  ${EndIf}
SectionEnd

; ---- the uninstaller ----

!macro UNINSTALL_FILE name
  ClearErrors
  Delete "$INSTDIR\${name}"
  ${If} ${Errors}
    DetailPrint "$INSTDIR\${name} could not be removed"
    SetErrorLevel ${EXIT_NOT_REPLACED}
  ${EndIf}
!macroend

Section "-un.Program"
  Call un.ProgramMustEnd
  !insertmacro UNINSTALL_FILE ${EXE}
  !insertmacro UNINSTALL_FILE ${ICON_FILE}
  !insertmacro EACH_FILE DELETE_STAGED
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the folder may be one the user chose, holding files of their own.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  ; The login entry only when it is this copy's.
  ReadRegStr $1 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $1 == '"$INSTDIR\${EXE}"'
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd

Section /o "un.Remove my data too" Data
  RMDir /r "$APPDATA\${IDENTIFIER}"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  Push $0
  Push "/REMOVEDATA"
  Call un.HasWord
  Pop $1
  ${If} $1 = 1
    !insertmacro SelectSection ${Data}
  ${EndIf}
FunctionEnd
