#pragma once
// Long test texts made of one piece written again and again.

#include <string>
#include <string_view>

namespace ondara::test {

// `unit` written `count` times.
inline std::string repeat(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

}  // namespace ondara::test
