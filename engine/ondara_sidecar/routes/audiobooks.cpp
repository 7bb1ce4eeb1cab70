#include "ondara_sidecar/routes/audiobooks.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/audiobooks/audiobook_models.hpp"
#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/importing.hpp"
#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::routes {
namespace {

namespace models = ::ondara::sidecar::audiobooks::audiobook_models;
using audiobooks::AudiobookExports;
using audiobooks::AudiobookRuns;
using audiobooks::Record;
using nlohmann::ordered_json;

// Speech request fields a book's settings may not carry.
constexpr std::array<std::string_view, 5> kNotBookSettings{
    "input", "persist_artifact", "skip_history", "response_format", "text_cleanup"};

ordered_json listed(const std::vector<Record>& rows) {
  ordered_json data = ordered_json::array();
  for (const auto& row : rows) data.push_back(row);
  return {{"data", std::move(data)}};
}

// Records the audiobook capability of an operation and its summary (ids and counts only).
void audit(http::Request& request, const std::string& operation,
           ordered_json summary = ordered_json::object()) {
  audit::set_audit_context(request, "audiobook." + operation, std::move(summary));
}

std::vector<audiobooks::ImportedChapter> stored_chapters(
    const std::vector<models::ImportedChapter>& chapters) {
  std::vector<audiobooks::ImportedChapter> stored;
  stored.reserve(chapters.size());
  for (const auto& chapter : chapters) {
    stored.push_back({chapter.title, chapter.text, chapter.included});
  }
  return stored;
}

// The settings a book may keep: known speech request keys less the per-request ones, and values
// the speech request model accepts.
void check_book_settings(const ordered_json& settings) {
  for (const auto& item : settings.items()) {
    const std::string_view key = item.key();
    const bool known =
        std::find(schemas::SPEECH_REQUEST_FIELDS.begin(), schemas::SPEECH_REQUEST_FIELDS.end(),
                  key) != schemas::SPEECH_REQUEST_FIELDS.end();
    const bool refused =
        std::find(kNotBookSettings.begin(), kNotBookSettings.end(), key) != kNotBookSettings.end();
    if (!known || refused) {
      throw make_ondara_error("invalid_audiobook_settings",
                              "Unknown or unsupported book settings.");
    }
  }
  ordered_json candidate = settings;
  candidate["input"] = "Audio";
  try {
    schemas::SpeechRequest::from_json(candidate);
  } catch (const OndaraError&) {
    throw OndaraError({.code = "invalid_audiobook_settings",
                       .message = "Speech parameters are out of range.",
                       .status_code = 422,
                       .cause = std::current_exception()});
  }
}

class AudiobookRoutes {
 public:
  explicit AudiobookRoutes(std::shared_ptr<audiobooks::SpeechExecution> execution)
      : execution_(std::move(execution)) {}

  static AudiobookRuns repository() {
    return AudiobookRuns(persistence::get_default_state_store());
  }
  static AudiobookExports exports() {
    return AudiobookExports(persistence::get_default_state_store());
  }

  // The run with one page of its items, refused when it belongs to another book.
  static Record scoped_run(const std::string& project_id, const std::string& run_id,
                           std::int64_t limit = 100, std::int64_t offset = 0) {
    Record record = repository().run(run_id, limit, offset);
    if (!record.contains("project_id") || record["project_id"] != project_id) {
      throw make_ondara_error("run_not_found", "Run not found in this book.", 404);
    }
    return record;
  }

  // ---- books ----

  static http::Response create_book(http::Request& request) {
    const auto payload = models::CreateBook::from_json(request.json_body());
    audit(request, "create");
    return http::Response::json(repository().create_project(payload.title), 201);
  }

  static http::Response list_books(http::Request& request) {
    const auto limit = models::query_integer(request, "limit", 50);
    const auto offset = models::query_integer(request, "offset", 0);
    return http::Response::json(listed(repository().list_projects(limit, offset)));
  }

  static http::Response get_book(http::Request& request) {
    return http::Response::json(repository().get_project(request.path_param("project_id")));
  }

  static http::Response update_book(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::UpdateBook::from_json(request.json_body());
    audit(request, "update", {{"project_id", project_id}});
    return http::Response::json(
        repository().update_project_title(project_id, payload.expected_revision, payload.title));
  }

  static http::Response delete_book(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto expected_revision = models::query_integer(request, "expected_revision", {});
    audit(request, "delete", {{"project_id", project_id}});
    return http::Response::json(repository().set_trashed(project_id, expected_revision, true));
  }

  static http::Response update_settings(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::UpdateSettings::from_json(request.json_body());
    check_book_settings(payload.settings);
    audit(request, "settings", {{"project_id", project_id}});
    return http::Response::json(
        repository().update_settings(project_id, payload.expected_revision, payload.settings));
  }

  // ---- imports ----

  static http::Response import_preview(http::Request& request) {
    const std::string header = models::filename_header(request);
    const std::string& data = request.body();
    audit(request, "import.preview", {{"byte_count", data.size()}});
    return http::Response::json(
        audiobooks::importing::preview_import(models::decode_filename(header), data));
  }

  static http::Response create_imported_book(http::Request& request) {
    const auto payload = models::CreateImportedBook::from_json(request.json_body());
    audit(request, "import.create", {{"chapter_count", payload.chapters.size()}});
    return http::Response::json(
        repository().create_imported_project(payload.title, stored_chapters(payload.chapters)),
        201);
  }

  static http::Response apply_import(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::ApplyImport::from_json(request.json_body());
    audit(request, "import.apply",
          {{"project_id", project_id}, {"chapter_count", payload.chapters.size()}});
    return http::Response::json(repository().import_chapters(project_id, payload.expected_revision,
                                                             stored_chapters(payload.chapters)),
                                201);
  }

  // ---- chapters ----

  static http::Response list_chapters(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto limit = models::query_integer(request, "limit", 100);
    const auto offset = models::query_integer(request, "offset", 0);
    return http::Response::json(listed(repository().list_chapters(project_id, limit, offset)));
  }

  static http::Response add_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::AddChapter::from_json(request.json_body());
    audit(request, "chapter.add",
          {{"project_id", project_id},
           {"scalar_count", field_reader::code_point_count(payload.text)}});
    return http::Response::json(repository().add_chapter(project_id, payload.expected_revision,
                                                         payload.title, payload.text),
                                201);
  }

  static http::Response reorder_chapters(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::ReorderChapters::from_json(request.json_body());
    audit(request, "chapter.reorder",
          {{"project_id", project_id}, {"chapter_count", payload.chapter_ids.size()}});
    return http::Response::json(repository().reorder_chapters(
        project_id, payload.expected_structure_revision, payload.chapter_ids));
  }

  static http::Response get_chapter(http::Request& request) {
    return http::Response::json(repository().get_chapter(request.path_param("project_id"),
                                                         request.path_param("chapter_id")));
  }

  static http::Response update_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string chapter_id = request.path_param("chapter_id");
    const auto payload = models::UpdateChapter::from_json(request.json_body());
    audit(
        request, "chapter.update",
        {{"project_id", project_id},
         {"chapter_id", chapter_id},
         {"scalar_count", payload.text ? ordered_json(field_reader::code_point_count(*payload.text))
                                       : ordered_json()}});
    return http::Response::json(repository().update_chapter(
        project_id, chapter_id, payload.expected_revision, payload.title, payload.text));
  }

  static http::Response include_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string chapter_id = request.path_param("chapter_id");
    const auto payload = models::IncludeChapter::from_json(request.json_body());
    audit(request, "chapter.include", {{"project_id", project_id}, {"chapter_id", chapter_id}});
    return http::Response::json(repository().set_chapter_included(
        project_id, chapter_id, payload.expected_structure_revision, payload.included));
  }

  static http::Response split_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string chapter_id = request.path_param("chapter_id");
    const auto payload = models::SplitChapter::from_json(request.json_body());
    audit(request, "chapter.split", {{"project_id", project_id}, {"chapter_id", chapter_id}});
    return http::Response::json(
        repository().split_chapter(project_id, chapter_id, payload.expected_structure_revision,
                                   payload.expected_chapter_revision, payload.offset,
                                   payload.second_title),
        201);
  }

  static http::Response merge_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string chapter_id = request.path_param("chapter_id");
    const auto payload = models::MergeChapter::from_json(request.json_body());
    audit(request, "chapter.merge", {{"project_id", project_id}, {"chapter_id", chapter_id}});
    return http::Response::json(repository().merge_chapter_with_next(
        project_id, chapter_id, payload.expected_structure_revision,
        payload.expected_chapter_revision));
  }

  static http::Response delete_chapter(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string chapter_id = request.path_param("chapter_id");
    const auto revision = models::query_integer(request, "expected_structure_revision", {});
    audit(request, "chapter.delete", {{"project_id", project_id}, {"chapter_id", chapter_id}});
    return http::Response::json(repository().delete_chapter(project_id, chapter_id, revision));
  }

  // ---- plans and runs ----

  http::Response create_plan(http::Request& request) const {
    const std::string project_id = request.path_param("project_id");
    const auto payload = models::CreatePlan::from_json(request.json_body());
    auto store = repository();
    const Record book = store.get_project(project_id);
    const Record& settings_text = book.at("default_settings_json");
    if (!settings_text.is_string()) {
      throw std::runtime_error("the book's default settings are not JSON text");
    }
    audiobooks::PlanRequest plan;
    plan.snapshot = execution_->snapshot(ordered_json::parse(settings_text.get<std::string>()));
    audit(request, "plan", {{"project_id", project_id}});
    plan.expected_revision = payload.expected_revision;
    plan.chapter_ids = payload.chapter_ids;
    plan.budget = payload.budget;
    plan.force_regenerate = payload.force_regenerate;
    return http::Response::json(store.plan(project_id, plan), 201);
  }

  static http::Response start_run(http::Request& request) {
    const auto payload = models::StartRun::from_json(request.json_body());
    const std::string key = models::idempotency_key(request);
    audit(request, "run.start", {{"plan_id", payload.plan_id}});
    return http::Response::json(repository().start(payload.plan_id, key, payload.parent_run_id),
                                202);
  }

  static http::Response list_runs(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const auto limit = models::query_integer(request, "limit", 50);
    const auto offset = models::query_integer(request, "offset", 0);
    auto store = repository();
    AudiobookRuns::_page(limit, offset);
    auto scope = store._connection();
    AudiobookRuns::_project(scope.connection(), project_id);
    const auto rows = scope.connection()
                          .execute(
                              "SELECT r.id,r.job_id,r.created_at,j.status,j.progress FROM "
                              "audiobook_runs r JOIN jobs j ON j.id=r.job_id WHERE "
                              "r.project_id=? ORDER BY r.created_at DESC LIMIT ? OFFSET ?",
                              {project_id, limit, offset})
                          .fetchall();
    ordered_json body = listed(AudiobookRuns::row_records(rows));
    scope.close();
    return http::Response::json(body);
  }

  static http::Response get_run(http::Request& request) {
    const auto limit = models::query_integer(request, "limit", 100);
    const auto offset = models::query_integer(request, "offset", 0);
    return http::Response::json(
        scoped_run(request.path_param("project_id"), request.path_param("run_id"), limit, offset));
  }

  static http::Response list_takes(http::Request& request) {
    const auto ordinal = models::path_integer(request, "ordinal");
    return http::Response::json(repository().takes(request.path_param("project_id"),
                                                   request.path_param("run_id"), ordinal));
  }

  static http::Response select_take(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string run_id = request.path_param("run_id");
    const auto ordinal = models::path_integer(request, "ordinal");
    const auto payload = models::SelectTake::from_json(request.json_body());
    audit(request, "take.select",
          {{"project_id", project_id},
           {"run_id", run_id},
           {"ordinal", ordinal},
           {"generation_id", payload.generation_id}});
    return http::Response::json(
        repository().select_take(project_id, run_id, ordinal, payload.generation_id));
  }

  static http::Response delivery_preflight(http::Request& request) {
    return http::Response::json(repository().delivery_preflight(request.path_param("project_id"),
                                                                request.path_param("run_id")));
  }

  static http::Response control_run(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string run_id = request.path_param("run_id");
    const std::string action = models::run_action(request);
    scoped_run(project_id, run_id);
    audit(request, "run.control",
          {{"project_id", project_id}, {"run_id", run_id}, {"action", action}});
    return http::Response::json(repository().control(run_id, action == "resume" ? "run" : action));
  }

  // ---- exports ----
  static http::Response create_export(http::Request& request) {
    const std::string project_id = request.path_param("project_id");
    const std::string run_id = request.path_param("run_id");
    const auto payload = models::CreateExport::from_json(request.json_body());
    const std::string key = models::idempotency_key(request);
    return queue_export(request, project_id, run_id, payload.format, key);
  }

  static http::Response create_export_job(http::Request& request) {
    const auto payload = models::CreateExportJob::from_json(request.json_body());
    const std::string key = models::idempotency_key(request);
    return queue_export(request, payload.project_id, payload.run_id, payload.format, key);
  }

  static http::Response latest_export(http::Request& request) {
    const auto record = exports().latest(request.path_param("project_id"));
    ordered_json data = ordered_json::array();
    if (record) data.push_back(*record);
    return http::Response::json({{"data", std::move(data)}});
  }

  static http::Response get_export(http::Request& request) {
    Record record = exports().get(request.path_param("export_id"));
    if (!record.contains("project_id") ||
        record["project_id"] != request.path_param("project_id")) {
      throw make_ondara_error("export_not_found", "Export not found in this book.", 404);
    }
    return http::Response::json(record);
  }

 private:
  static http::Response queue_export(http::Request& request, const std::string& project_id,
                                     const std::string& run_id, const std::string& format,
                                     const std::string& key) {
    scoped_run(project_id, run_id);
    audit(request, "export.start",
          {{"project_id", project_id}, {"run_id", run_id}, {"format", format}});
    return http::Response::json(exports().create(project_id, run_id, format, key), 202);
  }

  std::shared_ptr<audiobooks::SpeechExecution> execution_;
};

}  // namespace

void register_audiobook_routes(http::Application& app,
                               std::shared_ptr<audiobooks::SpeechExecution> execution) {
  const auto routes = std::make_shared<AudiobookRoutes>(std::move(execution));
  using R = AudiobookRoutes;
  app.post("/v1/audiobooks", R::create_book);
  app.post("/v1/audiobooks/imports/preview", R::import_preview);
  app.post("/v1/audiobooks/imports", R::create_imported_book);
  app.get("/v1/audiobooks", R::list_books);
  app.get("/v1/audiobooks/{project_id}", R::get_book);
  app.patch("/v1/audiobooks/{project_id}", R::update_book);
  app.del("/v1/audiobooks/{project_id}", R::delete_book);
  app.patch("/v1/audiobooks/{project_id}/settings", R::update_settings);
  app.get("/v1/audiobooks/{project_id}/chapters", R::list_chapters);
  app.post("/v1/audiobooks/{project_id}/chapters", R::add_chapter);
  app.post("/v1/audiobooks/{project_id}/imports", R::apply_import);
  app.put("/v1/audiobooks/{project_id}/chapters/order", R::reorder_chapters);
  app.get("/v1/audiobooks/{project_id}/chapters/{chapter_id}", R::get_chapter);
  app.patch("/v1/audiobooks/{project_id}/chapters/{chapter_id}", R::update_chapter);
  app.patch("/v1/audiobooks/{project_id}/chapters/{chapter_id}/included", R::include_chapter);
  app.post("/v1/audiobooks/{project_id}/chapters/{chapter_id}/split", R::split_chapter);
  app.post("/v1/audiobooks/{project_id}/chapters/{chapter_id}/merge-next", R::merge_chapter);
  app.del("/v1/audiobooks/{project_id}/chapters/{chapter_id}", R::delete_chapter);
  app.post("/v1/audiobooks/{project_id}/plans",
           [routes](http::Request& request) { return routes->create_plan(request); });
  app.post("/v1/jobs/audio/audiobook", R::start_run);
  app.get("/v1/audiobooks/{project_id}/runs", R::list_runs);
  app.get("/v1/audiobooks/{project_id}/runs/{run_id}", R::get_run);
  app.get("/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/takes", R::list_takes);
  app.post("/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/selection", R::select_take);
  app.get("/v1/audiobooks/{project_id}/runs/{run_id}/delivery-preflight", R::delivery_preflight);
  app.post("/v1/audiobooks/{project_id}/runs/{run_id}/exports", R::create_export);
  app.post("/v1/jobs/audio/audiobook/export", R::create_export_job);
  app.get("/v1/audiobooks/{project_id}/exports/latest", R::latest_export);
  app.get("/v1/audiobooks/{project_id}/exports/{export_id}", R::get_export);
  app.post("/v1/audiobooks/{project_id}/runs/{run_id}/{action}", R::control_run);
}

}  // namespace ondara::sidecar::routes
