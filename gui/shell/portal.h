// The desktop portal on the session bus: one service and object path for all its interfaces.
#pragma once

namespace qorv::portal {

inline constexpr const char* SERVICE = "org.freedesktop.portal.Desktop";
inline constexpr const char* PATH = "/org/freedesktop/portal/desktop";

}  // namespace qorv::portal
