// Cost of validating a release manifest compared with the JSON library's plain parse of the same
// bytes, measured in the same run. Counters: ours_ms and json_parse_ms per document, and their
// ratio (reference time ÷ ours: above 1 is faster than the reference). The sibling-object case also
// measures the library's own parse-callback builder, whose cost grows with the square of the number
// of sibling objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/preflight_error.h"
#include "preflight/release_manifest.h"

namespace {

using installer::kMaxManifestBytes;
using installer::PreflightError;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kProduct = "kestrin-vantrell";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nested 14 arrays deep inside a top-level object, each around an object with unique keys and
// long strings: the deepest values sit at depth 16, the last depth the parser lets through. The
// document is refused only after it has been parsed completely (the top level has too many keys).
std::string hostileDeepDocument() {
    const std::string longText(200, 'x');
    std::string body = "{";
    for (int entry = 0;; ++entry) {
        std::string value = "\"k" + std::to_string(entry) + "\":" + std::string(14, '[') + "{";
        for (int key = 0; key < 16; ++key) {
            value += (key == 0 ? "\"a" : ",\"a") + std::to_string(key) + "\":\"" + longText + "\"";
        }
        value += "}" + std::string(14, ']');
        if (body.size() + value.size() + 2 > kMaxManifestBytes) {
            break;
        }
        body += (entry == 0 ? "" : ",") + value;
    }
    return body + "}";
}

// One array holding as many empty objects as fit in `bytes`.
std::string siblingObjectsDocument(std::size_t bytes) {
    std::string body = "{\"x\":[{}";
    while (body.size() + 5 <= bytes) {
        body += ",{}";
    }
    return body + "]}";
}

json artifact(const std::string& name, const std::string& role) {
    return {{"name", name},
            {"role", role},
            {"url", "https://cdn.vantrell.example/releases/1.2.0/" + name},
            {"bytes", 1048576},
            {"sha256", std::string(64, 'a')}};
}

// A valid manifest; with `dataFiles` data artifacts it can be made close to the 1 MiB limit.
std::string validDocument(int dataFiles) {
    json files = json::array({artifact("Setup.exe", "installer")});
    for (int i = 0; i < dataFiles; ++i) {
        files.push_back(artifact("data-" + std::to_string(i) + ".7z", "data"));
    }
    const json manifest = {
        {"schema_version", 1},
        {"product", kProduct},
        {"version", "1.2.0"},
        {"minimum_installer_version", "0.4.0"},
        {"packages",
         {{{"platform", "windows"},
           {"arch", "x64"},
           {"minimum_os_version", "10.0.17763"},
           {"format", "nsis"},
           {"installed_bytes", 500000000},
           {"staging_bytes", 900000000},
           {"files", files}},
          {{"platform", "macos"},
           {"arch", "arm64"},
           {"minimum_os_version", "13.3"},
           {"format", "dmg"},
           {"installed_bytes", 400000000},
           {"staging_bytes", 400000000},
           {"files", {artifact("Vantrell.dmg", "image")}}}}},
    };
    return manifest.dump();
}

std::string largestValidDocument() {
    const std::size_t perFile = validDocument(1).size() - validDocument(0).size();
    int count = static_cast<int>((kMaxManifestBytes - validDocument(0).size()) / (perFile + 1));
    std::string body = validDocument(count);
    while (body.size() > kMaxManifestBytes) {
        body = validDocument(--count);
    }
    return body;
}

// Returns the refusal text, or "" when the manifest is accepted.
std::string verdict(const std::string& body) {
    try {
        installer::parseManifest(body, false, kProduct);
        return "";
    } catch (const PreflightError& error) {
        return error.what();
    }
}

double validateOnce(const std::string& body) {
    const Clock::time_point start = Clock::now();
    try {
        const installer::ReleaseManifest manifest = installer::parseManifest(body, false, kProduct);
        benchmark::DoNotOptimize(manifest.packages.data());
    } catch (const PreflightError& error) {
        benchmark::DoNotOptimize(error.code.data());
    }
    return secondsSince(start);
}

double plainParseOnce(const std::string& body) {
    const Clock::time_point start = Clock::now();
    const json document = json::parse(body);
    benchmark::DoNotOptimize(&document);
    return secondsSince(start);
}

double callbackParseOnce(const std::string& body) {
    const Clock::time_point start = Clock::now();
    const json document = json::parse(body, [](int, json::parse_event_t, json&) { return true; });
    benchmark::DoNotOptimize(&document);
    return secondsSince(start);
}

// Times parseManifest in the benchmark loop, then the plain parse of the same bytes as often.
void compareWithPlainParse(benchmark::State& state, const std::string* body) {
    double ours = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        ours += validateOnce(*body);
        ++runs;
    }
    double plain = 0.0;
    for (std::int64_t i = 0; i < runs; ++i) {
        plain += plainParseOnce(*body);
    }
    state.counters["bytes"] = static_cast<double>(body->size());
    state.counters["ours_ms"] = ours / static_cast<double>(runs) * 1e3;
    state.counters["json_parse_ms"] = plain / static_cast<double>(runs) * 1e3;
    state.counters["ratio"] = plain / ours;
    state.SetBytesProcessed(runs * static_cast<std::int64_t>(body->size()));
}

// Also measures the library's parse-callback builder on the same bytes.
void compareWithCallbackParse(benchmark::State& state, const std::string* body) {
    compareWithPlainParse(state, body);
    const double ours = state.counters["ours_ms"];
    const double callback = callbackParseOnce(*body) * 1e3;
    state.counters["callback_parse_ms"] = callback;
    state.counters["callback_ratio"] = callback / ours;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string hostileDeep = hostileDeepDocument();
    static const std::string siblingsFull = siblingObjectsDocument(kMaxManifestBytes);
    static const std::string siblingsSmall = siblingObjectsDocument(128 * 1024);
    static const std::string validLarge = largestValidDocument();
    static const std::string validTypical = validDocument(1);

    struct Expectation {
        const char* name;
        const std::string* body;
        const char* verdict;
    };
    const Expectation expectations[] = {
        {"hostile_deep_1MiB", &hostileDeep, "版本清单无效：字段缺失或存在未知字段"},
        {"hostile_siblings_1MiB", &siblingsFull, "版本清单无效：字段缺失或存在未知字段"},
        {"hostile_siblings_128KiB", &siblingsSmall, "版本清单无效：字段缺失或存在未知字段"},
        {"valid_1MiB", &validLarge, ""},
        {"valid_typical", &validTypical, ""},
    };
    for (const Expectation& e : expectations) {
        const std::string actual = verdict(*e.body);
        if (actual != e.verdict || e.body->size() > kMaxManifestBytes) {
            std::fprintf(stderr, "%s: unexpected verdict \"%s\" (%zu bytes)\n", e.name,
                         actual.c_str(), e.body->size());
            return EXIT_FAILURE;
        }
    }

    benchmark::RegisterBenchmark("refuse/hostile_deep_1MiB", compareWithPlainParse, &hostileDeep)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("refuse/hostile_siblings_1MiB", compareWithPlainParse,
                                 &siblingsFull)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("refuse/hostile_siblings_128KiB", compareWithCallbackParse,
                                 &siblingsSmall)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("accept/valid_1MiB", compareWithPlainParse, &validLarge)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("accept/valid_typical", compareWithPlainParse, &validTypical)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
