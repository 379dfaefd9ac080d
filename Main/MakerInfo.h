#pragma once

#include "core/base/about.h"

// Who made the program and where to reach them; shown on the welcome page.
namespace velkor::maker {

inline constexpr const char* FirstName = "A. Kervennic";
inline constexpr const char* SecondName = "J. Mor\xC3\xA9"
                                          "al";
inline constexpr const char* MailAddress = "velkor@example.org";
inline constexpr const char* WebAddress = Homepage;

} // namespace velkor::maker
