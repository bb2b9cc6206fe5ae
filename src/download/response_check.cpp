#include <string>
#include <string_view>

#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "download/response_headers.h"
#include "foundation/preflight_error.h"
#include "platform/unicode_text.h"

namespace installer {
namespace {

PreflightError redirected() {
    return {"download-redirect", "下载地址发生变化，已拒绝。", false};
}
PreflightError encodedContent() {
    return {"download-encoding", "下载响应使用了不允许的内容编码。", false};
}
PreflightError rangeInFullResponse() {
    return {"download-range", "完整响应包含意外的范围。", true};
}
PreflightError fullSizeMismatch() {
    return {"download-size", "服务器文件大小与版本清单不一致。", true};
}
PreflightError rangeStartMismatch() {
    return {"download-range", "服务器返回的断点起始位置不匹配。", true};
}
PreflightError rangeEndMismatch() {
    return {"download-range", "服务器返回的断点结束位置或总大小不匹配。", true};
}
PreflightError identityChanged() {
    return {"download-identity", "服务器文件身份已变化，需重新下载。", true};
}
PreflightError resumeRefused() {
    return {"download-range", "服务器拒绝了旧断点，需重新下载。", true};
}
PreflightError redirectStatus() {
    return {"download-redirect", "下载地址发生重定向，已拒绝。", false};
}
PreflightError proxyAuthentication() {
    return {"proxy-auth", "公司代理要求认证，请登录系统代理或联系网络管理员后重试。", true};
}
PreflightError artifactMissing() {
    return {"download-missing",
            "发布服务器缺少此版本的安装文件。请点击重试刷新版本，仍缺失时请联系技术支持。", true};
}
PreflightError authenticationRequired() {
    return {"download-auth", "下载地址要求认证；仅支持公开读取的安装包。", false};
}
PreflightError forbidden() {
    return {"download-forbidden", "下载地址已失效或被拒绝，请重新运行安装器。", false};
}
PreflightError serviceBusy() {
    return {"download-limited", "下载服务当前繁忙，请稍后重试。", true};
}
PreflightError httpFailure(std::int32_t status) {
    const bool retryable = status == 408 || status == 429 || status >= 500;
    return {"download-http", "下载安装包失败，请检查网络后重试。", retryable};
}

PreflightError statusFailure(std::int32_t status) {
    if (status == 412 || status == 416) {
        return resumeRefused();
    }
    if (status >= 300 && status <= 399) {
        return redirectStatus();
    }
    if (status == 407) {
        return proxyAuthentication();
    }
    if (status == 404 || status == 410) {
        return artifactMissing();
    }
    if (status == 401) {
        return authenticationRequired();
    }
    if (status == 403) {
        return forbidden();
    }
    if (status == 514 || status == 566) {
        return serviceBusy();
    }
    return httpFailure(status);
}

}  // namespace

void CacheEntry::checkResponse(const ResponseHeaders& headers, const std::string& requestedUrl) {
    if (headers.url != requestedUrl) {
        throw redirected();
    }
    if (!headers.contentEncoding.empty() && headers.contentEncoding != "identity") {
        throw encodedContent();
    }
    if (headers.status == 200) {
        if (!headers.contentRange.empty()) {
            throw rangeInFullResponse();
        }
        if (!headers.contentLength.empty() && parseHeaderNumber(headers.contentLength) != bytes) {
            throw fullSizeMismatch();
        }
        if (offset != 0) {
            // A resume answered with the whole file: its body starts at byte 0.
            close();
            offset = 0;
            openPartial(true);
        }
    } else if (headers.status == 206) {
        const std::string prefix = "bytes " + std::to_string(offset) + "-";
        const std::string_view range = headers.contentRange;
        if (!range.starts_with(prefix)) {
            throw rangeStartMismatch();
        }
        const std::string_view rest = range.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            throw rangeEndMismatch();
        }
        // An empty file has no last byte: bytes - 1 would wrap, so no range can match it.
        const std::uint64_t end = parseHeaderNumber(rest.substr(0, slash));
        if (bytes == 0 || end != bytes - 1 || parseHeaderNumber(rest.substr(slash + 1)) != bytes ||
            (!headers.contentLength.empty() &&
             parseHeaderNumber(headers.contentLength) != bytes - offset)) {
            throw rangeEndMismatch();
        }
        if (offset != 0 && (etag.empty() || etag != headers.etag)) {
            throw identityChanged();
        }
    } else {
        throw statusFailure(headers.status);
    }
    // The record is UTF-8 JSON: a strong ETag whose upper bytes are not UTF-8 cannot be kept, so
    // that copy is downloaded like one without a strong ETag (not resumable).
    const bool storable =
        isStrongEtag(headers.etag) && platform::decodeUtf8(headers.etag).has_value();
    etag = storable ? headers.etag : std::string();
    saveRecord();
}

}  // namespace installer
