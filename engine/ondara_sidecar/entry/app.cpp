/*
 * Assembles the engine's HTTP application: model objects and provider callables are built first,
 * then handed to the lifespan hooks, the request layers and the route families. The route families
 * that need providers get copies of the same callables, which all lead to one Providers object.
 * The start-up and shut-down steps reach the model objects through a shared AppObjects, which
 * create_app goes on filling after the hooks are made. For that reason create_app has to finish
 * before the lifespan starts. application() keeps one such instance for the whole process.
 */
#include "ondara_sidecar/entry/app.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/audiobooks/execution.hpp"
#include "ondara_sidecar/audiobooks/export_render.hpp"
#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/gc.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/entry/app_lifespan.hpp"
#include "ondara_sidecar/entry/app_progress.hpp"
#include "ondara_sidecar/entry/app_providers.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/routes/agent.hpp"
#include "ondara_sidecar/routes/artifacts.hpp"
#include "ondara_sidecar/routes/audiobooks.hpp"
#include "ondara_sidecar/routes/audit.hpp"
#include "ondara_sidecar/routes/diagnostics.hpp"
#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/routes/history.hpp"
#include "ondara_sidecar/routes/job_events.hpp"
#include "ondara_sidecar/routes/jobs.hpp"
#include "ondara_sidecar/routes/languages.hpp"
#include "ondara_sidecar/routes/llm.hpp"
#include "ondara_sidecar/routes/media.hpp"
#include "ondara_sidecar/routes/model_fetch_routes.hpp"
#include "ondara_sidecar/routes/model_residency.hpp"
#include "ondara_sidecar/routes/settings.hpp"
#include "ondara_sidecar/routes/silence_scan.hpp"
#include "ondara_sidecar/routes/sketch_routes.hpp"
#include "ondara_sidecar/routes/speech.hpp"
#include "ondara_sidecar/routes/storage.hpp"
#include "ondara_sidecar/routes/transcription.hpp"
#include "ondara_sidecar/routes/voice_sculpt_jobs.hpp"
#include "ondara_sidecar/routes/voices.hpp"
#include "ondara_sidecar/runtimes/cache_prune.hpp"
#include "ondara_sidecar/runtimes/model_feed_stage.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/storage/disk_janitor.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/task_pool.hpp"

namespace ondara::sidecar::app {
namespace {

using app_providers::OptionalConfig;

constexpr const char* kTitle = "Ondara Sidecar";
constexpr const char* kDescription =
    "Local-first audio service for humans, scripts, and AI agents.";

// What one application owns beside its providers; its start-up and shut-down hook reaches it.
struct AppObjects {
  // A reference, not ownership: the keeper comes from default_model_keeper() and must outlive the
  // application. The dispatcher and the staging below are made anew by each create_app call.
  model_keeper::ModelKeeper& keeper;
  std::shared_ptr<model_dispatch::ModelDispatcher> dispatcher;
  std::shared_ptr<scribe_stage::ScribeStage> staging;
  // Null at first; create_app sets it once the provider callables exist.
  std::shared_ptr<audiobooks::SpeechExecution> audiobook_execution;
};

// The providers of one application as the operations the route families receive.
struct ProviderOps {
  app_providers::CurrentConfig current_config;
  app_providers::CurrentModels current_models;
  // Takes no configuration and hands out a shared, read-only JSON value, so callers must not
  // expect to edit it. The /v1/models route is built on it.
  std::function<std::shared_ptr<const nlohmann::ordered_json>()> current_models_shared;
  app_providers::CurrentAgentManifest current_agent_manifest;
  app_providers::CurrentVoices current_voices;
  app_providers::CurrentTTSAdapters current_tts_adapters;
  app_providers::CurrentSTTAdapters current_stt_adapters;
  app_providers::CurrentVoiceSwapAdapters current_voice_swap_adapters;
  app_providers::CurrentVoicesByModel current_voices_by_model;
  app_providers::CurrentModelRefsByModel current_model_refs_by_model;
  app_providers::CurrentSpeechModelIds current_speech_model_ids;
  // The one operation that does not go through Providers; it forwards to a free function.
  progress::StartIndeterminateJobProgress start_indeterminate_job_progress;
};

// Each closure holds its own shared pointer to `p`, so the Providers object lives as long as any
// copy of an operation that uses it, for instance one kept by a route. The result is filled by
// position: a new member of ProviderOps needs its closure at the same place in this list.
ProviderOps bind_providers(const std::shared_ptr<app_providers::Providers>& p) {
  return {
      [p] { return p->current_config(); },
      [p](const OptionalConfig& c) { return p->current_models(c); },
      [p] { return p->current_models_shared(); },
      [p](const OptionalConfig& c) { return p->current_agent_manifest(c); },
      [p](const OptionalConfig& c) { return p->current_voices(c); },
      [p](const OptionalConfig& c) { return p->current_tts_adapters(c); },
      [p](const OptionalConfig& c) { return p->current_stt_adapters(c); },
      [p](const OptionalConfig& c) { return p->current_voice_swap_adapters(c); },
      [p](const OptionalConfig& c) { return p->current_voices_by_model(c); },
      [p](const OptionalConfig& c) { return p->current_model_refs_by_model(c); },
      [p](const OptionalConfig& c) { return p->current_speech_model_ids(c); },
      [](const std::string& job_id, const progress::PumpOptions& options) {
        return app_progress::start_indeterminate_job_progress(job_id, options);
      },
  };
}

// Picks the operations speech work needs, again by position. It is used once for the audiobook
// execution and once for the speech routes; both results lead to the same Providers, because
// copying a callable copies the pointer it captured.
speech_common::SpeechRouteDependencies speech_dependencies(const ProviderOps& ops) {
  return {ops.current_config,
          ops.current_tts_adapters,
          ops.current_stt_adapters,
          ops.current_voice_swap_adapters,
          ops.current_speech_model_ids,
          ops.current_voices_by_model,
          ops.current_model_refs_by_model,
          ops.start_indeterminate_job_progress};
}

// Adapts any object with start() and stop() to the pair of callables the lifespan works with. Both
// closures share ownership, so the service outlives the step that built it and is destroyed only
// when the last copy of either closure is gone.
template <class Service>
BackgroundService background(std::shared_ptr<Service> service) {
  return {[service] { service->start(); }, [service] { service->stop(); }};
}

// Only packs callables; none of the steps runs here. Steps that need the state store or a default
// manager fetch it inside their lambda, so it is not touched before the step is called. The named
// fields must follow the order in which LifespanSteps declares them, as designated initializers
// demand.
LifespanSteps lifespan_steps(const std::shared_ptr<AppObjects>& objects) {
  // The lambdas that capture this name refer to the keeper itself, not to the local name or to
  // `objects`, so they stay valid after this function returns.
  model_keeper::ModelKeeper& keeper = objects->keeper;
  return {
      .read_residency_policy = [&keeper] { static_cast<void>(keeper.policy()); },
      .restore_persisted_downloads =
          [] { model_downloads::default_model_download_manager().restore_persisted_state(); },
      .reconcile_interrupted_jobs =
          [] { jobs::default_job_manager().reconcile_interrupted_jobs(); },
      .recover_abandoned_transcription_inputs =
          [objects] { objects->staging->recover_abandoned(); },
      .recover_abandoned_model_inputs = model_feed_stage::recover_abandoned_model_inputs,
      .prune_managed_temporary_artifacts = artifacts::prune_managed_temporary_artifacts,
      .prune_obsolete_bytecode = [] { static_cast<void>(cache_prune::prune_obsolete_bytecode()); },
      .ensure_local_key = [] { static_cast<void>(local_key::ensure_local_key()); },
      .remove_unfinished_export_renders =
          [] {
            static_cast<void>(
                audiobooks::remove_unfinished_render_files(persistence::get_default_state_store()));
          },
      .build_audiobook_dispatcher =
          [objects] {
            // The execution is read when the step runs. Copying the pointer while the steps are
            // being assembled would capture the null that create_app starts with.
            return background(std::make_shared<audiobooks::AudiobookDispatcher>(
                audiobooks::AudiobookRuns(persistence::get_default_state_store()),
                objects->audiobook_execution));
          },
      .build_export_dispatcher =
          [] {
            // Unlike the audiobook dispatcher, this one is given no speech execution, only the
            // exports built over the state store.
            return background(std::make_shared<audiobooks::AudiobookExportDispatcher>(
                audiobooks::AudiobookExports(persistence::get_default_state_store())));
          },
      .build_retention_gc =
          [] { return background(std::make_shared<audiobooks::RetentionGCThread>()); },
      .build_disk_janitor =
          [] { return background(std::make_shared<disk_janitor::DiskJanitorThread>()); },
      .model_keeper = {[&keeper] { keeper.start(); }, [&keeper] { keeper.stop(); }},
      .close_model_dispatcher = [objects] { objects->dispatcher->close(); },
      .close_scribe_stage = [objects] { objects->staging->close(); },
      .close_model_downloads = [] { model_downloads::default_model_download_manager().shutdown(); },
      .close_task_pool = [] { support::default_task_pool().stop(); },
  };
}

// Registers the residency, model fetch and language routes, then the request layers, then the two
// routes whose handlers live in this namespace. create_app runs all of it before
// register_route_families; the header promises a fixed order, so moving a line here changes what
// callers were told.
void add_layers_and_own_routes(http::Application& app, const ProviderOps& ops) {
  routes::register_model_residency_routes(app);
  model_fetch_routes::register_model_fetch_routes(app, ops.current_config, ops.current_models);
  routes::register_language_routes(app);
  add_request_layers(app);
  app.get("/health", health);
  app.get("/v1/models", make_list_models(ops.current_models_shared));
}

// Gives each family only the operations it uses. `execution` must already be set, since it is
// passed on as it stands; the audiobook routes and the background audiobook dispatcher then work
// with the same object.
void register_route_families(http::Application& app, const ProviderOps& ops,
                             const std::shared_ptr<audiobooks::SpeechExecution>& execution) {
  routes::register_audiobook_routes(app, execution);
  routes::register_speech_routes(app, speech_dependencies(ops));
  routes::register_transcription_routes(app, ops.current_config, ops.current_stt_adapters,
                                        ops.start_indeterminate_job_progress);
  routes::register_silence_scan_routes(app);
  routes::register_media_routes(app, ops.current_config, ops.current_tts_adapters,
                                ops.current_voice_swap_adapters, ops.current_speech_model_ids,
                                ops.current_voices_by_model, ops.current_model_refs_by_model,
                                ops.start_indeterminate_job_progress);
  routes::register_voice_routes(app, ops.current_config, ops.current_tts_adapters,
                                ops.current_voices, ops.start_indeterminate_job_progress);
  routes::register_voice_design_job_routes(app, ops.current_config, ops.current_tts_adapters,
                                           ops.current_voices);
  // One text-AI client (and so one local adapter cache) for every writing task.
  const routes::LlmDependencies llm = routes::real_llm_dependencies();
  // This family receives just the two callables out of `llm`, while register_llm_routes at the end
  // receives the whole value.
  routes::register_factory_voice_routes(app, ops.current_config, ops.current_tts_adapters,
                                        {.chat = llm.chat, .is_configured = llm.is_configured});
  routes::register_job_event_routes(app);
  routes::register_job_routes(app);
  routes::register_artifact_routes(app);
  routes::register_history_routes(app);
  routes::register_transcript_draft_routes(app);
  routes::register_settings_routes(app);
  routes::register_storage_routes(app);
  routes::register_audit_routes(app);
  routes::register_agent_routes(app, ops.current_agent_manifest);
  routes::register_diagnostic_routes(app, ops.current_config);
  routes::register_llm_routes(app, llm);
}

}  // namespace

// Installs the middlewares and the error handlers on the application it is given. The handlers
// divide failures by kind: an OndaraError keeps its own code and status, a validation failure
// becomes 422, an HTTP error keeps its status, and whatever remains becomes 500.
void add_request_layers(http::Application& app) {
  app.add_middleware(RequestBodyLimitMiddleware());
  app.add_middleware(make_request_id_middleware());
  // The guard takes the request id for its refusals from the header itself, so it does not rely on
  // the request-id layer having run.
  app.add_middleware(loopback_origin_guard);
  app.set_ondara_error_handler(ondara_error_handler);
  app.set_validation_error_handler(validation_error_handler);
  app.set_http_error_handler(http_error_handler);
  app.set_unhandled_error_handler(unhandled_error_handler);
}

// The order of the steps matters: the lifespan and the application state share `objects`, the
// layers and routes need `ops`, and the audiobook routes need the finished execution. A second
// call gives a separate dispatcher, staging and Providers, but the steps still go to the default
// job manager, download manager, state store and task pool.
std::shared_ptr<http::Application> create_app() {
  // The last member stays null for now, because the speech execution is built from `ops`, which
  // does not exist yet.
  auto objects = std::make_shared<AppObjects>(AppObjects{
      model_keeper::default_model_keeper(), std::make_shared<model_dispatch::ModelDispatcher>(),
      std::make_shared<scribe_stage::ScribeStage>(), nullptr});

  auto lifespan = std::make_shared<Lifespan>(lifespan_steps(objects));
  const ProviderOps ops = bind_providers(std::make_shared<app_providers::Providers>());

  auto app = std::make_shared<http::Application>(
      http::AppInfo{kTitle, ONDARA_ENGINE_VERSION, kDescription});
  // Both hooks share one Lifespan, so shut-down works on the same object that start-up ran on. The
  // closures keep it alive, and with it `objects`, for as long as the application holds the hooks.
  app->set_lifespan([lifespan] { lifespan->startup(); }, [lifespan] { lifespan->shutdown(); });
  // Publishes the same dispatcher and staging that the shut-down steps close, so code that reads
  // the state gets no second instance.
  app->set_state("model_dispatcher", objects->dispatcher);
  app->set_state("scribe_stage", objects->staging);

  add_layers_and_own_routes(*app, ops);
  // The lifespan steps see this assignment through the shared `objects`. It has to come before the
  // next call, which would otherwise hand a null execution to the audiobook routes.
  objects->audiobook_execution =
      std::make_shared<audiobooks::SpeechExecution>(speech_dependencies(ops));
  register_route_families(*app, ops, objects->audiobook_execution);
  return app;
}

http::Application& application() {
  // A local static is built by the first call while concurrent callers wait. If create_app throws,
  // it stays unbuilt and the next call tries again.
  static const std::shared_ptr<http::Application> app = create_app();
  return *app;
}

}  // namespace ondara::sidecar::app
