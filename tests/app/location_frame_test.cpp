/*
 * Drives the installer window on a live display and checks what it shows, what it writes to its
 * model and which callbacks it fires. The fixture's model reports to simple recorders; a test
 * opens a window over it, publishes status snapshots as the service would or sends button and key
 * events as a user would, then reads back controls, the composed surface or the model. The window
 * is held by a weak reference that turns null once it is deleted, and pumping events is what lets
 * deletions, timers and paints happen. Tests that need another display set-up start a copy of this
 * executable, and an environment variable sends the copy down its own branch.
 */
#include "ui/location_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/listbox.h>
#include <wx/mstream.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/interface_font_preparation.h"
#include "foundation/slides.h"
#include "support/modal_dialog_driver.h"
#include "support/wine_prefix_fixture.h"
#include "ui/folder_dialog.h"
#include "ui/gui_test_environment.h"
#include "ui/synthetic_assets.h"
#include "ui/window_content_drawing.h"

namespace installer {
namespace {

// Where the window's screenshots go when VANTRELL_SCREENSHOT_DIR names a directory.
void saveScreenshot(LocationFrame& frame, const std::string& name) {
    const char* directory = std::getenv("VANTRELL_SCREENSHOT_DIR");
    // Unset and empty both mean no screenshots; such a run also skips the 400 ms wait below.
    if (directory == nullptr || *directory == '\0') {
        return;
    }
    // The blits below copy pixels that have already been painted, so the window is shown, raised
    // and given time to paint first.
    frame.Show();
    frame.Raise();
    test::pumpEvents(400);
    // Read back from the window itself: the display's copy of what the window painted,
    // controls included. With VANTRELL_SCREENSHOT_SCREEN set, the screen around the window is
    // read instead, which shows the corners as a compositing display blends them; the toolkit
    // reads the screen only once per process, so that mode suits a run of a single test.
    const bool fromScreen = std::getenv("VANTRELL_SCREENSHOT_SCREEN") != nullptr;
    // Inflate widens the rectangle on each side: 744 by 500 becomes 776 by 532. The other path
    // starts at 0,0 because a client DC has its own origin.
    const wxRect area = fromScreen ? frame.GetScreenRect().Inflate(16)
                                   : wxRect(wxPoint(0, 0), frame.GetClientSize());
    wxBitmap shot(area.GetSize(), 24);
    {
        // The enclosing scope ends before the bitmap is saved, since a bitmap must not be used
        // elsewhere while it is selected into a memory DC.
        wxMemoryDC memory(shot);
        if (fromScreen) {
            wxScreenDC screen;
            memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
        } else {
            wxClientDC window(frame.panel());
            memory.Blit(0, 0, area.width, area.height, &window, 0, 0);
        }
    }
    std::filesystem::create_directories(directory);
    shot.SaveFile(std::string(directory) + "/" + name + ".png", wxBITMAP_TYPE_PNG);
    // The composed surface is saved beside the window's shot, so a difference between the two
    // points to the painting step and not to the composition.
    frame.surface().SaveFile(std::string(directory) + "/" + name + "-surface.png",
                             wxBITMAP_TYPE_PNG);
}

// The program's interface font, registered once per process from a private font cache; its
// face, or none when it cannot be registered.
std::optional<wxString> interfaceFace() {
    // Ties the cache directory to the life of the process: the static below is destroyed at normal
    // exit and its destructor removes the directory. Errors are swallowed there because a
    // destructor must not throw.
    struct Registered {
        std::optional<wxString> face;
        std::filesystem::path directory;
        ~Registered() {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    };
    // The initializer runs on the first call and later calls get the same answer, a failure
    // included, so a face that could not be registered is not tried again.
    static const Registered registered = [] {
        Registered result;
        // mkdtemp replaces the X characters in the string's own buffer, so afterwards pattern
        // holds the name of the directory that was made.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "frame-font-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return result;
        }
        result.directory = pattern;
        EmbeddedFontSource source = programFontSource();
        source.cacheDirectory = result.directory / "installer-resources";
        PreparedInterfaceFont prepared = prepareInterfaceFont(source);
        // An empty notice from activateInterfaceFont means success. When the preparation gave no
        // path or the registration left a notice, face stays empty and the caller decides what
        // that means.
        if (!prepared.path.empty() && activateInterfaceFont(prepared).empty()) {
            result.face = chooseInterfaceFace();
        }
        return result;
    }();
    return registered.face;
}

// The program's own images when they are embedded, so that screenshots show the real window.
wxImage realOrSyntheticAsset(const std::string& fileName) {
    // The choice is made for each file name, so one window may mix real and synthetic images.
    // Tests that expect a certain slide colour therefore open with syntheticSource instead.
    wxImage image = loadEmbeddedAsset(fileName);
    return image.IsOk() ? image : syntheticSource(fileName);
}

// Builds the char-hook event by setting its public fields. Control and Shift are taken from
// modifiers and may be combined; other modifier bits are ignored.
wxKeyEvent keyEvent(int key, int modifiers = wxMOD_NONE) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    return event;
}

// Common ground for the window tests: a fresh model for each test, recorders in place of the
// installation service, and helpers that act as the user or as the service. The window uses the
// model by pointer, so the model has to outlive it; TearDown sees to that.
class LocationFrameTest : public ::testing::Test {
  protected:
    // The recorders capture this, which holds because the model that stores them is a member of
    // the same fixture. A test may replace one, as the cancel test does with onCancel.
    void SetUp() override {
        REQUIRE_GUI_TOOLKIT();
        model.onLocationConfirmed = [this](const std::wstring& location) {
            confirmed.push_back(location);
        };
        model.statusModel.onRetry = [this] { ++retries; };
        model.statusModel.onRetryLaunch = [this] { ++launchRetries; };
        model.statusModel.onCancel = [this] { ++cancels; };
    }

    // Destroy on a top-level window only schedules the deletion. The pump lets it finish while the
    // model is still alive, and frame is already null when the window closed itself during the
    // test.
    void TearDown() override {
        if (frame) {
            frame->Destroy();
        }
        test::pumpEvents(20);
    }

    // Opens a window over the shared model with a stub folder chooser that records the current
    // location and returns chooserAnswer, where an empty optional stands for a cancelled pick.
    // Each call overwrites the weak reference, so a test that opens several windows must destroy
    // the earlier one first or TearDown loses track of it.
    LocationFrame& open(AssetSource source = syntheticSource) {
        frame = new LocationFrame(&model, wxString(), std::move(source));
        frame->setFolderChooser([this](wxWindow*, const std::wstring& current) {
            chooserCalls.push_back(current);
            return chooserAnswer;
        });
        // Shown and raised, so that the window really receives keyboard focus changes.
        frame->Show();
        frame->Raise();
        test::pumpEvents(100);
        return *frame;
    }

    // Plays the installation service. Each call starts from a default snapshot, so fields set in
    // an earlier call do not carry over: a series of progress reports has to repeat totalBytes
    // every time. The edit runs after the phase is set and could change that as well.
    void publish(InstallPhase phase, std::function<void(StatusSnapshot&)> edit = {}) {
        StatusSnapshot snapshot;
        snapshot.phase = phase;
        if (edit) {
            edit(snapshot);
        }
        model.statusModel.publish(snapshot);
    }

    // Sends the button event straight to the control, without a mouse. The toolkit does not filter
    // it, so it arrives at a disabled or hidden control too, and a refusal has to come from the
    // code behind the button. The argument is a control index; controlId turns it into a window
    // id.
    void press(std::int32_t index) {
        wxCommandEvent event(wxEVT_BUTTON, controlId(index));
        event.SetEventObject(frame->control(index));
        frame->control(index)->ProcessWindowEvent(event);
    }

    // Hands the key to the frame itself, so it arrives even when another program holds the
    // display's keyboard focus.
    void key(int code, int modifiers = wxMOD_NONE) {
        wxKeyEvent event = keyEvent(code, modifiers);
        event.SetEventObject(frame.get());
        frame->ProcessWindowEvent(event);
    }

    // Returns the indices in ascending order, which lets tests compare with a literal list.
    // IsShown reads the control's own flag and does not tell whether something covers it.
    std::vector<std::int32_t> shownControls() const {
        std::vector<std::int32_t> shown;
        for (std::int32_t index = 0; index < kControlCount; ++index) {
            if (frame->control(index)->IsShown()) {
                shown.push_back(index);
            }
        }
        return shown;
    }

    // The last folder is the same product name that the window adds to a picked drive root or to a
    // picked folder that holds files.
    LocationModel model{L"C:\\Program Files\\Vantrell企业版"};
    // Does not own the window, which the toolkit deletes. Tested as a condition it tells whether
    // the window still exists.
    wxWeakRef<LocationFrame> frame;
    std::vector<std::wstring> confirmed;
    std::vector<std::wstring> chooserCalls;
    // Read at the moment the chooser is called, so a test can change it between two presses of the
    // folder button.
    std::optional<std::wstring> chooserAnswer;
    int retries = 0;
    int launchRetries = 0;
    int cancels = 0;
};

TEST_F(LocationFrameTest, BuildsTheLocationPage) {
    LocationFrame& window = open();
    ASSERT_TRUE(window.assetsOk());
    EXPECT_EQ(window.GetTitle(), L"Vantrell企业版安装器");
    EXPECT_EQ(window.GetName(), "frame");
    // Positions and sizes are written in the logical units of a 744 by 500 layout and converted
    // with FromDIP, so the same numbers hold on a scaled display.
    EXPECT_EQ(window.GetClientSize(), window.FromDIP(wxSize(744, 500)));
    EXPECT_EQ(window.surface().GetSize(), surfaceSize(window.GetDPIScaleFactor()));
    // Nothing has been published yet, so this is the model's initial state: location field, folder
    // button, install button and close button.
    EXPECT_EQ(shownControls(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(window.editing());
    EXPECT_EQ(window.editBox()->GetId(), 6004);

    // Names by window id. FindWindow finds hidden children too, so the controls of later pages are
    // checked here as well; 6004 is left out because it belongs to the edit box checked above.
    const std::vector<std::pair<int, const wchar_t*>> expected = {
        {6000, L"安装位置"}, {6001, L"选择安装目录"}, {6002, L"安装"},     {6003, L"关闭"},
        {6005, L"质感磨皮"}, {6006, L"面部祛瑕疵"},   {6007, L"面部塑形"}, {6008, L"智能调色"},
        {6009, L"换背景"},   {6010, L"重试启动"},     {6012, L"取消安装"}};
    for (const auto& [id, name] : expected) {
        SCOPED_TRACE(id);
        const wxWindow* control = window.FindWindow(id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetName(), name);
    }
    EXPECT_EQ(window.control(kLocationField)->GetToolTipText(), model.installLocation);
    EXPECT_EQ(window.control(kInstallButton)->GetRect(),
              wxRect(window.FromDIP(wxPoint(252, 380)), window.FromDIP(wxSize(240, 48))));
}

// Each control carries its own bitmap of the background beneath it, so the window looks seamless
// only when bitmap and surface agree. The test compares their sizes and three sample pixels: first
// corner, centre and last corner.
TEST_F(LocationFrameTest, EachControlShowsTheSurfaceUnderIt) {
    LocationFrame& window = open(realOrSyntheticAsset);
    for (const std::int32_t index : shownControls()) {
        SCOPED_TRACE(index);
        // The surface has device pixels; control rectangles are in window units.
        const double scale = window.GetDPIScaleFactor() / window.FromDIP(1);
        // The factor is 1 where window units are device pixels already, because FromDIP(1) then
        // grows with the scale. Where they are logical units it is the full scale: at scale 2, x =
        // 252 becomes 504.
        const wxRect placed = window.control(index)->GetRect();
        const wxRect rect(wxRound(placed.x * scale), wxRound(placed.y * scale),
                          wxRound(placed.width * scale), wxRound(placed.height * scale));
        const wxImage shown = window.control(index)->GetBitmapLabel().ConvertToImage();
        const wxImage under = window.surface().GetSubImage(rect);
        if (shown.GetSize() != under.GetSize()) {
            // Above scale 1 the toolkit hands out the image at its logical size.
            EXPECT_EQ(wxSize(wxRound(shown.GetWidth() * scale), wxRound(shown.GetHeight() * scale)),
                      under.GetSize());
            // Images of different sizes have no pixels that correspond, so for this control the
            // size check has to do.
            continue;
        }
        for (const wxPoint point : {wxPoint(0, 0), wxPoint(rect.width / 2, rect.height / 2),
                                    wxPoint(rect.width - 1, rect.height - 1)}) {
            EXPECT_EQ(shown.GetRed(point.x, point.y), under.GetRed(point.x, point.y));
            EXPECT_EQ(shown.GetGreen(point.x, point.y), under.GetGreen(point.x, point.y));
            EXPECT_EQ(shown.GetBlue(point.x, point.y), under.GetBlue(point.x, point.y));
        }
    }
    saveScreenshot(window, "location");
}

// Every image is checked when the window is built: a missing or damaged slide stops start-up
// (assetsOk false) like any other image, and the window never turns it into a failure of the
// installation later, which the next snapshot of a running service would overwrite.
TEST_F(LocationFrameTest, AMissingOrDamagedImageIsFoundAtConstruction) {
    // The bad images are a plain and an @2x one missing and an @2x one damaged. Since the
    // display's scale is not fixed here, the expectation holds only if the window checks both sets
    // at any scale.
    const std::vector<std::pair<std::string, AssetSource>> sources = {
        {"close@2x.png missing",
         [](const std::string& fileName) {
             return fileName == "close@2x.png" ? wxImage() : syntheticSource(fileName);
         }},
        {"slide-reshape.png missing",
         [](const std::string& fileName) {
             return fileName == "slide-reshape.png" ? wxImage() : syntheticSource(fileName);
         }},
        {"slide-background@2x.png damaged",
         [](const std::string& fileName) {
             if (fileName != "slide-background@2x.png") {
                 return syntheticSource(fileName);
             }
             wxMemoryOutputStream out;
             syntheticSource(fileName).SaveFile(out, wxBITMAP_TYPE_PNG);
             std::vector<std::byte> png(out.GetSize());
             out.CopyTo(png.data(), png.size());
             // Half of a valid PNG still starts with the right signature, so the decoder must
             // notice the incomplete data and cannot reject the file by its first bytes.
             png.resize(png.size() / 2);
             return decodePngAsset(png);
         }},
    };
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name);
        std::vector<InstallPhase> published;
        LocationFrame& window = open(source);
        EXPECT_FALSE(window.assetsOk());
        // The open window has put its own observer into onChanged. The wrapper calls it on, so the
        // window still refreshes while the test records each change; this must come after open,
        // which would otherwise replace the wrapper.
        const auto refreshWindow = model.statusModel.onChanged;
        model.statusModel.onChanged = [&] {
            published.push_back(model.statusModel.current().phase);
            refreshWindow();
        };
        publish(InstallPhase::Downloading);
        for (std::int32_t slide = 0; slide < kSlideCount; ++slide) {
            model.statusModel.selectSlide(slide);
        }
        test::pumpEvents(50);
        EXPECT_EQ(model.statusModel.current().phase, InstallPhase::Downloading);
        // One entry comes from the publish and one from each selectSlide, the first of which
        // selects slide 0 although it is already showing. A phase of the window's own making would
        // add an entry or change one.
        EXPECT_EQ(published, std::vector<InstallPhase>(1 + kSlideCount, InstallPhase::Downloading))
            << "the window publishes nothing of its own";
        // Destroying the window also clears onChanged, and with it the wrapper that refers to
        // locals of this iteration. Only after that is the model reset for the next source, so the
        // reset reaches no observer.
        window.Destroy();
        test::pumpEvents(20);
        model.statusModel.publish(StatusSnapshot{});
    }
}

// With every image present, showing each slide in a busy phase publishes nothing and draws the
// slide's own image.
TEST_F(LocationFrameTest, ShowingEachSlidePublishesNothing) {
    LocationFrame& window = open();
    ASSERT_TRUE(window.assetsOk());
    int changes = 0;
    // Wraps the window's observer to count changes; without the call to refreshWindow the surface
    // would keep the old slide and the colour check below would fail.
    const auto refreshWindow = model.statusModel.onChanged;
    model.statusModel.onChanged = [&] {
        ++changes;
        refreshWindow();
    };
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) { s.totalBytes = 1000; });
    const double scale = window.GetDPIScaleFactor();
    // The expected colour is taken from the same image set the window uses: the plain images at
    // scale 1, the @2x images at any scale above it, such as 1.5.
    const bool doubleScale = scale > 1.0;
    for (std::int32_t slide = 0; slide < kSlideCount; ++slide) {
        SCOPED_TRACE(slide);
        model.statusModel.selectSlide(slide);
        EXPECT_EQ(model.statusModel.current().phase, InstallPhase::Downloading);
        EXPECT_TRUE(window.assetsOk());
        // A point of the slide's picture away from the tabs, the status text and the close
        // button; slide-skin is a checkerboard, so one of two neighbours has its colour.
        const Rgb colour = assetColour(slideAsset(slide), doubleScale);
        const wxImage& surface = window.surface();
        const auto pixel = [&](int x, int y) {
            return Rgb{surface.GetRed(x, y), surface.GetGreen(x, y), surface.GetBlue(x, y)};
        };
        // The surface is addressed in device pixels, so the logical point 100,200 becomes 200,400
        // at scale 2.
        const int x = wxRound(100 * scale);
        const int y = wxRound(200 * scale);
        EXPECT_TRUE(pixel(x, y) == colour || pixel(x + 1, y) == colour)
            << pixel(x, y) << " " << pixel(x + 1, y) << " expected " << colour;
    }
    // One change for the publish and one for each selected slide; a higher count would mean that
    // drawing a slide published something itself.
    EXPECT_EQ(changes, 1 + kSlideCount);
}

TEST_F(LocationFrameTest, ControlsFollowThePhase) {
    LocationFrame& window = open();
    // A help handler is in place before the first row, so the expected lists describe a window
    // that is able to offer help.
    model.onHelp = [] {};
    // A snapshot to publish and what the window should then show. retryLabel is null in the rows
    // whose list leaves out index 9, the retry button.
    struct Row {
        const char* name;
        std::function<void(StatusSnapshot&)> edit;
        std::vector<std::int32_t> shown;
        const wchar_t* retryLabel;
    };
    const std::vector<Row> rows = {
        {"downloading",
         [](StatusSnapshot& s) { s.phase = InstallPhase::Downloading; },
         {3, 4, 5, 6, 7, 8},
         nullptr},
        {"retryable error",
         [](StatusSnapshot& s) {
             s.phase = InstallPhase::Error;
             s.retryable = true;
         },
         {3, 9, 10},
         L"重试"},
        {"final error", [](StatusSnapshot& s) { s.phase = InstallPhase::Error; }, {3, 10}, nullptr},
        {"cancelled",
         [](StatusSnapshot& s) { s.phase = InstallPhase::Cancelled; },
         {3, 9},
         L"关闭"},
        {"launch failed",
         [](StatusSnapshot& s) {
             s.phase = InstallPhase::Success;
             s.code = "launch-failed";
         },
         {3, 9, 10},
         L"重试启动"},
        {"success", [](StatusSnapshot& s) { s.phase = InstallPhase::Success; }, {3}, nullptr},
    };
    // One window goes through the rows in order, so each row also checks that the page before it
    // is left properly: the slide tabs 4 to 8 of the first row must be gone in the second.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StatusSnapshot snapshot;
        row.edit(snapshot);
        model.statusModel.publish(snapshot);
        EXPECT_EQ(shownControls(), row.shown);
        if (row.retryLabel != nullptr) {
            // One button serves several results: it retries the installation, retries the launch,
            // or closes the window after a cancel that cannot be retried. Name and tooltip have to
            // change together with that role.
            EXPECT_EQ(window.control(kRetryButton)->GetName(), row.retryLabel);
            EXPECT_EQ(window.control(kRetryButton)->GetToolTipText(), row.retryLabel);
        }
        // -1 means that no control has the window's keyboard focus; publishing a result must not
        // give it to one.
        EXPECT_EQ(window.focusIndex(), -1);
    }
}

TEST_F(LocationFrameTest, TabsAfterTheSelectedSlideShiftRight) {
    LocationFrame& window = open(realOrSyntheticAsset);
    publish(InstallPhase::Downloading);
    model.statusModel.selectSlide(2);
    // The selected tab is 20 units wide and the others 10, so the tabs after it start 10 units
    // further right: with tab 2 selected, tab 3 begins at 362 + 20 = 382 and not at 372.
    const std::vector<wxRect> expected = {{342, 422, 10, 22},
                                          {352, 422, 10, 22},
                                          {362, 422, 20, 22},
                                          {382, 422, 10, 22},
                                          {392, 422, 10, 22}};
    for (std::int32_t tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        const wxRect& logical = expected[tab];
        EXPECT_EQ(window.control(kFirstSlideTab + tab)->GetRect(),
                  wxRect(window.FromDIP(logical.GetPosition()), window.FromDIP(logical.GetSize())));
    }
    // Goes through the tab's button event, whereas the selection above was made in the model.
    press(kFirstSlideTab + 4);
    EXPECT_EQ(model.statusModel.slideIndex(), 4);
    saveScreenshot(window, "downloading");
}

TEST_F(LocationFrameTest, TabCyclesThroughShownControlsAndEditsTheLocation) {
    LocationFrame& window = open();
    // No control is focused at first, so Tab goes to control 0. Focusing the location field starts
    // editing, and the edit box then takes the place of the field's own button.
    key(WXK_TAB);
    EXPECT_EQ(window.focusIndex(), kLocationField);
    EXPECT_TRUE(window.editing());
    EXPECT_FALSE(window.control(kLocationField)->IsShown());

    // SetValue raises a text event as typing does, and the model takes the text at once, before
    // editing ends.
    window.editBox()->SetValue(L"D:\\Tools\\Vantrell企业版");
    EXPECT_EQ(model.installLocation, L"D:\\Tools\\Vantrell企业版");
    key(WXK_TAB);
    EXPECT_EQ(window.focusIndex(), kFolderButton);
    EXPECT_FALSE(window.editing());
    EXPECT_TRUE(window.control(kLocationField)->IsShown());
    // From the folder button the first Tab reaches the install button and the second the close
    // button; the next one wraps round to the location field.
    key(WXK_TAB);
    key(WXK_TAB);
    EXPECT_EQ(window.focusIndex(), kCloseButton);
    key(WXK_TAB);
    EXPECT_EQ(window.focusIndex(), kLocationField) << "hidden controls 4..11 are skipped";
    key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(window.focusIndex(), kCloseButton);

    // A blank location disables the install button, which Tab then skips.
    key(WXK_TAB);
    // The wrap from the close button has started editing again, so the blank text goes through the
    // edit box and the window can react to it.
    window.editBox()->SetValue(L"   ");
    EXPECT_FALSE(window.control(kInstallButton)->IsEnabled());
    // The first Tab leaves the edit box for the folder button, the second passes over the disabled
    // install button to the close button.
    key(WXK_TAB);
    key(WXK_TAB);
    EXPECT_EQ(window.focusIndex(), kCloseButton);
}

TEST_F(LocationFrameTest, EnterConfirmsANonBlankLocation) {
    LocationFrame& window = open();
    // With no control focused, Enter acts as the install button and passes on the location
    // unchanged.
    key(WXK_RETURN);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], model.installLocation);

    press(kLocationField);
    EXPECT_TRUE(window.editing());
    window.editBox()->SetValue(L"  D:\\Apps  ");
    // The keypad's Enter has a key code of its own. Pressed while editing, it must both end the
    // editing and confirm the text.
    key(WXK_NUMPAD_ENTER);
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_EQ(confirmed[1], L"  D:\\Apps  ") << "confirmed untrimmed";
    EXPECT_FALSE(window.editing());

    // Set in the model directly, past the edit box. Spaces and a tab count as blank both for Enter
    // and for a press sent to the install button, so the list stays at two entries.
    model.installLocation = L" \t ";
    key(WXK_RETURN);
    press(kInstallButton);
    EXPECT_EQ(confirmed.size(), 2u);
}

TEST_F(LocationFrameTest, FolderButtonPicksAndFocusesItself) {
    LocationFrame& window = open();
    chooserAnswer = L"Q:\\Nowhere";  // no such drive: kept as picked
    press(kFolderButton);
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0], L"C:\\Program Files\\Vantrell企业版");
    EXPECT_EQ(model.installLocation, L"Q:\\Nowhere");
    EXPECT_EQ(window.focusIndex(), kFolderButton);

    // A drive root is not used as the location itself: the product folder is added to it. The
    // folder picked before was taken as it stood.
    chooserAnswer = L"Q:\\";
    key(WXK_RETURN);  // Enter on the focused folder button opens the chooser again
    EXPECT_EQ(chooserCalls.size(), 2u);
    EXPECT_EQ(model.installLocation, L"Q:\\Vantrell企业版");

    // An empty answer stands for a cancelled dialog. Space presses the focused button just as
    // Enter did.
    chooserAnswer.reset();
    key(WXK_SPACE);
    EXPECT_EQ(chooserCalls.size(), 3u);
    EXPECT_EQ(model.installLocation, L"Q:\\Vantrell企业版") << "a cancelled pick changes nothing";
    // Enter and Space went to the focused folder button, so neither of them confirmed the
    // location.
    EXPECT_TRUE(confirmed.empty());
}

// The folder button's own dialog, driven through its controls as a user drives them: it opens
// at the nearest existing folder of the location, showing the Windows machine (its drives as
// shortcuts, the folder as Windows text, Chinese buttons); the user picks drive D, opens a
// folder there and presses 选择, and that folder (with the product folder added, since it holds
// files) becomes the location. Nothing is created on the way.
TEST_F(LocationFrameTest, TheFolderDialogShowsTheWindowsMachineAndPicksAnExistingFolder) {
    namespace fs = std::filesystem;
    test_support::WinePrefixFixture prefix;
    // Drive D is an ordinary directory inside the test's own prefix, so its whole content is known
    // and can be compared before and after.
    const fs::path drive = prefix.prefix() / "d-drive";
    fs::create_directories(drive / "照片");
    fs::create_directories(drive / "作品集");
    std::ofstream(drive / "作品集" / "封面.txt") << "x";
    prefix.addDrive('d', drive);
    // 照片 exists and 新建 below it does not, so the nearest existing folder, where the dialog has to
    // open, is D:\照片.
    model.installLocation = L"D:\\照片\\新建";
    // Directory iteration has no defined order, so the paths are sorted to make two listings
    // comparable.
    const auto listing = [&drive] {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::recursive_directory_iterator(drive)) {
            entries.push_back(entry.path());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<fs::path> before = listing();

    LocationFrame& window = open();
    window.setFolderChooser(chooseFolderWithDialog);
    // Filled in while the dialog is open and checked after the button press has returned, so no
    // check has to run inside the modal loop.
    struct Seen {
        wxString title;
        std::wstring openedAt;
        std::vector<std::wstring> drives;
        std::vector<std::wstring> foldersOfD;
        std::vector<std::wstring> foldersOfPrefix;
        wxString chooseLabel;
        wxString cancelLabel;
        // Starts as true so that the check below fails if the driver never gets as far as trying
        // the missing folder.
        bool openedMissing = true;
    } seen;
    const auto listBox = [](wxDialog& dialog, const char* name) {
        return dynamic_cast<wxListBox*>(dialog.FindWindow(name));
    };
    const auto strings = [](const wxListBox& list) {
        std::vector<std::wstring> items;
        for (const wxString& item : list.GetStrings()) {
            items.push_back(item.ToStdWstring());
        }
        return items;
    };
    // Selecting a list item from code raises no event, so the event a click would cause is built
    // by hand, with the item's index in SetInt.
    const auto send = [](wxWindow& control, wxEventType type, int selection) {
        wxCommandEvent event(type, control.GetId());
        event.SetEventObject(&control);
        event.SetInt(selection);
        control.ProcessWindowEvent(event);
    };
    // Has to exist before the folder button is pressed, because that call runs the modal dialog
    // and returns only when the dialog has closed. The callback answers false for a dialog that is
    // not the folder dialog with both lists, and true once it has pressed the choose button.
    test_support::ModalDialogDriver driver([&](wxDialog& dialog) {
        auto* folders = dynamic_cast<FolderDialog*>(&dialog);
        wxListBox* drives = listBox(dialog, "drives");
        wxListBox* subfolders = listBox(dialog, "folders");
        if (folders == nullptr || drives == nullptr || subfolders == nullptr) {
            return false;
        }
        seen.title = dialog.GetTitle();
        seen.openedAt = folders->openFolder();
        seen.drives = strings(*drives);
        seen.chooseLabel = dialog.FindWindow(wxID_OK)->GetLabel();
        seen.cancelLabel = dialog.FindWindow(wxID_CANCEL)->GetLabel();
        // A folder that does not exist cannot be opened (nor is it made).
        seen.openedMissing = folders->openFolder(L"D:\\新建");
        // The prefix seen through Z:, the host's root: its drive_c is listed by its own name,
        // although its Windows text is C:\.
        std::wstring prefixText = L"Z:" + prefix.prefix().wstring();
        // Turns a host path into Windows text: /tmp/p becomes Z:\tmp\p.
        std::replace(prefixText.begin(), prefixText.end(), L'/', L'\\');
        if (folders->openFolder(prefixText)) {
            seen.foldersOfPrefix = strings(*subfolders);
        }
        // Drive D from the shortcuts, then 作品集 opened with a double click.
        const int d = drives->FindString("D:");
        drives->SetSelection(d);
        // Until now the dialog may stand in the prefix under Z:, so the folder list read next
        // shows that the shortcut really switched to drive D.
        send(*drives, wxEVT_LISTBOX, d);
        seen.foldersOfD = strings(*subfolders);
        const int portfolio = subfolders->FindString(L"作品集");
        subfolders->SetSelection(portfolio);
        send(*subfolders, wxEVT_LISTBOX_DCLICK, portfolio);
        send(*dialog.FindWindow(wxID_OK), wxEVT_BUTTON, 0);
        return true;
    });
    press(kFolderButton);
    // Asserted first, because without a dialog seen holds only its initial values and the checks
    // below would fail for a misleading reason.
    ASSERT_TRUE(driver.acted()) << "the folder dialog never opened";
    EXPECT_EQ(seen.title, L"选择安装位置");
    EXPECT_EQ(seen.openedAt, L"D:\\照片");
    EXPECT_NE(std::find(seen.drives.begin(), seen.drives.end(), L"C:"), seen.drives.end());
    EXPECT_NE(std::find(seen.drives.begin(), seen.drives.end(), L"D:"), seen.drives.end());
    EXPECT_EQ(seen.chooseLabel, L"选择");
    EXPECT_EQ(seen.cancelLabel, L"取消");
    EXPECT_FALSE(seen.openedMissing);
    EXPECT_NE(std::find(seen.foldersOfPrefix.begin(), seen.foldersOfPrefix.end(), L"drive_c"),
              seen.foldersOfPrefix.end());
    EXPECT_EQ(seen.foldersOfD, (std::vector<std::wstring>{L"作品集", L"照片"}))
        << "sorted, files left out";
    EXPECT_EQ(model.installLocation, L"D:\\作品集\\Vantrell企业版");
    EXPECT_EQ(window.control(kLocationField)->GetToolTipText(), L"D:\\作品集\\Vantrell企业版");
    EXPECT_EQ(window.focusIndex(), kFolderButton);
    EXPECT_EQ(listing(), before) << "the dialog created nothing";

    // Cancelled, the location stays.
    test_support::ModalDialogDriver cancel([](wxDialog& dialog) {
        if (dynamic_cast<FolderDialog*>(&dialog) == nullptr) {
            return false;
        }
        // Ends the modal loop with the cancel result while the dialog stands in some folder, which
        // must not reach the model.
        dialog.EndModal(wxID_CANCEL);
        return true;
    });
    press(kFolderButton);
    EXPECT_TRUE(cancel.acted());
    EXPECT_EQ(model.installLocation, L"D:\\作品集\\Vantrell企业版");
}

// After 取消安装 in the exit prompt the window closes by itself once the service reports
// Cancelled: when the service reports inside the cancel request, and when it reports later.
TEST_F(LocationFrameTest, AConfirmedCancelClosesWhetherTheServiceReportsAtOnceOrLater) {
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "reported inside the cancel request" : "reported later");
        // The first round leaves the model at Cancelled. Going back to the location page before
        // opening gives both windows the same start.
        publish(InstallPhase::Location);
        LocationFrame& window = open();
        publish(InstallPhase::PreflightReady);
        // Close returns false when the window refuses to close; here it shows the exit prompt
        // instead.
        EXPECT_FALSE(window.Close());
        ASSERT_TRUE(model.statusModel.exitPromptVisible());
        // In the first round Cancelled is published from inside this callback, so the window
        // learns of it while it is still handling the press of the cancel button.
        model.statusModel.onCancel = [this, atOnce] {
            ++cancels;
            if (atOnce) {
                publish(InstallPhase::Cancelled);
            }
        };
        press(kCancelButton);
        test::pumpEvents(50);
        if (!atOnce) {
            // Checked before window is used again, because the reference would dangle if the
            // window had been deleted.
            ASSERT_TRUE(frame) << "the window waits for the service";
            EXPECT_TRUE(window.closeWhenCancelled());
            publish(InstallPhase::Cancelled);
            test::pumpEvents(50);
        }
        EXPECT_FALSE(frame) << "the window closed after the cancel took effect";
        // Reached only after a failed expectation; it keeps a leftover window out of the next
        // round.
        if (frame) {
            frame->Destroy();
            test::pumpEvents(20);
        }
    }
    EXPECT_EQ(cancels, 2);
}

// The edit box's text is 14 logical units high in the interface face, as the location field
// draws it at rest, at any scale: measured at scale 1, then in a copy of this test running at
// GDK_SCALE=2, which compares with that measurement.
TEST_F(LocationFrameTest, EditBoxTextKeepsItsSizeAtDoubleScale) {
    // Separates the two runs: absent in the first, and in the copy it carries the height measured
    // by the first.
    constexpr const char* kExpectedHeight = "VANTRELL_TEST_EDIT_TEXT_HEIGHT";
    constexpr const wchar_t* kSample = L"C:\\Program Files\\安装Ag";
    LocationFrame& window = open();
    press(kLocationField);
    ASSERT_TRUE(window.editing());
    const int height = window.editBox()->GetTextExtent(kSample).y;
    const double scale = window.GetDPIScaleFactor();

    // The copy's branch. The scale is asserted before the comparison, because a copy that ran at
    // scale 1 would agree without proving anything.
    if (const char* expected = std::getenv(kExpectedHeight)) {
        ASSERT_EQ(scale, 2.0) << "GDK_SCALE=2 did not take effect";
        EXPECT_EQ(height, std::atoi(expected)) << "logical height of the edit box's text";
        return;
    }
    if (scale != 1.0) {
        GTEST_SKIP() << "measures at scale 1 and compares at scale 2";
    }
    // The extent covers the whole line, which is taller than the 14 units of the text itself.
    ASSERT_GT(height, 14);
    const std::string filter =
        std::string("--gtest_filter=") +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Everything the child needs is made before the fork: it only calls execve.
    std::vector<std::string> environment = {
        "GDK_SCALE=2", std::string(kExpectedHeight) + "=" + std::to_string(height)};
    // Copies the environment without an existing GDK_SCALE, which would otherwise appear twice.
    // The 10 compared characters include the equals sign, so a longer name with the same beginning
    // is kept.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "GDK_SCALE=", 10) != 0) {
            environment.emplace_back(*entry);
        }
    }
    // The pointers lead into the strings of environment, so they are taken only when that vector
    // is complete; a later push_back could move the strings.
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::string program = "ui_tests";
    std::string filterArgument = filter;
    char* arguments[] = {program.data(), filterArgument.data(), nullptr};
    // Flushes the output buffered so far, so that it appears before the output of the copy.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child /proc/self/exe still names this test binary, whatever argument 0 says.
        // execve returns only when it fails.
        execve("/proc/self/exe", arguments, environmentPointers.data());
        // _exit skips exit handlers and static destructors, which belong to the parent's toolkit
        // and files. Status 127 then fails the check in the parent.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy at GDK_SCALE=2 failed (its output is above)";
}

// The location's text stays where it is when editing starts: at rest the field draws it into
// the surface, while editing the edit box shows it, and both put it at the same place and size.
// Read back from the display's copy of the window; the caret sits after trailing spaces, right
// of the measured columns.
TEST_F(LocationFrameTest, EditingStartsWithTheTextWhereItWas) {
    const std::optional<wxString> face = interfaceFace();
    ASSERT_TRUE(face.has_value()) << "the interface font cannot be registered";
    model.installLocation = L"HHHHHHHHHHHH              ";
    // Created here and not through open, because the window needs the registered face. The folder
    // chooser is not replaced, as this test never presses the folder button.
    frame = new LocationFrame(&model, *face, syntheticSource);
    LocationFrame& window = *frame;
    window.Show();
    window.Raise();
    if (window.GetDPIScaleFactor() != 1.0) {
        GTEST_SKIP() << "reads the window's pixels at scale 1";
    }
    // Bounds of the dark pixels in panel coordinates, all four inclusive; -1 means none was found.
    struct Ink {
        int left = -1, right = -1, top = -1, bottom = -1;
    };
    const auto inkOfField = [&window] {
        test::pumpEvents(300);
        // A cut-out that covers columns 162 to 311 and rows 297 to 334 of the panel. The same
        // cut-out is read in both states, so the results can be compared directly.
        const wxRect field(162, 297, 150, 38);
        wxBitmap shot(field.GetSize(), 24);
        {
            wxMemoryDC memory(shot);
            wxClientDC client(window.panel());
            memory.Blit(0, 0, field.width, field.height, &client, field.x, field.y);
        }
        const wxImage image = shot.ConvertToImage();
        Ink ink;
        for (int y = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth(); ++x) {
                // A pixel counts as ink when all three channels are below 160, which leaves out
                // the light background and the faint edges of smoothed letters.
                if (image.GetRed(x, y) < 160 && image.GetGreen(x, y) < 160 &&
                    image.GetBlue(x, y) < 160) {
                    // Positions are moved back to panel coordinates: a dark pixel at x = 5 of the
                    // cut-out gives 167. Rows are read from the top, so the first hit fixes top
                    // and every later one may only lower bottom, while left and right need a
                    // minimum and a maximum over all rows.
                    ink.left = ink.left < 0 ? field.x + x : std::min(ink.left, field.x + x);
                    ink.right = std::max(ink.right, field.x + x);
                    ink.top = ink.top < 0 ? field.y + y : ink.top;
                    ink.bottom = field.y + y;
                }
            }
        }
        return ink;
    };
    const Ink atRest = inkOfField();
    ASSERT_GE(atRest.left, 0) << "no text drawn in the field";
    press(kLocationField);
    ASSERT_TRUE(window.editing());
    window.editBox()->SetInsertionPointEnd();  // no selection, the caret after the spaces
    const Ink editing = inkOfField();
    ASSERT_GE(editing.left, 0) << "no text in the edit box";
    // One pixel of play allows for rounding in the two ways of drawing. A different font size
    // would add up over the twelve letters and show at the right edge even if the left one
    // matched.
    EXPECT_NEAR(editing.left, atRest.left, 1);
    EXPECT_NEAR(editing.right, atRest.right, 1) << "the text changed its size";
    EXPECT_NEAR(editing.top, atRest.top, 1);
    EXPECT_NEAR(editing.bottom, atRest.bottom, 1);
}

// A window whose state does not change paints nothing, also where the display composites (there
// a transparent child window used to report damage on every paint, and the toolkit repainted it
// 60 times a second). Runs in a copy of this test on a private display with a compositing
// manager, which counts the panel's paints over a second on the location page and on the
// result page.
TEST_F(LocationFrameTest, AWindowStandingStillPaintsNothingUnderACompositor) {
    // Set only for the copy, which then skips the start-up branch and does the measuring.
    constexpr const char* kChild = "VANTRELL_TEST_COMPOSITED_DISPLAY";
    if (std::getenv(kChild) == nullptr) {
        if (std::system("command -v Xvfb >/dev/null && command -v xcompmgr >/dev/null") != 0) {
            GTEST_SKIP() << "needs Xvfb and xcompmgr";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The path names this process by number, since /proc/self inside the shell would mean the
        // shell. It stays valid because this process waits in std::system. The sleep gives the
        // compositing manager time to start, and exec makes the test's exit status that of the
        // shell.
        const std::string command = std::string("env ") + kChild +
                                    "=1 xvfb-run -a -s '-screen 0 1280x800x24 -nolisten tcp' sh -c "
                                    "'xcompmgr & sleep 1; exec /proc/" +
                                    std::to_string(getpid()) +
                                    "/exe --gtest_filter=" + info->test_suite_name() + "." +
                                    info->name() + "'";
        std::fflush(nullptr);
        // std::system returns a wait status, which is 0 only when the command ran and exited with
        // 0.
        EXPECT_EQ(std::system(command.c_str()), 0)
            << "the copy on a composited display failed (its output is above)";
        return;
    }
    LocationFrame& window = open();
    // Without compositing the window would have no reason to repaint, and the test would pass
    // without having checked anything.
    ASSERT_TRUE(window.IsTransparentBackgroundSupported()) << "the display does not composite";
    int paints = 0;
    // Handlers bound later are called first, so this one counts and then uses Skip to let the
    // panel's own paint handler run.
    window.panel()->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    model.onHelp = [] {};
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "result page" : "location page");
        if (failed) {
            publish(InstallPhase::Error, [](StatusSnapshot& s) {
                s.retryable = true;
                s.message = L"下载文件 SHA-256 校验失败，请重试。";
            });
        }
        // Lets the paints caused by opening or by the new snapshot finish before the count starts
        // at zero.
        test::pumpEvents(500);
        paints = 0;
        test::pumpEvents(1000);
        // A stray paint or two is allowed; a repainting loop at 60 a second would be far above
        // that.
        EXPECT_LE(paints, 2) << "paints in a second without any change";
    }
}

TEST_F(LocationFrameTest, CancelFromThePromptClosesOnceCancelled) {
    LocationFrame& window = open(realOrSyntheticAsset);
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) { s.totalBytes = 100; });
    EXPECT_FALSE(window.Close());
    ASSERT_TRUE(model.statusModel.exitPromptVisible());
    // The focus starts on the button that continues the installation, so a hasty Enter does not
    // cancel it.
    EXPECT_EQ(window.focusIndex(), kHelpButton);
    EXPECT_EQ(shownControls(), (std::vector<std::int32_t>{3, 10, 11}));
    EXPECT_TRUE(window.control(kCancelButton)->IsEnabled());
    EXPECT_EQ(window.control(kHelpButton)->GetName(), L"继续安装");
    EXPECT_EQ(window.control(kCloseButton)->GetToolTipText(), L"继续安装");
    // The close button moves from the window's corner into the prompt, where it means going on
    // with the installation, as its tooltip says.
    EXPECT_EQ(window.control(kCloseButton)->GetRect(),
              wxRect(window.FromDIP(wxPoint(494, 201)), window.FromDIP(wxSize(16, 16))));
    saveScreenshot(window, "exit-prompt");

    const double scale = window.GetDPIScaleFactor();
    // The prompt's logical rectangle in surface pixels; at scale 2 it becomes 434, 360, 620 by
    // 280.
    const wxRect promptArea(wxRound(217 * scale), wxRound(180 * scale), wxRound(310 * scale),
                            wxRound(140 * scale));
    const wxImage dialog = window.surface().GetSubImage(promptArea);
    press(kCancelButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(model.statusModel.cancelling());
    EXPECT_TRUE(window.closeWhenCancelled());
    EXPECT_FALSE(window.control(kCancelButton)->IsEnabled());
    // The prompt turns into its waiting form at once.
    const wxImage waiting = window.surface().GetSubImage(promptArea);
    // wxImage keeps colour as three packed bytes per pixel with alpha apart, hence the factor 3. A
    // result other than 0 means that at least one byte changed.
    EXPECT_NE(0, std::memcmp(dialog.GetData(), waiting.GetData(),
                             static_cast<std::size_t>(promptArea.width) * promptArea.height * 3));
    saveScreenshot(window, "cancelling");

    publish(InstallPhase::Cancelled);
    test::pumpEvents(50);
    EXPECT_FALSE(frame) << "the window closed after the cancel took effect";
}

TEST_F(LocationFrameTest, FailedCancelKeepsTheWindow) {
    LocationFrame& window = open();
    publish(InstallPhase::Verifying);
    window.Close();
    press(kCancelButton);
    ASSERT_TRUE(window.closeWhenCancelled());
    // The service answers the cancel request with an error instead of Cancelled. That withdraws
    // the pending close, so the message stays on screen.
    publish(InstallPhase::Error, [](StatusSnapshot& s) { s.message = L"停止失败。"; });
    test::pumpEvents(50);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(window.closeWhenCancelled());
}

TEST_F(LocationFrameTest, PromptDuringInstallOffersOnlyContinuing) {
    LocationFrame& window = open(realOrSyntheticAsset);
    publish(InstallPhase::Installing);
    window.Close();
    ASSERT_TRUE(model.statusModel.exitPromptVisible());
    EXPECT_FALSE(window.control(kCancelButton)->IsEnabled());
    // The event reaches the button although it is disabled, and the cancel request must still not
    // go out.
    press(kCancelButton);
    EXPECT_EQ(cancels, 0);
    saveScreenshot(window, "install-prompt");

    key(WXK_ESCAPE);
    test::pumpEvents(50);
    EXPECT_FALSE(model.statusModel.exitPromptVisible());
    EXPECT_EQ(window.focusIndex(), -1);
    if (window.IsActive()) {  // another process's window may hold the display's focus
        EXPECT_EQ(wxWindow::FindFocus(), window.panel()) << "the panel keeps the focus";
    }
    // The prompt is opened again for each further way of leaving it: Enter on the focused button,
    // then the close button.
    window.Close();
    key(WXK_RETURN);  // presses the focused "继续安装"
    EXPECT_FALSE(model.statusModel.exitPromptVisible());
    window.Close();
    press(kCloseButton);
    EXPECT_FALSE(model.statusModel.exitPromptVisible());
    EXPECT_TRUE(frame);
}

TEST_F(LocationFrameTest, ArrowKeysMoveTheCarouselOnlyWhileBusy) {
    open();
    key(WXK_LEFT);
    EXPECT_EQ(model.statusModel.slideIndex(), 0);
    publish(InstallPhase::Fetching);
    // Wraps from slide 0 to slide 4; the two steps to the right then go over 0 to 1.
    key(WXK_LEFT);
    EXPECT_EQ(model.statusModel.slideIndex(), 4);
    key(WXK_RIGHT);
    key(WXK_RIGHT);
    EXPECT_EQ(model.statusModel.slideIndex(), 1);
}

TEST_F(LocationFrameTest, ResultButtonsAct) {
    // A result to publish, the control to press and the calls expected from that press. A control
    // of -1 sends Enter with nothing focused; closes tells whether the window should be gone
    // afterwards.
    struct Row {
        const char* name;
        std::function<void(StatusSnapshot&)> edit;
        std::int32_t control;
        int retries;
        int launchRetries;
        int helps;
        bool closes;
    };
    const std::vector<Row> rows = {
        {"retry error",
         [](StatusSnapshot& s) {
             s.phase = InstallPhase::Error;
             s.retryable = true;
         },
         kRetryButton, 1, 0, 0, false},
        {"retry cancel",
         [](StatusSnapshot& s) {
             // With retryable set the button starts a retry; the next row leaves it unset, and the
             // same button closes the window.
             s.phase = InstallPhase::Cancelled;
             s.retryable = true;
         },
         kRetryButton, 1, 0, 0, false},
        {"close cancel", [](StatusSnapshot& s) { s.phase = InstallPhase::Cancelled; }, kRetryButton,
         0, 0, 0, true},
        {"retry launch",
         [](StatusSnapshot& s) {
             s.phase = InstallPhase::Success;
             s.code = "launch-failed";
         },
         kRetryButton, 0, 1, 0, false},
        {"help", [](StatusSnapshot& s) { s.phase = InstallPhase::Error; }, kHelpButton, 0, 0, 1,
         false},
        {"enter presses retry",
         [](StatusSnapshot& s) {
             s.phase = InstallPhase::Error;
             s.retryable = true;
         },
         -1, 1, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        retries = 0;
        launchRetries = 0;
        int helps = 0;
        model.onHelp = [&helps] { ++helps; };
        open();
        StatusSnapshot snapshot;
        row.edit(snapshot);
        model.statusModel.publish(snapshot);
        if (row.control < 0) {
            key(WXK_RETURN);
        } else {
            press(row.control);
        }
        test::pumpEvents(20);
        EXPECT_EQ(retries, row.retries);
        EXPECT_EQ(launchRetries, row.launchRetries);
        EXPECT_EQ(helps, row.helps);
        // Read after the pump, since a closed window is deleted only when events are processed.
        EXPECT_EQ(!frame, row.closes);
        if (frame) {
            frame->Destroy();
            test::pumpEvents(10);
        }
        // The handler refers to the local helps, so it is removed before that variable goes out of
        // scope.
        model.onHelp = nullptr;
        model.statusModel.publish(StatusSnapshot{});
    }
}

TEST_F(LocationFrameTest, ResultPagesLookRight) {
    LocationFrame& window = open(realOrSyntheticAsset);
    model.onHelp = [] {};
    // Without a screenshot directory this page is only composed; its long message is there to be
    // looked at in the saved image.
    publish(InstallPhase::Error, [](StatusSnapshot& s) {
        s.retryable = true;
        s.code = "download-hash";
        s.message =
            L"安装包校验失败：下载的文件与发布的摘要不一致。请重试；如果问题持续出现，请使用完整安"
            L"装包。";
    });
    saveScreenshot(window, "error");
    // A success with deferred cleanup still offers nothing but the close button.
    publish(InstallPhase::Success, [](StatusSnapshot& s) { s.cleanupDeferred = true; });
    saveScreenshot(window, "success-deferred");
    EXPECT_EQ(shownControls(), (std::vector<std::int32_t>{3}));
}

TEST_F(LocationFrameTest, ProgressAloneRedrawsOnlyTheBottomStrip) {
    LocationFrame& window = open();
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) { s.totalBytes = 1000; });
    // Taken after the change to the download page, which needs a full composition of its own.
    const auto before = window.compositionCounts();
    // GetSubImage copies the pixels, so later redraws of the surface cannot change this reference.
    const wxImage top = window.surface().GetSubImage(wxRect(0, 0, 744, 440));
    for (const std::uint64_t done : {100u, 400u, 700u}) {
        publish(InstallPhase::Downloading, [done](StatusSnapshot& s) {
            s.totalBytes = 1000;
            s.downloadedBytes = done;
            s.bytesPerSecond = 3.0 * 1048576;
        });
    }
    const auto after = window.compositionCounts();
    EXPECT_EQ(after.full, before.full);
    // Three progress snapshots give three partial compositions, no full one and no new control
    // images.
    EXPECT_EQ(after.partial, before.partial + 3);
    EXPECT_EQ(after.controlImages, before.controlImages);
    const wxImage topAfter = window.surface().GetSubImage(wxRect(0, 0, 744, 440));
    EXPECT_EQ(0, std::memcmp(top.GetData(), topAfter.GetData(), 744 * 440 * 3));

    // A change of the keyboard focus takes the full path.
    key(WXK_TAB);
    EXPECT_EQ(window.compositionCounts().full, after.full + 1);
}

// The bar is redrawn 60 times a second for minutes; the pixels above its strip, partly
// transparent ones (anti-aliased corners) included, must come through unchanged, not drift with
// the rounding of each frame.
TEST_F(LocationFrameTest, RepeatedStripRedrawsLeaveThePixelsAboveExactlyAsTheyWere) {
    LocationFrame& window = open([](const std::string& fileName) {
        wxImage image = syntheticSource(fileName).Copy();
        if (fileName.starts_with("slide-") && image.IsOk()) {
            // Gives each slide a 40 by 40 corner whose alpha rises from 60 at x = 0 to 216 at x =
            // 39, so every pixel in it is partly transparent and would show rounding that builds
            // up.
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 40; ++x) {
                    image.SetRGB(x, y, 200, 150, 100);
                    image.SetAlpha(x, y, static_cast<unsigned char>(60 + 4 * x));
                }
            }
        }
        return image;
    });
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) {
        s.totalBytes = 1000;
        s.downloadedBytes = 300;
    });
    // A deep copy is needed, because assigning a wxImage shares its pixel data.
    const wxImage before = window.surface().Copy();
    // Rounded down so that a row lying partly in the strip is left out: a boundary at 551.25 gives
    // 551 rows to compare.
    const int rows = static_cast<int>(std::floor(window.GetDPIScaleFactor() * kStatusStripTop));
    const std::size_t pixels = static_cast<std::size_t>(rows) * before.GetWidth();
    ASSERT_LT(before.GetAlpha(5, 5), 255) << "the fixture has partly transparent pixels";
    // 120 passes match two seconds of animation, with the second argument true in half of them.
    // The counter hides the fixture's frame inside the loop.
    for (int frame = 0; frame < 120; ++frame) {
        window.recompose(false, frame % 2 == 0);
    }
    ASSERT_EQ(window.surface().GetSize(), before.GetSize());
    // Colour and alpha are separate arrays with three bytes and one byte per pixel, so each needs
    // its own comparison.
    EXPECT_EQ(0, std::memcmp(before.GetData(), window.surface().GetData(), pixels * 3));
    EXPECT_EQ(0, std::memcmp(before.GetAlpha(), window.surface().GetAlpha(), pixels));
    EXPECT_EQ(window.compositionCounts().full, 2) << "location page, then the download page";
}

TEST_F(LocationFrameTest, TheBarAnimatesTowardTheProgress) {
    LocationFrame& window = open();
    publish(InstallPhase::Downloading, [](StatusSnapshot& s) {
        s.totalBytes = 1000;
        s.downloadedBytes = 1000;
    });
    EXPECT_EQ(window.drawnProgress(), 0.0) << "the bar eases, it does not jump";
    // Waits up to 10 seconds for the timer-driven bar to pass 0.6, which keeps the test
    // independent of the machine's speed.
    EXPECT_TRUE(test::pumpEventsUntil([&] { return window.drawnProgress() > 0.6; }, 10000));
    // The drawn value may approach the model's progress but must not overshoot it.
    EXPECT_LE(window.drawnProgress(), model.statusModel.displayProgress());
    publish(InstallPhase::Location);
    EXPECT_EQ(window.drawnProgress(), 0.0) << "never animates backwards";
}

TEST_F(LocationFrameTest, DraggingThePanelMovesTheWindowButNotFromAButton) {
    LocationFrame& window = open();
    wxUIActionSimulator mouse;
    // The simulator moves the display's real pointer, so the events take the toolkit's whole path,
    // unlike press. Both moves are measured from the start point, so a drag ends 40 right and 30
    // down, not at the sum of the two.
    const auto drag = [&](wxWindow& from, wxPoint at) {
        const wxPoint start = from.ClientToScreen(at);
        mouse.MouseMove(start);
        test::pumpEvents(50);
        mouse.MouseDown();
        test::pumpEvents(50);
        mouse.MouseMove(start + wxPoint(20, 10));
        test::pumpEvents(50);
        mouse.MouseMove(start + wxPoint(40, 30));
        test::pumpEvents(50);
        mouse.MouseUp();
        test::pumpEvents(100);
    };
    // Other test processes may show their windows centred on the same display: keep the
    // pressed points clear of that area.
    window.Move(0, 524);
    test::pumpEvents(50);
    const wxPoint before = window.GetScreenPosition();
    drag(*window.panel(), wxPoint(60, 60));
    const wxPoint moved = window.GetScreenPosition();
    EXPECT_EQ(moved, before + wxPoint(40, 30));
    EXPECT_FALSE(window.panel()->HasCapture()) << "the drag ended with the button";

    // The same movement begun on a control must leave the window where the first drag put it.
    drag(*window.control(kLocationField), wxPoint(10, 20));
    EXPECT_EQ(window.GetScreenPosition(), moved);
}

TEST_F(LocationFrameTest, CarouselTurnsWhileBusyAndStopsForThePrompt) {
    LocationFrame& window = open();
    EXPECT_EQ(window.carouselInterval(), LocationFrame::kDefaultCarouselInterval);
    // A short interval; "stays" is then shown over many intervals.
    constexpr int kIntervalMs = 40;
    constexpr int kManyIntervalsMs = 10 * kIntervalMs;
    window.setCarouselInterval(std::chrono::milliseconds(kIntervalMs));
    test::pumpEvents(kManyIntervalsMs);
    EXPECT_EQ(model.statusModel.slideIndex(), 0) << "no carousel on the location page";
    publish(InstallPhase::Preparing);
    // Asks for at least 1, because more than one interval may pass before the condition is looked
    // at.
    EXPECT_TRUE(test::pumpEventsUntil([&] { return model.statusModel.slideIndex() >= 1; }, 10000));
    window.Close();
    ASSERT_TRUE(model.statusModel.exitPromptVisible());
    // Read once the prompt is up, then compared after ten intervals of 40 ms, in which a running
    // carousel would have turned.
    const std::int32_t shown = model.statusModel.slideIndex();
    test::pumpEvents(kManyIntervalsMs);
    EXPECT_EQ(model.statusModel.slideIndex(), shown);
}

TEST_F(LocationFrameTest, ClosingOnTheLocationPageDestroysTheWindow) {
    open();
    // Ctrl+W closes at once on the location page; during an installation closing leads to the exit
    // prompt instead.
    key('W', wxMOD_CONTROL);
    test::pumpEvents(20);
    EXPECT_FALSE(frame);
}

TEST_F(LocationFrameTest, DestroyedWindowNoLongerObservesTheModel) {
    open();
    frame->Destroy();
    test::pumpEvents(20);
    ASSERT_FALSE(frame);
    // The model outlives the window, so a callback left behind would refer to a deleted object at
    // the next publish.
    EXPECT_FALSE(model.statusModel.onChanged);
    publish(InstallPhase::Preparing);  // must not reach the destroyed window
}

}  // namespace
}  // namespace installer
