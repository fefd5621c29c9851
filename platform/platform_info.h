#pragma once
#include <string_view>

namespace platform {

// The platform name the banner shows: the layer builds on Linux alone.
inline constexpr std::string_view name = "Linux";

} // namespace platform
