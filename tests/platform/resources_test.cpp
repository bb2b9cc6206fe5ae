/*
 * Checks the resources embedded in the test program: images, icons, licence texts and the
 * compressed interface font. Images are found by a name derived from their file name, then decoded
 * in memory and measured. The font is inflated into a byte vector, and small readers walk its
 * OpenType tables directly to collect names and mapped characters. Those readers work on
 * big-endian offsets into that vector, so the font tests first assert that it is longer than the
 * 12-byte file header.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace installer::platform {
namespace {

// Sizes are in logical pixels; the test multiplies them by the scale, so "close" at 24 by 24 must
// be 48 by 48 in its @2x file.
struct AssetSize {
    const char* key;
    int width;
    int height;
};

// Every image the window draws, at its logical size.
const AssetSize kAssets[] = {
    {"location-light", 744, 500},
    {"location-brand", 112, 118},
    {"location-label", 48, 13},
    {"install-button", 240, 48},
    {"folder", 16, 16},
    {"close", 24, 24},
    {"slide-skin", 744, 435},
    {"slide-blemish", 744, 435},
    {"slide-reshape", 744, 435},
    {"slide-color", 744, 435},
    {"slide-background", 744, 435},
    {"action-background", 240, 48},
    {"cancel-modal", 310, 140},
    {"cancel-close", 16, 16},
    {"cancel-continue", 68, 28},
    {"cancel-dialog", 310, 140},
};

void ensurePngHandler() {
    // wxWidgets keeps one list of handlers for the process and takes ownership of the one added,
    // so it is registered once and not deleted here.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
}

wxImage decodePng(std::span<const std::byte> bytes) {
    ensurePngHandler();
    // Silences wxWidgets' own error messages while decoding. A failure shows up as an image whose
    // IsOk is false, which callers must check.
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    return image;
}

std::string textOf(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(AssetResourceNameTest, FollowsTheFileNameRule) {
    const struct {
        std::string_view fileName;
        std::string_view resourceName;
    } cases[] = {
        {"location-light.png", "ASSET_LOCATION_LIGHT_PNG"},
        {"slide-skin@2x.png", "ASSET_SLIDE_SKIN_2X_PNG"},
        {"Cancel-Close@2X.PNG", "ASSET_CANCEL_CLOSE_2X_PNG"},
        {"a_b c.9", "ASSET_A_B_C_9"},
        {"", "ASSET_"},
        {"图.png", "ASSET_____PNG"},  // each byte of a non-ASCII character becomes "_"
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.fileName));
        // Letters are put in upper case and other characters except digits become "_", one per
        // byte. "图" takes three bytes in UTF-8, so with the underscore of the prefix and the one
        // for the dot its name has five in a row.
        EXPECT_EQ(assetResourceName(row.fileName), row.resourceName);
    }
}

TEST(EmbeddedResourcesTest, EveryAssetDecodesAsPngAtItsSizeInBothScales) {
    for (const AssetSize& asset : kAssets) {
        for (const int scale : {1, 2}) {
            const std::string fileName = std::string(asset.key) + (scale == 1 ? ".png" : "@2x.png");
            SCOPED_TRACE(fileName);
            const auto bytes = findResource(assetResourceName(fileName));
            ASSERT_TRUE(bytes.has_value());
            const wxImage image = decodePng(*bytes);
            ASSERT_TRUE(image.IsOk());
            EXPECT_EQ(image.GetWidth(), asset.width * scale);
            EXPECT_EQ(image.GetHeight(), asset.height * scale);
            // Alpha is required of each image, including those that fill their whole area.
            EXPECT_TRUE(image.HasAlpha());
        }
    }
}

TEST(EmbeddedResourcesTest, PageBackgroundLeavesTheWindowCornersTransparent) {
    // The window's rounded shape comes from the surface's alpha; an opaque corner in the page
    // image would square it off.
    for (const char* fileName : {"location-light.png", "location-light@2x.png"}) {
        SCOPED_TRACE(fileName);
        const wxImage image = decodePng(*findResource(assetResourceName(fileName)));
        ASSERT_TRUE(image.IsOk() && image.HasAlpha());
        // Pixel indexes start at 0, so the last column and row are one less than the size.
        const int right = image.GetWidth() - 1;
        const int bottom = image.GetHeight() - 1;
        EXPECT_EQ(image.GetAlpha(0, 0), 0);
        EXPECT_EQ(image.GetAlpha(right, 0), 0);
        EXPECT_EQ(image.GetAlpha(0, bottom), 0);
        EXPECT_EQ(image.GetAlpha(right, bottom), 0);
        // The opaque centre rules out an image that passes the corner checks by being transparent
        // throughout.
        EXPECT_EQ(image.GetAlpha(image.GetWidth() / 2, image.GetHeight() / 2), 255);
    }
}

TEST(EmbeddedResourcesTest, IconGroupHoldsEverySizeSmallestFirst) {
    const std::vector<std::span<const std::byte>> icons = findIconGroup("IDI_ICON1");
    std::vector<int> sizes;
    for (const auto& bytes : icons) {
        const wxImage image = decodePng(bytes);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), image.GetHeight());
        sizes.push_back(image.GetWidth());
    }
    // Comparing whole vectors checks the order and the number of icons as well as their sizes, so
    // an extra or repeated icon fails too.
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
    // An icon group is not a raw-data resource of the same name, and unknown groups are empty.
    EXPECT_FALSE(findResource("IDI_ICON1").has_value());
    EXPECT_TRUE(findIconGroup("IDI_ICON2").empty());
}

TEST(EmbeddedResourcesTest, UnknownNamesAreNotFound) {
    // Near misses: a bare prefix, a name without its extension, one in lower case and one with a
    // trailing space. The lookup must match names exactly.
    for (const char* name : {"", "ASSET_", "ASSET_LOCATION_LIGHT", "asset_location_light_png",
                             "VTR_FONT ", "LICENSE_"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(findResource(name).has_value());
    }
}

TEST(EmbeddedResourcesTest, LicenceAndNoticeTextsAreCarried) {
    const struct {
        const char* name;
        const char* phrase;
    } texts[] = {
        {"LICENSE_SOURCE_HAN_SANS", "SIL OPEN FONT LICENSE Version 1.1"},
        {"NOTICE_SOURCE_HAN_SANS", "Adobe"},
        {"LICENSE_WXWIDGETS", "wxWindows Library Licence"},
        {"LICENSE_WXWIDGETS_LGPL", "GNU LIBRARY GENERAL PUBLIC LICENSE"},
        {"LICENSE_LIBPNG", "libpng"},
        {"LICENSE_ZLIB", "Jean-loup Gailly"},
        {"LICENSE_NLOHMANN_JSON", "Niels Lohmann"},
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        const auto bytes = findResource(text.name);
        ASSERT_TRUE(bytes.has_value());
        // One telling phrase per text is enough to catch a resource filled from the wrong file,
        // without pinning the full wording.
        EXPECT_NE(textOf(*bytes).find(text.phrase), std::string::npos);
    }
}

// --- the interface font
// ---------------------------------------------------------------------------

std::vector<unsigned char> inflateFont() {
    const auto compressed = findResource("VTR_FONT");
    if (!compressed) {
        // Records the failure without stopping the test, since a fatal assertion cannot be used in
        // a function that returns a value. The empty vector then fails the caller's size check.
        ADD_FAILURE() << "no VTR_FONT resource";
        return {};
    }
    wxMemoryInputStream memory(compressed->data(), compressed->size());
    wxZlibInputStream zlib(memory, wxZLIB_ZLIB);
    std::vector<unsigned char> font;
    unsigned char buffer[65536];
    // A read may fill just part of the buffer, so LastRead decides how much is appended. The loop
    // ends when a read brings nothing.
    while (zlib.Read(buffer, sizeof buffer).LastRead() > 0) {
        font.insert(font.end(), buffer, buffer + zlib.LastRead());
    }
    // The loop also stops on corrupt or cut-off data. Reaching the end of the stream is what tells
    // a complete font from a partial one.
    EXPECT_EQ(zlib.GetLastError(), wxSTREAM_EOF);
    return font;
}

std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int index = 0; index < width; ++index) {
        // Shifts the earlier bytes up and adds the next: 01 then 04 gives 0x0104. Widths up to 4
        // fit the result. The checked access throws on an offset past the end, so a damaged table
        // fails the test instead of reading stray memory.
        value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(index));
    }
    return value;
}

// The names (platform 3, Unicode BMP) of one name id and language in an OpenType file.
std::set<std::u16string> namesOf(const std::vector<unsigned char>& font, int nameId, int language) {
    std::set<std::u16string> names;
    const std::uint32_t tableCount = bigEndian(font, 4, 2);
    for (std::uint32_t table = 0; table < tableCount; ++table) {
        // Table records of 16 bytes follow the 12-byte header, so record 2 starts at byte 44. Its
        // offset field, 8 bytes in, counts from the start of the file.
        const std::size_t record = 12 + 16 * table;
        if (bigEndian(font, record, 4) != 0x6e616d65) {  // 'name'
            continue;
        }
        const std::size_t base = bigEndian(font, record + 8, 4);
        const std::uint32_t count = bigEndian(font, base + 2, 2);
        // Text lies in a storage area whose position is given relative to the name table. Each
        // 12-byte entry then holds an offset relative to that area.
        const std::size_t strings = base + bigEndian(font, base + 4, 2);
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::size_t entry = base + 6 + 12 * index;
            if (bigEndian(font, entry, 2) != 3 || bigEndian(font, entry + 2, 2) != 1 ||
                bigEndian(font, entry + 4, 2) != static_cast<std::uint32_t>(language) ||
                bigEndian(font, entry + 6, 2) != static_cast<std::uint32_t>(nameId)) {
                continue;
            }
            const std::size_t length = bigEndian(font, entry + 8, 2);
            const std::size_t offset = strings + bigEndian(font, entry + 10, 2);
            std::u16string name;
            // The length is in bytes and each UTF-16 unit takes two. The bound leaves out an odd
            // last byte, and surrogate pairs stay as two units.
            for (std::size_t unit = 0; unit + 1 < length; unit += 2) {
                name.push_back(static_cast<char16_t>(bigEndian(font, offset + unit, 2)));
            }
            // A set merges repeated entries, so callers learn which distinct names exist, not how
            // many records carry them.
            names.insert(name);
        }
    }
    return names;
}

// The characters mapped by the font's Unicode cmap (platform 3, format 4 subtable).
std::set<char32_t> mappedCharacters(const std::vector<unsigned char>& font) {
    std::set<char32_t> mapped;
    const std::uint32_t tableCount = bigEndian(font, 4, 2);
    for (std::uint32_t table = 0; table < tableCount; ++table) {
        const std::size_t record = 12 + 16 * table;
        if (bigEndian(font, record, 4) != 0x636d6170) {  // 'cmap'
            continue;
        }
        const std::size_t base = bigEndian(font, record + 8, 4);
        const std::uint32_t subtables = bigEndian(font, base + 2, 2);
        for (std::uint32_t index = 0; index < subtables; ++index) {
            const std::size_t entry = base + 4 + 8 * index;
            // The subtable's offset counts from the start of the cmap table, not from this entry.
            const std::size_t subtable = base + bigEndian(font, entry + 4, 4);
            if (bigEndian(font, entry, 2) != 3 || bigEndian(font, subtable, 2) != 4) {
                continue;
            }
            // The field holds twice the segment count. The four arrays that follow have one 16-bit
            // value per segment.
            const std::size_t segments = bigEndian(font, subtable + 6, 2) / 2;
            const std::size_t ends = subtable + 14;
            // Two padding bytes separate the end codes from the start codes. With 3 segments the
            // ends start at byte 14 of the subtable, the starts at 22, the deltas at 28 and the
            // range offsets at 34.
            const std::size_t starts = ends + 2 * segments + 2;
            const std::size_t deltas = starts + 2 * segments;
            const std::size_t offsets = deltas + 2 * segments;
            for (std::size_t segment = 0; segment < segments; ++segment) {
                const std::uint32_t start = bigEndian(font, starts + 2 * segment, 2);
                const std::uint32_t end = bigEndian(font, ends + 2 * segment, 2);
                const std::uint32_t delta = bigEndian(font, deltas + 2 * segment, 2);
                const std::size_t rangeOffset = offsets + 2 * segment;
                const std::uint32_t offset = bigEndian(font, rangeOffset, 2);
                // Format 4 closes with a segment for 0xffff that maps no real character, so that
                // code is left out. The counter is 32 bits wide and cannot wrap round when a
                // segment ends there.
                for (std::uint32_t code = start; code <= end && code != 0xffff; ++code) {
                    std::uint32_t glyph = 0;
                    if (offset == 0) {
                        // The sum is taken modulo 65536, which lets a delta act as a negative
                        // number: 0x41 + 0xffc0 is 0x10001, so the glyph is 1.
                        glyph = (code + delta) & 0xffff;
                    } else {
                        // A range offset counts from the position of its own field, not from the
                        // subtable, so that field's address is part of the sum.
                        glyph = bigEndian(font, rangeOffset + offset + 2 * (code - start), 2);
                        // Glyph 0 means the character is missing. It must stay 0, because adding
                        // the delta would make it look mapped.
                        glyph = glyph == 0 ? 0 : (glyph + delta) & 0xffff;
                    }
                    if (glyph != 0) {
                        mapped.insert(code);
                    }
                }
            }
        }
    }
    return mapped;
}

// That the resource inflates to the font with the digest start-up pins is the font preparation's
// test (tests/app/embedded_font_test.cpp): the pin belongs to the application.
TEST(EmbeddedFontResourceTest, DecompressesToAnOpenTypeFont) {
    const std::vector<unsigned char> font = inflateFont();
    ASSERT_GT(font.size(), 12u);
    EXPECT_EQ(std::string(font.begin(), font.begin() + 4), "OTTO");  // CFF outlines
}

TEST(EmbeddedFontResourceTest, CarriesTheInterfaceFamilyNames) {
    const std::vector<unsigned char> font = inflateFont();
    ASSERT_GT(font.size(), 12u);
    constexpr int kEnglish = 0x0409;
    constexpr int kChinese = 0x0804;
    const struct {
        int nameId;
        int language;
        std::u16string name;
    } expected[] = {
        {1, kEnglish, u"KS UI Sans 1000 A1 Regular"},
        {1, kChinese, u"Kestrin内嵌 A1 Regular"},
        {2, kEnglish, u"Regular"},
        {16, kEnglish, u"KS UI Sans 1000 A1"},
        {16, kChinese, u"Kestrin内嵌 A1"},
        {17, kEnglish, u"Regular"},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE("name id " + std::to_string(row.nameId) + ", language " +
                     std::to_string(row.language));
        // Equality with a set of one also fails when a second, different name is present under the
        // same id and language.
        EXPECT_EQ(namesOf(font, row.nameId, row.language), std::set<std::u16string>{row.name});
    }
}

TEST(EmbeddedFontResourceTest, CoversTheProgramTextsAsciiAndGb2312) {
    const std::vector<unsigned char> font = inflateFont();
    ASSERT_GT(font.size(), 12u);
    const std::set<char32_t> mapped = mappedCharacters(font);
    const struct {
        const char* what;
        std::u32string text;
    } samples[] = {
        {"notices", U"内嵌字体内容校验失败，已使用系统字体。无法写入本地字体缓存系统未能注册"},
        {"window texts", U"安装位置选择安装目录关闭重试启动继续安装取消安装帮助与完整包"},
        {"punctuation", U"…、：（）“”《》"},
        {"first and last GB 2312 hanzi", U"啊齄"},
        {"rare GB 2312 hanzi a typed path may hold", U"亍丌兀丐廿卅丕亘丞鬲"},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.what);
        for (const char32_t character : sample.text) {
            // The code point is printed in hex because a missing character may not be displayable
            // where the test runs.
            EXPECT_TRUE(mapped.count(character)) << "U+" << std::hex << std::uint32_t(character);
        }
    }
    // Covers the printable ASCII range, from the space up to "~"; 0x7f is a control character and
    // is left out.
    for (char32_t character = 0x20; character < 0x7f; ++character) {
        EXPECT_TRUE(mapped.count(character)) << "ASCII " << std::uint32_t(character);
    }
    // A subset, not the whole face: Hangul is neither drawn nor in GB 2312.
    EXPECT_FALSE(mapped.count(U'한'));
}

}  // namespace
}  // namespace installer::platform
