#include "ui/window_content_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include <wx/brush.h>
#include <wx/font.h>
#include <wx/pen.h>

#include "foundation/slides.h"
#include "platform/vector_drawing.h"
#include "ui/result_controls.h"
#include "ui/text_wrapping.h"
#include "ui/window_layout.h"

namespace installer {

namespace {

const wxColour kWhite(255, 255, 255);
const wxColour kFieldBorder(229, 235, 245);
const wxColour kFieldFill(247, 248, 250);
const wxColour kLocationText(51, 51, 51);
const wxColour kBand(4, 2, 2);
const wxColour kCyan(132, 255, 251);
const wxColour kPurple(213, 166, 236);
const wxColour kTrack(80, 81, 84);
const wxColour kIdleDot(89, 89, 89);
const wxColour kTitleText(34, 34, 34);
const wxColour kMessageText(85, 88, 92);
const wxColour kHelpText(55, 80, 108);
const wxColour kPromptLine(197, 201, 208);
const wxColour kDisabledButton(90, 92, 96);
const wxColour kDisabledLabel(160, 160, 160);
const wxColour kFocusRing(13, 170, 255);

// The result page's message: 14 units on lines of 22 while it fits, then smaller steps, down to
// four lines in the space above the action button.
constexpr std::array kMessageFontSteps = {FontStep{14, 22}, FontStep{13, 20}, FontStep{12, 18},
                                          FontStep{11, 16.5}};
constexpr double kPointsPerInch = 72.0;
constexpr double kStandardDotsPerInch = 96.0;

// Drawing state shared by the steps of one drawContent call.
class Painter {
  public:
    Painter(wxGraphicsContext& context, double scale, const ContentInputs& inputs)
        : context_(context),
          scale_(scale),
          inputs_(inputs),
          model_(inputs.model.statusModel),
          interpolation_(scale == 1.0 || scale == 2.0 ? platform::ImageInterpolation::None
                                                      : platform::ImageInterpolation::Best) {
        double dpiX = 0;
        double dpiY = 0;
        context_.GetDPI(&dpiX, &dpiY);
        if (dpiY > 0) {
            dotsPerInch_ = dpiY;
        }
    }

    void image(AssetKey key, double x, double y, double w, double h) {
        wxGraphicsRenderer* renderer = context_.GetRenderer();
        if (renderer == nullptr) {
            return;
        }
        const wxGraphicsBitmap* bitmap = inputs_.assets.graphicsBitmap(key, scale_, *renderer);
        if (bitmap == nullptr) {
            return;
        }
        platform::drawImage(context_, *bitmap, inputs_.assets.pixelSize(key, scale_),
                            wxRect2DDouble(x, y, w, h), interpolation_);
    }

    void fillRoundedRect(double x, double y, double w, double h, double radius,
                         const wxColour& colour) {
        context_.SetBrush(context_.CreateBrush(wxBrush(colour)));
        context_.DrawRoundedRectangle(x, y, w, h, radius);
    }

    void fillRoundedRect(double x, double y, double w, double h, double radius,
                         const wxGraphicsBrush& brush) {
        context_.SetBrush(brush);
        context_.DrawRoundedRectangle(x, y, w, h, radius);
    }

    // The whole window's rounded shape, the base of every filled band.
    void fillWindowShape(const wxColour& colour) {
        fillRoundedRect(0, 0, kWindowWidth, kWindowHeight, 12, colour);
    }

    void pushClip(double x, double y, double w, double h) {
        context_.PushState();
        context_.Clip(x, y, w, h);
    }
    void popClip() { context_.PopState(); }

    // Text whose baseline lies at y.
    void leftText(const wxString& text, double x, double baseline, double pixels,
                  const wxColour& colour) {
        useFont(pixels, colour);
        context_.DrawText(text, x, baseline - ascent());
    }

    void rightText(const wxString& text, double right, double baseline, double pixels,
                   const wxColour& colour) {
        useFont(pixels, colour);
        double width = 0;
        double height = 0;
        context_.GetTextExtent(text, &width, &height);
        context_.DrawText(text, right - width, baseline - ascent());
    }

    void centredText(const wxString& text, const wxRect2DDouble& box, double pixels,
                     const wxColour& colour) {
        useFont(pixels, colour);
        drawCentred(text, box);
    }

    // Sets the text into the box with the message steps (text_wrapping.h) and centres each line
    // in its band from the box's top; whatever falls below the box is clipped away.
    void wrappedText(const std::wstring& text, const wxRect2DDouble& box, const wxColour& colour) {
        double fontPixels = 0;
        const auto measure = [&](std::wstring_view piece, double pixels) {
            if (pixels != fontPixels) {
                useFont(pixels, colour);
                fontPixels = pixels;
            }
            double width = 0;
            double height = 0;
            context_.GetTextExtent(wxString(piece.data(), piece.size()), &width, &height);
            return width;
        };
        const TextBlock block =
            fitTextBlock(text, box.m_width, box.m_height, kMessageFontSteps, measure);
        useFont(block.step.pixels, colour);
        pushClip(box.m_x, box.m_y, box.m_width, box.m_height);
        double top = box.m_y;
        for (const std::wstring& line : block.lines) {
            drawCentred(line, wxRect2DDouble(box.m_x, top, box.m_width, block.step.lineHeight));
            top += block.step.lineHeight;
        }
        popClip();
    }

    // The ring's stroke runs 1 unit inside the control's rectangle. Its corners are never rounder
    // than half the ring's shorter side: a larger radius makes the path's corner arcs overshoot
    // each other, and the ends of a low control (the help link) came out notched.
    void focusRing(const wxRect2DDouble& rect, double radius) {
        const double width = rect.m_width - 2;
        const double height = rect.m_height - 2;
        context_.SetPen(context_.CreatePen(wxGraphicsPenInfo(kFocusRing, 2)));
        context_.SetBrush(*wxTRANSPARENT_BRUSH);
        context_.DrawRoundedRectangle(rect.m_x + 1, rect.m_y + 1, width, height,
                                      std::min(radius, std::min(width, height) / 2));
        context_.SetPen(*wxTRANSPARENT_PEN);
    }

    wxGraphicsContext& context() { return context_; }
    const ContentInputs& inputs() const { return inputs_; }
    const StatusModel& model() const { return model_; }

  private:
    // The em of the font is `pixels` units. A pixel-sized toolkit font does not give that: the
    // toolkit picks the largest whole point size whose line height (ascent plus descent, about
    // 1.45 em for the interface font) fits the size, so text came out at two thirds of its size,
    // by a different share for every face. The context turns points into its units at its own
    // resolution, so a fractional point size at that resolution makes the em exact for any face.
    void useFont(double pixels, const wxColour& colour) {
        wxFontInfo info(pixels * kPointsPerInch / dotsPerInch_);
        info.Weight(wxFONTWEIGHT_NORMAL);
        if (!inputs_.fontFace.empty()) {
            info.FaceName(inputs_.fontFace);
        }
        context_.SetFont(wxFont(info), colour);
    }

    // The font's ascent: height less descent and external leading of a line. Measured on a
    // space, whose line has the font's own ascent and descent: the renderer divides the line
    // metrics of an empty text by the context's scale once more, which at scale 2 put every
    // baseline several units too low.
    double ascent() {
        double width = 0;
        double height = 0;
        double descent = 0;
        double leading = 0;
        context_.GetTextExtent(wxString(" "), &width, &height, &descent, &leading);
        return height - descent - leading;
    }

    void drawCentred(const wxString& text, const wxRect2DDouble& box) {
        double width = 0;
        double height = 0;
        context_.GetTextExtent(text, &width, &height);
        context_.DrawText(text, box.m_x + (box.m_width - width) / 2,
                          box.m_y + (box.m_height - height) / 2);
    }

    wxGraphicsContext& context_;
    double scale_;
    const ContentInputs& inputs_;
    const StatusModel& model_;
    platform::ImageInterpolation interpolation_;
    double dotsPerInch_ = kStandardDotsPerInch;
};

constexpr std::array kLocationPageAssets = {AssetKey::LocationLight, AssetKey::LocationBrand,
                                            AssetKey::LocationLabel, AssetKey::InstallButton,
                                            AssetKey::Close,         AssetKey::Folder};

void drawLocationPage(Painter& painter) {
    painter.fillWindowShape(kWhite);
    painter.image(AssetKey::LocationLight, 0, 0, 744, 500);
    painter.image(AssetKey::LocationBrand, 316, 132, 112, 118);
    painter.image(AssetKey::LocationLabel, 162, 275, 48, 13);
    painter.image(AssetKey::InstallButton, 252, 380, 240, 48);
    painter.image(AssetKey::Close, 704, 16, 24, 24);

    wxGraphicsContext& context = painter.context();
    context.SetPen(context.CreatePen(wxGraphicsPenInfo(kFieldBorder, 1)));
    painter.fillRoundedRect(162.5, 296.5, 419, 39, 3.5, kFieldFill);
    painter.image(AssetKey::Folder, 556, 308, 16, 16);
    context.SetPen(*wxTRANSPARENT_PEN);

    // A long location is cut off at the clip's right edge, never abbreviated.
    painter.pushClip(172, 302, 368, 28);
    painter.leftText(painter.inputs().model.installLocation, 172, kLocationBaseline, 14,
                     kLocationText);
    painter.popClip();

    const std::int32_t focus = painter.inputs().focusIndex;
    if (focus >= 1 && focus < kControlCount) {
        painter.focusRing(controlRect(focus, painter.model().slideIndex(), false),
                          focus == kInstallButton ? 23 : 3);
    }
}

wxGraphicsBrush trackBrush(wxGraphicsContext& context, double progress) {
    if (progress <= 0) {
        return context.CreateBrush(wxBrush(kTrack));
    }
    const double p = std::min(progress, 1.0);
    wxGraphicsGradientStops stops(kCyan, p >= 1.0 ? kPurple : kTrack);
    if (p < 1.0) {
        // Two stops at p make the hard edge between the filled and the empty part.
        stops.Add(kPurple, static_cast<float>(p));
        stops.Add(kTrack, static_cast<float>(p));
    }
    return context.CreateLinearGradientBrush(0.425781, 496, 744.425781, 496, stops);
}

void drawSlideLayout(Painter& painter) {
    const StatusModel& model = painter.model();
    const std::int32_t slide = std::clamp(model.slideIndex(), 0, kSlideCount - 1);
    painter.image(slideAsset(slide), 0, 0, 744, 435);

    painter.pushClip(0, 435, 744, 57);
    painter.fillWindowShape(kBand);
    painter.popClip();

    painter.pushClip(0, 492, 744, 8);
    painter.fillRoundedRect(0, 0, 744, 500, 12,
                            trackBrush(painter.context(), painter.inputs().drawnProgress));
    painter.popClip();

    painter.leftText(model.statusText(), 18, 471, 15, kWhite);
    painter.rightText(model.speedText(), 723, 471, 15, kWhite);

    double x = 344;
    for (std::int32_t i = 0; i < kSlideCount; ++i) {
        if (i == slide) {
            const wxGraphicsBrush brush =
                painter.context().CreateLinearGradientBrush(x, 433, x + 16, 433, kCyan, kPurple);
            painter.fillRoundedRect(x, 430, 16, 6, 3, brush);
            x += 16 + 4;
        } else {
            painter.fillRoundedRect(x, 430, 6, 6, 3, kIdleDot);
            x += 6 + 4;
        }
    }
}

void drawResultLayout(Painter& painter) {
    const LocationModel& location = painter.inputs().model;
    const StatusSnapshot& snapshot = painter.model().current();
    painter.fillWindowShape(kWhite);
    painter.image(AssetKey::LocationLight, 0, 0, 744, 500);
    painter.image(AssetKey::LocationBrand, 316, 132, 112, 118);

    painter.centredText(painter.model().statusText(), wxRect2DDouble(162, 270, 420, 32), 22,
                        kTitleText);
    painter.wrappedText(resultMessage(snapshot),
                        resultMessageRect(retryButtonShown(snapshot), helpLinkShown(location)),
                        kMessageText);

    if (helpLinkShown(location)) {
        painter.centredText(L"安装帮助与完整包", wxRect2DDouble(243, 436, 258, 28), 14, kHelpText);
    }
    if (retryButtonShown(snapshot)) {
        painter.image(AssetKey::ActionBackground, 252, 380, 240, 48);
        painter.centredText(retryButtonLabel(snapshot), wxRect2DDouble(252, 380, 240, 48), 15,
                            kTitleText);
    }
}

void drawCloseAndExitPrompt(Painter& painter) {
    const StatusModel& model = painter.model();
    painter.image(AssetKey::Close, 704, 16, 24, 24);
    if (!model.exitPromptVisible()) {
        return;
    }
    if (model.canCancel()) {
        // The dialog's buttons are part of its image.
        painter.image(AssetKey::CancelDialog, 217, 180, 310, 140);
        return;
    }
    const bool cancelling = model.cancelling();
    painter.image(AssetKey::CancelModal, 217, 180, 310, 140);
    painter.leftText(cancelling ? L"正在取消安装" : L"请等待安装完成", 234, 214, 14, kWhite);
    painter.leftText(
        cancelling ? L"正在安全停止任务，请稍后…" : L"当前正在授权、安装或启动，暂时不能退出。",
        234, 245, 12, kPromptLine);
    painter.image(AssetKey::CancelClose, 494, 201, 16, 16);
    painter.fillRoundedRect(364, 271, 68, 28, 4, kDisabledButton);
    painter.centredText(L"取消安装", wxRect2DDouble(364, 271, 68, 28), 12, kDisabledLabel);
    painter.image(AssetKey::CancelContinue, 442, 271, 68, 28);
}

void drawFocusRing(Painter& painter) {
    const std::int32_t focus = painter.inputs().focusIndex;
    if (focus < 0 || focus >= kControlCount) {
        return;
    }
    const StatusModel& model = painter.model();
    const bool prompt = model.exitPromptVisible();
    const double radius = prompt || focus <= kLastSlideTab ? 3 : 19;
    painter.focusRing(controlRect(focus, model.slideIndex(), prompt), radius);
}

}  // namespace

void drawContent(wxGraphicsContext& context, double scale, const ContentInputs& inputs) {
    context.SetAntialiasMode(wxANTIALIAS_DEFAULT);
    platform::prepareTextRendering(context);
    context.Scale(scale, scale);
    context.DisableOffset();
    context.SetPen(*wxTRANSPARENT_PEN);

    Painter painter(context, scale, inputs);
    const StatusSnapshot& snapshot = inputs.model.statusModel.current();
    if (snapshot.phase == InstallPhase::Location) {
        drawLocationPage(painter);
        return;
    }
    if (usesSlideLayout(snapshot)) {
        drawSlideLayout(painter);
    } else {
        drawResultLayout(painter);
    }
    drawCloseAndExitPrompt(painter);
    drawFocusRing(painter);
}

std::vector<AssetKey> locationPageAssets() {
    return {kLocationPageAssets.begin(), kLocationPageAssets.end()};
}

wxSize surfaceSize(double scale) {
    return {static_cast<int>(std::lround(kWindowWidth * scale)),
            static_cast<int>(std::lround(kWindowHeight * scale))};
}

wxImage composeContent(double scale, const ContentInputs& inputs) {
    const wxSize size = surfaceSize(scale);
    wxImage surface(size, true);
    surface.InitAlpha();
    std::fill_n(surface.GetAlpha(), static_cast<std::size_t>(size.x) * size.y, 0);
    {
        // The context writes its pixels back into the image when it is destroyed.
        std::unique_ptr<wxGraphicsContext> context(wxGraphicsContext::Create(surface));
        if (context) {
            drawContent(*context, scale, inputs);
        }
    }
    return surface;
}

}  // namespace installer
