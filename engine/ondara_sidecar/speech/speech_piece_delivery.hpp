#pragma once
// Publication of speech segment jobs: the plan of every item (generate anew or reuse verified
// audio of an earlier job), the list of final files written before the transaction that
// registers them, and the delivery that stores each item and then the final result.

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/store/sqlite.hpp"

namespace ondara::sidecar::speech_piece_delivery {

// Artifacts written to disk before the transaction that registers them. From the first one
// until close() the list holds one acquisition of the maintenance lock, so no clean-up sees a
// written file that has no row yet. The lock belongs to the thread that took it: the saves,
// the publication and close() run on one thread. Destruction closes the list.
class PreparedArtifacts {
 public:
  PreparedArtifacts() = default;
  ~PreparedArtifacts() { close(); }
  PreparedArtifacts(const PreparedArtifacts&) = delete;
  PreparedArtifacts& operator=(const PreparedArtifacts&) = delete;

  // Adds an artifact whose file is written; the first one (while unlocked) takes the lock.
  void append(artifacts::Artifact artifact);
  // The list to pass as SaveOptions::deferred. Takes the lock first (while unlocked), so the
  // save's file is covered from its write on.
  std::vector<artifacts::Artifact>* save_target();
  // Gives back the acquisition this list holds, if any; any number of times. The records stay.
  void close();

  bool locked() const { return locked_; }
  std::size_t size() const { return artifacts_.size(); }
  bool empty() const { return artifacts_.empty(); }
  const artifacts::Artifact& operator[](std::size_t index) const { return artifacts_[index]; }
  auto begin() const { return artifacts_.begin(); }
  auto end() const { return artifacts_.end(); }

 private:
  void lock_once();

  std::vector<artifacts::Artifact> artifacts_;
  bool locked_ = false;
};

// Removes the file of every listed artifact that the state store has no row for (a file
// already gone is fine), then closes the list; the list is closed also when that fails, and
// the failure passes on afterwards.
void discard_unregistered(PreparedArtifacts& prepared);

// How one item of a segment request is produced; never changed after planning.
struct SegmentPlan {
  int ordinal = 0;  // 1-based position in the request
  schemas::SpeechSegmentItem item;
  schemas::SpeechRequest payload;  // the item's complete speech request
  std::string fingerprint;
  std::optional<nlohmann::ordered_json> previous;  // the earlier job's record of this item
  std::optional<std::string> audio;                // verified earlier audio to reuse

  // The item's own id when set and not empty, else "item_" and the ordinal in at least three
  // digits (item_007, item_1000).
  std::string id() const;
};

// One plan per item, in item order. std::invalid_argument when the request's items and
// `payloads` differ in length. `previous` maps item ids to the earlier job's records.
std::vector<SegmentPlan> plan_segments(
    const adapters::TTSAdapter& adapter, const schemas::SpeechSegmentRequest& payload,
    const std::vector<schemas::SpeechRequest>& payloads,
    const std::map<std::string, nlohmann::ordered_json>& previous);

// Runs in the transaction of every completed or reused item, with the item's record.
using TakeCheckpoint = std::function<void(sqlite::Connection&, const nlohmann::ordered_json&)>;
// Writes the final files into `deferred` and returns the job's final result.
using ResultBuilder =
    std::function<nlohmann::ordered_json(const speech_common::SpeechSegmentsResultArgs&)>;

// Publishes the items of one segment job one by one, then its final result. Used by the job's
// own thread only; every publication applies only while the job is still active.
class SegmentDelivery {
 public:
  SegmentDelivery(std::string job_id, schemas::SpeechSegmentRequest payload,
                  std::optional<std::string> request_id, TakeCheckpoint checkpoint);

  // Records the earlier artifacts that the reused items rely on; once, before any publish.
  void admit(const std::vector<SegmentPlan>& plans);
  // The job's running result over `items`.
  nlohmann::ordered_json result(const std::vector<nlohmann::ordered_json>& items) const;

  // Publishes the generated `output`, or with none the plan's reused audio (verified again:
  // OndaraError "reuse_audio_changed" (409) when it changed). False: the job is not active.
  bool publish(const SegmentPlan& plan, const adapters::TTSResult* output,
               const std::optional<std::string>& started_at);
  // Publishes the item as failed by `error`.
  bool failed(const SegmentPlan& plan, const std::exception_ptr& error,
              const std::optional<std::string>& started_at);
  // Builds the final result (its files prepared through a PreparedArtifacts), publishes it and
  // completes the job. Prepared files left without a row are removed in every case.
  bool finish(const ResultBuilder& builder);

  void set_mode(std::string mode) { mode_ = std::move(mode); }
  void set_reason(std::string reason) { reason_ = std::move(reason); }

  const std::vector<nlohmann::ordered_json>& items() const { return items_; }
  const std::map<std::string, std::string>& audio() const { return audio_; }
  const nlohmann::ordered_json& dependencies() const { return dependencies_; }

 private:
  double item_progress(const SegmentPlan& plan) const;
  nlohmann::ordered_json reused_record(const SegmentPlan& plan) const;
  nlohmann::ordered_json generated_record(const SegmentPlan& plan,
                                          const adapters::TTSResult& output,
                                          const std::optional<std::string>& started_at) const;
  artifacts::Artifact save_segment(const adapters::TTSResult& output,
                                   sqlite::Connection& connection) const;
  bool publish_record(const SegmentPlan& plan, nlohmann::ordered_json& record,
                      const adapters::TTSResult* output);

  std::string job_id_;
  schemas::SpeechSegmentRequest payload_;
  std::optional<std::string> request_id_;
  TakeCheckpoint take_checkpoint_;
  std::vector<nlohmann::ordered_json> items_;
  std::map<std::string, std::string> audio_;
  std::string mode_ = "serial_fallback";
  std::string reason_ = "adapter_native_segments_unavailable";
  nlohmann::ordered_json dependencies_ = nlohmann::ordered_json::array();
};

}  // namespace ondara::sidecar::speech_piece_delivery
