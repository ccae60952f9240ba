// The fields of a KELVARO.LOG line, split at " | " (names are escaped, so no
// name holds one).
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> logFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t bar = line.find(" | ", start);
    fields.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 3;
  }
}
