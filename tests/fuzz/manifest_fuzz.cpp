// Feeds arbitrary bytes to the release manifest validation. The only acceptable failure is a
// PreflightError; any other exception escapes and aborts the run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/preflight_error.h"
#include "preflight/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (bool testMode : {false, true}) {
        try {
            const installer::ReleaseManifest manifest =
                installer::parseManifest(body, testMode, "kestrin-vantrell");
            installer::checkChannel(manifest.version, "stable");
            installer::selectPackage(manifest, {"windows", "x64", "10.0.19045"}, "0.4.0");
        } catch (const installer::PreflightError&) {
        }
    }
    return 0;
}
