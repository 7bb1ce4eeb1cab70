#pragma once
// Dialogue execution: which selected takes still fit their cues, and the generation and export
// workers that carry a started job to its end under a dialogue worker lease.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/dialogues/repository.hpp"

namespace ondara::sidecar::dialogues {

// Cue id -> take record.
using TakeMap = std::map<std::string, Json>;

// Why a cue has no usable selected take: "unselected", "stale" (made for other inputs) or
// "missing" (its audio is gone or changed).
struct TakeIssue {
  std::string cue_id;
  std::string issue;
  bool operator==(const TakeIssue&) const = default;
};

// The fingerprint a take of this cue item must carry to fit it now.
std::string cue_fingerprint(const schemas::SpeechSegmentRequest& request,
                            const schemas::SpeechSegmentItem& item,
                            const adapters::TTSAdapter& adapter);

// Every cue's selected take when it is compatible, and the issues of the others, in cue order.
std::pair<TakeMap, std::vector<TakeIssue>> compatible_takes(DialogueRepository& repo,
                                                            const std::string& project_id,
                                                            const DialogueContent& content,
                                                            const adapters::TTSAdapter& adapter);

// Runs the started generation `record` (job_id, project_id, run_id, revision,
// selection_revision): per cue, the reusable take unless its id is in the request's
// regenerate_item_ids, else a new take published with its WAV artifact. New takes become the
// selection only while both revisions are still the run's. Failures end on the job.
void run_project_generation(DialogueRepository& repo, const Json& record,
                            const schemas::SpeechSegmentRequest& request,
                            std::shared_ptr<adapters::TTSAdapter> adapter, const TakeMap& reusable,
                            const std::optional<std::string>& request_id);

// Runs the started export `record` (job_id, project_id, export_id, revision,
// selection_revision): the takes' audio in cue order, joined end to end and encoded as
// `format`, published with a manifest. Failures end on the job.
void run_project_export(DialogueRepository& repo, const Json& record,
                        const DialogueContent& content, const std::vector<Json>& takes,
                        const std::string& format);

}  // namespace ondara::sidecar::dialogues
