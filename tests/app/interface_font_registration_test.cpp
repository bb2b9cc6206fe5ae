#include <gtest/gtest.h>
#include <wx/font.h>
#include <wx/fontenum.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include <stdlib.h>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// The font the program carries must be one the system accepts as a private font and then knows
// under the interface font's names; otherwise every start falls back to the system face.
TEST(InterfaceFontRegistrationTest, PreparedFontRegistersUnderTheInterfaceNames) {
    REQUIRE_GUI_TOOLKIT();
    std::string pattern = (fs::temp_directory_path() / "interface-font-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    EmbeddedFontSource source = programFontSource();
    source.cacheDirectory = fs::path(pattern) / "installer-resources";
    std::wstring notice;
    const std::wstring path = prepareEmbeddedFont(notice, source);
    ASSERT_FALSE(path.empty());

    EXPECT_FALSE(wxFontEnumerator::IsValidFacename("KS UI Sans 1000 A1"))
        << "the interface font must come from the program, not from the system";
    ASSERT_TRUE(wxFont::AddPrivateFont(wxString(path)));
    wxFontEnumerator::InvalidateCache();

    // Start-up tries these in order; the system may know the font under some of them only (with
    // fontconfig and pango it is the typographic family).
    const wxString names[] = {wxString::FromUTF8("KS UI Sans 1000 A1 Regular"),
                              wxString::FromUTF8("Kestrin内嵌 A1 Regular"),
                              wxString::FromUTF8("KS UI Sans 1000 A1"),
                              wxString::FromUTF8("Kestrin内嵌 A1")};
    const std::optional<wxString> chosen = chooseInterfaceFace();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_NE(std::find(std::begin(names), std::end(names), *chosen), std::end(names))
        << "chosen face: " << chosen->utf8_string();
    EXPECT_TRUE(wxFont(wxFontInfo(14).FaceName(*chosen)).IsOk());

    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

}  // namespace
}  // namespace installer
