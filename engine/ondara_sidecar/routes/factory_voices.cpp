/*
 * Serves the developer routes under /dev/factory-voices, which stage, review and publish voices
 * and produce the sample text and audio of preset voices. Each handler first calls
 * require_dev_tools, so an engine without those tools answers 404. Create and update bodies are
 * read through one table of members, kBodyFields, into the shelf's field structs, which the
 * planner then stores. Routes that run a speech model get adapters wrapped to generate under the
 * runtime lock, and routes that write text share one TextaiSource.
 */
#include "ondara_sidecar/routes/factory_voices.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/routes/llm.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::routes {

namespace shelf = stock_voice_shelf;
namespace planner = stock_voice_planner;
using Json = nlohmann::ordered_json;

// The base class is initialized before inner_, so inner->id() is read while inner still holds the
// adapter, ahead of the move. The pointer must not be null.
RuntimeLockedTTSAdapter::RuntimeLockedTTSAdapter(std::shared_ptr<adapters::TTSAdapter> inner)
    : adapters::TTSAdapter(inner->id()), inner_(std::move(inner)) {}

// The callable borrows the request and this object by reference, so it has to finish before
// generate returns; its result is the return value.
adapters::TTSResult RuntimeLockedTTSAdapter::generate(const adapters::TTSRequest& request) {
  return runtime_latch::mlx_runtime_execution({.task = "tts.speech", .mode = "sync"},
                                              [&] { return inner_->generate(request); });
}

// Builds a new map and leaves the given one as it was; the wrappers share ownership of the
// original adapters.
adapters::TTSAdapters runtime_locked_adapters(const adapters::TTSAdapters& adapters) {
  adapters::TTSAdapters locked;
  for (const auto& [model_id, adapter] : adapters) {
    // A model without an adapter is left out, because the wrapper's constructor reads the
    // adapter's id.
    if (adapter)
      locked.insert_or_assign(model_id, std::make_shared<RuntimeLockedTTSAdapter>(adapter));
  }
  return locked;
}

namespace factory_voice_bodies {
namespace {

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Differs from text_or_null in what absence means: here it yields no value at all, which an update
// reads as "leave this member alone", while there it yields a JSON null to be stored.
std::optional<Json> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Json(*text);
}

// An empty list stays an empty array; only an absent one becomes null.
Json list_or_null(const std::optional<std::vector<std::string>>& items) {
  if (!items) return nullptr;
  Json list = Json::array();
  for (const auto& item : *items) list.push_back(item);
  return list;
}

// One member of the create and update bodies. Create requires the first five and holds null for
// an absent optional one; update takes each member only when it is present and not null.
struct BodyField {
  const char* key;
  bool list;  // a list of strings, else a string
  // Looked at only for strings of the create body; the update reader ignores it.
  bool required_on_create;
  // Pointers to members, so that one row can name its destination in both structs and the readers
  // need no code per member.
  Json shelf::CreateFields::*create;
  std::optional<Json> shelf::UpdateFields::*update;
};

using Create = shelf::CreateFields;
using Update = shelf::UpdateFields;
// The two order arrays below refer to these rows by position. A new row belongs at the end, since
// one put in the middle shifts every index after it, and its index must be added to both arrays: a
// row whose index is missing is never read from that body.
constexpr BodyField kBodyFields[] = {
    {"display_name", false, true, &Create::display_name, &Update::display_name},
    {"language", false, true, &Create::language, &Update::language},
    {"reference_text", false, true, &Create::reference_text, &Update::reference_text},
    {"design_prompt", false, true, &Create::design_prompt, &Update::design_prompt},
    {"summary", false, true, &Create::summary, &Update::summary},
    {"gender", false, false, &Create::gender, &Update::gender},
    {"style_tags", true, false, &Create::style_tags, &Update::style_tags},
    {"reference_audio_path", false, false, &Create::reference_audio_path,
     &Update::reference_audio_path},
    {"reference_text_zh", false, false, &Create::reference_text_zh, &Update::reference_text_zh},
    {"engine_model_id", false, false, &Create::engine_model_id, &Update::engine_model_id},
    {"omnivoice_age_tag", false, false, &Create::omnivoice_age_tag, &Update::omnivoice_age_tag},
    {"omnivoice_pitch_tag", false, false, &Create::omnivoice_pitch_tag,
     &Update::omnivoice_pitch_tag},
    {"omnivoice_accent_tag", false, false, &Create::omnivoice_accent_tag,
     &Update::omnivoice_accent_tag},
    {"omnivoice_special_tag", false, false, &Create::omnivoice_special_tag,
     &Update::omnivoice_special_tag}};

// The order each body reads its members in (indexes into kBodyFields): the update body reads
// "reference_text_zh" right after "reference_text".
constexpr std::size_t kCreateOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// Row 8 is pulled forward to stand after row 2. The order decides when the reader meets each
// member, and so the sequence in which problems are found.
constexpr std::size_t kUpdateOrder[] = {0, 1, 2, 8, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13};

// Reads `body` with `read`; raises the 422 failure with every field problem.
template <class Result, class Read>
Result read_body(const Json& body, Read read) {
  // Reading does not stop at a bad member: problems gather here while the remaining members are
  // read, so a client can correct them all in one go.
  Json problems = Json::array();
  field_reader::FieldReader reader(body, Json::array({"body"}), problems);
  Result result = read(reader);
  // Has to stand between reading and returning, so that a result built from refused members is
  // never handed on.
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return result;
}

void take_create_member(field_reader::FieldReader& reader, const BodyField& field,
                        shelf::CreateFields& fields) {
  Json& value = fields.*field.create;
  // The list flag is tested first, so required_on_create has no effect on a list row: a list
  // marked as required would still be read as optional.
  if (field.list) {
    value = list_or_null(reader.optional_string_list(field.key));
  } else if (field.required_on_create) {
    value = reader.required_string(field.key);
  } else {
    value = text_or_null(reader.optional_string(field.key));
  }
}

// For a body of {"summary": "Warm"} the summary field holds that text and the other thirteen stay
// without a value.
void take_update_member(field_reader::FieldReader& reader, const BodyField& field,
                        shelf::UpdateFields& fields) {
  std::optional<Json>& value = fields.*field.update;
  if (!field.list) {
    value = present(reader.optional_string(field.key));
  } else if (auto items = reader.optional_string_list(field.key)) {
    value = list_or_null(items);
  }
}

// Reads the members of kBodyFields in `order` with `take`.
template <class Fields, std::size_t N>
Fields read_fields(const Json& body, const std::size_t (&order)[N],
                   void (*take)(field_reader::FieldReader&, const BodyField&, Fields&)) {
  // One loop serves both bodies; the order array and the take function are all that differ. N is
  // deduced from the array, so the loop covers it whatever its length.
  return read_body<Fields>(body, [&](field_reader::FieldReader& reader) {
    Fields fields;
    for (const std::size_t index : order) take(reader, kBodyFields[index], fields);
    return fields;
  });
}

}  // namespace

shelf::CreateFields read_create_body(const Json& body) {
  return read_fields<shelf::CreateFields>(body, kCreateOrder, take_create_member);
}

shelf::UpdateFields read_update_body(const Json& body) {
  return read_fields<shelf::UpdateFields>(body, kUpdateOrder, take_update_member);
}

// The description is the one optional member and falls back to an empty string; the other five
// must be present.
stock_voice_samples::PresetTextArgs read_preset_text_body(const Json& body) {
  return read_body<stock_voice_samples::PresetTextArgs>(
      body, [](field_reader::FieldReader& reader) {
        stock_voice_samples::PresetTextArgs args;
        args.voice_id = reader.required_string("voice_id");
        args.display_name = reader.required_string("display_name");
        args.language = reader.required_string("language");
        args.gender = reader.required_string("gender");
        args.model_id = reader.required_string("model_id");
        args.description = reader.string("description", "");
        return args;
      });
}

// The count is only required to be an integer here; no range is applied at this point. An absent
// engine model becomes null for the planner.
PlanBody read_plan_body(const Json& body) {
  return read_body<PlanBody>(body, [](field_reader::FieldReader& reader) {
    PlanBody plan;
    for (const auto& language : reader.string_list("languages")) plan.languages.push_back(language);
    plan.count_per_language = reader.required_integer("count_per_language");
    plan.engine_model_id = text_or_null(reader.optional_string("engine_model_id"));
    return plan;
  });
}

}  // namespace factory_voice_bodies

namespace {

// ONDARA_FACTORY_VOICE_PLAN_DEADLINE_MS when it is a whole number of milliseconds, else the
// planner's own deadline.
std::chrono::milliseconds plan_deadline() {
  // Read anew for each plan request, so the value is not fixed when the routes are registered.
  const char* text = std::getenv("ONDARA_FACTORY_VOICE_PLAN_DEADLINE_MS");
  // An empty value needs its own test: strtoll would read it as 0 and stop at the terminator,
  // which looks like a valid deadline of zero.
  if (text == nullptr || *text == '\0') return stock_voice_planner::PLAN_DEADLINE;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // The whole text must be a number: "1500" is taken, while "1500ms" stops at the "m" and falls
  // back. Zero is accepted as a deadline, a negative value is not.
  if (*end != '\0' || value < 0) return stock_voice_planner::PLAN_DEADLINE;
  return std::chrono::milliseconds(value);
}

// Developer routes do not exist for an engine without the developer tools.
void require_dev_tools() {
  // Checked on each request and not at registration, and answered like an unknown path.
  if (!planner::dev_tools_enabled()) throw http::HttpError(404, "Not Found");
}

http::Response list_staging(http::Request&) {
  require_dev_tools();
  return http::Response::json(Json{{"data", planner::list_factory_voice_staging()}});
}

http::Response create_staging(http::Request& request) {
  require_dev_tools();
  const shelf::CreateFields fields = factory_voice_bodies::read_create_body(request.json_body());
  // The path is checked before the planner is called, so a refused one creates no record.
  shelf::detail::require_staged_audio_path(fields.reference_audio_path);
  return http::Response::json(planner::create_factory_voice_staging_record(fields));
}

http::Response update_staging(http::Request& request) {
  require_dev_tools();
  const shelf::UpdateFields fields = factory_voice_bodies::read_update_body(request.json_body());
  // The check runs only when the update carries a path; otherwise the optional is empty and must
  // not be dereferenced.
  if (fields.reference_audio_path) {
    shelf::detail::require_staged_audio_path(*fields.reference_audio_path);
  }
  return http::Response::json(
      planner::update_factory_voice_staging_record(request.path_param("voice_id"), fields));
}

// A record once published keeps its entry served until it leaves the manifest, whatever its
// status now.
void withdraw_published_voice(const std::string& voice_id) {
  const Json record = planner::get_factory_voice_staging_record(voice_id);
  const auto found = record.find("published_voice_id");
  // A record without a published id, or with null there, has no entry to withdraw.
  if (found == record.end() || !found->is_string()) return;
  std::string factory_id = found->get<std::string>();
  // The published id may carry a prefix that the manifest call is not given: "factory:anna"
  // becomes "anna", 8 being the length of "factory:". An id without the prefix is used as it
  // stands.
  if (factory_id.rfind("factory:", 0) == 0) factory_id.erase(0, 8);
  // An id that was nothing but the prefix is empty by now and names no entry.
  if (!factory_id.empty()) planner::remove_factory_voice_from_manifest(factory_id);
}

http::Response delete_staging(http::Request& request) {
  require_dev_tools();
  // Must come before the deletion, because the id of the manifest entry is read from the record
  // itself.
  withdraw_published_voice(request.path_param("voice_id"));
  return http::Response::json(
      planner::delete_factory_voice_staging_record(request.path_param("voice_id")));
}

http::Response approve_staging(http::Request& request) {
  require_dev_tools();
  const std::string voice_id = request.path_param("voice_id");
  // The status is stored before publishing, so that the publish call finds this record already
  // approved.
  planner::set_factory_voice_staging_status(voice_id, "approved");
  planner::publish_stock_voice_planner();
  // The record is fetched again after publishing, so the answer shows it as it stands then and not
  // as it was when the status was set.
  return http::Response::json(shelf::detail::_normalized_record_for_api(
      planner::get_factory_voice_staging_record(voice_id)));
}

http::Response reject_staging(http::Request& request) {
  require_dev_tools();
  const std::string voice_id = request.path_param("voice_id");
  // Withdrawn before the status changes: if this throws, the record keeps its old status and the
  // request can be repeated.
  withdraw_published_voice(voice_id);
  return http::Response::json(shelf::detail::_normalized_record_for_api(
      planner::set_factory_voice_staging_status(voice_id, "rejected")));
}

http::Response publish_staging(http::Request&) {
  require_dev_tools();
  // The same call that approval ends with, here without changing any record's status first.
  return http::Response::json(planner::publish_stock_voice_planner());
}

// The text AI of the routes: the given pair, else the engine's own, made once when first needed.
class TextaiSource {
 public:
  // Only stores what it was given. The engine's own text AI is not built until a route first asks
  // for it.
  explicit TextaiSource(stock_voice_samples::TextaiDeps given) : deps_(std::move(given)) {}
  stock_voice_samples::TextaiDeps get() {
    // Requests that arrive together wait for a single setup, and afterwards deps_ is only read, so
    // no further lock is needed. If the setup throws, the flag stays unset and the next call tries
    // again.
    std::call_once(once_, [this] {
      if (deps_.chat && deps_.is_configured) return;
      auto real = real_llm_dependencies();
      // The two halves are filled separately, so a caller that supplies only one of them keeps it.
      if (!deps_.chat) deps_.chat = real.chat;
      if (!deps_.is_configured) deps_.is_configured = real.is_configured;
    });
    return deps_;
  }

 private:
  std::once_flag once_;
  stock_voice_samples::TextaiDeps deps_;
};

// Builds the error without throwing it; the caller does that.
OndaraError preset_not_found(const std::string& voice_id) {
  return OndaraError({.code = "preset_voice_not_found",
                      .message = "Preset voice '" + voice_id + "' not found.",
                      .status_code = 404,
                      .retryable = false});
}

}  // namespace

void register_factory_voice_routes(http::Application& app,
                                   app_providers::CurrentConfig current_config,
                                   app_providers::CurrentTTSAdapters current_tts_adapters,
                                   stock_voice_samples::TextaiDeps textai) {
  app.get("/dev/factory-voices/staging", list_staging);
  app.post("/dev/factory-voices/staging", create_staging);
  app.patch("/dev/factory-voices/staging/{voice_id}", update_staging);
  app.del("/dev/factory-voices/staging/{voice_id}", delete_staging);
  app.post("/dev/factory-voices/staging/{voice_id}/approve", approve_staging);
  app.post("/dev/factory-voices/staging/{voice_id}/reject", reject_staging);
  app.post("/dev/factory-voices/publish", publish_staging);

  // Held by shared pointer because the three text routes must share one setup, and because a
  // once_flag cannot be copied along with a handler.
  auto source = std::make_shared<TextaiSource>(std::move(textai));
  app.post("/dev/factory-voices/plan", [source](http::Request& request) {
    require_dev_tools();
    const auto body = factory_voice_bodies::read_plan_body(request.json_body());
    // The deadline is looked up per request, together with the text AI.
    const stock_voice_planner::PlanTextai textai(source->get(), plan_deadline());
    const auto plan = stock_voice_planner::create_factory_voice_plan(
        textai, body.languages, body.count_per_language, body.engine_model_id);
    Json data = Json::array();
    for (const auto& record : plan.records)
      data.push_back(shelf::detail::_normalized_record_for_api(record));
    return http::Response::json(Json{{"object", "list"},
                                     {"data", std::move(data)},
                                     {"generation_source", plan.generation_source}});
  });
  app.get("/dev/factory-voices/preset-voices", [current_config](http::Request&) {
    require_dev_tools();
    return http::Response::json(
        Json{{"data", planner::list_preset_voice_samples(current_config())}});
  });
  app.post("/dev/factory-voices/preset-voices/generate-text",
           [current_config, source](http::Request& request) {
             require_dev_tools();
             const auto args = factory_voice_bodies::read_preset_text_body(request.json_body());
             // Only a known preset id becomes a file name.
             bool known = false;
             // A record without an id compares as null, which never equals the requested string.
             for (const auto& record : voices::preset_voice_assets(current_config())) {
               known = known || record.value("id", Json()) == Json(args.voice_id);
             }
             // Refused before the text is generated, so an unknown id costs no text AI call.
             if (!known) throw preset_not_found(args.voice_id);
             // Generated before the folder is touched, so a failure here leaves neither a folder
             // nor a file behind. Creating a folder that already exists is not an error.
             const Json data = planner::generate_preset_sample_text(source->get(), args);
             const auto folder = stock_voice_samples::preset_sample_folder();
             std::filesystem::create_directories(folder);
             stock_voice_samples::_write_preset_text(
                 folder / stock_voice_samples::preset_file_name(args.voice_id, ".txt"), data);
             return http::Response::json(Json{{"data", data}});
           });
  app.post("/dev/factory-voices/preset-voices/generate-texts-batch",
           [current_config, source](http::Request&) {
             require_dev_tools();
             return http::Response::json(
                 planner::generate_preset_sample_texts_batch(source->get(), current_config()));
           });

  // Model work of the preview audio runs under the runtime lock; encoding runs outside it.
  const auto locked_adapters = [current_tts_adapters](const config::SidecarConfig& config) {
    // With no adapter source, or a source that returns null, the planner gets an empty set and not
    // a null pointer.
    const auto configured = current_tts_adapters ? current_tts_adapters(config) : nullptr;
    return configured ? runtime_locked_adapters(*configured) : adapters::TTSAdapters();
  };
  app.post("/dev/factory-voices/preset-voices/{voice_id}/generate-audio",
           [current_config, locked_adapters](http::Request& request) {
             require_dev_tools();
             // The configuration is read once, so the adapters and the planner work from the same
             // one even if it changes meanwhile.
             const config::SidecarConfig config = current_config();
             return http::Response::json(planner::generate_preset_voice_audio_single(
                 request.path_param("voice_id"), locked_adapters(config), config));
           });
  app.post("/dev/factory-voices/staging/{voice_id}/generate",
           [current_config, locked_adapters](http::Request& request) {
             require_dev_tools();
             // Encodes one staged voice; the adapters are resolved again for each request, so a
             // changed configuration applies to the next call.
             const Json record = planner::generate_stock_voice_encoding(
                 request.path_param("voice_id"), locked_adapters(current_config()));
             return http::Response::json(shelf::detail::_normalized_record_for_api(record));
           });
  app.post("/dev/factory-voices/generate-preset-samples",
           [current_config, locked_adapters](http::Request&) {
             require_dev_tools();
             // One reading of the configuration serves the whole batch, as in the route for a
             // single preset.
             const config::SidecarConfig config = current_config();
             return http::Response::json(
                 planner::generate_preset_voice_samples(locked_adapters(config), config));
           });
}

}  // namespace ondara::sidecar::routes
