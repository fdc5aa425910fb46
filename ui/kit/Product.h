#pragma once

// What the program says about itself: its name and version, its maker and
// where the maker can be reached. Shared by the main window, its options menu
// and the About panel.

namespace zarn::product
{
inline constexpr const char* name = "Kelvane";
inline constexpr const char* version = "1.1.1";
inline constexpr const char* maker = "Orvenel";

/** The maker's website: shown as its host name, opened as a secure page. */
inline constexpr const char* websiteHost = "orvenel.example";
inline constexpr const char* websiteUrl = "https://orvenel.example";

inline constexpr const char* supportAddress = "support@orvenel.example";

/** The manual installed with the program (machine-wide), and the one on the
    web that opens when it is missing. */
inline constexpr const char* localManual = "/usr/share/Orvenel/Kelvane/Kelvane Manual.pdf";
inline constexpr const char* onlineManual = "https://orvenel.example/kelvane/Kelvane%20Manual.pdf";

/** The maker's line at the foot of the About panel. */
inline constexpr const char* notice = "\xc2\xa9 2026 Orvenel. All rights reserved.";
} // namespace zarn::product
