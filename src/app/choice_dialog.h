#pragma once

#include <string>
#include <vector>

#include <wx/window.h>

namespace installer {

// The program's single-choice dialog: the toolkit's, with `message`, `caption` and `choices`,
// parented to `parent` (may be null), centred, the first choice selected, its list at least
// 200 x 150 logical units and wide enough for every choice, and its buttons labelled "确定" and
// "取消" whatever the system's language. The chosen index, or -1 when cancelled. GUI thread;
// modal.
int chooseOneWithDialog(wxWindow* parent, const std::wstring& message, const std::wstring& caption,
                        const std::vector<std::wstring>& choices);

}  // namespace installer
