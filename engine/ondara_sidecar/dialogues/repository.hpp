#pragma once
// The dialogue project store: projects ("dlg_" ids) with their retained revisions, takes,
// selections, generation runs, exports and the receipts of keyed requests, in the state
// database. Every change is one write transaction holding its receipt; a replayed key answers
// its stored result before any check. Refusals are OndaraError values and write nothing.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/store/store_contract.hpp"

namespace ondara::sidecar::persistence {
class StateStore;
}

namespace ondara::sidecar::dialogues {

inline constexpr const char* GENERATION_TASK = "tts.dialogue.project";
inline constexpr const char* EXPORT_TASK = "audio.dialogue.export";

struct StartArgs {
  std::int64_t revision = 0;
  std::optional<std::int64_t> selection_revision;  // checked only when given
  std::string key;
  std::string fingerprint;
  std::string operation;  // "generate" or "export"
  Json payload = Json::object();
};

struct SelectArgs {
  std::int64_t revision = 0;
  std::optional<std::int64_t> selection_revision;
  std::string cue_id;
  std::string take_id;
  std::string key;
  std::string fingerprint;
};

// One take to record for a generation run.
struct NewTake {
  std::string project_id;
  std::string cue_id;
  std::string run_id;
  Json artifact;  // the artifact payload; its "id" names the row
  std::string generation_fingerprint;
  std::string audio_sha256;
};

class DialogueRepository {
 public:
  explicit DialogueRepository(persistence::StateStore& store);
  persistence::StateStore& store() const { return *store_; }

  // Project summaries (no cues), newest first.
  Json list_projects(const std::string& status = "active", std::int64_t limit = 50,
                     std::int64_t offset = 0);
  Json create(const CreateDialogue& request);
  Json edit(const std::string& project_id, const UpdateDialogue& request);
  Json edit(const std::string& project_id, const EditCue& request);
  // The project with a page of cues (`selected_take_id` on selected cues), only the cue
  // `cue_id`, or the content of the retained `revision`.
  Json get(const std::string& project_id, std::int64_t offset = 0, std::int64_t limit = 50,
           const std::optional<std::string>& cue_id = std::nullopt,
           const std::optional<std::int64_t>& revision = std::nullopt);

  std::optional<Json> submission(const std::string& operation, const std::string& key,
                                 const std::string& fingerprint);
  // The job snapshot followed by job_id, project_id, run_id or export_id, revision and
  // selection_revision (the project's when none was given); created false on a replay.
  std::pair<Json, bool> start(const std::string& project_id, const StartArgs& args);
  std::vector<Json> takes(const std::string& project_id, const std::string& cue_id);
  std::map<std::string, Json> selected(const std::string& project_id);
  Json select(const std::string& project_id, const SelectArgs& args);

  // A connection of the store (schema in place) that opens no transaction; close() commits,
  // leaving the scope otherwise discards. It holds no store lock.
  persistence::ConnectionScope connection();
  static std::optional<Json> replay(sqlite::Connection& connection, const std::string& operation,
                                    const std::string& key, const std::string& fingerprint);
  // The project row as a record; 404 project_not_found, 409 revision_conflict when its revision
  // is not `expected_revision` (unless absent).
  static Json project(sqlite::Connection& connection, const std::string& project_id,
                      std::optional<std::int64_t> expected_revision);
  static void receipt(sqlite::Connection& connection, const std::string& operation,
                      const std::string& key, const std::string& fingerprint, const Json& result);

  // Execution's writes, on the caller's open write transaction.
  static std::string add_take(sqlite::Connection& connection, const NewTake& take);
  static void set_run_item(sqlite::Connection& connection, const std::string& run_id,
                           const std::string& cue_id, const std::string& state,
                           const std::optional<std::string>& take_id);
  // Selects the takes (cue id -> take id) when the project's revisions are still these;
  // false (nothing written) otherwise.
  static bool apply_selection(sqlite::Connection& connection, const std::string& project_id,
                              std::int64_t revision, std::int64_t selection_revision,
                              const std::map<std::string, std::string>& takes);
  static void finish_export(sqlite::Connection& connection, const std::string& export_id,
                            const std::string& format, const std::string& audio_artifact_id,
                            const std::string& manifest_artifact_id);

 private:
  persistence::StateStore* store_;
};

// 409 revision_conflict / selection_conflict for a record whose revisions differ.
void check_revisions(const Json& record, std::int64_t revision,
                     std::optional<std::int64_t> selection_revision);

}  // namespace ondara::sidecar::dialogues
