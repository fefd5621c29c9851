#pragma once
// Version texts of the voxel library, shown in the "-pv" block.
#include <string_view>

inline constexpr std::string_view library_version = "0.9";
inline constexpr std::string_view library_build = "1214";
inline constexpr std::string_view library_timestamp = "2026/09/28 20:18:03";
