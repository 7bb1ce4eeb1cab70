#pragma once
// ASCII case for texts compared without regard to it (header names, recognised words): letters
// A-Z lower-cased, every other byte as it is.

#include <cctype>
#include <string>

namespace ondara::test {

inline std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace ondara::test
