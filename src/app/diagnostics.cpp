#include "app/diagnostics.h"

#include "foundation/package_names.h"
#include "foundation/wide_text.h"

namespace installer {

std::wstring diagnosticsText(const StatusSnapshot& snapshot, const std::wstring& fontNotice,
                             const HostPlatform& platform) {
    std::wstring text = L"小安装器 " + wideFromUtf8(kInstallerVersion) + L"  ·  错误 " +
                        wideFromUtf8(snapshot.code);
    text += L'\n';
    text += snapshot.message;
    if (snapshot.preflightResult) {
        text += L"\n完整包 " + wideFromUtf8(snapshot.preflightResult->version);
    }
    if (!fontNotice.empty()) {
        text += L'\n';
        text += fontNotice;
    }
    text += L'\n';
    text += wideFromUtf8(platform.os + " " + platform.arch + " " + platform.os_version);
    return text;
}

}  // namespace installer
