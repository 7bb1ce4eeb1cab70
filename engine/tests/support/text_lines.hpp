#pragma once
// Multi-line texts as the suites compare them.

#include <string>
#include <vector>

namespace ondara::test {

// The text cut at each line feed; a text without one is one line, a final line feed ends in "".
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace ondara::test
