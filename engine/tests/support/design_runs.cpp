/*
 * Runs voice design inside the test process and reads back what it left in the managed home. The
 * wrapper's generate counts and records a call, runs the hook, then forwards the request to the
 * wrapped adapter. The remaining functions clear the managed state between tests, locate the
 * reference audio and query the job table.
 */
#include "support/design_runs.hpp"

#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/speech/service.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/managed_store.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::test {

using sidecar::adapters::TTSRequest;
using sidecar::adapters::TTSResult;

HookedDesignAdapter::HookedDesignAdapter(std::shared_ptr<sidecar::adapters::TTSAdapter> inner)
    : TTSAdapter(inner->id()), inner_(std::move(inner)) {}

TTSResult HookedDesignAdapter::generate(const TTSRequest& request) {
  // Counting and recording come before the hook, so a throw on call 2 leaves calls at 2, two
  // requests and finished at 1.
  const int call = ++calls;
  requests.push_back(request);
  if (before_call) before_call(call);
  TTSResult result = inner_->generate(request);
  ++finished;
  return result;
}

std::shared_ptr<HookedDesignAdapter> managed_design_adapter(const nlohmann::ordered_json& knobs) {
  managed_home();
  write_voice_design_snapshot(sidecar::registry::hf_cache_dir(), knobs);
  const auto adapters = sidecar::service::build_tts_adapters(sidecar::config::load_config());
  return std::make_shared<HookedDesignAdapter>(adapters.at("qwen3-tts-voice-design"));
}

void reset_design_state() {
  reset_managed_state();
  execute_sql("DELETE FROM voice_design_selections");
}

std::filesystem::path designed_reference_folder() {
  return voice_library_dir() / "designed" / "reference-audio";
}

std::vector<std::string> design_job_ids() {
  auto connection = sidecar::sqlite::Connection::open(managed_home().database_file());
  // Jobs with the same created_at fall back to rowid, which keeps the order stable.
  auto rows = connection.execute(
      "SELECT id FROM jobs WHERE task = 'tts.voice_design' ORDER BY created_at, rowid");
  std::vector<std::string> ids;
  while (auto row = rows.fetchone()) ids.push_back(row->text(0));
  return ids;
}

}  // namespace ondara::test
