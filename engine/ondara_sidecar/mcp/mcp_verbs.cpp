/*
 * Publishes the catalogue of MCP tools and checks the arguments of a call against it. build_tools
 * assembles the descriptors, its own and those of dialogue_tools, through string() and tool();
 * TOOLS() keeps the result for the life of the process and TOOLS_BY_NAME() indexes a copy by name.
 * validate_arguments looks up the schema there and walks it with the recursive validate, so the
 * limits shown to clients are the limits enforced. The first violation ends the check with an
 * ArgumentError. Rules that validate does not read from a schema, such as oneOf, are coded by tool
 * name in validate_arguments.
 */
#include "ondara_sidecar/mcp/mcp_verbs.hpp"

#include <cmath>

#include "ondara_sidecar/mcp/mcp_scene_tools.hpp"
#include "ondara_sidecar/mcp/sound_actions.hpp"

namespace ondara::sidecar::mcp {
namespace {

using Json = nlohmann::ordered_json;

// With a start position of 0, rfind can match only at the beginning and does not search the rest
// of the text.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Speed range of text_to_speech and generate_dialogue. The dialogue project settings in
// mcp_scene_tools.cpp write the same two limits out on their own, so a change here does not reach
// them.
Json number_range() { return Json{{"type", "number"}, {"minimum", 0.5}, {"maximum", 2.0}}; }
// The limit counts code points, not bytes, because that is how validate measures a string.
Json max_length(long long n) { return string("", Json{{"maxLength", n}}); }
Json enum_of(std::vector<std::string> names) {
  return string("", Json{{"enum", std::move(names)}});
}
Json props(std::initializer_list<std::pair<const char*, Json>> members) {
  Json map = Json::object();
  for (const auto& [name, schema] : members) map[name] = schema;
  return map;
}

// Runs once, from TOOLS(). The push_back order is the order in which the tools are listed, with
// the dialogue project tools placed before clone_voice. Size limits of uploads appear only in
// descriptions; validate_arguments does not look at files.
Json build_tools() {
  const Json none = Json::object();
  const Json LANGUAGE =
      string("Display name, short code or alias; the HTTP service canonicalizes it.");
  const Json FILE_PATH =
      string("User-authorized local audio/video file path; uploaded as bytes, never JSON.");
  const Json JOB_ID = string("Job id returned by Ondara; poll until completed/failed/canceled.");
  const Json plain = string();

  Json tools = Json::array();
  tools.push_back(
      tool("list_audio_capabilities",
           "Discover slim manifest 0.2, limits, voice_selection and recommended_defaults. Use "
           "list_models for current readiness; do not assume a model is installed."));
  tools.push_back(
      tool("list_models",
           "List live models including runtime_readiness.ready and languages. Choose ready models. "
           "OmniVoice's auto/600+ summary is not a language list; use search_languages."));
  tools.push_back(
      tool("list_voices",
           "List slim voices. Filter by primary_language/gender/source_type to reduce context. VC "
           "targets must be factory/cloned/designed; presets are only for matching TTS.",
           props({{"source_type", plain},
                  {"primary_language", plain},
                  {"gender", plain},
                  {"status", plain}})));
  tools.push_back(tool(
      "search_languages",
      "Confirm/search long-tail OmniVoice languages without fetching the whole catalog; pass a "
      "display name, short code or alias.",
      props({{"q", plain}}), {"q"}));
  // The 2000 in the description is literal text and does not follow MAX_SPEECH_CHARS, so a change
  // to the constant needs a change to the wording too.
  tools.push_back(tool("text_to_speech",
                       "Synchronous speech; return registered artifact id/path/duration/media type "
                       "from response headers, never "
                       "audio bytes. Public text limit 2000 characters; send the whole script, "
                       "never truncate. Check health and "
                       "ready models first. Preset speakers use voice with "
                       "qwen3-tts-custom-voice/kokoro; managed voices use "
                       "voice_asset_id with qwen3-tts/omnivoice/chatterbox. Follow manifest "
                       "voice_selection. This synchronous "
                       "tool has no replay key; each call is new work. Defaults are handled by "
                       "HTTP; do not guess tuning "
                       "parameters.",
                       props({{"input", max_length(MAX_SPEECH_CHARS)},
                              {"model", plain},
                              {"model_ref", plain},
                              {"voice", plain},
                              {"voice_asset_id", plain},
                              {"language", LANGUAGE},
                              {"instructions", max_length(1000)},
                              {"response_format", enum_of({"wav", "mp3", "ogg", "opus", "flac"})},
                              {"speed", number_range()}}),
                       {"input"}));
  // No single argument is required, since either source will do. The oneOf states the choice: with
  // both sources present both branches match, with neither present none does, and oneOf accepts
  // exactly one match. validate does not read oneOf, so validate_arguments repeats the rule in
  // code for this tool name.
  tools.push_back(tool(
      "transcribe_media",
      "Submit a local file upload or a managed source_artifact_id to async transcription; return "
      "the job "
      "snapshot immediately after submission. Poll get_audio_job for result and subtitle "
      "artifacts. Limit "
      "256MiB for entire request including multipart overhead. Choose a ready STT model whose "
      "languages support "
      "the hint, or omit language. Use idempotency_key for safe retries. Check get_service_status "
      "first; do not "
      "submit while runtime.mlx_busy is true.",
      props({{"file_path", FILE_PATH},
             {"source_artifact_id", string("Managed input ID; requires the local App credential.")},
             {"model", plain},
             {"model_ref", plain},
             {"language", LANGUAGE},
             {"response_format", enum_of({"json", "text", "srt", "vtt"})},
             {"timestamp_granularity", enum_of({"segment", "unit"})},
             {"include_artifacts", Json{{"type", "boolean"}}},
             {"idempotency_key", max_length(128)}}),
      {},
      Json{{"oneOf", Json::array({Json{{"required", {"file_path"}}},
                                  Json{{"required", {"source_artifact_id"}}}})}}));
  // Each branch also forbids the other source, so a call with both fails both branches. The
  // `pattern` on voice_asset_id is published for clients, while validate answers it with
  // voice_identifier; the expression and that function have to change together.
  tools.push_back(tool(
      "convert_voice",
      "Submit async waveform voice conversion; return job immediately, then poll get_audio_job "
      "(input/target "
      "validation can fail in the job). Exactly one source: local file uploaded as raw bytes, or "
      "source_artifact_id with empty body; never JSON. Target voice_asset_id must be "
      "factory/cloned/designed "
      "with managed reference audio, never preset. Limit 256MiB request body. Reuse "
      "idempotency_key for "
      "retries. Check ready VC model and runtime.mlx_busy.",
      props({{"file_path", FILE_PATH},
             {"source_artifact_id", plain},
             {"voice_asset_id", string("", Json{{"pattern", "^(factory|cloned|designed):.+$"}})},
             {"conversion_model", plain},
             {"conversion_model_ref", plain},
             {"source_display_name", plain},
             {"idempotency_key", max_length(128)}}),
      {"voice_asset_id"},
      Json{{"oneOf", Json::array({Json{{"required", {"file_path"}},
                                       {"not", Json{{"required", {"source_artifact_id"}}}}},
                                  Json{{"required", {"source_artifact_id"}},
                                       {"not", Json{{"required", {"file_path"}}}}}})}}));
  tools.push_back(
      tool("get_audio_job",
           "Fetch live job snapshot, progress, result artifacts or structured failure. Poll "
           "asynchronously; terminal statuses are completed/failed/canceled.",
           props({{"job_id", JOB_ID}}), {"job_id"}));
  tools.push_back(tool(
      "cancel_audio_job",
      "Request cancellation through the shared HTTP job system. Native inference may finish its "
      "current call before cancellation releases the runtime.",
      props({{"job_id", JOB_ID}}), {"job_id"}));
  tools.push_back(tool(
      "get_service_status",
      "Check health and runtime.mlx_busy/active_job_id/queued_gpu_jobs before GPU work. If "
      "unreachable, ask the user to open Ondara and wait for its engine; do not launch the app "
      "or repeatedly retry."));
  // candidate_count is an integer for validate in the strict sense: 2 passes, 2.0 and 4 are
  // refused.
  tools.push_back(tool(
      "design_voice",
      "Design 1\u20133 persistent voice candidates asynchronously. Provide a voice description, "
      "sample text and "
      "idempotency_key. Query get_audio_job for candidate ids and previews, then use "
      "save_voice_candidate. Qwen "
      "VoiceDesign accepts free-form descriptions; OmniVoice accepts only comma-separated "
      "attributes (e.g. male, "
      "middle-aged, low pitch). Check ready voice_design models; no automatic model download. "
      "Preview/verify "
      "sample content before saving: completed means inference finished, not that quality passed.",
      props({{"design_text", max_length(1000)},
             {"sample_text", max_length(2000)},
             {"language", LANGUAGE},
             {"origin_model_id", plain},
             {"candidate_count", Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 3}}},
             {"idempotency_key", max_length(128)}}),
      {"design_text", "sample_text", "idempotency_key"}));
  // style_tags has a maxItems but no minItems, so an empty array is accepted, while an empty or
  // blank tag inside it is not.
  tools.push_back(tool(
      "save_voice_candidate",
      "Save the chosen preview using candidate_id; returns a stable designed voice id for "
      "voice_asset_id in "
      "speech/dialogue. No regeneration or file paths. Same candidate and metadata replay the "
      "voice; changed "
      "metadata conflict. Voice appears in the shared Library.",
      props({{"candidate_id", plain},
             {"display_name", max_length(80)},
             {"summary", max_length(280)},
             {"gender", max_length(24)},
             {"style_tags", Json{{"type", "array"}, {"items", max_length(80)}, {"maxItems", 8}}}}),
      {"candidate_id", "display_name"}));
  tools.push_back(tool("get_voice",
                       "Read one voice by stable id, omitting private reference paths.",
                       props({{"voice_id", plain}}), {"voice_id"}));
  // Schema of one dialogue line. validate applies it to each element of `items` and refuses a
  // field that is not listed, so a new per-line option must be added here before a client can send
  // it.
  Json item = Json::object();
  item["type"] = "object";
  item["additionalProperties"] = false;
  item["required"] = Json::array({"id", "text"});
  item["properties"] = props({{"id", max_length(80)},
                              {"text", max_length(2000)},
                              {"speaker_id", max_length(80)},
                              {"voice", plain},
                              {"voice_asset_id", plain},
                              {"language", LANGUAGE},
                              {"instructions", max_length(1000)}});
  // The schema cannot say that item ids are unique or that regenerate_item_ids refers to them;
  // validate_arguments checks both after the schema has passed.
  tools.push_back(
      tool("generate_dialogue",
           "Generate dialogue asynchronously: permanent segments, merged WAV and manifest. Supply "
           "ordered items with "
           "id, text, optional speaker_id and voice/voice_asset_id. One model per batch: presets "
           "require matching "
           "models; managed voices require a reference-capable model. Use idempotency_key to "
           "safely replay a "
           "submission. For edits pass reuse_job_id and the full desired script: unchanged audio "
           "is reused; "
           "changed/missing items regenerate. regenerate_item_ids forces specific takes. The "
           "original job stays "
           "immutable. Poll get_audio_job; check result.delivery_ready (partial failures are not "
           "ready). Produces "
           "sequential audio. Video alignment and speaker detection are unavailable.",
           props({{"model", plain},
                  {"model_ref", plain},
                  {"voice", plain},
                  {"voice_asset_id", plain},
                  {"language", LANGUAGE},
                  {"instructions", max_length(1000)},
                  {"speed", number_range()},
                  {"idempotency_key", max_length(128)},
                  {"reuse_job_id", JOB_ID},
                  {"regenerate_item_ids",
                   Json{{"type", "array"}, {"items", max_length(80)}, {"maxItems", 200}}},
                  {"items",
                   Json{{"type", "array"}, {"minItems", 1}, {"maxItems", 200}, {"items", item}}}}),
           {"items", "idempotency_key"}));
  // These adapters give the dialogue tools the same string() and tool() as the entries above, so
  // their strings also get minLength 1 and their descriptors the same annotations.
  auto string_builder = [](const std::string& description, const Json& constraints) {
    return string(description, constraints);
  };
  auto tool_builder = [](const std::string& name, const std::string& description,
                         const Json& properties, const std::vector<std::string>& required,
                         const Json& extra) {
    return tool(name, description, properties, required, extra);
  };
  // The returned vector is a temporary that lives until the loop ends, so its descriptors can be
  // moved out instead of copied.
  for (Json& descriptor : dialogue_tools(tool_builder, string_builder))
    tools.push_back(std::move(descriptor));
  tools.push_back(tool(
      "clone_voice",
      "Save a supplied reference recording as a reusable Voice Asset; no model training. Provide "
      "file_path "
      "upload or source_artifact_id, exactly one. Sample must be 5\u201320 seconds, Provide "
      "matching "
      "reference_text and language. Upload limit: 16MiB including multipart. Use an "
      "idempotency_key; identical "
      "input replays the same voice, changed input conflicts. Returned cloned voice id works as "
      "voice_asset_id "
      "with reference-capable speech/VC models. Source audio is copied; no raw path or token is "
      "needed. No "
      "automatic transcription.",
      props({{"file_path", plain},
             {"source_artifact_id", max_length(120)},
             {"display_name", max_length(80)},
             {"reference_text", max_length(2000)},
             {"language", max_length(80)},
             {"idempotency_key", max_length(128)},
             {"summary", max_length(280)},
             {"gender", max_length(24)},
             {"style_tags", Json{{"type", "array"}, {"maxItems", 8}, {"items", max_length(32)}}}}),
      {"display_name", "reference_text", "language", "idempotency_key"},
      Json{{"oneOf", Json::array({Json{{"required", {"file_path"}}},
                                  Json{{"required", {"source_artifact_id"}}}})}}));
  return tools;
}

}  // namespace

// Constraints are copied last, so a caller can add members and also replace a preset one, for
// example raise minLength above 1.
Json string(const std::string& description, const Json& constraints) {
  Json property = Json::object();
  property["type"] = "string";
  property["minLength"] = 1;
  property["description"] = description;
  for (const auto& [key, value] : constraints.items()) property[key] = value;
  return property;
}

// Builds the full descriptor: name, description, input schema and annotations. `extra` is merged
// into the top level of the schema after the preset members and would replace one of the same
// name; transcribe_media uses it to add oneOf.
Json tool(const std::string& name, const std::string& description, const Json& properties,
          const std::vector<std::string>& required, const Json& extra) {
  Json schema = Json::object();
  schema["type"] = "object";
  // A tool without arguments gets an empty object here, never null. This and `required`, written
  // even as an empty array, let validate_arguments read both through const references, where
  // operator[] on a missing key is undefined.
  schema["properties"] = properties.is_object() ? properties : Json::object();
  schema["required"] = required;
  schema["additionalProperties"] = false;
  for (const auto& [key, value] : extra.items()) schema[key] = value;
  Json annotations = Json::object();
  // Derived from the name alone: get_voice is marked read-only, design_voice is not. A tool that
  // changes anything must therefore not start with one of these prefixes.
  annotations["readOnlyHint"] =
      starts_with(name, "list_") || starts_with(name, "get_") || starts_with(name, "search_");
  annotations["openWorldHint"] = false;
  if (name == "delete_dialogue_project") {
    annotations["destructiveHint"] = true;
    annotations["idempotentHint"] = true;
  }
  Json descriptor = Json::object();
  descriptor["name"] = name;
  descriptor["description"] = description;
  descriptor["inputSchema"] = std::move(schema);
  descriptor["annotations"] = std::move(annotations);
  return descriptor;
}

// A function-local static is built on the first call, with concurrent first calls waiting for it,
// and the reference stays valid until the process ends. The catalogue cannot change afterwards.
const Json& TOOLS() {
  static const Json tools = build_tools();
  return tools;
}

// Holds copies of the descriptors keyed by name. Names must be unique in the catalogue, since a
// later descriptor would replace an earlier one here while TOOLS() still listed both.
const Json& TOOLS_BY_NAME() {
  static const Json by_name = [] {
    Json map = Json::object();
    for (const auto& descriptor : TOOLS()) map[descriptor["name"].get<std::string>()] = descriptor;
    return map;
  }();
  return by_name;
}

// Joins two fixed names with the entries of SOUND_ACTIONS flagged `async`. A new asynchronous
// action in that table is picked up by its flag; a tool outside the table has to be added to the
// initial set.
const std::set<std::string>& ASYNC_TOOLS() {
  static const std::set<std::string> names = [] {
    std::set<std::string> set{"transcribe_media", "convert_voice"};
    for (const auto& [name, action] : SOUND_ACTIONS())
      if (action.async) set.insert(name);
    return set;
  }();
  return names;
}

namespace {

// Code points of valid UTF-8 text.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length and its low bits start the value. For C3 A9, n is 2,
    // C3 & 1F is 3, and the next byte adds 29 hex: (3 << 6) | 0x29 = E9, one code point for two
    // bytes.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
    for (int k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The white space that Python's str.isspace accepts.
bool is_blank(char32_t c) {
  // The second range takes in the separators 1C to 1F and the space itself. The range from 2000
  // stops at 200A, so a zero-width space (200B) does not count as blank.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Hand-written equivalent of the published pattern ^(factory|cloned|designed):.+$ for the
// `pattern` check in validate. "cloned:a1" passes, "cloned:" fails for its empty rest, and
// "preset:x" fails because no prefix fits.
bool voice_identifier(const std::string& value) {
  for (const char* prefix : {"factory:", "cloned:", "designed:"}) {
    if (value.rfind(prefix, 0) != 0) continue;
    std::string rest = value.substr(std::char_traits<char>::length(prefix));
    // The dot in the pattern does not match a line feed, so an identifier containing one is
    // refused. The first matching prefix decides the result, as no text can start with two of
    // them.
    return !rest.empty() && rest.find('\n') == std::string::npos;
  }
  return false;
}

// Formats the allowed names for an error message: active and trashed become ['active', 'trashed'].
// The members must be strings, or get throws a JSON type error.
std::string enum_text(const Json& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "'" + names[i].get<std::string>() + "'";
  }
  return out + "]";
}

// Limits and values are compared as double, so 0.5 and 200 go through the same code. Integers
// above 2^53 are rounded, but that cannot bring them back under limits as small as 1000000.
double number_of(const Json& value) { return value.get<double>(); }

// Being noreturn, it ends the check at once: code after a refused condition may rely on the
// condition having held.
[[noreturn]] void refuse(const std::string& message) { throw ArgumentError(message); }

// Returns normally when the value fits and throws at the first mismatch. `path` grows with the
// recursion, so a bad speaker in the third item is reported as items[2].speaker_id. The schema is
// const, which is why optional members are tested with contains before they are read.
void validate(const Json& value, const Json& schema, const std::string& path) {
  // One arm is a temporary, so the conditional yields a copy whose life the reference extends;
  // `type` stays valid even when the schema has none.
  const Json& type = schema.contains("type") ? schema["type"] : Json();
  // Handles a list of types, as in `instructions` of edit_dialogue_cue. Null passes if listed; any
  // other value is checked against the first type that is not null, so a second such type would
  // not be tried.
  if (type.is_array()) {
    bool nullable = false;
    std::string first;
    for (const auto& name : type) {
      if (name == "null")
        nullable = true;
      else if (first.empty())
        first = name.get<std::string>();
    }
    if (value.is_null() && nullable) return;
    // Only `type` is replaced in the copy, so the other constraints still apply: with ["string",
    // "null"] and maxLength 1000, a text of 1001 characters is refused.
    Json copy = schema;
    copy["type"] = first;
    return validate(value, copy, path);
  }
  // A schema without a type accepts any value. This is also what an array without `items` relies
  // on, since its elements get an empty schema.
  if (!type.is_string()) return;
  const std::string kind = type.get<std::string>();
  if (kind == "string") {
    if (!value.is_string()) refuse(path + " must be a nonempty string");
    const std::string& text = value.get_ref<const std::string&>();
    auto chars = code_points(text);
    // Starts as true, so an empty string, which has no code points, is refused together with one
    // made only of white space.
    bool blank = true;
    for (char32_t c : chars)
      if (!is_blank(c)) blank = false;
    if (blank) refuse(path + " must be a nonempty string");
    // Measured in code points: 80 letters of two bytes each still fit a maxLength of 80. The text
    // is refused, never shortened.
    if (schema.contains("maxLength") &&
        static_cast<double>(chars.size()) > number_of(schema["maxLength"]))
      refuse(path + " exceeds maxLength " + schema["maxLength"].dump() + "; do not truncate");
    if (schema.contains("enum")) {
      bool found = false;
      for (const auto& member : schema["enum"])
        if (member == value) found = true;
      if (!found) refuse(path + " must be one of " + enum_text(schema["enum"]));
    }
    if (schema.contains("pattern") && !voice_identifier(text))
      refuse(path + " must identify a factory/cloned/designed voice");
    // A nonblank text has at least one character, so the minLength of 1 set by string() is already
    // met here; only a larger value can refuse.
    if (schema.contains("minLength") &&
        static_cast<double>(chars.size()) < number_of(schema["minLength"]))
      refuse(path + " is shorter than minLength");
  } else if (kind == "boolean") {
    if (!value.is_boolean()) refuse(path + " must be a boolean");
  } else if (kind == "number" || kind == "integer") {
    const std::string message = path + " must be a finite number within the published range";
    // An integer is accepted where a number is asked for, but 1.0 is refused for an integer.
    // Booleans are a separate JSON type here, so true does not pass as 1.
    if (!(value.is_number_integer() || (kind == "number" && value.is_number_float())))
      refuse(message);
    double number = number_of(value);
    // NaN compares false with both limits and would slip through the range checks without this
    // test.
    if (!std::isfinite(number)) refuse(message);
    if (schema.contains("minimum") && number < number_of(schema["minimum"])) refuse(message);
    if (schema.contains("maximum") && number > number_of(schema["maximum"])) refuse(message);
  } else if (kind == "array") {
    const std::string message = path + " must be an array within the published item limit";
    if (!value.is_array()) refuse(message);
    double n = static_cast<double>(value.size());
    if (schema.contains("minItems") && n < number_of(schema["minItems"])) refuse(message);
    if (schema.contains("maxItems") && n > number_of(schema["maxItems"])) refuse(message);
    const Json items = schema.contains("items") ? schema["items"] : Json::object();
    for (std::size_t i = 0; i < value.size(); ++i)
      validate(value[i], items, path + "[" + std::to_string(i) + "]");
  } else if (kind == "object") {
    if (!value.is_object()) refuse(path + " must be an object");
    // Without `properties` the object may have no members at all. additionalProperties is not
    // consulted: nested objects are treated as closed in any case.
    const Json properties = schema.contains("properties") ? schema["properties"] : Json::object();
    // Unknown names are refused before the members are checked, so properties.at(name) in the last
    // loop always finds its schema.
    for (const auto& [name, member] : value.items())
      if (!properties.contains(name)) refuse("Unknown argument in " + path);
    if (schema.contains("required"))
      for (const auto& name : schema["required"])
        if (!value.contains(name.get<std::string>()))
          refuse("Missing required argument in " + path);
    for (const auto& [name, member] : value.items())
      validate(member, properties.at(name), path + "." + name);
  }
}

}  // namespace

// Returns an unchanged copy of the arguments; no defaults are filled in. The tool name must exist
// in the catalogue: for an unknown one, at() throws a JSON exception and not an ArgumentError.
// Names are checked first, then the choice of source, then the values, and last the relations
// between values.
Json validate_arguments(const std::string& name, const Json& arguments) {
  const Json& schema = TOOLS_BY_NAME().at(name)["inputSchema"];
  if (!arguments.is_object()) refuse("arguments must be an object");
  const Json& properties = schema["properties"];
  for (const auto& [argument, value] : arguments.items())
    if (!properties.contains(argument)) refuse("Unknown tool argument");
  for (const auto& required : schema["required"])
    if (!arguments.contains(required.get<std::string>())) refuse("Missing required tool argument");
  // The two presences are equal when both or neither source is given, and both cases are refused.
  // This enforces the oneOf of the three schemas, so another tool with such a choice has to be
  // named here.
  if ((name == "convert_voice" || name == "clone_voice" || name == "transcribe_media") &&
      arguments.contains("file_path") == arguments.contains("source_artifact_id"))
    refuse("Provide exactly one of file_path and source_artifact_id");
  // Each path starts with the bare argument name, so a message reads "speed must be ..." with no
  // prefix for the whole object.
  for (const auto& [argument, value] : arguments.items())
    validate(value, properties.at(argument), argument);
  // Has to follow the schema check, which guarantees that `items` is present and that each element
  // is an object with a string id; the unchecked reads below depend on it.
  if (name == "generate_dialogue") {
    std::set<std::string> ids;
    for (const auto& item : arguments["items"]) {
      std::string id = item["id"].get<std::string>();
      // insert reports false for an id already in the set: with ids a, b, a the third item is
      // refused.
      if (!ids.insert(id).second) refuse("Dialogue item ids must be unique");
    }
    // Compared with the complete set, so the order of ids is free: with items a and b, ["b"]
    // passes and ["c"] is refused. Naming the same id twice is accepted.
    if (arguments.contains("regenerate_item_ids"))
      for (const auto& id : arguments["regenerate_item_ids"])
        if (!ids.count(id.get<std::string>()))
          refuse("regenerate_item_ids must reference requested items");
  }
  return arguments;
}

}  // namespace ondara::sidecar::mcp
