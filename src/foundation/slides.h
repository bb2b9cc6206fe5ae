#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace installer {

// One product feature shown by the carousel. The name selects the slide's images.
struct Slide {
    std::int32_t index;
    std::string_view name;
    std::string_view caption;  // UTF-8
};

inline constexpr std::int32_t kSlideCount = 5;

inline constexpr std::array<Slide, kSlideCount> kSlides = {{
    {0, "skin", "质感磨皮"},
    {1, "blemish", "面部祛瑕疵"},
    {2, "reshape", "面部塑形"},
    {3, "color", "智能调色"},
    {4, "background", "换背景"},
}};

}  // namespace installer
