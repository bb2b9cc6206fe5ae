// The reference of the start-up figure: the smallest program of the same toolkit that shows a
// 744 x 500 frame and paints it. Reports the time from its launch to its first handled paint
// event (see startup_timing.h). Run by bench/run-startup-bench.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

#include "startup_timing.h"

namespace {

long long launchStamp = 0;

class BareFrameApp : public wxApp {
  public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare frame");
        frame->SetClientSize(frame->FromDIP(wxSize(744, 500)));
        frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
            startup_bench::reportFirstPaint(launchStamp);
        });
        frame->Show();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto stamp = startup_bench::launchStampNanoseconds();
    if (!stamp) {
        std::fprintf(stderr, "startup_bare_frame: STARTUP_BENCH_T0_NS is not set\n");
        return 64;
    }
    launchStamp = *stamp;
    wxLog::SetActiveTarget(new wxLogStderr());
    wxApp::SetInstance(new BareFrameApp);
    return wxEntry(argc, argv);
}
