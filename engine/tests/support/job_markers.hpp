#pragma once
// The engine's own markers in job results: the result as the engine stored it (markers kept),
// and the "_" keys an answer carries anywhere.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::test {

// The stored result of the job in the engine database at `database`; null when there is none.
inline nlohmann::ordered_json stored_result(const std::filesystem::path& database,
                                            const std::string& job_id) {
  sidecar::persistence::StateStore store(database);
  const auto job = store.get_job(job_id);
  return job && job->result ? *job->result : nlohmann::ordered_json();
}

// The JSON pointers of every member, at any depth, whose name begins with "_".
inline std::vector<std::string> underscore_keys(const nlohmann::ordered_json& value,
                                                const std::string& at = "") {
  std::vector<std::string> found;
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      const std::string here = at + "/" + item.key();
      if (item.key().starts_with('_')) found.push_back(here);
      const auto deeper = underscore_keys(item.value(), here);
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto deeper = underscore_keys(value[i], at + "/" + std::to_string(i));
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
  }
  return found;
}

}  // namespace ondara::test
