/*
 * Looks for reparse points by reading the attributes of one path, and repeats that test for the
 * volume root and each longer prefix until the first hit.
 */
#include "foundation/link_checks.h"

#include <string>

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"
#include "foundation/shown_path.h"
#include "platform/files.h"

namespace installer {

namespace {

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;

using namespace foundation_failures;

}  // namespace

bool isReparsePoint(const std::filesystem::path& path) {
    const auto attribute = platform::readReparseAttribute(path);
    if (attribute.windowsError == 0) {
        return attribute.reparsePoint;
    }
    if (attribute.windowsError == kErrorFileNotFound ||
        attribute.windowsError == kErrorPathNotFound) {
        // Missing counts as no link, so a path whose tail is yet to be created can pass; other
        // errors throw instead of passing as link-free.
        return false;
    }
    throw attributesUnreadable(shownPath(path), attribute.windowsError);
}

bool passesThroughLink(const std::filesystem::path& path) {
    const auto split = platform::splitAtVolumeRoot(path);
    if (!split.root.empty() && isReparsePoint(split.root)) {
        return true;
    }
    // For components a and b the tests cover root/a, then root/a/b, since a test of the full path
    // alone would miss a linked ancestor.
    auto prefix = split.root;
    for (const auto& component : split.components) {
        prefix /= component;
        if (isReparsePoint(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace installer
