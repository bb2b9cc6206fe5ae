#include "ui/location_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <utility>

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "foundation/picked_folder.h"
#include "foundation/slides.h"
#include "platform/control_appearance.h"
#include "platform/layered_window.h"
#include "ui/result_controls.h"
#include "ui/surface_shape.h"
#include "ui/window_content_drawing.h"

namespace installer {

namespace {

constexpr const wchar_t* kWindowTitle = L"Vantrell企业版安装器";
constexpr const char* kSurfaceUnreachable = "无法访问安装器合成表面";
// The bar's animation: a frame every 16 ms while the drawn bar still moves toward the progress,
// a tick every 250 ms while it stands in a busy phase (the progress of long steps creeps with
// time), nothing otherwise.
constexpr int kAnimationMilliseconds = 16;
constexpr int kCreepMilliseconds = 250;

const wxColour kFieldFill(247, 248, 250);
const wxColour kLocationText(51, 51, 51);

// Labels the controls are created with (window name and tooltip).
wxString initialLabel(std::int32_t index) {
    switch (index) {
        case kLocationField:
            return L"安装位置";
        case kFolderButton:
            return L"选择安装目录";
        case kInstallButton:
            return L"安装";
        case kCloseButton:
            return L"关闭";
        case kRetryButton:
            return L"重试启动";
        case kHelpButton:
            return L"继续安装";
        case kCancelButton:
            return L"取消安装";
        default:
            break;
    }
    const auto& slide = kSlides.at(static_cast<std::size_t>(index - kFirstSlideTab));
    return wxString::FromUTF8(slide.caption.data(), slide.caption.size());
}

std::wstring trimmed(const std::wstring& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), [](wchar_t c) {
        return std::iswspace(static_cast<wint_t>(c)) != 0;
    });
    const auto last = std::find_if_not(text.rbegin(), text.rend(), [](wchar_t c) {
                          return std::iswspace(static_cast<wint_t>(c)) != 0;
                      }).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

bool sameImage(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha()) {
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight();
    if (std::memcmp(a.GetData(), b.GetData(), pixels * 3) != 0) {
        return false;
    }
    return !a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), pixels) == 0;
}

void setNameAndToolTip(wxWindow& window, const wxString& text) {
    if (window.GetName() != text) {
        window.SetName(text);
    }
    if (window.GetToolTipText() != text) {
        window.SetToolTip(text);
    }
}

}  // namespace

LocationFrame::LocationFrame(LocationModel* model, const wxString& fontFace)
    : LocationFrame(model, fontFace, loadEmbeddedAsset, checkEmbeddedAsset) {}

LocationFrame::LocationFrame(LocationModel* model, const wxString& fontFace, AssetSource assets)
    : LocationFrame(model, fontFace, std::move(assets), AssetCheck()) {}

LocationFrame::LocationFrame(LocationModel* model, const wxString& fontFace, AssetSource assets,
                             AssetCheck check)
    : model_(model),
      assets_(std::move(assets), std::move(check)),
      fontFace_(fontFace),
      carouselTimer_(this, kCarouselTimerId),
      animationTimer_(this, kAnimationTimerId) {
    // Per-pixel transparency needs a compositing display; without one the frame is opaque and
    // takes the rounded shape of the surface instead.
    transparentBackground_ = platform::displayBlendsWindows();
    // The first frame's images are decoded on another thread while the window is built.
    assets_.prefetch(locationPageAssets(), wxDisplay(0U).GetScaleFactor());
    if (transparentBackground_) {
        SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    }
    if (!Create(nullptr, wxID_ANY, kWindowTitle, wxDefaultPosition, wxDefaultSize,
                wxBORDER_NONE | wxFRAME_SHAPED, "frame")) {
        assetsOk_ = false;
        return;
    }

    // Every image, the slides included, is checked now: a damaged one fails start-up rather than
    // an installation already under way.
    if (!assets_.checkAll()) {
        assetsOk_ = false;
    }

    SetClientSize(FromDIP(wxSize(744, 500)));
    SetBackgroundColour(*wxWHITE);
    panel_ = new FocusPanel(this, GetClientSize());
    createControls();

    assetsOk_ = platform::makeLayered(*this) && assetsOk_;
    for (SurfaceButton* control : controls_) {
        assetsOk_ = platform::makeLayered(*control) && assetsOk_;
    }

    bindEvents();
    model_->statusModel.onChanged = [this] { refresh(); };
    layoutControls();
    refresh();
    CentreOnScreen(wxBOTH);
    panel_->SetFocus();
}

LocationFrame::~LocationFrame() {
    carouselTimer_.Stop();
    animationTimer_.Stop();
    if (model_ != nullptr) {
        model_->statusModel.onChanged = nullptr;
    }
    if (editBox_ != nullptr) {
        editBox_->Unbind(wxEVT_KILL_FOCUS, &LocationFrame::onEditFocusLost, this);
    }
}

void LocationFrame::createControls() {
    // One cursor of each kind for all controls: making one reads the cursor theme.
    const wxCursor hand(wxCURSOR_HAND);
    const wxCursor textBeam(wxCURSOR_IBEAM);
    for (std::int32_t index = 0; index < kControlCount; ++index) {
        auto* control = new SurfaceButton(panel_, controlId(index), initialLabel(index));
        control->SetCursor(index == kLocationField ? textBeam : hand);
        control->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { onControlPressed(index); });
        control->Bind(wxEVT_SET_FOCUS, [this, index](wxFocusEvent& event) {
            focusIndex_ = index;
            event.Skip();
        });
        controls_[index] = control;
    }
}

wxTextCtrl* LocationFrame::editBox() {
    if (editBox_ != nullptr) {
        return editBox_;
    }
    // Made when the location is first edited: a text entry is the costliest control to build,
    // and most runs never edit the location.
    editBox_ =
        new wxTextCtrl(panel_, kEditBoxId, model_->installLocation,
                       deviceRect(kEditBoxRect).GetPosition(), deviceRect(kEditBoxRect).GetSize(),
                       wxBORDER_NONE | wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    platform::flattenTextEntry(*editBox_);
    editBox_->SetBackgroundColour(kFieldFill);
    editBox_->SetForegroundColour(kLocationText);
    editBox_->Hide();
    platform::makeLayered(*editBox_);
    platform::makeLayeredOpaque(*editBox_);
    editBox_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        model_->installLocation = editBox_->GetValue().ToStdWstring();
        controls_[kInstallButton]->Enable(!trimmed(model_->installLocation).empty());
    });
    editBox_->Bind(wxEVT_KILL_FOCUS, &LocationFrame::onEditFocusLost, this);
    layoutEditBox();
    return editBox_;
}

void LocationFrame::bindEvents() {
    Bind(wxEVT_CHAR_HOOK, &LocationFrame::onKey, this);
    Bind(wxEVT_CLOSE_WINDOW, &LocationFrame::onClose, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { model_->statusModel.nextSlide(); }, kCarouselTimerId);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { onAnimationTick(); }, kAnimationTimerId);
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
        event.Skip();
        CallAfter([this] {
            layoutControls();
            recompose(true, false);
        });
    });

    panel_->Bind(wxEVT_PAINT, &LocationFrame::onPaint, this);
    panel_->Bind(wxEVT_LEFT_DOWN, &LocationFrame::onMouseDown, this);
    panel_->Bind(wxEVT_MOTION, &LocationFrame::onMouseMove, this);
    panel_->Bind(wxEVT_LEFT_UP, &LocationFrame::onMouseUp, this);
    panel_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
}

double LocationFrame::scaleFactor() const {
    const double scale = GetDPIScaleFactor();
    return scale > 0 ? scale : 1.0;
}

wxRect LocationFrame::deviceRect(const wxRect2DDouble& logical) const {
    return {FromDIP(static_cast<int>(std::lround(logical.m_x))),
            FromDIP(static_cast<int>(std::lround(logical.m_y))),
            FromDIP(static_cast<int>(std::lround(logical.m_width))),
            FromDIP(static_cast<int>(std::lround(logical.m_height)))};
}

wxRect LocationFrame::surfaceRect(const wxRect2DDouble& logical, double scale) const {
    const wxRect rect(static_cast<int>(std::lround(logical.m_x * scale)),
                      static_cast<int>(std::lround(logical.m_y * scale)),
                      static_cast<int>(std::lround(logical.m_width * scale)),
                      static_cast<int>(std::lround(logical.m_height * scale)));
    return rect.Intersect(wxRect(surface_.GetSize()));
}

wxRect2DDouble LocationFrame::currentControlRect(std::int32_t index) const {
    const StatusModel& status = model_->statusModel;
    return controlRect(index, status.slideIndex(), status.exitPromptVisible());
}

void LocationFrame::layoutControls() {
    if (!transparentBackground_) {
        SetShape(wxRegion());
        shape_ = wxRegion();
    }
    SetClientSize(FromDIP(wxSize(744, 500)));
    panel_->SetSize(wxRect(wxPoint(0, 0), GetClientSize()));
    for (std::int32_t index = 0; index < kControlCount; ++index) {
        controls_[index]->SetSize(deviceRect(currentControlRect(index)));
    }
    layoutEditBox();
}

void LocationFrame::layoutEditBox() {
    if (editBox_ == nullptr) {
        return;
    }
    // A pixel-sized font becomes the largest whole point size whose line height fits, which for
    // the interface face is about two thirds of the em; the em is asked for directly in points at
    // the resolution the entry renders its text at instead, as the surface's texts are. That is
    // not the display's DPI: on this host the toolkit reports the screen's physical resolution
    // (100 under Xvfb) while the entry lays out text at the desktop's font resolution (96), and
    // the text came out smaller the moment editing began.
    wxFontInfo fontInfo(14.0 * 72.0 / platform::textDotsPerInch(*editBox_));
    fontInfo.Weight(wxFONTWEIGHT_NORMAL).Family(wxFONTFAMILY_DEFAULT);
    if (!fontFace_.empty()) {
        fontInfo.FaceName(fontFace_);
    }
    editBox_->SetFont(wxFont(fontInfo));
    // The entry centres its line in its height; the box is placed so that the line's baseline
    // lies on the field's, where the text is drawn at rest.
    wxRect2DDouble rect = kEditBoxRect;
    int width = 0;
    int lineHeight = 0;
    int descent = 0;
    editBox_->GetTextExtent("H", &width, &lineHeight, &descent);
    if (lineHeight > 0) {
        const double ascent = lineHeight - descent;
        rect.m_y = kLocationBaseline - ascent - (rect.m_height - lineHeight) / 2.0;
    }
    editBox_->SetSize(deviceRect(rect));
}

void LocationFrame::setCarouselInterval(std::chrono::milliseconds interval) {
    carouselInterval_ = interval;
    if (carouselTimer_.IsRunning()) {
        carouselTimer_.Start(static_cast<int>(carouselInterval_.count()));
    }
}

void LocationFrame::refresh() {
    StatusModel& status = model_->statusModel;
    const StatusSnapshot& snapshot = status.current();

    // The bar never animates backwards, and a finished installation shows a full bar at once.
    if (snapshot.phase == InstallPhase::Success || status.displayProgress() < drawnProgress_) {
        drawnProgress_ = status.displayProgress();
    }

    const auto phase = static_cast<std::int32_t>(snapshot.phase);
    const bool stateChanged = phase != lastPhase_ || status.exitPromptVisible() != lastPrompt_;
    const bool slideChanged = status.slideIndex() != lastSlide_;

    if (editing() && snapshot.phase != InstallPhase::Location) {
        commitEdit();
    }

    applyControlStates();
    if (stateChanged) {
        focusIndex_ = status.exitPromptVisible() ? kHelpButton : -1;
    }

    if (status.carouselRunning()) {
        if (!carouselTimer_.IsRunning()) {
            carouselTimer_.Start(static_cast<int>(carouselInterval_.count()));
        }
    } else {
        carouselTimer_.Stop();
    }
    updateAnimationTimer();

    placeControls();

    const wxString tip(snapshot.message);
    if (panel_->GetToolTipText() != tip) {
        if (tip.empty()) {
            panel_->UnsetToolTip();
        } else {
            panel_->SetToolTip(tip);
        }
    }

    // Besides a new state or slide, the exit prompt's waiting form (cancelling) and anything on
    // a page without progress (a second failure message, say) lie above the bottom strip, so
    // they are redrawn in full too.
    const bool redrawAll =
        stateChanged || slideChanged || status.cancelling() != lastCancelling_ || !status.isBusy();
    lastPhase_ = phase;
    lastPrompt_ = status.exitPromptVisible();
    lastSlide_ = status.slideIndex();
    lastCancelling_ = status.cancelling();
    if (redrawAll) {
        recompose(true, false);
        if (stateChanged) {
            panel_->SetFocus();
        }
    } else {
        recompose(false, false);
    }

    // A cancel confirmed from the exit prompt closes the window once it has taken effect; if
    // stopping failed instead, the window stays with the failure.
    if (closeWhenCancelled_) {
        if (snapshot.phase == InstallPhase::Cancelled) {
            closeWhenCancelled_ = false;
            CallAfter([this] { Close(); });
        } else if (snapshot.phase == InstallPhase::Error) {
            closeWhenCancelled_ = false;
        }
    }
}

void LocationFrame::applyControlStates() {
    const StatusModel& status = model_->statusModel;
    const StatusSnapshot& snapshot = status.current();
    const bool location = snapshot.phase == InstallPhase::Location;
    const bool prompt = status.exitPromptVisible();

    std::array<bool, kControlCount> shown{};
    shown[kLocationField] = location && !editing();
    shown[kFolderButton] = location;
    shown[kInstallButton] = location;
    shown[kCloseButton] = true;
    for (std::int32_t tab = kFirstSlideTab; tab <= kLastSlideTab; ++tab) {
        shown[tab] = status.isBusy() && !prompt;
    }
    shown[kRetryButton] = retryButtonShown(snapshot);
    shown[kHelpButton] = prompt || helpLinkShown(*model_);
    shown[kCancelButton] = prompt;
    for (std::int32_t index = 0; index < kControlCount; ++index) {
        if (controls_[index]->IsShown() != shown[index]) {
            controls_[index]->Show(shown[index]);
        }
    }

    controls_[kInstallButton]->Enable(!trimmed(model_->installLocation).empty());
    controls_[kCancelButton]->Enable(status.canCancel());

    setNameAndToolTip(*controls_[kCloseButton], prompt ? L"继续安装" : L"关闭");
    setNameAndToolTip(*controls_[kRetryButton], retryButtonLabel(snapshot));
    setNameAndToolTip(*controls_[kHelpButton], prompt ? L"继续安装" : L"安装帮助与完整包");
}

void LocationFrame::placeControls() {
    for (std::int32_t index = 0; index < kControlCount; ++index) {
        const wxRect rect = deviceRect(currentControlRect(index));
        if (controls_[index]->GetRect() != rect) {
            controls_[index]->SetSize(rect);
        }
    }
}

void LocationFrame::recompose(bool full, bool bottomOnly) {
    const double scale = scaleFactor();
    const ContentInputs inputs{*model_, assets_, fontFace_, drawnProgress_, focusIndex_};

    const bool partial = !full && focusIndex_ == composedFocus_ && surface_.IsOk() &&
                         surface_.GetSize() == surfaceSize(scale);
    int firstRow = 0;
    if (partial) {
        firstRow = static_cast<int>(
            std::floor(scale * (bottomOnly ? kProgressStripTop : kStatusStripTop)));
        const int width = surface_.GetWidth();
        const int rows = std::max(0, surface_.GetHeight() - firstRow);
        unsigned char* rgb = surface_.GetData();
        unsigned char* alpha = surface_.GetAlpha();
        if (rgb == nullptr || alpha == nullptr) {
            throw std::runtime_error(kSurfaceUnreachable);
        }
        if (rows > 0) {
            // The strip is drawn on its own and copied in: a drawing context over the whole
            // surface would convert every pixel to premultiplied alpha and back, and at 60 frames
            // a second the rounding of that round trip darkens every partly transparent pixel
            // (the anti-aliased corners) toward black.
            wxImage strip(width, rows, true);
            strip.InitAlpha();
            std::memset(strip.GetAlpha(), 0, static_cast<std::size_t>(width) * rows);
            {
                std::unique_ptr<wxGraphicsContext> context(wxGraphicsContext::Create(strip));
                if (!context) {
                    throw std::runtime_error(kSurfaceUnreachable);
                }
                context->Translate(0, -firstRow);
                drawContent(*context, scale, inputs);
            }
            const std::size_t offset = static_cast<std::size_t>(firstRow) * width;
            const std::size_t count = static_cast<std::size_t>(rows) * width;
            std::memcpy(rgb + offset * 3, strip.GetData(), count * 3);
            std::memcpy(alpha + offset, strip.GetAlpha(), count);
        }
        ++counts_.partial;
    } else {
        surface_ = composeContent(scale, inputs);
        ++counts_.full;
        updateControlImages(scale);
    }

    composedFocus_ = focusIndex_;
    composedProgress_ = drawnProgress_;
    pushSurface(!partial, firstRow);
    controls_[kLocationField]->SetToolTip(wxString(model_->installLocation));
    controls_[kInstallButton]->Enable(!trimmed(model_->installLocation).empty());
}

void LocationFrame::updateControlImages(double scale) {
    for (std::int32_t index = 0; index < kControlCount; ++index) {
        SurfaceButton* control = controls_[index];
        if (!control->IsShown()) {
            continue;
        }
        const wxRect rect = surfaceRect(currentControlRect(index), scale);
        if (rect.IsEmpty()) {
            continue;
        }
        wxImage image = surface_.GetSubImage(rect);
        if (sameImage(image, buttonImages_[index])) {
            continue;
        }
        buttonImages_[index] = image;
        wxBitmap bitmap(image, 32);
        bitmap.SetScaleFactor(scale);
        control->showSurface(bitmap, index == kCancelButton);
        assetsOk_ = platform::pushLayeredBitmap(*control, bitmap) && assetsOk_;
        ++counts_.controlImages;
    }
}

void LocationFrame::pushSurface(bool full, int firstRow) {
    const double scale = scaleFactor();
    shownSurface_ = wxBitmap(surface_, 32);
    shownSurface_.SetScaleFactor(scale);
    assetsOk_ = platform::pushLayeredBitmap(*this, shownSurface_) && assetsOk_;
    if (full) {
        updateShape();
        panel_->Refresh(false);
    } else {
        const int top = static_cast<int>(std::floor(firstRow / scale));
        panel_->RefreshRect(
            wxRect(0, top, panel_->GetClientSize().x, panel_->GetClientSize().y - top), false);
    }
}

void LocationFrame::updateShape() {
    if (transparentBackground_ || !surface_.IsOk() || !surface_.HasAlpha()) {
        return;
    }
    // Without compositing the window is opaque: cut it to the pixels the surface covers.
    const wxRegion region = coveredRegion(surface_, GetClientSize(), scaleFactor());
    if (!shape_.IsEqual(region)) {
        shape_ = region;
        SetShape(region);
    }
}

void LocationFrame::onPaint(wxPaintEvent&) {
    // On Windows the frame is a layered window and shows the pushed surface; painting here then
    // has no visible effect. This host shows the surface by painting it.
    wxPaintDC dc(panel_);
    if (shownSurface_.IsOk()) {
        dc.DrawBitmap(shownSurface_, 0, 0, true);
    }
}

bool LocationFrame::controlUsable(std::int32_t index) const {
    return index >= 0 && index < kControlCount && controls_[index]->IsShown() &&
           controls_[index]->IsEnabled();
}

void LocationFrame::onControlPressed(std::int32_t index) {
    StatusModel& status = model_->statusModel;
    const InstallPhase phase = status.current().phase;
    switch (index) {
        case kLocationField:
            beginEdit();
            return;
        case kFolderButton:
            chooseFolder();
            return;
        case kInstallButton:
            confirmLocation();
            return;
        case kCloseButton:
            if (status.exitPromptVisible()) {
                status.dismissExitPrompt();
            } else {
                Close();
            }
            return;
        case kRetryButton:
            if (phase == InstallPhase::Error) {
                status.retry();
            } else if (phase == InstallPhase::Cancelled) {
                if (status.current().retryable) {
                    status.retry();
                } else {
                    Close();
                }
            } else if (phase == InstallPhase::Success) {
                status.retryLaunch();
            } else {
                Close();
            }
            return;
        case kHelpButton:
            if (!status.exitPromptVisible() && model_->onHelp) {
                model_->onHelp();
            } else {
                status.dismissExitPrompt();
            }
            return;
        case kCancelButton:
            // Armed before the cancel is asked for: a service may report Cancelled from inside
            // confirmCancel, and refresh() must already know to close then.
            closeWhenCancelled_ = true;
            if (!status.confirmCancel()) {
                closeWhenCancelled_ = false;
            }
            return;
        default:
            if (index >= kFirstSlideTab && index <= kLastSlideTab) {
                status.selectSlide(index - kFirstSlideTab);
            }
            return;
    }
}

void LocationFrame::beginEdit() {
    focusIndex_ = kLocationField;
    controls_[kLocationField]->Hide();
    wxTextCtrl* box = editBox();
    box->ChangeValue(model_->installLocation);
    box->Show();
    box->SetFocus();
    box->SelectAll();
    recompose(false, false);
}

void LocationFrame::commitEdit() {
    if (!editing()) {
        return;
    }
    model_->installLocation = editBox_->GetValue().ToStdWstring();
    const bool hadFocus = wxWindow::FindFocus() == editBox_;
    editBox_->Hide();  // any focus-lost notice from here finds the edit finished
    if (hadFocus) {
        panel_->SetFocus();
    }
    if (model_->statusModel.current().phase == InstallPhase::Location) {
        controls_[kLocationField]->Show();
    }
    recompose(true, false);
}

void LocationFrame::onEditFocusLost(wxFocusEvent& event) {
    event.Skip();
    // Committing hides the edit box, which must not happen inside the toolkit's focus change.
    CallAfter([this] {
        if (editing() && wxWindow::FindFocus() != editBox_) {
            commitEdit();
        }
    });
}

void LocationFrame::confirmLocation() {
    if (trimmed(model_->installLocation).empty()) {
        return;
    }
    if (model_->onLocationConfirmed) {
        model_->onLocationConfirmed(model_->installLocation);
    }
}

void LocationFrame::chooseFolder() {
    commitEdit();
    const std::optional<std::wstring> picked =
        folderChooser_ ? folderChooser_(this, model_->installLocation) : std::nullopt;
    if (picked) {
        model_->installLocation = resolvePickedFolder(*picked);
        if (editBox_ != nullptr) {
            editBox_->ChangeValue(model_->installLocation);
        }
    }
    commitEdit();
    focusIndex_ = kFolderButton;
    controls_[kFolderButton]->SetFocus();
    recompose(true, false);
}

void LocationFrame::stepFocus(bool forward) {
    std::int32_t index = focusIndex_;
    for (std::int32_t step = 0; step < kControlCount; ++step) {
        if (index < 0) {
            index = forward ? 0 : kControlCount - 1;
        } else {
            index = (index + (forward ? 1 : kControlCount - 1)) % kControlCount;
        }
        if (!controlUsable(index)) {
            continue;
        }
        commitEdit();
        focusIndex_ = index;
        if (model_->statusModel.current().phase == InstallPhase::Location &&
            index == kLocationField) {
            beginEdit();
        } else {
            controls_[index]->SetFocus();
        }
        recompose(false, false);
        return;
    }
}

void LocationFrame::onKey(wxKeyEvent& event) {
    StatusModel& status = model_->statusModel;
    const bool location = status.current().phase == InstallPhase::Location;
    const bool prompt = status.exitPromptVisible();
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();

    if (key == WXK_ESCAPE) {
        if (prompt) {
            status.dismissExitPrompt();
        } else {
            Close();
        }
        return;
    }
    if (modifiers == wxMOD_CONTROL && (key == 'W' || key == 'w')) {
        Close();
        return;
    }
    if (key == WXK_TAB && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
        stepFocus(modifiers == wxMOD_NONE);
        return;
    }
    if ((key == WXK_LEFT || key == WXK_RIGHT) && status.isBusy() && !prompt) {
        const std::int32_t slide = status.slideIndex();
        status.selectSlide(key == WXK_LEFT ? (slide + kSlideCount - 1) % kSlideCount
                                           : (slide + 1) % kSlideCount);
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (location) {
            if (focusIndex_ == kFolderButton) {
                chooseFolder();
            } else if (focusIndex_ == kCloseButton) {
                Close();
            } else {
                commitEdit();
                confirmLocation();
            }
            return;
        }
        const std::int32_t target =
            focusIndex_ >= 0 ? focusIndex_ : (prompt ? kHelpButton : kRetryButton);
        if (controlUsable(target)) {
            onControlPressed(target);
        }
        return;
    }
    if (key == WXK_SPACE && focusIndex_ > 0 && controlUsable(focusIndex_)) {
        onControlPressed(focusIndex_);
        return;
    }
    event.Skip();
}

void LocationFrame::onClose(wxCloseEvent& event) {
    if (model_->statusModel.requestExit()) {
        Destroy();
        return;
    }
    // Busy: the exit prompt is showing now. A close that cannot be refused (the session ends)
    // is neither refused nor carried out here.
    if (event.CanVeto()) {
        event.Veto();
    }
}

double LocationFrame::barStep() const {
    // A quarter of a device pixel of the bar's 744-unit width: a smaller change does not show.
    return 1.0 / (kWindowWidth * scaleFactor() * 4.0);
}

void LocationFrame::updateAnimationTimer() {
    const StatusModel& status = model_->statusModel;
    if (!status.isBusy()) {
        animationTimer_.Stop();
        return;
    }
    const int interval = status.displayProgress() - drawnProgress_ >= barStep()
                             ? kAnimationMilliseconds
                             : kCreepMilliseconds;
    if (!animationTimer_.IsRunning()) {
        lastTick_ = std::chrono::steady_clock::now();
        animationTimer_.Start(interval);
    } else if (animationTimer_.GetInterval() != interval) {
        animationTimer_.Start(interval);
    }
}

void LocationFrame::onAnimationTick() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastTick_).count();
    lastTick_ = now;
    StatusModel& status = model_->statusModel;
    status.advanceCreep(seconds);
    const double target = status.displayProgress();
    double eased = StatusModel::easeToward(drawnProgress_, target, seconds);
    if (target - eased < barStep()) {
        // The rest of the way would not show: the bar arrives now rather than over dozens of
        // invisible frames.
        eased = target;
    }
    // Only a change that shows is drawn; the bar's value keeps its exact course meanwhile.
    if (eased != drawnProgress_) {
        const bool shows = eased == target || eased - composedProgress_ >= barStep();
        drawnProgress_ = eased;
        if (shows) {
            recompose(false, true);
        }
    }
    updateAnimationTimer();
}

void LocationFrame::onMouseDown(wxMouseEvent&) {
    panel_->SetFocus();
    focusIndex_ = -1;
    if (model_->statusModel.current().phase == InstallPhase::Location) {
        commitEdit();
    }
    recompose(true, false);
    dragging_ = true;
    dragOffset_ = wxGetMousePosition() - GetPosition();
    if (!panel_->HasCapture()) {
        panel_->CaptureMouse();
    }
}

void LocationFrame::onMouseMove(wxMouseEvent& event) {
    if (dragging_ && event.LeftIsDown()) {
        Move(wxGetMousePosition() - dragOffset_);
    }
}

void LocationFrame::onMouseUp(wxMouseEvent&) {
    dragging_ = false;
    if (panel_->HasCapture()) {
        panel_->ReleaseMouse();
    }
}

}  // namespace installer
