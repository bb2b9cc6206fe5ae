; The demo product's uninstaller, installed as "uninstall.exe" beside the product. It is built as
; a program of its own so that the build can sign it (an uninstaller the installer wrote at run
; time could not carry the publisher's signature). It removes the files the install record names
; (the record itself, the maintenance program and itself last), the uninstall entry and the
; preferred update location, then the directory when it is empty.
;
; Defines given by the build: VERSION, VERSION_QUAD, OUTPUT, OWNED_FILES (a file of
; "Delete" lines, one per owned data file, written by the build from the package contract).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
SilentInstall silent
ManifestSupportedOS all

!include LogicLib.nsh

!define PRODUCT "kestrin-vantrell"
!define PRODUCT_NAME "Vantrell企业版"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"

Name "${PRODUCT_NAME}"
OutFile "${OUTPUT}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=2052 "InternalName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "Vantrell"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT_NAME} 卸载程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Vantrell"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Uninstall the product"
    ; The product lives where this program lies.
    StrCpy $INSTDIR "$EXEDIR"
    ${IfNot} ${FileExists} "$INSTDIR\.kestrin-vantrell-install.json"
        SetErrorLevel 2
        Quit
    ${EndIf}
    !include "${OWNED_FILES}"
    Delete "$INSTDIR\installer-maintenance.exe"
    Delete "$INSTDIR\.kestrin-vantrell-install.json"
    ; Every uninstall entry of this product that points here.
    StrCpy $0 0
    ${Do}
        EnumRegKey $1 HKLM "${UNINSTALL_ROOT}" $0
        ${If} $1 == ""
            ${Break}
        ${EndIf}
        ReadRegStr $2 HKLM "${UNINSTALL_ROOT}\$1" "InstallLocation"
        StrCpy $3 $1 17
        ${If} $3 == "${PRODUCT}-"
        ${AndIf} $2 == $INSTDIR
            DeleteRegKey HKLM "${UNINSTALL_ROOT}\$1"
        ${Else}
            IntOp $0 $0 + 1
        ${EndIf}
    ${Loop}
    ReadRegStr $2 HKCU "Software\${PRODUCT}\Installer" "UpdateLocation"
    ${If} $2 == $INSTDIR
        DeleteRegValue HKCU "Software\${PRODUCT}\Installer" "UpdateLocation"
    ${EndIf}
    ; This program cannot delete itself while it runs: the system removes it at the next start.
    Delete /REBOOTOK "$INSTDIR\uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
SectionEnd
