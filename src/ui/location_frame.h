#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "foundation/location_model.h"
#include "ui/focus_panel.h"
#include "ui/folder_chooser.h"
#include "ui/surface_button.h"
#include "ui/window_assets.h"
#include "ui/window_layout.h"

namespace installer {

// The installer's only window: borderless, 744 x 500 logical units with rounded corners and
// per-pixel transparency. Everything visible is drawn into one 32-bit surface (drawContent);
// twelve SurfaceButtons and one edit box sit where the surface shows buttons and the location
// field, for focus, keyboard, mouse and tooltips, each showing exactly the surface under it.
//
// Observes the LocationModel: the constructor sets the StatusModel's onChanged to refresh(), and
// every user action goes to the model (and through its callbacks to the application). The
// window never publishes a snapshot of its own and decides nothing about exit codes; it closes
// itself after a cancel confirmed from its exit prompt has ended in Cancelled, and otherwise closes
// only when the model allows it.
//
// Created once, on the GUI thread, after the toolkit has started; the toolkit owns and destroys
// it. The model must outlive it. Everything runs on the GUI thread; only the folder chooser
// blocks (it runs a modal dialog).
class LocationFrame : public wxFrame {
  public:
    // Builds the window hidden (the caller shows it). Checks all 32 images (the five slides at
    // both scales included) before anything is shown. Afterwards assetsOk() tells whether it is
    // usable: false when the frame could not be created, any image is missing or damaged, or the
    // window could not be made layered. Without `assets`, the images are the program's
    // resources, each checked without decoding (its CRCs and size) and decoded when first drawn;
    // with `assets`, all 32 are decoded from it now.
    LocationFrame(LocationModel* model, const wxString& fontFace);
    LocationFrame(LocationModel* model, const wxString& fontFace, AssetSource assets);
    ~LocationFrame() override;

    bool assetsOk() const { return assetsOk_; }

    // Replaces the folder picker of the folder button (the system's directory dialog by default).
    void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }

    // The model changed: updates the progress bar value, the controls, the timers and the surface.
    // Loads nothing and publishes nothing. After a confirmed cancel, a Cancelled phase posts a
    // close request.
    void refresh();
    // Redraws the surface: all of it and every changed control image when `full`, or the focus
    // changed since the last composition; otherwise only the bottom strip (from y 444, or from
    // y 491 for `bottomOnly`). Throws std::runtime_error("无法访问安装器合成表面") when the
    // surface's pixels cannot be reached.
    void recompose(bool full, bool bottomOnly);
    // Places the panel, the controls and the edit box for the current scale factor and state.
    void layoutControls();
    // The edit box's font and place, once it exists.
    void layoutEditBox();

    // How long each slide stays while the carousel turns: 5 s unless changed (tests shorten it).
    // Takes effect at once when the carousel is turning.
    static constexpr std::chrono::milliseconds kDefaultCarouselInterval{5000};
    void setCarouselInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds carouselInterval() const { return carouselInterval_; }

    // State the tests and the application observe.
    std::int32_t focusIndex() const { return focusIndex_; }
    double drawnProgress() const { return drawnProgress_; }
    bool closeWhenCancelled() const { return closeWhenCancelled_; }
    const wxImage& surface() const { return surface_; }
    SurfaceButton* control(std::int32_t index) const { return controls_.at(index); }
    // The location's text entry, made on first use.
    wxTextCtrl* editBox();
    FocusPanel* panel() const { return panel_; }
    bool editing() const { return editBox_ != nullptr && editBox_->IsShown(); }

    // How often each path of recompose ran and how many control images were replaced.
    struct CompositionCounts {
        int full = 0;
        int partial = 0;
        int controlImages = 0;
    };
    const CompositionCounts& compositionCounts() const { return counts_; }

  private:
    LocationFrame(LocationModel* model, const wxString& fontFace, AssetSource assets,
                  AssetCheck check);

    void createControls();
    void bindEvents();

    double scaleFactor() const;
    wxRect deviceRect(const wxRect2DDouble& logical) const;
    wxRect surfaceRect(const wxRect2DDouble& logical, double scale) const;
    wxRect2DDouble currentControlRect(std::int32_t index) const;

    void applyControlStates();
    void placeControls();
    void updateControlImages(double scale);
    void pushSurface(bool full, int firstRow);
    void updateShape();
    bool controlUsable(std::int32_t index) const;

    // Actions.
    void onControlPressed(std::int32_t index);
    void beginEdit();
    void commitEdit();
    void confirmLocation();
    void chooseFolder();
    void stepFocus(bool forward);

    // Events.
    void onKey(wxKeyEvent& event);
    void onClose(wxCloseEvent& event);
    void onAnimationTick();
    void updateAnimationTimer();
    double barStep() const;
    void onPaint(wxPaintEvent& event);
    void onMouseDown(wxMouseEvent& event);
    void onMouseMove(wxMouseEvent& event);
    void onMouseUp(wxMouseEvent& event);
    void onEditFocusLost(wxFocusEvent& event);

    LocationModel* model_;
    FolderChooser folderChooser_ = chooseFolderWithDialog;
    WindowAssets assets_;
    wxImage surface_;        // composed content, device pixels, separate alpha
    wxBitmap shownSurface_;  // the surface as the panel paints it
    std::array<wxImage, kControlCount> buttonImages_;
    std::int32_t composedFocus_ = -2;
    bool assetsOk_ = true;
    wxString fontFace_;
    bool transparentBackground_ = false;
    wxRegion shape_;
    FocusPanel* panel_ = nullptr;
    wxTextCtrl* editBox_ = nullptr;
    std::array<SurfaceButton*, kControlCount> controls_{};
    wxTimer carouselTimer_;
    std::chrono::milliseconds carouselInterval_ = kDefaultCarouselInterval;
    wxTimer animationTimer_;
    std::chrono::steady_clock::time_point lastTick_;
    double drawnProgress_ = 0.0;
    double composedProgress_ = 0.0;  // the bar's value in the surface
    std::int32_t lastPhase_ = -1;
    std::int32_t lastSlide_ = -1;
    bool lastPrompt_ = false;
    bool lastCancelling_ = false;
    bool closeWhenCancelled_ = false;
    std::int32_t focusIndex_ = -1;
    bool dragging_ = false;
    wxPoint dragOffset_;
    CompositionCounts counts_;
};

}  // namespace installer
