// The converter's title: five lines of block letters, 68 CP437 characters
// each, drawn with the full block and the lower, left and right half blocks.
#pragma once

#include <array>
#include <string>

constexpr size_t kBannerWidth = 68;

const std::array<std::string, 5>& bannerLines();
