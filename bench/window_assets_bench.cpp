// Time to decode the window's images from the program's embedded resources: all 32 (what the
// window checks when it is built) against the 22 that are not slides, so that the share of
// start-up spent on the slides is visible. One decoded set of all 32 holds about 42 MB.
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cstdint>

#include "ui/window_assets.h"

namespace {

void decodeAllImages(benchmark::State& state) {
    for (auto _ : state) {
        installer::WindowAssets assets;
        if (!assets.loadAll()) {
            state.SkipWithError("an embedded image did not decode");
            return;
        }
        state.counters["decoded_MB"] = static_cast<double>(assets.decodedBytes()) / 1e6;
    }
}

void decodeImagesOtherThanSlides(benchmark::State& state) {
    for (auto _ : state) {
        installer::WindowAssets assets;
        for (std::int32_t k = 0; k < installer::kAssetKeyCount; ++k) {
            const auto key = static_cast<installer::AssetKey>(k);
            if (key < installer::AssetKey::SlideSkin ||
                key > installer::AssetKey::SlideBackground) {
                benchmark::DoNotOptimize(assets.load(key));
            }
        }
        state.counters["decoded_MB"] = static_cast<double>(assets.decodedBytes()) / 1e6;
    }
}

BENCHMARK(decodeAllImages)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeImagesOtherThanSlides)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Images need the toolkit's base library only; no display.
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
