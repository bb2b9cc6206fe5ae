#pragma once

#include <wx/window.h>

namespace installer {

// The whole interface is Chinese, so the program's own dialogs carry Chinese button labels
// whatever the system's language: the toolkit would otherwise label its standard buttons in the
// language of the process locale ("OK", "Cancel" under an English or C locale), and its
// translations may not even be installed.
inline constexpr const wchar_t* kOkLabel = L"确定";
inline constexpr const wchar_t* kCancelLabel = L"取消";

// Relabels the standard OK and Cancel buttons among the descendants of `dialog` ("确定",
// "取消"). Call before the dialog is laid out for the last time (before Fit), so that the
// buttons get the size of their new labels. GUI thread.
void labelStandardButtons(wxWindow& dialog);

}  // namespace installer
