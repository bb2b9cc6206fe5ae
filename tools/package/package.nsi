; The demo release's package installer. Silent only: the small installer starts it as
;   <setup>.exe /S /D=<install directory>
; with the ".7z" data archives beside it. It keeps a transaction directory with "journal.json"
; beside the install directory while it works, unpacks the data archives, installs the signed
; maintenance program (which carries the package contract) and the signed uninstaller, writes the
; install record, registers the uninstall entry and the preferred update location, and removes
; the transaction directory. A failure writes "latest.ini" into the protected log directory and
; ends with the failure's exit code; the transaction directory stays for the next run to recover.
; A program that holds a file the package replaces (the product running from the install
; directory) ends the run with exit code 32 and the code "app-busy" before anything is changed;
; one started while the files are unpacked ends it the same way.
;
; Defines given by the build: VERSION (release version), VERSION_QUAD (a.b.c.d), STAGING (the
; directory holding package-helper.exe, installer-maintenance.exe, uninstall.exe and the install
; record), ARCHIVES (a file of "!insertmacro ExtractArchive" lines, one per data archive the
; contract names), REPLACED (a file defining REPLACED_FILES, the quoted names of every file the
; package writes into the install directory), OUTPUT (the installer to write).
;
; For tests, the environment variable VANTRELL_PACKAGE_TEST_OUTCOME asks for an outcome the
; demo cannot otherwise produce: "3010" or "3011" (a complete install ending with that code),
; "fail-extract" (the extraction fails: latest.ini, exit 61002) and "interrupt" (the run stops
; after unpacking, leaving the transaction directory as a killed installer would, exit 61003).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
SilentInstall silent
ManifestSupportedOS all

!include LogicLib.nsh
!include "${REPLACED}"

!define PRODUCT "kestrin-vantrell"
!define PRODUCT_NAME "Vantrell企业版"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"

Name "${PRODUCT_NAME}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\${PRODUCT_NAME}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=2052 "InternalName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "Vantrell"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT_NAME} ${VERSION} 完整安装包"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Vantrell"

!define APP_BUSY_MESSAGE "安装文件正在使用。请保存工程并关闭占用文件的程序，再点击重试。"

Var Outcome
Var Helper
Var EntryKey

; Ends the run with a failure: the diagnostics go to latest.ini, the exit code to the caller.
!macro FailWith exitCode code message
    nsExec::ExecToLog '"$Helper" fail "$INSTDIR" "${PRODUCT}" "${VERSION}" "${code}" "${message}"'
    Pop $0
    SetErrorLevel ${exitCode}
    Quit
!macroend

; Unpacks one data archive of the release from the installer's directory into the install
; directory; a missing archive or one that cannot be unpacked ends the run.
!macro ExtractArchive name
    ${IfNot} ${FileExists} "$EXEDIR\${name}"
        !insertmacro FailWith 61009 "artifact-changed" "完整包缺少同版分卷或分卷摘要不符。点击重试可重新下载。"
    ${EndIf}
    ${If} $Outcome == "fail-extract"
        StrCpy $3 1
    ${Else}
        nsExec::ExecToLog '"$Helper" extract "$EXEDIR\${name}" "$INSTDIR"'
        Pop $3
    ${EndIf}
    ${If} $3 == 3
        !insertmacro FailWith 32 "app-busy" "${APP_BUSY_MESSAGE}"
    ${ElseIf} $3 != 0
        !insertmacro FailWith 61002 "install-extract" "无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。"
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Install"
    ReadEnvStr $Outcome VANTRELL_PACKAGE_TEST_OUTCOME
    InitPluginsDir
    StrCpy $Helper "$PLUGINSDIR\package-helper.exe"
    SetOutPath "$PLUGINSDIR"
    File "${STAGING}\package-helper.exe"

    ; Files held by a running program cannot be replaced: say so before anything is changed.
    nsExec::ExecToLog '"$Helper" in-use "$INSTDIR" ${REPLACED_FILES}'
    Pop $0
    ${If} $0 == 3
        !insertmacro FailWith 32 "app-busy" "${APP_BUSY_MESSAGE}"
    ${EndIf}

    ; The transaction directory and its journal come first, so that an interrupted run is found.
    nsExec::ExecToLog '"$Helper" begin "$INSTDIR" "${PRODUCT}" "${VERSION}"'
    Pop $0
    ${If} $0 != 0
        !insertmacro FailWith 61001 "install-prepare" "无法准备安装目录或恢复上次安装。请确认目录可写，并使用同一版本安装包重试。"
    ${EndIf}

    ; The data archives of this release, each beside the installer.
    !include "${ARCHIVES}"
    ${If} $Outcome == "interrupt"
        SetErrorLevel 61003
        Quit
    ${EndIf}

    ClearErrors
    SetOutPath "$INSTDIR"
    SetOverwrite on
    File "${STAGING}\installer-maintenance.exe"
    File "${STAGING}\uninstall.exe"
    File "${STAGING}\.kestrin-vantrell-install.json"
    ${If} ${Errors}
        !insertmacro FailWith 61003 "install-apply" "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。"
    ${EndIf}

    nsExec::ExecToStack '"$Helper" key "$INSTDIR" "${PRODUCT}"'
    Pop $0
    Pop $EntryKey
    ${If} $0 != 0
        !insertmacro FailWith 61003 "install-apply" "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。"
    ${EndIf}
    ClearErrors
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "Publisher" "Vantrell"
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "DisplayIcon" "$INSTDIR\Vantrell.exe"
    WriteRegStr HKLM "${UNINSTALL_ROOT}\$EntryKey" "UninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_ROOT}\$EntryKey" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_ROOT}\$EntryKey" "NoRepair" 1
    WriteRegStr HKCU "Software\${PRODUCT}\Installer" "UpdateLocation" "$INSTDIR"
    ${If} ${Errors}
        !insertmacro FailWith 61003 "install-apply" "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。"
    ${EndIf}

    nsExec::ExecToLog '"$Helper" commit "$INSTDIR" "${PRODUCT}"'
    Pop $0
    ${If} $0 != 0
        !insertmacro FailWith 61001 "install-prepare" "无法准备安装目录或恢复上次安装。请确认目录可写，并使用同一版本安装包重试。"
    ${EndIf}

    ${If} $Outcome == "3010"
        SetErrorLevel 3010
    ${ElseIf} $Outcome == "3011"
        SetErrorLevel 3011
    ${Else}
        SetErrorLevel 0
    ${EndIf}
SectionEnd
