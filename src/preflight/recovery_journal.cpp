/*
 * Reads the journal's schema, target and previous version in that order, so no version is returned
 * from a journal of another schema or directory. Parse errors and failed checks both leave through
 * refuse as std::invalid_argument, while an empty result means that "old" is null.
 */
#include "preflight/recovery_journal.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace installer {

namespace {

using json = nlohmann::json;

[[noreturn]] void refuse(const std::string& reason) {
    throw std::invalid_argument("recovery journal: " + reason);
}

}  // namespace

std::optional<std::string> readRecoveryJournal(std::string_view bytes,
                                               std::string_view targetIdentity) {
    json document;
    try {
        document = json::parse(bytes);
    } catch (const json::exception& error) {
        refuse(error.what());
    }
    if (!document.is_object()) {
        refuse("not an object");
    }
    const auto schema = document.find("schema");
    // The order of the tests matters: the end iterator must not be dereferenced, and
    // is_number_integer turns away 1.0, which get would convert to 1.
    if (schema == document.end() || !schema->is_number_integer() ||
        schema->get<json::number_integer_t>() != 1) {
        refuse("schema is not 1");
    }
    const auto target = document.find("target");
    if (target == document.end() || !target->is_string() ||
        target->get_ref<const std::string&>() != targetIdentity) {
        refuse("written for another directory");
    }
    const auto old = document.find("old");
    if (old == document.end()) {
        refuse("old is missing");
    }
    if (old->is_null()) {
        return std::nullopt;
    }
    if (!old->is_object()) {
        refuse("old is neither null nor an object");
    }
    const auto version = old->find("version");
    if (version == old->end() || !version->is_string()) {
        refuse("old version is not a string");
    }
    return version->get<std::string>();
}

}  // namespace installer
