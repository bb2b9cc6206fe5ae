// The VS_VERSIONINFO tree: nodes of {length, value length, type, UTF-16 key, value, children},
// each aligned to 4 bytes from the start of the block. Every length is checked against its parent.
#include <algorithm>
#include <cstring>

#include "platform/pe_resources.h"
#include "platform/unicode_text.h"

namespace installer::platform {

namespace {

// Positions of one node, all counted from the start of the block and not from the node itself.
// `end` is exclusive and leaves out the padding before the next sibling; `childrenOffset` equal to
// `end` means there are no children.
struct VersionNode {
    std::u16string key;
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0;
    std::size_t childrenOffset = 0;
    std::size_t end = 0;
};

// Rounds up to the next multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t alignedToFour(std::size_t offset) {
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

// Reads low byte first whatever the host's byte order. The index is not checked, so the caller
// must know that both bytes lie inside the block.
std::uint16_t u16At(const std::vector<std::byte>& block, std::size_t offset) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(block[offset]) |
                                      (std::to_integer<unsigned>(block[offset + 1]) << 8));
}

std::uint32_t u32At(const std::vector<std::byte>& block, std::size_t offset) {
    return static_cast<std::uint32_t>(u16At(block, offset)) |
           (static_cast<std::uint32_t>(u16At(block, offset + 2)) << 16);
}

// Parses the node at `offset`, which must fit below `limit`; `limit` itself must not exceed the
// block's size, because the reads below rely on it.
std::optional<VersionNode> nodeAt(const std::vector<std::byte>& block, std::size_t offset,
                                  std::size_t limit) {
    // The order matters: the subtraction is unsigned and would wrap if `offset` were past `limit`.
    // Six bytes are the three 16-bit header fields.
    if (offset > limit || limit - offset < 6) {
        return std::nullopt;
    }
    const std::size_t length = u16At(block, offset);
    const std::size_t valueLength = u16At(block, offset + 2);
    const std::uint16_t type = u16At(block, offset + 4);
    // A minimum of 6 puts `end` beyond `offset`, so the sibling walk in child() moves forward with
    // every node and ends even on damaged data.
    if (length < 6 || length > limit - offset) {
        return std::nullopt;
    }
    VersionNode node;
    node.end = offset + length;
    std::size_t at = offset + 6;
    for (;;) {
        // `at` never passes `end`, since it advances by 2 only after this check, so the difference
        // cannot wrap.
        if (node.end - at < 2) {
            return std::nullopt;  // key without terminator
        }
        const std::uint16_t unit = u16At(block, at);
        at += 2;
        if (unit == 0) {
            break;
        }
        node.key.push_back(static_cast<char16_t>(unit));
    }
    // For the root key of 15 units plus terminator, `at` is 6 + 32 = 38 and the value starts at
    // 40. The cap covers a node that ends right after its key, where rounding up would step
    // outside it; the value is then empty.
    node.valueOffset = std::min(alignedToFour(at), node.end);
    // Text values count UTF-16 units, binary values bytes; a value running past its node is cut
    // at the node's end, as the system's own reader does.
    node.valueBytes =
        std::min(type == 1 ? valueLength * 2 : valueLength, node.end - node.valueOffset);
    // A 52-byte value at 40 puts the children at 92, already aligned.
    node.childrenOffset = std::min(alignedToFour(node.valueOffset + node.valueBytes), node.end);
    return node;
}

// Folds only A to Z; any other unit must match exactly, so the result does not depend on a locale.
bool sameKey(std::u16string_view key, std::u16string_view wanted) {
    if (key.size() != wanted.size()) {
        return false;
    }
    for (std::size_t index = 0; index < key.size(); ++index) {
        char16_t a = key[index];
        char16_t b = wanted[index];
        if (a >= u'A' && a <= u'Z') {
            a = static_cast<char16_t>(a - u'A' + u'a');
        }
        if (b >= u'A' && b <= u'Z') {
            b = static_cast<char16_t>(b - u'A' + u'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// The first child of `parent` whose key matches (ASCII letters in either case, as the system's
// query does).
std::optional<VersionNode> child(const std::vector<std::byte>& block, const VersionNode& parent,
                                 std::u16string_view key) {
    std::size_t at = parent.childrenOffset;
    while (at < parent.end) {
        const auto node = nodeAt(block, at, parent.end);
        if (!node) {
            // Without a usable length the next sibling cannot be located, so a malformed child
            // ends the search even if a match might follow.
            return std::nullopt;
        }
        if (sameKey(node->key, key)) {
            return node;
        }
        // Padding after the last child may carry `at` past the parent's end, which simply ends the
        // loop.
        at = alignedToFour(node->end);
    }
    return std::nullopt;
}

// Unlike the lookups in child(), the root key must match in exact case. Bytes after the root's own
// length are ignored.
std::optional<VersionNode> root(const std::vector<std::byte>& block) {
    const auto node = nodeAt(block, 0, block.size());
    if (!node || node->key != u"VS_VERSION_INFO") {
        return std::nullopt;
    }
    return node;
}

// Builds the eight-digit name of a string table, language first, filling from the right with the
// lowest four bits. Language 0x0409 with code page 0x04b0 gives "040904b0"; leading zeros stay,
// and sameKey() also accepts tables written with capital digits.
std::u16string tableKey(VersionTranslation translation) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    const std::uint32_t value =
        (static_cast<std::uint32_t>(translation.language) << 16) | translation.codePage;
    std::u16string key(8, u'0');
    for (int index = 7, shift = 0; index >= 0; --index, shift += 4) {
        key[static_cast<std::size_t>(index)] = kDigits[(value >> shift) & 0xfu];
    }
    return key;
}

// Refuses a zero unit, which no parsed key can contain, and anything beyond ASCII. The test for
// values below zero matters where wchar_t is signed.
std::optional<std::u16string> asciiKey(std::wstring_view name) {
    std::u16string key;
    for (const wchar_t unit : name) {
        if (unit <= 0 || unit > 0x7f) {
            return std::nullopt;
        }
        key.push_back(static_cast<char16_t>(unit));
    }
    return key;
}

}  // namespace

std::optional<FixedFileInfo> VersionResource::fixedInfo() const {
    const auto top = root(block_);
    // The size check covers every read below, the furthest of which ends 24 bytes into the value.
    // The signature is handed on as stored, without being compared here.
    if (!top || top->valueBytes < 52) {
        return std::nullopt;
    }
    const std::size_t at = top->valueOffset;
    FixedFileInfo info;
    info.signature = u32At(block_, at);
    info.fileVersionMS = u32At(block_, at + 8);
    info.fileVersionLS = u32At(block_, at + 12);
    info.productVersionMS = u32At(block_, at + 16);
    info.productVersionLS = u32At(block_, at + 20);
    return info;
}

// Lists the pairs in stored order, duplicates included; a missing table gives an empty list.
std::vector<VersionTranslation> VersionResource::translations() const {
    std::vector<VersionTranslation> result;
    const auto top = root(block_);
    if (!top) {
        return result;
    }
    const auto variables = child(block_, *top, u"VarFileInfo");
    const auto table = variables ? child(block_, *variables, u"Translation") : std::nullopt;
    if (!table) {
        return result;
    }
    // Each entry is 4 bytes, language before code page. A remainder is dropped: 10 bytes give two
    // entries.
    for (std::size_t at = table->valueOffset; at + 4 <= table->valueOffset + table->valueBytes;
         at += 4) {
        result.push_back({u16At(block_, at), u16At(block_, at + 2)});
    }
    return result;
}

std::optional<std::wstring> VersionResource::stringValue(VersionTranslation translation,
                                                         std::wstring_view name) const {
    const auto top = root(block_);
    const auto key = asciiKey(name);
    if (!top || !key) {
        return std::nullopt;
    }
    // Descends one level per step, and a level that is missing leaves the later ones empty, so one
    // check at the end covers them all.
    const auto strings = child(block_, *top, u"StringFileInfo");
    const auto table = strings ? child(block_, *strings, tableKey(translation)) : std::nullopt;
    const auto value = table ? child(block_, *table, *key) : std::nullopt;
    if (!value) {
        return std::nullopt;
    }
    // UTF-16 up to the terminator (or the end of the value); an unpaired surrogate makes the
    // value unreadable.
    std::u32string codePoints;
    const std::size_t end = value->valueOffset + value->valueBytes;
    for (std::size_t at = value->valueOffset; at + 2 <= end; at += 2) {
        const std::uint16_t unit = u16At(block_, at);
        if (unit == 0) {
            break;
        }
        if (unit >= 0xd800 && unit <= 0xdbff) {
            // The second half of the pair must lie inside the value too, or the read would take
            // bytes of a following node.
            if (at + 4 > end) {
                return std::nullopt;
            }
            const std::uint16_t low = u16At(block_, at + 2);
            if (low < 0xdc00 || low > 0xdfff) {
                return std::nullopt;
            }
            // Units 0xd83d and 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra step
            // below skips the second unit.
            codePoints.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) +
                                 (low - 0xdc00));
            at += 2;
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
            return std::nullopt;
        } else {
            codePoints.push_back(unit);
        }
    }
    // An empty value arrives here as an empty string, which callers can tell from the empty
    // optional of a missing one.
    return wideFromCodePoints(codePoints);
}

}  // namespace installer::platform
