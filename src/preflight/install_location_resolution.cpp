#include "preflight/install_location_resolution.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/package_names.h"
#include "foundation/transaction_directory.h"
#include "platform/paths.h"
#include "platform/windows_path_text.h"
#include "preflight/install_location_rules.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxCandidates = 100;

enum class Verdict { Take, Next, GiveUp };

// The lexical normal form of an absolute drive path written as Windows text, with the drive
// letter kept as typed so that the location offered back reads as the user wrote it. Empty when
// the text is not "<letter>:" + separator.
std::optional<std::wstring> normalWindowsText(const std::wstring& text) {
    std::optional<std::wstring> normal = platform::lexicalNormalWindowsText(text);
    if (normal) {
        (*normal)[0] = text[0];
    }
    return normal;
}

// Status following links; "not found" is an answer, other failures raise.
fs::file_status statusOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) {
        throw fs::filesystem_error("status", path, error);
    }
    return status;
}

Verdict judgeCandidate(const fs::path& candidate, std::string_view productId, bool first,
                       bool sameAsCurrent) {
    const fs::path transaction = transactionDirectory(candidate, productId);
    if (passesThroughLink(candidate) || isReparsePoint(transaction)) {
        return first ? Verdict::GiveUp : Verdict::Next;
    }
    if (fs::exists(statusOf(transaction))) {
        return Verdict::Take;  // the interrupted installation is resumed there
    }
    const fs::file_status status = statusOf(candidate);
    if (!fs::exists(status)) {
        return Verdict::Take;
    }
    if (!fs::is_directory(status)) {
        return Verdict::Next;
    }
    if (fs::is_empty(candidate)) {
        return Verdict::Take;
    }
    const fs::path record = candidate / kInstallRecordFileName;
    const fs::path maintenance = candidate / kMaintenanceProgramName;
    if (isReparsePoint(record) || isReparsePoint(maintenance)) {
        return Verdict::Take;  // the preflight refuses it with its own message
    }
    if (fs::is_regular_file(statusOf(record)) && fs::is_regular_file(statusOf(maintenance)) &&
        (!sameAsCurrent || !first)) {
        return Verdict::Take;  // an installation of the product
    }
    return Verdict::Next;
}

}  // namespace

std::wstring resolveInstallLocation(const std::wstring& location, std::string_view productId,
                                    bool sameAsCurrent) {
    try {
        const std::optional<std::wstring> base = normalWindowsText(location);
        if (!base) {
            return location;
        }
        // A drive root has no sibling to fall back to.
        const int candidates = base->size() == 3 ? 1 : kMaxCandidates;
        for (int i = 1; i <= candidates; ++i) {
            const std::wstring text = i == 1 ? *base : *base + L" (" + std::to_wstring(i) + L")";
            const std::optional<fs::path> candidate = platform::nativePathFromWindows(text);
            if (!candidate) {
                return location;
            }
            switch (
                judgeCandidate(lexicalNormalForm(*candidate), productId, i == 1, sameAsCurrent)) {
                case Verdict::Take:
                    return text;
                case Verdict::GiveUp:
                    return location;
                case Verdict::Next:
                    break;
            }
        }
    } catch (const std::exception&) {
        // Any failure leaves the choice to the user and the preflight.
    }
    return location;
}

}  // namespace installer
