#include "ondara_sidecar/routes/factory_voices.hpp"

#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/stock_voice_base.hpp"
#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::routes {

namespace shelf = stock_voice_shelf;
using Json = nlohmann::ordered_json;

namespace factory_voice_bodies {
namespace {

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::optional<Json> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Json(*text);
}

Json list_or_null(const std::optional<std::vector<std::string>>& items) {
  if (!items) return nullptr;
  Json list = Json::array();
  for (const auto& item : *items) list.push_back(item);
  return list;
}

}  // namespace

shelf::CreateFields read_create_body(const Json& body) {
  Json problems = Json::array();
  field_reader::FieldReader reader(body, Json::array({"body"}), problems);
  shelf::CreateFields fields;
  fields.display_name = reader.required_string("display_name");
  fields.language = reader.required_string("language");
  fields.reference_text = reader.required_string("reference_text");
  fields.design_prompt = reader.required_string("design_prompt");
  fields.summary = reader.required_string("summary");
  fields.gender = text_or_null(reader.optional_string("gender"));
  fields.style_tags = list_or_null(reader.optional_string_list("style_tags"));
  fields.reference_audio_path = text_or_null(reader.optional_string("reference_audio_path"));
  fields.reference_text_zh = text_or_null(reader.optional_string("reference_text_zh"));
  fields.engine_model_id = text_or_null(reader.optional_string("engine_model_id"));
  fields.omnivoice_age_tag = text_or_null(reader.optional_string("omnivoice_age_tag"));
  fields.omnivoice_pitch_tag = text_or_null(reader.optional_string("omnivoice_pitch_tag"));
  fields.omnivoice_accent_tag = text_or_null(reader.optional_string("omnivoice_accent_tag"));
  fields.omnivoice_special_tag = text_or_null(reader.optional_string("omnivoice_special_tag"));
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return fields;
}

shelf::UpdateFields read_update_body(const Json& body) {
  Json problems = Json::array();
  field_reader::FieldReader reader(body, Json::array({"body"}), problems);
  shelf::UpdateFields fields;
  fields.display_name = present(reader.optional_string("display_name"));
  fields.language = present(reader.optional_string("language"));
  fields.reference_text = present(reader.optional_string("reference_text"));
  fields.reference_text_zh = present(reader.optional_string("reference_text_zh"));
  fields.design_prompt = present(reader.optional_string("design_prompt"));
  fields.summary = present(reader.optional_string("summary"));
  fields.gender = present(reader.optional_string("gender"));
  if (auto tags = reader.optional_string_list("style_tags")) fields.style_tags = list_or_null(tags);
  fields.reference_audio_path = present(reader.optional_string("reference_audio_path"));
  fields.engine_model_id = present(reader.optional_string("engine_model_id"));
  fields.omnivoice_age_tag = present(reader.optional_string("omnivoice_age_tag"));
  fields.omnivoice_pitch_tag = present(reader.optional_string("omnivoice_pitch_tag"));
  fields.omnivoice_accent_tag = present(reader.optional_string("omnivoice_accent_tag"));
  fields.omnivoice_special_tag = present(reader.optional_string("omnivoice_special_tag"));
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return fields;
}

}  // namespace factory_voice_bodies

namespace {

// Developer routes do not exist for an engine without the developer tools.
void require_dev_tools() {
  if (!stock_voice_base::dev_tools_enabled()) throw http::HttpError(404, "Not Found");
}

http::Response list_staging(http::Request&) {
  require_dev_tools();
  return http::Response::json(Json{{"data", shelf::list_factory_voice_staging()}});
}

http::Response create_staging(http::Request& request) {
  require_dev_tools();
  const shelf::CreateFields fields = factory_voice_bodies::read_create_body(request.json_body());
  shelf::detail::require_staged_audio_path(fields.reference_audio_path);
  return http::Response::json(shelf::create_factory_voice_staging_record(fields));
}

http::Response update_staging(http::Request& request) {
  require_dev_tools();
  const shelf::UpdateFields fields = factory_voice_bodies::read_update_body(request.json_body());
  if (fields.reference_audio_path) {
    shelf::detail::require_staged_audio_path(*fields.reference_audio_path);
  }
  return http::Response::json(
      shelf::update_factory_voice_staging_record(request.path_param("voice_id"), fields));
}

http::Response delete_staging(http::Request& request) {
  require_dev_tools();
  return http::Response::json(
      shelf::delete_factory_voice_staging_record(request.path_param("voice_id")));
}

}  // namespace

void register_factory_voice_routes(http::Application& app, app_providers::CurrentConfig,
                                   app_providers::CurrentTTSAdapters) {
  app.get("/dev/factory-voices/staging", list_staging);
  app.post("/dev/factory-voices/staging", create_staging);
  app.patch("/dev/factory-voices/staging/{voice_id}", update_staging);
  app.del("/dev/factory-voices/staging/{voice_id}", delete_staging);
}

}  // namespace ondara::sidecar::routes
