// Between the CP437 console and the host's UTF-8 file names.
#pragma once

#include <string>

// A UTF-8 text (a directory name, say) as CP437 for the console: characters
// without a CP437 form, control characters and broken UTF-8 show as "?".
std::string cp437FromUtf8(const std::string& utf8);
