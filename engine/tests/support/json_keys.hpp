#pragma once
// The member names of a JSON object, as the suites compare them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ondara::test {

// The object's member names in its own order.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace ondara::test
