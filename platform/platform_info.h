#pragma once
#include <string_view>

namespace platform {

// The platform name the banner shows.
#if defined(_WIN32)
inline constexpr std::string_view name = "Windows";
#elif defined(__APPLE__)
inline constexpr std::string_view name = "macOS";
#else
inline constexpr std::string_view name = "Linux";
#endif

} // namespace platform
