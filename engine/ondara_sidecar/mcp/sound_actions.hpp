#pragma once
// The engine request behind each voice and dialogue tool of the MCP server.

#include <string>
#include <utility>
#include <vector>

namespace ondara::sidecar::mcp {

struct SoundAction {
  std::string method;
  std::string endpoint;  // may hold {candidate_id}, {voice_id}, {project_id}, {cue_id}
  std::string capability;
  bool async = false;
};

// Tool name to its action, in table order; built once, never changed.
class SoundActions {
 public:
  using Row = std::pair<std::string, SoundAction>;
  explicit SoundActions(std::vector<Row> rows) : rows_(std::move(rows)) {}
  const SoundAction* find(const std::string& name) const;
  bool contains(const std::string& name) const { return find(name) != nullptr; }
  const SoundAction& at(const std::string& name) const;
  std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Row>::const_iterator end() const { return rows_.end(); }
  std::size_t size() const { return rows_.size(); }

 private:
  std::vector<Row> rows_;
};

const SoundActions& SOUND_ACTIONS();

}  // namespace ondara::sidecar::mcp
