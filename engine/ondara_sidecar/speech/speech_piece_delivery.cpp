/*
 * Carries a segment job from plan to final result. plan_segments decides for each item whether
 * verified earlier audio can be used, admit notes the artifacts this relies on, and publish or
 * failed then stores one item at a time together with a running result. The delivery's item and
 * audio lists grow after a checkpoint reports that it applied, so they match what was stored.
 * finish hands both lists to a builder, registers the files it prepared in the transaction that
 * stores the final result, and removes files left without a row.
 */
#include "ondara_sidecar/speech/speech_piece_delivery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ondara_sidecar/jobs/task_finisher.hpp"
#include "ondara_sidecar/speech/speech_recycle.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::speech_piece_delivery {
namespace {

using nlohmann::ordered_json;

// Items share the first 95 percent; the step to 100 belongs to finish().
constexpr double kItemProgressSpan = 95.0;
constexpr double kItemProgressCeiling = 99.0;
constexpr double kFinishProgress = 100.0;

OndaraError reuse_audio_changed() {
  OndaraErrorArgs args;
  args.code = "reuse_audio_changed";
  args.message = "Reusable segment changed after admission.";
  args.status_code = 409;
  args.suggestion = "Retry the current script with a new request key.";
  return OndaraError(std::move(args));
}

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Starts from an explicit array so that no items gives [] and not null.
ordered_json as_array(const std::vector<ordered_json>& values) {
  ordered_json list = ordered_json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

// The failure's own text goes to the engine log only; the item's error object never holds it.
void log_item_failure(const std::string& job_id, const std::string& item_id,
                      const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to get the type back out of the pointer, which must not be null. For
    // an engine error just the code is logged, for other standard exceptions their text.
    std::rethrow_exception(error);
  } catch (const OndaraError& engine_error) {
    log::get()->warn("speech_segments.item_failed job_id={} item_id={} code={}", job_id, item_id,
                     engine_error.code());
  } catch (const std::exception& other) {
    log::get()->warn("speech_segments.item_failed job_id={} item_id={} error={}", job_id, item_id,
                     other.what());
  } catch (...) {
    log::get()->warn("speech_segments.item_failed job_id={} item_id={}", job_id, item_id);
  }
}

}  // namespace

// The flag keeps the list at one acquisition however many artifacts are added, matching the single
// unlock in close(). It is set after lock() returns, so a lock that throws is not unlocked later.
void PreparedArtifacts::lock_once() {
  if (locked_) return;
  maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.lock();
  locked_ = true;
}

void PreparedArtifacts::append(artifacts::Artifact artifact) {
  lock_once();
  artifacts_.push_back(std::move(artifact));
}

// The pointer leads to this object's own member: it must not outlive the object, and records added
// through it do not pass append().
std::vector<artifacts::Artifact>* PreparedArtifacts::save_target() {
  lock_once();
  return &artifacts_;
}

// Clearing the flag makes a second call, such as the destructor's, do nothing. Adding an artifact
// afterwards takes the lock again.
void PreparedArtifacts::close() {
  if (!locked_) return;
  maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.unlock();
  locked_ = false;
}

// Works after success and failure alike, because the store decides: a registered artifact has a
// row and keeps its file, while one whose transaction was rolled back or not applied has none and
// loses it.
void discard_unregistered(PreparedArtifacts& prepared) {
  try {
    auto& store = persistence::get_default_state_store();
    for (const auto& artifact : prepared) {
      if (store.get_artifact(artifact.id)) continue;
      std::error_code ec;
      std::filesystem::remove(artifact.path, ec);
      // remove() reports a missing file without an error, so this throws for real failures such as
      // a denied deletion.
      if (ec) throw std::filesystem::filesystem_error("remove", artifact.path, ec);
    }
  } catch (...) {
    // Closed here and not left to the destructor, so the lock is free before the caller handles
    // the error.
    prepared.close();
    throw;
  }
  prepared.close();
}

std::string SegmentPlan::id() const {
  if (item.id && !item.id->empty()) return *item.id;
  return fmt::format("item_{:03d}", ordinal);
}

std::vector<SegmentPlan> plan_segments(const adapters::TTSAdapter& adapter,
                                       const schemas::SpeechSegmentRequest& payload,
                                       const std::vector<schemas::SpeechRequest>& payloads,
                                       const std::map<std::string, ordered_json>& previous) {
  // The loop below indexes both lists with one index, so a shorter item list would be read past
  // its end.
  if (payload.items.size() != payloads.size()) {
    throw std::invalid_argument("Segment items and item requests differ in number.");
  }
  // Repeated ids collapse, and an id that matches no item has no effect.
  const std::set<std::string> regenerate(payload.regenerate_item_ids.begin(),
                                         payload.regenerate_item_ids.end());
  std::vector<SegmentPlan> plans;
  plans.reserve(payloads.size());
  for (std::size_t index = 0; index < payloads.size(); ++index) {
    SegmentPlan plan;
    plan.ordinal = static_cast<int>(index + 1);
    plan.item = payload.items[index];
    plan.payload = payloads[index];
    plan.fingerprint = speech_recycle::segment_fingerprint(plan.payload, adapter);
    // The id depends on the ordinal and the item, so both are set before this. The same id later
    // keys the audio map.
    const std::string id = plan.id();
    if (const auto found = previous.find(id); found != previous.end()) {
      plan.previous = found->second;
    }
    // An item listed for regeneration keeps its previous record but gets no audio, and missing
    // audio is what marks it to be generated.
    if (!regenerate.contains(id)) {
      plan.audio = speech_recycle::verified_reuse(plan.previous, plan.fingerprint);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

SegmentDelivery::SegmentDelivery(std::string job_id, schemas::SpeechSegmentRequest payload,
                                 std::optional<std::string> request_id, TakeCheckpoint checkpoint)
    : job_id_(std::move(job_id)),
      payload_(std::move(payload)),
      request_id_(std::move(request_id)),
      take_checkpoint_(std::move(checkpoint)) {}

void SegmentDelivery::admit(const std::vector<SegmentPlan>& plans) {
  // Starting afresh means a second call replaces the list and does not add to it.
  dependencies_ = ordered_json::array();
  for (const auto& plan : plans) {
    // Audio is set after verified_reuse has accepted the previous record, so that record holds an
    // artifact object with an id.
    if (!plan.audio || !plan.previous) continue;
    dependencies_.push_back(plan.previous->value("artifact", ordered_json()));
  }
}

// The total comes from the request, the other counts from the given records. With five items
// requested and two completed so far, the result says 5 total, 2 completed, 0 failed.
ordered_json SegmentDelivery::result(const std::vector<ordered_json>& items) const {
  const auto reused = std::count_if(items.begin(), items.end(), [](const ordered_json& item) {
    // A record without the member, as a failed one may be, yields null, which does not equal true.
    return item.value("reused", ordered_json()) == true;
  });
  ordered_json payload{
      {"request_id", optional_text(request_id_)},
      {"kind", "speech_generation"},
      {"items_total", payload_.items.size()},
      {"items_completed", speech_common::count_segment_items(items, "completed")},
      {"items_failed", speech_common::count_segment_items(items, "failed")},
      {"items_reused", reused},
      {"items", as_array(items)},
      {"execution_mode", mode_},
      {"execution_reason", reason_},
      {"manifest_artifact", nullptr},
      {"merged_artifact", nullptr},
      {"zip_artifact", nullptr},
      {"_artifact_dependencies", dependencies_},
  };
  // The key is present when history is skipped and left out otherwise, rather than set to false.
  if (payload_.skip_history) payload["_skip_history"] = true;
  return payload;
}

bool SegmentDelivery::publish(const SegmentPlan& plan, const adapters::TTSResult* output,
                              const std::optional<std::string>& started_at) {
  // A null output selects the reuse path, which may throw before anything is stored.
  ordered_json record =
      output != nullptr ? generated_record(plan, *output, started_at) : reused_record(plan);
  return publish_record(plan, record, output);
}

// Unlike publish_record, this runs no take checkpoint and adds no audio, so a failed item is
// missing from the audio map that finish() passes on.
bool SegmentDelivery::failed(const SegmentPlan& plan, const std::exception_ptr& error,
                             const std::optional<std::string>& started_at) {
  const std::string item_id = plan.id();
  log_item_failure(job_id_, item_id, error);
  const ordered_json record = speech_common::speech_segments_item_result_payload({
      .item = plan.item,
      .item_payload = plan.payload,
      .item_id = item_id,
      .status = "failed",
      .artifact = nullptr,
      .error = error,
      .started_at = started_at,
      .completed_at = timefmt::iso_utc_now(),
  });
  const bool applied = task_finisher::checkpoint_result_job(
      job_id_,
      [&](sqlite::Connection&, task_finisher::PublicationList&) {
        // Works on a copy, so items_ stays unchanged if the transaction fails or the job is no
        // longer active.
        auto items = items_;
        items.push_back(record);
        return result(items);
      },
      item_progress(plan));
  if (applied) items_.push_back(record);
  return applied;
}

bool SegmentDelivery::finish(const ResultBuilder& builder) {
  PreparedArtifacts prepared;
  bool applied = false;
  std::exception_ptr failure;
  try {
    // The builder runs outside the transaction and writes files that have no row yet; `prepared`
    // holds the maintenance lock over that gap.
    const ordered_json final_result = builder({
        .job_id = job_id_,
        .request_id = request_id_,
        .payload = payload_,
        .item_results = items_,
        .execution_mode = mode_,
        .execution_reason = reason_,
        .persist_artifact = payload_.persist_artifact,
        .item_audio = &audio_,
        .deferred = &prepared,
    });
    // Rows and final result go through one checkpoint, so a failure leaves neither. The last
    // argument, true, is what separates this call from the item checkpoints: it completes the job.
    applied = task_finisher::checkpoint_result_job(
        job_id_,
        [&](sqlite::Connection& connection, task_finisher::PublicationList& list) {
          for (const auto& artifact : prepared) list.push_back(artifact);
          for (const auto& artifact : prepared) artifacts::_record_artifact(artifact, &connection);
          return final_result;
        },
        kFinishProgress, true);
  } catch (...) {
    // Held back so that the clean-up below runs first and the original error still reaches the
    // caller.
    failure = std::current_exception();
  }
  try {
    // Also needed without an exception: when the job is no longer active, nothing was registered
    // and the files must go.
    discard_unregistered(prepared);
  } catch (const std::exception& error) {
    // A clean-up error passes on when it is the sole failure; otherwise it is logged, so that it
    // does not hide the first one.
    if (!failure) throw;
    log::get()->warn("speech_segments.discard_failed job_id={} error={}", job_id_, error.what());
  }
  if (failure) std::rethrow_exception(failure);
  return applied;
}

// Follows the item's position, not the number of items done: item 3 of 4 gives 0.75 * 95 = 71.25,
// and the last one gives 95.
double SegmentDelivery::item_progress(const SegmentPlan& plan) const {
  const double share =
      static_cast<double>(plan.ordinal) / static_cast<double>(payload_.items.size());
  return std::min(kItemProgressCeiling, share * kItemProgressSpan);
}

ordered_json SegmentDelivery::reused_record(const SegmentPlan& plan) const {
  // Checked a second time because the file, its row or the voice recording's audio may have
  // changed since planning. Comparing with the planned audio also refuses different bytes that
  // match the record.
  const auto verified = speech_recycle::verified_reuse(plan.previous, plan.fingerprint);
  if (!verified || verified != plan.audio) throw reuse_audio_changed();
  // Starting from the earlier record carries over its artifact, fingerprint and hash, so this
  // job's item can be reused in turn. The fields below belong to the current request and replace
  // the old ones.
  ordered_json record =
      plan.previous && plan.previous->is_object() ? *plan.previous : ordered_json::object();
  record["speaker_id"] = optional_text(plan.item.speaker_id);
  record["metadata"] = plan.item.metadata;
  record["output_name"] = optional_text(plan.item.output_name);
  record["reused"] = true;
  record["reused_from_job_id"] = optional_text(payload_.reuse_job_id);
  return record;
}

ordered_json SegmentDelivery::generated_record(const SegmentPlan& plan,
                                               const adapters::TTSResult& output,
                                               const std::optional<std::string>& started_at) const {
  ordered_json record = speech_common::speech_segments_item_result_payload({
      .item = plan.item,
      .item_payload = plan.payload,
      .item_id = plan.id(),
      .status = "completed",
      .artifact = nullptr,
      .error = nullptr,
      .started_at = started_at,
      .completed_at = timefmt::iso_utc_now(),
  });
  // The fingerprint and the audio hash are what verified_reuse compares when a later job wants
  // this item. The artifact stays null until publish_record has saved the audio.
  record["generation_fingerprint"] = plan.fingerprint;
  record["reused"] = false;
  record["audio_sha256"] = digest::sha256_hex(output.audio);
  return record;
}

artifacts::Artifact SegmentDelivery::save_segment(const adapters::TTSResult& output,
                                                  sqlite::Connection& connection) const {
  if (payload_.persist_segment_artifacts) {
    artifacts::SaveOptions options;
    options.media_type = output.media_type;
    options.extension = output.extension;
    options.originating_job_id = job_id_;
    // Saving on the transaction's own connection ties the artifact's row to the item's checkpoint.
    options.connection = &connection;
    return artifacts::save_audio_artifact(output.audio, options);
  }
  artifacts::TemporarySaveOptions options;
  options.media_type = output.media_type;
  options.extension = output.extension;
  options.filename_prefix = "speech-segment-preview";
  return artifacts::save_temporary_audio_artifact(output.audio, options);
}

// Fills in the record's artifact inside the transaction, which is why the record comes by
// reference: the version added to items_ afterwards must include it.
bool SegmentDelivery::publish_record(const SegmentPlan& plan, ordered_json& record,
                                     const adapters::TTSResult* output) {
  const bool applied = task_finisher::checkpoint_result_job(
      job_id_,
      [&](sqlite::Connection& connection, task_finisher::PublicationList& list) {
        if (output != nullptr) {
          list.push_back(save_segment(*output, connection));
          record["artifact"] = speech_common::artifact_result_payload(list.back());
        }
        // Runs after the artifact is set, so the callback sees the complete record. The callback
        // is optional.
        if (take_checkpoint_) take_checkpoint_(connection, record);
        auto items = items_;
        items.push_back(record);
        return result(items);
      },
      item_progress(plan));
  if (!applied) return false;
  items_.push_back(record);
  // Kept in memory for the final result's builder, which receives this map; a reused item supplies
  // the audio from its plan.
  audio_[plan.id()] = output != nullptr ? output->audio : plan.audio.value_or(std::string());
  return true;
}

}  // namespace ondara::sidecar::speech_piece_delivery
