/*
 * Finds the mount a path lives on by searching the text of a mount table, without touching the
 * path itself. mountHolding walks the text line by line, parseLine turns a line into an entry or
 * rejects it, and matchLength scores the entry against the path; the highest score wins. Only
 * readMountTable reads from the system, so the search works on whatever text it is handed. No
 * state is kept between calls.
 */
#include "platform/linux/mount_table.h"

#include <charconv>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <vector>

namespace installer::platform::linux_host {

namespace {

// Runs of spaces give no empty fields, so field numbers stay stable. The views point into `line`
// and are valid only while the text behind it lives.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && line[position] == ' ') {
            ++position;
        }
        const std::size_t start = position;
        while (position < line.size() && line[position] != ' ') {
            ++position;
        }
        if (position > start) {
            fields.push_back(line.substr(start, position - start));
        }
    }
    return fields;
}

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in paths as a backslash and three octal
// digits; every other byte stands for itself.
std::string decodeEscapes(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t index = 0; index < field.size(); ++index) {
        if (field[index] == '\\' && index + 3 < field.size() && isOctalDigit(field[index + 1]) &&
            isOctalDigit(field[index + 2]) && isOctalDigit(field[index + 3])) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            const int value = (field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 +
                              (field[index + 3] - '0');
            decoded.push_back(static_cast<char>(value));
            // Leaves index on the last digit; the loop's own increment then moves past the escape.
            index += 3;
        } else {
            decoded.push_back(field[index]);
        }
    }
    return decoded;
}

std::optional<MountEntry> parseLine(std::string_view line) {
    const auto fields = fieldsOf(line);
    // id parent major:minor root mount-point options [optional fields...] - type source options
    if (fields.size() < 7) {
        return std::nullopt;
    }
    // The search starts after the six fixed fields, so a "-" among them is not taken for the
    // separator.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // Covers a line with no separator as well as one that ends at it and so has no type to read.
    if (separator + 1 >= fields.size()) {
        return std::nullopt;
    }
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    MountEntry entry;
    const auto majorEnd = device.data() + colon;
    const auto minorEnd = device.data() + device.size();
    // Comparing where parsing stopped with the expected end rejects stray characters: "8x:1" stops
    // at the x, not at the colon.
    if (std::from_chars(device.data(), majorEnd, entry.major).ptr != majorEnd ||
        std::from_chars(majorEnd + 1, minorEnd, entry.minor).ptr != minorEnd) {
        return std::nullopt;
    }
    entry.mountPoint = decodeEscapes(fields[4]);
    if (!entry.mountPoint.is_absolute()) {
        return std::nullopt;
    }
    entry.fileSystemType = std::string(fields[separator + 1]);
    return entry;
}

// Number of components of `mountPoint` when it is an ancestor of or equal to `path`, else -1.
long matchLength(const std::filesystem::path& mountPoint, const std::filesystem::path& path) {
    long length = 0;
    auto pathIterator = path.begin();
    for (const auto& component : mountPoint.lexically_normal()) {
        if (component.empty()) {
            continue;  // the empty name after a trailing separator
        }
        // Whole components are compared, so /home does not hold /homework. For the path
        // /home/user, the mount point / scores 1 and /home scores 2.
        if (pathIterator == path.end() || *pathIterator != component) {
            return -1;
        }
        ++pathIterator;
        ++length;
    }
    return length;
}

}  // namespace

std::optional<MountEntry> mountHolding(const std::filesystem::path& absolutePath,
                                       std::string_view table) {
    std::optional<MountEntry> best;
    long bestLength = -1;
    std::size_t position = 0;
    while (position < table.size()) {
        std::size_t end = table.find('\n', position);
        if (end == std::string_view::npos) {
            end = table.size();
        }
        if (auto entry = parseLine(table.substr(position, end - position))) {
            const long length = matchLength(entry->mountPoint, absolutePath);
            // The first test keeps out non-matches, whose -1 would equal the starting bestLength.
            // Two ancestors of one path with equal length are the same mount point, so a tie means
            // stacked mounts and the later line replaces the earlier.
            if (length >= 0 && length >= bestLength) {
                bestLength = length;
                best = std::move(entry);
            }
        }
        position = end + 1;
    }
    return best;
}

std::optional<std::string> readMountTable() {
    std::ifstream file("/proc/self/mountinfo", std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    // Copies until the stream ends instead of sizing a buffer first, because files under /proc
    // report a size of zero.
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return text.str();
}

}  // namespace installer::platform::linux_host
