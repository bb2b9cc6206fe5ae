#include <gtest/gtest.h>
#include <wx/font.h>
#include <wx/fontenum.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include <stdlib.h>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/interface_font_preparation.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// The font the program carries must be one the system accepts as a private font and then knows
// under the interface font's names; otherwise every start falls back to the system face. It is
// prepared on another thread, as start-up does while the toolkit starts.
TEST(InterfaceFontRegistrationTest, PreparedFontRegistersUnderTheInterfaceNames) {
    REQUIRE_GUI_TOOLKIT();
    std::string pattern = (fs::temp_directory_path() / "interface-font-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    EmbeddedFontSource source = programFontSource();
    source.cacheDirectory = fs::path(pattern) / "installer-resources";
    PreparedInterfaceFont prepared =
        std::async(std::launch::async, prepareInterfaceFont, source).get();
    ASSERT_FALSE(prepared.path.empty());
    ASSERT_TRUE(prepared.loaded);

    EXPECT_FALSE(wxFontEnumerator::IsValidFacename("KS UI Sans 1000 A1"))
        << "the interface font must come from the program, not from the system";
    EXPECT_EQ(activateInterfaceFont(prepared), L"");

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

// A font file the system cannot read is not registered, and start-up says so.
TEST(InterfaceFontRegistrationTest, AnUnreadableFontFileLeavesTheRegistrationNotice) {
    REQUIRE_GUI_TOOLKIT();
    std::string pattern = (fs::temp_directory_path() / "interface-font-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path notAFont = fs::path(pattern) / "not-a-font.otf";
    std::ofstream(notAFont) << "plain text, no font tables";
    PreparedInterfaceFont prepared;
    prepared.path = notAFont.wstring();
    prepared.loaded = prepared.font.load(notAFont);
    EXPECT_FALSE(prepared.loaded);
    EXPECT_EQ(activateInterfaceFont(prepared), kFontNoticeRegistrationFailed);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

}  // namespace
}  // namespace installer
