/*
 * Runs audiobook fragments through speech generation on a background thread.
 * SpeechExecution::snapshot freezes a book's voice settings as JSON, and speak later rebuilds a
 * request from that record and one fragment's text. The dispatcher's worker claims a fragment,
 * reuses earlier audio or speaks it, and hands the outcome to checkpoint, while a LeaseKeeper
 * renews the claim from a second thread. The worker handles one claim at a time and shares its
 * state with the dispatcher through shared pointers, so it can outlive it.
 */
#include "ondara_sidecar/audiobooks/execution.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kThreadName = "ondara-audiobook-runs";
constexpr const char* kHeartbeatThreadName = "ondara-abook-hb";
// The longest that stop(), and with it the destructor, waits for the worker.
constexpr double kRunsStopWaitSeconds = 5.0;

// The speech request fields a book's settings may carry, with the model's defaults.
constexpr const char* kIdentityKeys[] = {
    "model",        "model_ref", "voice",       "voice_asset_id", "speed",
    "instructions", "language",  "temperature", "top_p",          "repetition_penalty",
    "steps",        "cfg_scale", "pace",        "exaggeration"};

// Both snapshot and speak come through here, so settings accepted when the snapshot was taken are
// checked again, against the configuration of the moment, for each spoken fragment. The
// configuration is fetched once so that the three lookups agree.
schemas::SpeechRequest validated_request(const speech_common::SpeechRouteDependencies& deps,
                                         ordered_json body) {
  const auto payload = schemas::SpeechRequest::from_json(body);
  const auto config = deps.current_config();
  service::validate_speech_request(payload, deps.current_speech_model_ids(config),
                                   deps.current_voices_by_model(config),
                                   deps.current_model_refs_by_model(config));
  return payload;
}

// Absent optional values are stored as null. The reference audio path is left out, because
// snapshot keeps its own copy of that file. asset_from_record reads the same keys, so the two must
// change together.
ordered_json asset_record(const voices::VoiceAsset& asset) {
  return {{"id", asset.id},
          {"display_name", asset.display_name},
          {"source_type", asset.source_type},
          {"kind", asset.kind},
          {"runtime_voice_id",
           asset.runtime_voice_id ? ordered_json(*asset.runtime_voice_id) : ordered_json()},
          {"compatible_model_ids", asset.compatible_model_ids},
          {"languages", asset.languages},
          {"primary_language",
           asset.primary_language ? ordered_json(*asset.primary_language) : ordered_json()},
          {"reference_text",
           asset.reference_text ? ordered_json(*asset.reference_text) : ordered_json()},
          {"status", asset.status}};
}

// A missing key, null and a value of another type all give nullopt, which lets asset_from_record
// read back the nulls written by asset_record.
std::optional<std::string> optional_string(const ordered_json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

voices::VoiceAsset asset_from_record(const ordered_json& record) {
  voices::VoiceAsset asset;
  asset.id = optional_string(record, "id").value_or("");
  asset.display_name = optional_string(record, "display_name").value_or("");
  asset.source_type = optional_string(record, "source_type").value_or("");
  asset.kind = optional_string(record, "kind").value_or("");
  asset.runtime_voice_id = optional_string(record, "runtime_voice_id");
  // The test is needed because operator[] on a const JSON object requires the key to exist.
  if (record.contains("compatible_model_ids")) {
    asset.compatible_model_ids = record["compatible_model_ids"].get<std::vector<std::string>>();
  }
  if (record.contains("languages")) {
    asset.languages = record["languages"].get<std::vector<std::string>>();
  }
  asset.primary_language = optional_string(record, "primary_language");
  asset.reference_text = optional_string(record, "reference_text");
  asset.status = optional_string(record, "status").value_or("ready");
  return asset;
}

// Seconds of audio: 48000 frames at a rate of 24000 give 2.0. An unreadable header or a zero rate
// gives 0.0, so a fragment is not failed over its duration and no infinity gets into the record.
double wav_duration(const std::string& wav) {
  try {
    const auto header = support::read_wav_header(wav);
    if (header.frame_rate == 0) return 0.0;
    return static_cast<double>(header.frame_count) / header.frame_rate;
  } catch (const support::WavParseError&) {
    return 0.0;
  }
}

}  // namespace

SpeechExecution::SpeechExecution(speech_common::SpeechRouteDependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

Record SpeechExecution::snapshot(const ordered_json& settings) const {
  ordered_json body = settings.is_object() ? settings : ordered_json::object();
  body["input"] = "Audio";
  const auto payload = validated_request(dependencies_, body);
  const ordered_json echo = payload.to_json();
  Record identity = Record::object();
  // Taken from the parsed request rather than the raw settings, so values the parser filled in are
  // frozen too. Keys the request does not echo become null, and settings outside the list are
  // dropped.
  for (const char* key : kIdentityKeys) identity[key] = echo.contains(key) ? echo[key] : Record();
  Record voice_asset;
  Record reference_file;
  // Both keys exist in every identity and stay null unless the voice has reference audio.
  identity["reference_audio_path"] = nullptr;
  identity["reference_text"] = nullptr;
  if (payload.voice_asset_id) {
    const auto asset = voices::get_voice_asset_by_id(*payload.voice_asset_id);
    if (!asset) {
      throw make_ondara_error("voice_asset_not_found", "Voice asset not found.", 404);
    }
    voice_asset = asset_record(*asset);
    if (asset->reference_audio_path && !asset->reference_audio_path->empty()) {
      const auto [path, text] = voices::resolve_voice_asset_inputs(*asset);
      const std::string sha = file_sha256(path);
      std::string ext = fs::path(path).extension().string();
      // Named by content hash, so voices with the same sample and extension share one file, and a
      // changed sample gets a new file beside the old one.
      const fs::path frozen = persistence::state_root() / "audiobook-inputs" / (sha + ext);
      std::error_code ec;
      // An existing copy is hashed again and replaced if its content no longer fits its name. The
      // error_code overload makes a failed file check count as missing instead of throwing.
      if (!fs::is_regular_file(frozen, ec) || file_sha256(frozen) != sha) {
        files::atomic_copy(path, frozen);
      }
      // Despite its key, this holds the hash, so the identity follows the sample's content and not
      // its location. The real path travels outside the identity, in reference_audio_file.
      identity["reference_audio_path"] = sha;
      identity["reference_text"] = text;
      reference_file = frozen.string();
    }
  }
  return {{"identity", identity},
          {"voice_asset", voice_asset},
          {"reference_audio_file", reference_file}};
}

// Parsing throws on malformed JSON and at() on a missing identity; work_fragment turns such
// exceptions into the fragment's error.
std::string SpeechExecution::speak(const std::string& snapshot_json,
                                   const std::string& text) const {
  const ordered_json snapshot = ordered_json::parse(snapshot_json);
  const ordered_json& identity = snapshot.at("identity");
  ordered_json body = ordered_json::object();
  for (const char* key : kIdentityKeys) {
    // Nulls are left out so that the request parser sees these fields as absent.
    if (identity.contains(key) && !identity[key].is_null()) body[key] = identity[key];
  }
  body["input"] = text;
  const auto payload = validated_request(dependencies_, body);
  const auto adapters = dependencies_.current_tts_adapters(dependencies_.current_config());
  auto adapter = speech_common::tts_adapter_for_model(*adapters, payload.model);
  service::VoiceLookup lookup;
  const ordered_json voice = snapshot.value("voice_asset", ordered_json());
  // Without a frozen voice the lookup keeps its default state.
  if (voice.is_object()) {
    const voices::VoiceAsset frozen = asset_from_record(voice);
    const std::string sample = snapshot.value("reference_audio_file", ordered_json()).is_string()
                                   ? snapshot["reference_audio_file"].get<std::string>()
                                   : std::string();
    const std::string reference_text = identity.value("reference_text", ordered_json()).is_string()
                                           ? identity["reference_text"].get<std::string>()
                                           : std::string();
    // The snapshot's own voice is answered from the record, so later edits to it or its removal
    // from the library do not change the book's sound halfway. Other ids still go to the library.
    // The lambdas capture copies and need nothing from this scope.
    lookup.get_voice_asset_by_id =
        [frozen](const std::string& id) -> std::optional<voices::VoiceAsset> {
      if (id == frozen.id) return frozen;
      return voices::get_voice_asset_by_id(id);
    };
    lookup.resolve_voice_asset_inputs = [frozen, sample,
                                         reference_text](const voices::VoiceAsset& asset) {
      // Without a frozen sample the inputs are resolved through the library, even for the frozen
      // voice.
      if (asset.id == frozen.id && !sample.empty()) return std::pair{sample, reference_text};
      return voices::resolve_voice_asset_inputs(asset);
    };
  }
  const auto result = runtime_latch::mlx_runtime_execution(
      {.task = "tts.audiobook", .mode = "sync"},
      [&] { return service::generate_speech(*adapter, payload, lookup); });
  return result.audio;
}

// What the worker and its heartbeat threads use: owned by them, so a worker left behind at
// stop finds it alive.
struct AudiobookDispatcher::Shared {
  AudiobookRuns runs;
  std::shared_ptr<SpeechExecution> execution;
  DispatcherOptions options;
};

namespace {

// Renews the claim's lease every interval until the fragment is done.
class LeaseKeeper {
 public:
  LeaseKeeper(AudiobookRuns& runs, const RunClaim& claim, double interval)
      : thread_(kHeartbeatThreadName, [this, &runs, claim, interval] {
          // The wait comes first, so the first renewal happens one interval after the start.
          // Setting done_ ends the wait early and the loop with it.
          while (!done_.wait_for(interval)) {
            try {
              // A false answer ends the renewals but not the speaking; checkpoint later decides
              // whether the outcome still counts. An exception is logged and the next interval
              // tries again.
              if (!runs.heartbeat(claim.id, claim.owner)) return;
            } catch (const std::exception& error) {
              log::get()->error("audiobook.heartbeat_failed run_id={}: {}", claim.id, error.what());
            }
          }
        }) {}
  ~LeaseKeeper() {
    // Has to precede the join, or the thread would go on waiting and renewing while the destructor
    // waits for it.
    done_.set();
    thread_.join_for(60);
  }
  // The thread holds a pointer to this object, so a copy would have no thread of its own to stop.
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

 private:
  // Declared before thread_ on purpose: members are initialised in this order, and the thread uses
  // done_ as soon as it starts.
  threads::StopEvent done_;
  threads::NamedThread thread_;
};

// Leaves one of three results in outcome: a reused record, a new artifact or an error. Errors
// while speaking are recorded as well, so they do not escape into the worker loop.
void work_fragment(AudiobookRuns& runs, const SpeakFragment& speak, const RunClaim& claim,
                   double heartbeat_seconds) {
  FragmentOutcome outcome;
  fs::path written;
  {
    // Lives for the inner block alone, so renewal covers the lookup, the speaking and the file
    // write and is stopped before the checkpoint.
    LeaseKeeper keeper(runs, claim, heartbeat_seconds);
    std::optional<Record> reuse;
    try {
      reuse = runs.reusable(claim);
    } catch (const std::exception& error) {
      // A failed lookup is no reason to fail the fragment: reuse stays empty and the text is
      // spoken.
      log::get()->error("audiobook.reuse_lookup_failed run_id={}: {}", claim.id, error.what());
    }
    if (reuse) {
      outcome.reused = *reuse;
    } else {
      try {
        const std::string wav = speak(claim.snapshot_json, claim.item.text);
        const std::string artifact_id = ids::new_artifact_id();
        const fs::path path = artifacts::artifact_root() / "audiobooks" / (artifact_id + ".wav");
        files::atomic_write(path, wav);
        // Set after the write has returned, so the two clean-up steps below act on a finished
        // file. It stays empty for reused audio, which is therefore not deleted here.
        written = path;
        outcome.artifact = {{"id", artifact_id},
                            {"path", path.string()},
                            {"size", static_cast<std::int64_t>(wav.size())},
                            {"duration", wav_duration(wav)},
                            {"created_at", timefmt::iso_utc_now()},
                            {"sha256", file_sha256(path)}};
      } catch (...) {
        // A fragment written but not described is never registered: it goes now.
        if (!written.empty()) {
          files::remove_within_roots(written, {artifacts::artifact_root()},
                                     files::RemoveTarget::entry);
          written.clear();
        }
        outcome.artifact = Record();
        // The handler is still active at this point, which current_exception needs to find the
        // error.
        outcome.error =
            speech_common::speech_error_payload(std::current_exception(), "speech_failed");
      }
    }
  }
  bool recorded = false;
  try {
    recorded = runs.checkpoint(claim, outcome);
  } catch (const std::exception& error) {
    log::get()->error("audiobook.checkpoint_failed run_id={}: {}", claim.id, error.what());
  }
  // A refused or failed checkpoint means the new file was not registered, so it is removed instead
  // of being left orphaned.
  if (!recorded && !written.empty()) {
    files::remove_within_roots(written, {artifacts::artifact_root()});
  }
}

}  // namespace

// The random owner id marks this dispatcher's claims. It stays the same over stop and start, and
// heartbeats send it back with the run id.
AudiobookDispatcher::AudiobookDispatcher(AudiobookRuns runs,
                                         std::shared_ptr<SpeechExecution> execution,
                                         DispatcherOptions options)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(runs), std::move(execution), std::move(options)})),
      owner_("runner_" + ids::uuid4_hex()) {}

AudiobookDispatcher::~AudiobookDispatcher() { stop(); }

// Does nothing while a worker is held. Neither start nor stop takes a lock, so calls to them must
// not overlap.
void AudiobookDispatcher::start() {
  if (thread_) return;
  // A new event for each start: the earlier one stays set, and a worker left behind by stop may
  // still have to read it.
  stop_event_ = std::make_shared<threads::StopEvent>();
  // Captures shared pointers and a copy of the owner instead of this, so the thread does not
  // depend on the dispatcher's lifetime.
  thread_ = std::make_unique<threads::NamedThread>(
      kThreadName, [shared = shared_, stop = stop_event_, owner = owner_] {
        SpeakFragment speak = shared->options.speak;
        if (!speak) {
          speak = [execution = shared->execution](const std::string& snapshot,
                                                  const std::string& text) {
            // Thrown inside work_fragment, so a missing execution becomes the error of the claimed
            // fragment and does not end the thread.
            if (!execution) throw std::runtime_error("no speech execution");
            return execution->speak(snapshot, text);
          };
        }
        // Looked at between fragments: one that is being spoken runs to its end before a stop
        // takes effect.
        while (!stop->is_set()) {
          std::optional<RunClaim> claim;
          try {
            claim = shared->runs.claim(owner);
          } catch (const std::exception& error) {
            log::get()->error("audiobook.claim_failed: {}", error.what());
          }
          if (!claim) {
            // Reached with no work and also after a failed claim, so a failing store is not asked
            // again without a pause. After a fragment the next claim follows at once.
            if (stop->wait_for(shared->options.idle_seconds)) return;
            continue;
          }
          work_fragment(shared->runs, speak, *claim, shared->options.heartbeat_seconds);
        }
      });
}

void AudiobookDispatcher::stop() {
  if (!thread_) return;
  stop_event_->set();
  // The worker owns what it uses, so one that does not end can be left behind.
  if (!thread_->join_for(kRunsStopWaitSeconds)) {
    log::get()->warn("audiobook_dispatcher.stop_timeout");
    // The detached worker finishes its fragment, records it, then sees the event set and ends.
    thread_->detach();
  }
  // Clearing the pointer makes a second stop do nothing and lets start create a new worker.
  thread_.reset();
}

}  // namespace ondara::sidecar::audiobooks
