// A line for the sysop alone: the local console's last row above the status
// bar, in light red, the cursor and colour left as they were. The caller's
// screen is not touched; the next redraw there replaces the line.
#pragma once

#include <string>

void noticeToSysop(const std::string& text);
