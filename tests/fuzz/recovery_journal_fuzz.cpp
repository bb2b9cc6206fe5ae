// Feeds arbitrary bytes to the recovery journal reader. The only acceptable failure is
// std::invalid_argument; an accepted journal must name the target it was read for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "preflight/recovery_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kIdentity = "c:\\apps\\vantrell";
    std::optional<std::string> version;
    try {
        version = installer::readRecoveryJournal(bytes, kIdentity);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Accepted: the text is a JSON object whose fields say what the reader returned.
    const nlohmann::json document = nlohmann::json::parse(bytes);
    if (document.at("schema") != 1 || document.at("target") != kIdentity) {
        std::abort();
    }
    const nlohmann::json& old = document.at("old");
    if (version ? old.at("version") != *version : !old.is_null()) {
        std::abort();
    }
    return 0;
}
