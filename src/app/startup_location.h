#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/package_names.h"

namespace installer {

// The last entry of the instance choice: keep the default location instead of an instance.
inline constexpr const wchar_t* kNewLocationChoice = L"选择新的安装位置";

// The default install location as Windows text: the system's 64-bit program-files folder
// followed by "Vantrell企业版" ("C:\Program Files\Vantrell企业版"). Reads the system's known
// folder (on Linux the Wine prefix's registry). Throws std::runtime_error "无法取得系统安装目录"
// when the system does not give the folder. GUI thread; does not block.
std::wstring defaultInstallLocation();

// Asks which entry of choices to use; returns its index, or -1 when the user cancelled.
using InstanceChooser = std::function<int(const std::vector<std::wstring>& choices)>;

// Picks the install directory from the installed instances found on the machine, in the order
// discovery returned them: none keeps defaultDirectory; exactly one is used without asking;
// with several, ask is shown the instances followed by "选择新的安装位置" and the chosen
// instance is used, the last entry keeps defaultDirectory. Empty optional when the user
// cancelled (start-up then ends silently). Whatever ask throws passes through.
std::optional<std::wstring> chooseInstallDirectory(const std::vector<std::wstring>& instances,
                                                   const std::wstring& defaultDirectory,
                                                   const InstanceChooser& ask);

// The program's single-choice dialog (chooseOneWithDialog): no parent, message
// "选择需要更新的已安装实例", caption "安装位置", centred, list at least 200 × 150, initial
// selection 0, buttons "确定" and "取消". Returns the chosen index or -1. GUI thread; modal.
int askWhichInstanceToUpdate(const std::vector<std::wstring>& choices);

}  // namespace installer
