/*
 * Composes the installer window's content into an image in memory and checks it by single pixels,
 * counts of coloured pixels and the rows that text covers. The fixture holds the model, pictures,
 * font face, drawn progress and focus index. A test changes these and then renders, so a change
 * shows only in the next render. Pictures come from a synthetic source whose expected colours are
 * known, so one pixel tells which picture lies at a place. Positions are in drawing units, which
 * equal surface pixels at scale 1.
 */
#include "ui/window_content_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/font.h>
#include <wx/fontenum.h>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/interface_font_preparation.h"
#include "ui/gui_test_environment.h"
#include "ui/synthetic_assets.h"
#include "ui/window_layout.h"

namespace installer {
namespace {

// Fractions are cut off, not rounded: x 372.9 reads column 372. The point must lie inside the
// image.
Rgb pixel(const wxImage& image, double x, double y) {
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    return {image.GetRed(px, py), image.GetGreen(px, py), image.GetBlue(px, py)};
}

// Needs an image with an alpha channel, which the surface size test checks for every scale it
// renders.
int alpha(const wxImage& image, int x, int y) {
    return image.GetAlpha(x, y);
}

// The tolerance applies to each channel on its own, not to the sum. With 6, {19, 164, 249} still
// counts as near {13, 170, 255}.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Pixels in the rectangle [x0, x1) x [y0, y1) for which `test` holds.
int countPixels(const wxImage& image, int x0, int y0, int x1, int y1,
                const std::function<bool(const Rgb&)>& test) {
    // An empty or reversed rectangle counts 0, so a check for "no such pixels" passes on a
    // mistyped range. Pair it with a check that finds ink nearby.
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (test(pixel(image, x, y))) {
                ++count;
            }
        }
    }
    return count;
}

// The limits of isDark and isBright leave a gap: a grey of 180 is neither, so half-covered glyph
// edges can drop out of both counts.
bool isDark(const Rgb& c) {
    return c.r < 160 && c.g < 160 && c.b < 160;
}
bool isBright(const Rgb& c) {
    return c.r > 200 && c.g > 200 && c.b > 200;
}

// The program's interface font, registered once per process, with the cap height of its
// capital letters as a fraction of the em, read from the font file's own tables.
struct InterfaceFont {
    wxString face;
    double capHeightPerEm = 0;
};

// Reads up to `size` bytes, most significant first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. Reading
// stops at the end of the data, so a truncated file yields a smaller number instead of an access
// out of bounds. Four bytes are the most the result can hold.
std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size && offset + i < bytes.size(); ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

// The offset of an OpenType table, or 0 when the file has none of that tag.
std::size_t tableOffset(const std::vector<unsigned char>& font, const std::string& tag) {
    const std::uint32_t tables = bigEndian(font, 4, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        // The table records follow a 12-byte header and take 16 bytes each, with the tag first and
        // the offset at byte 8. Record 2 starts at 44, so its offset is read at 52.
        const std::size_t record = 12 + 16 * std::size_t{i};
        // The size check has to come first, because building the tag string reads four bytes
        // through iterators that must stay inside the vector.
        if (record + 16 <= font.size() &&
            std::string(font.begin() + record, font.begin() + record + 4) == tag) {
            return bigEndian(font, record + 8, 4);
        }
    }
    return 0;
}

// Gives the registered face and its cap height, or nothing when any step on the way fails. The
// work runs on the first call and its outcome is kept, so a failure is not retried later in the
// process.
std::optional<InterfaceFont> interfaceFont() {
    struct Registered {
        std::optional<InterfaceFont> font;
        std::filesystem::path directory;
        // The error code overload keeps a file system error from throwing out of the destructor.
        ~Registered() {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    };
    static const Registered registered = [] {
        Registered result;
        // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer, and
        // the string holds the real directory name only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "drawing-font-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return result;
        }
        result.directory = pattern;
        EmbeddedFontSource source = programFontSource();
        source.cacheDirectory = result.directory / "installer-resources";
        PreparedInterfaceFont prepared = prepareInterfaceFont(source);
        const std::wstring path = prepared.path;
        // Activation reports success by an empty result, so both a missing path and a non-empty
        // activation result end without a font.
        if (path.empty() || !activateInterfaceFont(prepared).empty()) {
            return result;
        }
        const std::optional<wxString> face = chooseInterfaceFace();
        std::ifstream file{std::filesystem::path(path), std::ios::binary};
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
        const std::size_t head = tableOffset(bytes, "head");
        const std::size_t os2 = tableOffset(bytes, "OS/2");
        // When the table is absent `head` is 0 and this reads unrelated bytes. The result is used
        // only after the check below has ruled that case out.
        const std::uint32_t unitsPerEm = bigEndian(bytes, head + 18, 2);
        // The cap height is in the OS/2 table from its version 2 on.
        if (!face || head == 0 || os2 == 0 || unitsPerEm == 0 || bigEndian(bytes, os2, 2) < 2) {
            return result;
        }
        // The conversion to double avoids integer division, which would turn 700 / 1000 into 0
        // instead of 0.7.
        result.font = InterfaceFont{*face, bigEndian(bytes, os2 + 88, 2) / double(unitsPerEm)};
        return result;
    }();
    return registered.font;
}

// The first and last rows of [y0, y1) with a pixel in [x0, x1) for which `ink` holds, or
// {-1, -1}.
std::pair<int, int> inkRows(const wxImage& image, int x0, int y0, int x1, int y1,
                            const std::function<bool(const Rgb&)>& ink) {
    // Each row is tested as a rectangle one pixel high. Gaps between inked rows are not noticed:
    // ink in rows 312 and 320 alone gives {312, 320}, and the height is last - first + 1 = 9.
    std::pair<int, int> rows{-1, -1};
    for (int y = y0; y < y1; ++y) {
        if (countPixels(image, x0, y, x1, y + 1, ink) > 0) {
            if (rows.first < 0) {
                rows.first = y;
            }
            rows.second = y;
        }
    }
    return rows;
}

// Expected colours of the drawn shapes. Tests compare them exactly where a shape covers whole
// pixels, and through near() where edges are anti-aliased or a gradient runs. kCyan and kPurple
// are the two ends of that gradient.
const Rgb kWhite{255, 255, 255};
const Rgb kFieldBorder{229, 235, 245};
const Rgb kFieldFill{247, 248, 250};
const Rgb kBand{4, 2, 2};
const Rgb kTrack{80, 81, 84};
const Rgb kCyan{132, 255, 251};
const Rgb kPurple{213, 166, 236};
const Rgb kIdleDot{89, 89, 89};
const Rgb kFocusRing{13, 170, 255};
const Rgb kDisabledButton{90, 92, 96};

// googletest builds a new fixture for each test, so focus, progress and model changes do not leak
// from one test into the next. Within a test they persist across renders until they are set again.
class ContentDrawingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GUI_TOOLKIT();
        // Loading every picture up front makes a missing one fail here with its key number, not
        // later as a puzzling pixel mismatch. A fatal failure in SetUp also keeps the test body
        // from running.
        for (int k = 0; k < kAssetKeyCount; ++k) {
            ASSERT_TRUE(assets.load(static_cast<AssetKey>(k))) << k;
        }
    }

    // The inputs are gathered anew on each call, so the image reflects the members as they are at
    // that moment.
    wxImage render(double scale = 1.0) {
        const ContentInputs inputs{model, assets, fontFace, drawnProgress, focusIndex};
        return composeContent(scale, inputs);
    }

    // Starts from a default snapshot each time, so fields set by an earlier publish are not
    // carried over: a test that needs `retryable` in two steps has to set it twice. `edit` runs
    // after the phase is set and may be left out.
    void publish(InstallPhase phase, std::function<void(StatusSnapshot&)> edit = {}) {
        StatusSnapshot snapshot;
        snapshot.phase = phase;
        if (edit) {
            edit(snapshot);
        }
        model.statusModel.publish(snapshot);
    }

    LocationModel model{L"C:\\Program Files\\Vantrell企业版"};
    WindowAssets assets{syntheticSource};
    wxString fontFace;
    double drawnProgress = 0.0;
    // -1 stands for no focused control, for which the location page draws no ring.
    std::int32_t focusIndex = -1;
};

TEST_F(ContentDrawingTest, SurfaceHasTheWindowSizeTimesTheScale) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const wxImage image = render(scale);
        // At 1.25 this expects 744 * 1.25 = 930 by 500 * 1.25 = 625 pixels.
        EXPECT_EQ(image.GetWidth(), std::lround(744 * scale));
        EXPECT_EQ(image.GetHeight(), std::lround(500 * scale));
        EXPECT_TRUE(image.HasAlpha());
    }
}

TEST_F(ContentDrawingTest, LocationPageShowsItsShapeImagesAndField) {
    const wxImage image = render();
    // The white rounded shape: transparent outside the corner arc, opaque white inside.
    EXPECT_EQ(alpha(image, 0, 0), 0);
    EXPECT_EQ(alpha(image, 743, 499), 0);
    EXPECT_EQ(alpha(image, 20, 20), 255);
    EXPECT_EQ(pixel(image, 20, 20), kWhite);
    // Halfway down the left edge the straight side of the shape reaches column 0, unlike at the
    // corners.
    EXPECT_EQ(pixel(image, 0, 250), kWhite);

    struct Placed {
        AssetKey key;
        int x;
        int y;
        int w;
        int h;
    };
    for (const Placed& placed :
         {Placed{AssetKey::LocationBrand, 316, 132, 112, 118},
          Placed{AssetKey::LocationLabel, 162, 275, 48, 13},
          Placed{AssetKey::InstallButton, 252, 380, 240, 48},
          Placed{AssetKey::Close, 704, 16, 24, 24}, Placed{AssetKey::Folder, 556, 308, 16, 16}}) {
        SCOPED_TRACE(std::string(assetName(placed.key)));
        // Opposite corners must carry the picture's colour, and the pixels just left and right of
        // it must not, which fixes both x and width. For Close the last column is 704 + 24 - 1 =
        // 727, and 728 must differ.
        const Rgb colour = assetColour(placed.key, false);
        EXPECT_EQ(pixel(image, placed.x, placed.y), colour);
        EXPECT_EQ(pixel(image, placed.x + placed.w - 1, placed.y + placed.h - 1), colour);
        EXPECT_NE(pixel(image, placed.x - 1, placed.y), colour);
        EXPECT_NE(pixel(image, placed.x + placed.w, placed.y + placed.h - 1), colour);
    }

    // The field: a 1-unit border on the half-unit grid lands on whole pixel columns and rows.
    EXPECT_EQ(pixel(image, 162, 316), kFieldBorder);
    // The border columns 162 and 581 and rows 296 and 335 make the field 420 by 40. The fill is
    // probed three pixels further in, clear of the border.
    EXPECT_EQ(pixel(image, 581, 316), kFieldBorder);
    EXPECT_EQ(pixel(image, 300, 296), kFieldBorder);
    EXPECT_EQ(pixel(image, 300, 335), kFieldBorder);
    EXPECT_EQ(pixel(image, 165, 316), kFieldFill);
    EXPECT_EQ(pixel(image, 578, 316), kFieldFill);
}

TEST_F(ContentDrawingTest, LocationTextSitsOnItsBaselineAndIsCutAtTheClip) {
    // 120 capitals are far wider than the field, so the text has to be cut off on the right. H has
    // a flat foot without a descender, which makes its lowest row mark the baseline.
    model.installLocation = std::wstring(L"C:\\") + std::wstring(120, L'H');
    const wxImage image = render();
    int lowestDarkRow = -1;
    // Both start values lie outside the checked limits, so a render without any dark pixel fails
    // the checks below instead of slipping through.
    int leftmostDark = 10000;
    for (int y = 296; y < 336; ++y) {
        for (int x = 160; x < 600; ++x) {
            if (isDark(pixel(image, x, y))) {
                lowestDarkRow = std::max(lowestDarkRow, y);
                leftmostDark = std::min(leftmostDark, x);
            }
        }
    }
    // Capital H stands on the baseline at y 321: its lowest ink row is 320.
    EXPECT_GE(lowestDarkRow, 319);
    EXPECT_LE(lowestDarkRow, 321);
    EXPECT_GE(leftmostDark, 172);
    EXPECT_LE(leftmostDark, 175);
    EXPECT_GT(countPixels(image, 500, 302, 540, 330, isDark), 0);
    // The text must run up to column 540 and stop there, which leaves 16 clear columns before the
    // folder picture at 556.
    EXPECT_EQ(countPixels(image, 540, 302, 556, 330, isDark), 0);
}

// Sizes are in drawing units: a capital H of 14-unit text is the font's cap height times 14,
// times the scale factor in surface pixels, and still stands on its baseline.
TEST_F(ContentDrawingTest, TextIsDrawnAtItsSizeInDrawingUnits) {
    const std::optional<InterfaceFont> font = interfaceFont();
    ASSERT_TRUE(font.has_value()) << "the interface font cannot be registered";
    // Guards the measurement itself: a cap height misread from the font file would make the
    // expected sizes below meaningless.
    ASSERT_GT(font->capHeightPerEm, 0.5);
    ASSERT_LT(font->capHeightPerEm, 0.9);
    fontFace = font->face;
    model.installLocation = L"HHHHHHHH";
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const wxImage image = render(scale);
        const auto [top, bottom] =
            inkRows(image, static_cast<int>(172 * scale), static_cast<int>(302 * scale),
                    static_cast<int>(540 * scale), static_cast<int>(330 * scale), isDark);
        ASSERT_GE(top, 0);
        // With a cap height of 0.7 em at scale 2 this is 0.7 * 14 * 2 = 19.6 rows. Six percent of
        // that is 1.18, so the floor of 1.2 applies. The relative part takes over above 20 rows.
        const double expected = font->capHeightPerEm * 14 * scale;
        EXPECT_NEAR(bottom - top + 1, expected, std::max(1.2, 0.06 * expected));
        // `bottom` is the last inked row, so the baseline edge lies one below it: at scale 2 it is
        // expected near 642.
        EXPECT_NEAR(bottom + 1, 321 * scale, 1.0);
    }

    // The wrapped message, centred in its 22-unit band.
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.message = L"HHH"; });
    const wxImage image = render();
    const auto [top, bottom] =
        inkRows(image, 162, 310, 582, 332, [](const Rgb& c) { return c.r < 170 && c.g < 170; });
    ASSERT_GE(top, 0);
    EXPECT_NEAR(bottom - top + 1, font->capHeightPerEm * 14, 1.2);
}

TEST_F(ContentDrawingTest, LocationPageFocusRingFollowsTheFocusedControl) {
    struct Row {
        std::int32_t focus;
        int edgeX;  // a pixel in the middle of the ring's left edge, or -1 for no ring
        int edgeY;
    };
    // Each edgeY is the middle of its control: 380 + 48 / 2 = 404 for the install button, 16 + 24
    // / 2 = 28 for Close. Focus 0 is a valid index but expects no ring, the same as -1.
    for (const Row& row :
         {Row{-1, -1, 0}, Row{0, -1, 0}, Row{1, 548, 316}, Row{2, 252, 404}, Row{3, 704, 28}}) {
        SCOPED_TRACE(row.focus);
        focusIndex = row.focus;
        const wxImage image = render();
        if (row.edgeX < 0) {
            EXPECT_EQ(
                countPixels(image, 0, 0, 744, 500, [](const Rgb& c) { return c == kFocusRing; }),
                0);
            continue;
        }
        // A full-height round end (radius 23) is anti-aliased even at its widest point.
        EXPECT_TRUE(near(pixel(image, row.edgeX, row.edgeY), kFocusRing, 6))
            << pixel(image, row.edgeX, row.edgeY);
        // The second column shows that the ring is at least two pixels wide.
        EXPECT_TRUE(near(pixel(image, row.edgeX + 1, row.edgeY), kFocusRing, 6))
            << pixel(image, row.edgeX + 1, row.edgeY);
    }
    // The install button's ring has the button's round ends (radius 23): its box corner stays
    // clear, while the square ring of the folder button reaches close to its corner.
    focusIndex = 2;
    EXPECT_NE(pixel(render(), 253, 381), kFocusRing);
}

TEST_F(ContentDrawingTest, SlideLayoutShowsSlideBandTrackAndDots) {
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) {
        s.downloadedBytes = 500;
        s.totalBytes = 1000;
        s.bytesPerSecond = 2048;
    });
    // Slide 2 is the third of five, so its wide dot has two idle dots on either side.
    model.statusModel.selectSlide(2);
    // The track is drawn from this value, which the tests set separately from the byte counts in
    // the snapshot.
    drawnProgress = 0.5;
    const wxImage image = render();

    EXPECT_EQ(pixel(image, 10, 10), assetColour(AssetKey::SlideReshape, false));
    EXPECT_EQ(pixel(image, 740, 434), assetColour(AssetKey::SlideReshape, false));
    EXPECT_EQ(pixel(image, 10, 436), kBand);
    EXPECT_EQ(pixel(image, 400, 490), kBand);
    // The band and the track take the window's rounded lower corners.
    EXPECT_EQ(alpha(image, 0, 499), 0);
    EXPECT_EQ(alpha(image, 743, 499), 0);
    EXPECT_EQ(alpha(image, 0, 440), 255);

    // Track: cyan at the start, purple just before p = 0.5 (x 372.4), then hard grey.
    EXPECT_TRUE(near(pixel(image, 12, 496), kCyan, 6)) << pixel(image, 12, 496);
    EXPECT_TRUE(near(pixel(image, 370, 496), kPurple, 3)) << pixel(image, 370, 496);
    EXPECT_EQ(pixel(image, 374, 496), kTrack);
    EXPECT_EQ(pixel(image, 700, 496), kTrack);

    // Dots of slide 2 selected: two grey dots, the wide gradient dot at 364..380, two grey.
    for (const int x : {347, 357, 387, 397}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(pixel(image, x, 433), kIdleDot);
    }
    // One pixel in from its end the gradient has already moved on: red changes by 213 - 132 = 81
    // over 16 units, about 5 per pixel. Hence the wider tolerance than on the long track.
    EXPECT_TRUE(near(pixel(image, 365, 433), kCyan, 20)) << pixel(image, 365, 433);
    EXPECT_TRUE(near(pixel(image, 379, 433), kPurple, 20)) << pixel(image, 379, 433);
    // Between two dots the slide picture must show through, so the dots have no backing of their
    // own.
    EXPECT_EQ(pixel(image, 362, 433), assetColour(AssetKey::SlideReshape, false));

    // Status text at the left and right-aligned speed text end inside the band.
    EXPECT_GT(countPixels(image, 18, 455, 200, 472, isBright), 0);
    EXPECT_GT(countPixels(image, 650, 455, 723, 472, isBright), 0);
    // Column 724 belongs to neither range, so a faint glyph edge there fails neither check. Column
    // 17 plays the same part on the left.
    EXPECT_EQ(countPixels(image, 725, 440, 744, 490, isBright), 0);
    EXPECT_EQ(countPixels(image, 0, 440, 17, 490, isBright), 0);
    EXPECT_EQ(pixel(image, 710, 20), assetColour(AssetKey::Close, false));
}

TEST_F(ContentDrawingTest, TrackIsPlainAtZeroAndAllGradientAtOne) {
    publish(InstallPhase::Installing);
    drawnProgress = 0.0;
    wxImage image = render();
    for (const int x : {20, 372, 720}) {
        EXPECT_EQ(pixel(image, x, 496), kTrack) << x;
    }
    drawnProgress = 1.0;
    image = render();
    EXPECT_EQ(countPixels(image, 12, 492, 732, 500, [](const Rgb& c) { return c == kTrack; }), 0);
    EXPECT_TRUE(near(pixel(image, 731, 496), kPurple, 4)) << pixel(image, 731, 496);
    // The gradient is stretched over the filled part, not over the whole track. At progress 0.5
    // this place was almost purple; at 1 it is the midpoint of the two ends: (132 + 213) / 2 =
    // 172.5, (255 + 166) / 2 = 210.5 and (251 + 236) / 2 = 243.5.
    EXPECT_TRUE(near(pixel(image, 372, 496), Rgb{172, 210, 243}, 4)) << pixel(image, 372, 496);
}

// Success keeps the slides only while no cleanup is deferred, no reboot is required and the launch
// has not failed. Each of these conditions is set alone in one row, so a broken one shows up by
// name.
TEST_F(ContentDrawingTest, LayoutFollowsPhaseAndSuccessFlags) {
    struct Row {
        const char* name;
        InstallPhase phase;
        bool cleanupDeferred;
        bool rebootRequired;
        const char* code;
        bool slides;
    };
    for (const Row& row :
         {Row{"preparing", InstallPhase::Preparing, false, false, "", true},
          Row{"launching", InstallPhase::Launching, false, false, "", true},
          Row{"plain success", InstallPhase::Success, false, false, "", true},
          Row{"deferred", InstallPhase::Success, true, false, "", false},
          Row{"reboot", InstallPhase::Success, false, true, "", false},
          Row{"launch failed", InstallPhase::Success, false, false, "launch-failed", false},
          Row{"error", InstallPhase::Error, false, false, "x", false},
          Row{"cancelled", InstallPhase::Cancelled, false, false, "", false}}) {
        SCOPED_TRACE(row.name);
        publish(row.phase, [&](StatusSnapshot& s) {
            s.cleanupDeferred = row.cleanupDeferred;
            s.rebootRequired = row.rebootRequired;
            s.code = row.code;
        });
        const wxImage image = render();
        const Rgb slide = assetColour(AssetKey::SlideSkin, false);
        // The synthetic slide alternates its colour with black from pixel to pixel, so one of two
        // neighbouring pixels has to show the colour.
        EXPECT_EQ(pixel(image, 10, 10) == slide || pixel(image, 11, 10) == slide, row.slides);
        // The brand picture is checked the opposite way, so a page that draws both layouts, or
        // neither, fails.
        EXPECT_EQ(pixel(image, 320, 140) == assetColour(AssetKey::LocationBrand, false),
                  !row.slides);
        EXPECT_EQ(pixel(image, 710, 20), assetColour(AssetKey::Close, false));
    }
}

TEST_F(ContentDrawingTest, ResultPageShowsHelpLinkAndActionButtonByState) {
    const Rgb action = assetColour(AssetKey::ActionBackground, false);
    // Asking for more blue than red separates the link from grey text: {90, 90, 90} is dark enough
    // but does not count.
    const auto helpInk = [](const Rgb& c) { return c.r < 140 && c.b > c.r; };
    struct Row {
        const char* name;
        InstallPhase phase;
        bool retryable;
        const char* code;
        bool withHelp;
        bool help;
        bool actionButton;
    };
    // The link needs both a help handler and a failure: the cancelled rows have a handler and
    // still expect no link. The button appears for a retryable error, a failed launch and a
    // cancelled run, whether or not that run is retryable.
    for (const Row& row : {
             Row{"retryable error", InstallPhase::Error, true, "download-hash", true, true, true},
             Row{"final error", InstallPhase::Error, false, "install-failed", true, true, false},
             Row{"error without help", InstallPhase::Error, true, "x", false, false, true},
             Row{"launch failed", InstallPhase::Success, false, "launch-failed", true, true, true},
             Row{"cancelled", InstallPhase::Cancelled, false, "cancelled", true, false, true},
             Row{"retryable cancel", InstallPhase::Cancelled, true, "cancelled", true, false, true},
             Row{"reboot", InstallPhase::Success, false, "", true, false, false},
         }) {
        SCOPED_TRACE(row.name);
        // Assigned for every row, also to null, because the model outlives the loop pass and would
        // keep the previous row's handler.
        model.onHelp = row.withHelp ? std::function<void()>([] {}) : nullptr;
        publish(row.phase, [&](StatusSnapshot& s) {
            s.retryable = row.retryable;
            s.code = row.code;
            // Derived from the code, so the table needs no extra column for the flag.
            s.rebootRequired = std::string(row.code).empty();
        });
        const wxImage image = render();
        EXPECT_EQ(pixel(image, 254, 382) == action, row.actionButton);
        if (row.actionButton) {
            EXPECT_GT(countPixels(image, 252, 380, 492, 428, isDark), 0) << "button label";
        }
        EXPECT_EQ(countPixels(image, 243, 436, 501, 464, helpInk) > 0, row.help);
        // The status line is centred in 162..582 at 22 px.
        EXPECT_GT(countPixels(image, 162, 270, 582, 302, isDark), 0);
    }
}

TEST_F(ContentDrawingTest, WrappedMessageUsesTwentyTwoUnitLinesAndIsClipped) {
    const auto messageInk = [](const Rgb& c) { return c.r < 200 && c.g < 200; };
    // Hides the function of the same name above: this one returns a number of pixels, not a pair
    // of rows.
    const auto inkRows = [&](const wxImage& image, int y0, int y1) {
        return countPixels(image, 162, y0, 582, y1, messageInk);
    };
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.message = L"第一行\n\n第三行"; });
    wxImage image = render();
    EXPECT_GT(inkRows(image, 310, 332), 0);
    // Lines start at 310, 332 and 354. The empty line is probed from 334, which leaves two rows
    // for strokes that reach below the first line.
    EXPECT_EQ(inkRows(image, 334, 354), 0) << "the empty second line";
    EXPECT_GT(inkRows(image, 354, 376), 0);

    // Nine short lines above the action button: four fit into its 66 units at the smallest
    // step, nothing is drawn below them.
    publish(InstallPhase::Error, [](StatusSnapshot& s) {
        s.message = L"一\n二\n三\n四\n五\n六\n七\n八\n九";
        s.retryable = true;
    });
    image = render();
    EXPECT_GT(inkRows(image, 362, 376), 0) << "the fourth line";
    // These four rows lie between the end of the message's room at 376 and the button's top at
    // 380, so ink here would be message text running over.
    EXPECT_EQ(inkRows(image, 376, 380), 0);

    // A long line without breaks wraps inside the box's width.
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.message = std::wstring(80, L'错'); });
    image = render();
    EXPECT_GT(inkRows(image, 332, 354), 0) << "second line";
    // The strips on both sides of the box must stay empty, so the text is wrapped and does not
    // merely run on.
    EXPECT_EQ(countPixels(image, 100, 310, 162, 476, messageInk), 0);
    EXPECT_EQ(countPixels(image, 582, 310, 640, 476, messageInk), 0);
}

// The message takes the room down to what lies below it: without an action button five lines
// of 22 units fit above the help link, the last of them where the button would be.
TEST_F(ContentDrawingTest, WrappedMessageUsesTheRoomAboveWhatLiesBelowIt) {
    const auto messageInk = [](const Rgb& c) { return c.r < 200 && c.g < 200; };
    model.onHelp = [] {};
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.message = L"一\n二\n三\n四\n五"; });
    const wxImage image = render();
    // The search ends at row 436, where the help link's area begins, because the link's own ink
    // would pass messageInk too.
    const auto [top, bottom] = inkRows(image, 162, 310, 582, 436, messageInk);
    EXPECT_LT(top, 332);
    // The fifth line starts at 310 + 4 * 22 = 398, so ink below that row shows that all five kept
    // the full spacing.
    EXPECT_GT(bottom, 398) << "the fifth line, 22 units apart";
    EXPECT_LT(bottom, 432);
}

TEST_F(ContentDrawingTest, ExitPromptShowsDialogOrWaitingModal) {
    const Rgb dialog = assetColour(AssetKey::CancelDialog, false);
    const Rgb modal = assetColour(AssetKey::CancelModal, false);

    publish(InstallPhase::Downloading);
    // A false result means the request did not end the program at once. The renders below show the
    // prompt it opened instead.
    ASSERT_FALSE(model.statusModel.requestExit());
    wxImage image = render();
    // The same three points are probed in both phases. While downloading, the dialog picture
    // covers them unbroken; while installing, a button and an icon are drawn over the modal there.
    EXPECT_EQ(pixel(image, 220, 183), dialog);
    EXPECT_EQ(pixel(image, 366, 273), dialog) << "no drawn cancel button over the image";
    EXPECT_EQ(pixel(image, 496, 203), dialog) << "no cancel-close icon over the image";

    publish(InstallPhase::Installing);
    ASSERT_FALSE(model.statusModel.requestExit());
    image = render();
    EXPECT_EQ(pixel(image, 220, 183), modal);
    EXPECT_EQ(pixel(image, 366, 273), kDisabledButton);
    EXPECT_EQ(pixel(image, 496, 203), assetColour(AssetKey::CancelClose, false));
    EXPECT_EQ(pixel(image, 444, 273), assetColour(AssetKey::CancelContinue, false));
    EXPECT_GT(countPixels(image, 234, 200, 400, 215, isBright), 0) << "white title";
    EXPECT_GT(
        countPixels(image, 364, 271, 432, 299, [](const Rgb& c) { return c.r > 120 && c.r < 200; }),
        0)
        << "grey label on the disabled button";
}

TEST_F(ContentDrawingTest, FocusRingRadiusAndPlaceOutsideTheLocationPage) {
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.retryable = true; });
    focusIndex = kRetryButton;
    wxImage image = render();
    EXPECT_EQ(pixel(image, 252, 404), kFocusRing);
    EXPECT_NE(pixel(image, 253, 381), kFocusRing) << "radius 19 leaves the corner clear";

    publish(InstallPhase::Installing);
    ASSERT_FALSE(model.statusModel.requestExit());
    // The same index names a different control while the exit prompt is open: here it puts the
    // ring on the prompt's button, not on the help link.
    focusIndex = kHelpButton;  // "继续安装" on the prompt
    image = render();
    // The ring's outer columns 442 and 509 span 68 units. It starts two units left of column 444,
    // where the button's picture is probed in the exit prompt test.
    EXPECT_EQ(pixel(image, 442, 285), kFocusRing);
    EXPECT_EQ(pixel(image, 509, 285), kFocusRing);
    EXPECT_EQ(pixel(image, 444, 272), kFocusRing) << "radius 3 reaches close to the corner";

    // The prompt has to go first, since an open prompt takes the focus index for its own controls
    // and the slide tab would get no ring.
    model.statusModel.dismissExitPrompt();
    focusIndex = kFirstSlideTab + 1;  // tab of slide 1, after the selected slide 0
    image = render();
    EXPECT_EQ(pixel(image, 362, 433), kFocusRing);
}

// The help link is lower than twice the ring's radius: the ring's ends are whole half circles,
// as round as the link is high. With the radius of the taller buttons the corner arcs overshoot
// each other and the end became a straight bar with the arcs' tips inside it: rows that cross
// the ring's left end twice.
TEST_F(ContentDrawingTest, FocusRingOfTheHelpLinkHasRoundEnds) {
    model.onHelp = [] {};
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.retryable = true; });
    focusIndex = kHelpButton;
    const wxImage image = render();
    // White has equal blue and red, while the full ring colour differs by 255 - 13 = 242. A limit
    // of 60 therefore counts pixels that the ring covers by about a quarter or more.
    const auto ring = [](const Rgb& c) { return c.b - c.r > 60; };
    int rowsWithRing = 0;
    int leftmost = 1000;
    for (int y = 434; y < 466; ++y) {
        SCOPED_TRACE(y);
        int runs = 0;
        bool inRun = false;
        // These columns take in just the left end of the ring. A run is an unbroken stretch of
        // ring pixels, so a flat top or bottom row still counts as one.
        for (int x = 238; x < 262; ++x) {
            const bool inked = ring(pixel(image, x, y));
            if (inked && !inRun) {
                ++runs;
                leftmost = std::min(leftmost, x);
            }
            inRun = inked;
        }
        rowsWithRing += runs > 0 ? 1 : 0;
        EXPECT_LE(runs, 1) << "the ring's end crosses this row more than once";
    }
    // The link's area is 28 rows high, from 436 to 463, so a few faint rows at the top and bottom
    // may be missing.
    EXPECT_GE(rowsWithRing, 24) << "the ring spans the link's height";
    EXPECT_LE(leftmost, 245) << "the end reaches the link's left edge";
    // Round, not square: the corner of the link's box stays clear.
    EXPECT_FALSE(ring(pixel(image, 245, 438)));
}

TEST_F(ContentDrawingTest, ImagesLandPixelForPixelOnlyAtScaleOneAndTwo) {
    publish(InstallPhase::Preparing);
    const Rgb light = assetColour(AssetKey::SlideSkin, false);
    const Rgb lightDouble = assetColour(AssetKey::SlideSkin, true);
    const Rgb black{0, 0, 0};
    struct Row {
        double scale;
        Rgb colour;
        bool exact;
    };
    for (const Row& row : {Row{1.0, light, true}, Row{2.0, lightDouble, true},
                           Row{1.5, lightDouble, false}, Row{1.25, lightDouble, false}}) {
        SCOPED_TRACE(row.scale);
        const wxImage image = render(row.scale);
        // The picture alternates colour and black pixel by pixel. Placed without resampling it
        // leaves just those two colours, and any filtering creates others. This makes the count a
        // direct test for resampling.
        const int mixed = countPixels(image, 40, 40, 140, 140,
                                      [&](const Rgb& c) { return c != row.colour && c != black; });
        if (row.exact) {
            EXPECT_EQ(mixed, 0);
            EXPECT_EQ(pixel(image, 40, 40), row.colour);
            // The neighbour must be black at scale 2 as well, so there each picture pixel takes
            // one surface pixel and the double-size picture is used unscaled.
            EXPECT_EQ(pixel(image, 41, 40), black);
        } else {
            // The area holds 100 * 100 = 10000 pixels, so more than half must be blended. The
            // scales 1.25 and 1.5 shrink the double-size picture, which breaks up its pattern.
            EXPECT_GT(mixed, 5000) << "the checkerboard is filtered into grey";
        }
    }
}

}  // namespace
}  // namespace installer
