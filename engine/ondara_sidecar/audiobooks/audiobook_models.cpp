/*
 * Turns JSON bodies into typed request records and back, and checks values taken from the path,
 * query and headers. A body goes through parse(), which runs the model's reader over a
 * FieldReader, gathers the problems and raises them together before a record can get out. Path,
 * query and header values are checked one at a time and refused at the first problem, in the same
 * error form. The checks concern shape and range only; whether a revision, id or offset fits the
 * stored book is not decided here.
 */
#include "ondara_sidecar/audiobooks/audiobook_models.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/percent_decoding.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::audiobook_models {
namespace {

using field_reader::FieldReader;
using field_reader::IntBounds;
using field_reader::Length;

// In these bounds the first value is the minimum and the second the maximum; std::nullopt leaves
// that side open. A title thus needs 1 to 500 characters, while a chapter text may be empty.
constexpr Length kTitle{1, MAX_TITLE_CHARS};
constexpr Length kText{std::nullopt, MAX_CHAPTER_TEXT_CHARS};
constexpr Length kId{1, MAX_ID_CHARS};
// No minimum: an empty string passes here, unlike with kId.
constexpr Length kOptionalId{std::nullopt, MAX_ID_CHARS};
constexpr Length kChapterItems{1, MAX_CHAPTER_ITEMS};
// An empty list passes as a scope, whereas kChapterItems demands at least one entry.
constexpr Length kChapterScope{std::nullopt, MAX_CHAPTER_ITEMS};
constexpr IntBounds kRevision{1, std::nullopt};
constexpr IntBounds kBudget{MIN_BUDGET, MAX_BUDGET};
// Starts at 1, so a split at the very beginning is refused. The upper bound is the general text
// limit, not the length of the chapter in question.
constexpr IntBounds kOffset{1, MAX_CHAPTER_TEXT_CHARS};

template <std::size_t N>
std::vector<std::string> choices_of(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

// Reads `body` with `read`, refusing undeclared keys; the 422 failure lists every problem.
template <class Model>
Model parse(const Json& body, Model (*read)(FieldReader&)) {
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems);
  // The record is built even when fields were wrong, so that one reply can name several problems;
  // such a record is dropped by the raise below.
  Model record = read(reader);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return record;
}

// Each reader ends with refuse_unread_members(): no model accepts a key it does not declare.
template <class Model>
Model strict(FieldReader& in, Model record) {
  // Has to come after the last field was read, since whatever is still unread counts as
  // undeclared. A new field that is not read before this call would be refused when a client sends
  // it.
  in.refuse_unread_members();
  return record;
}

using support::optional_text;

// A named function because it serves twice: for a chapter on its own and as the element reader of
// both import models, so list elements follow the same rules.
ImportedChapter read_chapter(FieldReader& in) {
  ImportedChapter out;
  out.title = in.required_string("title", kTitle);
  out.text = in.required_string("text", kText);
  out.included = in.boolean("included", true);
  return strict(in, std::move(out));
}

Json chapters_json(const std::vector<ImportedChapter>& chapters) {
  Json list = Json::array();
  for (const auto& chapter : chapters) list.push_back(chapter.to_json());
  return list;
}

// Raises a single problem located at {where, name}, such as {"query", "limit"}. It never returns,
// which is why callers may use their optional right after the test.
[[noreturn]] void refuse(const char* where, const std::string& name, const std::string& message,
                         const char* type) {
  field_reader::raise_invalid(
      Json::array({field_reader::problem(Json::array({where, name}), message, type)}));
}

std::optional<std::int64_t> parsed_integer(const std::string& text) {
  std::int64_t value = 0;
  // from_chars takes no leading space or plus sign, and the whole text must be used up: "-3" and
  // "007" are read as -3 and 7, while "+5", " 7" and "12a" give nothing. A number beyond 64 bits
  // gives nothing either.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr const char* kIntParsing =
    "Input should be a valid integer, unable to parse string as an integer";

// A header value of 1 to `max` characters (each header byte reads as one character).
std::string bounded_header(const http::Request& request, const std::string& name,
                           std::int64_t max) {
  // The lower-case name is only for the error location; the look-up uses the name as given.
  const std::string lower = support::ascii_lower(name);
  const auto value = request.header(name);
  if (!value) refuse("header", lower, "Field required", "missing");
  if (value->empty())
    refuse("header", lower, "String should have at least 1 character", "string_too_short");
  // Counts bytes, so a two-byte UTF-8 character uses up two of the `max` characters.
  if (static_cast<std::int64_t>(value->size()) > max) {
    refuse("header", lower, "String should have at most " + std::to_string(max) + " characters",
           "string_too_long");
  }
  return *value;
}

}  // namespace

CreateBook CreateBook::from_json(const Json& body) {
  // The reader captures nothing, which lets it convert to the plain function pointer that parse()
  // takes.
  return parse<CreateBook>(body, [](FieldReader& in) {
    CreateBook out;
    out.title = in.required_string("title", kTitle);
    return strict(in, std::move(out));
  });
}
// The outer braces hold name and value pairs, which nlohmann::json reads as an object; the same
// form is used by the other to_json methods.
Json CreateBook::to_json() const { return {{"title", title}}; }

UpdateBook UpdateBook::from_json(const Json& body) {
  return parse<UpdateBook>(body, [](FieldReader& in) {
    UpdateBook out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    out.title = in.required_string("title", kTitle);
    return strict(in, std::move(out));
  });
}
Json UpdateBook::to_json() const {
  return {{"expected_revision", expected_revision}, {"title", title}};
}

AddChapter AddChapter::from_json(const Json& body) {
  return parse<AddChapter>(body, [](FieldReader& in) {
    AddChapter out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    out.title = in.required_string("title", kTitle);
    // A missing text becomes the empty string, so a chapter can be added with a title alone.
    out.text = in.string("text", "", kText);
    return strict(in, std::move(out));
  });
}
Json AddChapter::to_json() const {
  return {{"expected_revision", expected_revision}, {"title", title}, {"text", text}};
}

UpdateChapter UpdateChapter::from_json(const Json& body) {
  return parse<UpdateChapter>(body, [](FieldReader& in) {
    UpdateChapter out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    // Missing and null both give an empty optional, and to_json writes both as null. A body with
    // nothing but the revision is accepted here.
    out.title = in.optional_string("title", kTitle);
    out.text = in.optional_string("text", kText);
    return strict(in, std::move(out));
  });
}
Json UpdateChapter::to_json() const {
  return {{"expected_revision", expected_revision},
          {"title", support::optional_text(title)},
          {"text", support::optional_text(text)}};
}

UpdateSettings UpdateSettings::from_json(const Json& body) {
  return parse<UpdateSettings>(body, [](FieldReader& in) {
    UpdateSettings out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    // Only asks for an object; no key inside `settings` is named or checked by this reader.
    out.settings = in.required_object("settings");
    return strict(in, std::move(out));
  });
}
Json UpdateSettings::to_json() const {
  return {{"expected_revision", expected_revision}, {"settings", settings}};
}

CreatePlan CreatePlan::from_json(const Json& body) {
  return parse<CreatePlan>(body, [](FieldReader& in) {
    CreatePlan out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    // An empty optional (missing or null) and an empty list are both accepted and stay distinct,
    // in to_json as well.
    out.chapter_ids = in.optional_string_list("chapter_ids", kChapterScope);
    // Defaults to the maximum, 600. Both ends are allowed: 32 and 600 pass, 31 and 601 are
    // refused.
    out.budget = in.integer("budget", MAX_BUDGET, kBudget);
    out.force_regenerate = in.boolean("force_regenerate", false);
    return strict(in, std::move(out));
  });
}
Json CreatePlan::to_json() const {
  return {{"expected_revision", expected_revision},
          {"chapter_ids", chapter_ids ? Json(*chapter_ids) : Json(nullptr)},
          {"budget", budget},
          {"force_regenerate", force_regenerate}};
}

StartRun StartRun::from_json(const Json& body) {
  return parse<StartRun>(body, [](FieldReader& in) {
    StartRun out;
    out.plan_id = in.required_string("plan_id", kId);
    // Optional, and an empty string is accepted as well; it is kept apart from a missing value.
    out.parent_run_id = in.optional_string("parent_run_id", kOptionalId);
    return strict(in, std::move(out));
  });
}
Json StartRun::to_json() const {
  return {{"plan_id", plan_id}, {"parent_run_id", support::optional_text(parent_run_id)}};
}

CreateExport CreateExport::from_json(const Json& body) {
  return parse<CreateExport>(body, [](FieldReader& in) {
    CreateExport out;
    // The choices come from EXPORT_FORMATS, so a format added there is accepted here and in
    // CreateExportJob.
    out.format = in.required_choice("format", choices_of(EXPORT_FORMATS));
    return strict(in, std::move(out));
  });
}
Json CreateExport::to_json() const { return {{"format", format}}; }

CreateExportJob CreateExportJob::from_json(const Json& body) {
  // Reads the inherited `format` itself instead of calling CreateExport::from_json, which would
  // refuse "project_id" and "run_id" as undeclared keys.
  return parse<CreateExportJob>(body, [](FieldReader& in) {
    CreateExportJob out;
    out.format = in.required_choice("format", choices_of(EXPORT_FORMATS));
    out.project_id = in.required_string("project_id", kId);
    out.run_id = in.required_string("run_id", kId);
    return strict(in, std::move(out));
  });
}
// Hides the base's to_json rather than overriding it: called through a CreateExport reference,
// only "format" would be written.
Json CreateExportJob::to_json() const {
  return {{"format", format}, {"project_id", project_id}, {"run_id", run_id}};
}

SelectTake SelectTake::from_json(const Json& body) {
  return parse<SelectTake>(body, [](FieldReader& in) {
    SelectTake out;
    out.generation_id = in.required_string("generation_id", kId);
    return strict(in, std::move(out));
  });
}
Json SelectTake::to_json() const { return {{"generation_id", generation_id}}; }

ImportedChapter ImportedChapter::from_json(const Json& body) {
  return parse<ImportedChapter>(body, read_chapter);
}
Json ImportedChapter::to_json() const {
  return {{"title", title}, {"text", text}, {"included", included}};
}

ApplyImport ApplyImport::from_json(const Json& body) {
  return parse<ApplyImport>(body, [](FieldReader& in) {
    ApplyImport out;
    out.expected_revision = in.required_integer("expected_revision", kRevision);
    // Takes 1 to 2000 chapters, each read by read_chapter with its own bounds and its own refusal
    // of unknown keys.
    out.chapters = in.model_list<ImportedChapter>("chapters", read_chapter, true, kChapterItems);
    return strict(in, std::move(out));
  });
}
Json ApplyImport::to_json() const {
  return {{"expected_revision", expected_revision}, {"chapters", chapters_json(chapters)}};
}

CreateImportedBook CreateImportedBook::from_json(const Json& body) {
  // Unlike ApplyImport it carries a title and no expected revision, and a body that sends one is
  // refused.
  return parse<CreateImportedBook>(body, [](FieldReader& in) {
    CreateImportedBook out;
    out.title = in.required_string("title", kTitle);
    out.chapters = in.model_list<ImportedChapter>("chapters", read_chapter, true, kChapterItems);
    return strict(in, std::move(out));
  });
}
Json CreateImportedBook::to_json() const {
  return {{"title", title}, {"chapters", chapters_json(chapters)}};
}

ReorderChapters ReorderChapters::from_json(const Json& body) {
  return parse<ReorderChapters>(body, [](FieldReader& in) {
    ReorderChapters out;
    out.expected_structure_revision = in.required_integer("expected_structure_revision", kRevision);
    // Only the number of ids is bounded, 1 to 2000; repeated or unknown ids are not noticed here.
    out.chapter_ids = in.required_string_list("chapter_ids", kChapterItems);
    return strict(in, std::move(out));
  });
}
Json ReorderChapters::to_json() const {
  return {{"expected_structure_revision", expected_structure_revision},
          {"chapter_ids", chapter_ids}};
}

IncludeChapter IncludeChapter::from_json(const Json& body) {
  return parse<IncludeChapter>(body, [](FieldReader& in) {
    IncludeChapter out;
    out.expected_structure_revision = in.required_integer("expected_structure_revision", kRevision);
    // Must be sent, whereas an imported chapter without "included" counts as included.
    out.included = in.required_boolean("included");
    return strict(in, std::move(out));
  });
}
Json IncludeChapter::to_json() const {
  return {{"expected_structure_revision", expected_structure_revision}, {"included", included}};
}

SplitChapter SplitChapter::from_json(const Json& body) {
  return parse<SplitChapter>(body, [](FieldReader& in) {
    SplitChapter out;
    // Two separate revisions are required, one for the structure and one for the chapter; neither
    // is compared with the other here.
    out.expected_structure_revision = in.required_integer("expected_structure_revision", kRevision);
    out.expected_chapter_revision = in.required_integer("expected_chapter_revision", kRevision);
    out.offset = in.required_integer("offset", kOffset);
    out.second_title = in.required_string("second_title", kTitle);
    return strict(in, std::move(out));
  });
}
Json SplitChapter::to_json() const {
  return {{"expected_structure_revision", expected_structure_revision},
          {"expected_chapter_revision", expected_chapter_revision},
          {"offset", offset},
          {"second_title", second_title}};
}

MergeChapter MergeChapter::from_json(const Json& body) {
  // The body holds only the two revisions, so it does not say which chapters are merged.
  return parse<MergeChapter>(body, [](FieldReader& in) {
    MergeChapter out;
    out.expected_structure_revision = in.required_integer("expected_structure_revision", kRevision);
    out.expected_chapter_revision = in.required_integer("expected_chapter_revision", kRevision);
    return strict(in, std::move(out));
  });
}
Json MergeChapter::to_json() const {
  return {{"expected_structure_revision", expected_structure_revision},
          {"expected_chapter_revision", expected_chapter_revision}};
}

std::int64_t path_integer(const http::Request& request, const std::string& name) {
  // A number past 64 bits is refused as unparsable here, in contrast to query_integer, which moves
  // it to the nearest bound.
  const auto value = parsed_integer(request.path_param(name));
  if (!value) refuse("path", name, kIntParsing, "int_parsing");
  return *value;
}

std::int64_t query_integer(const http::Request& request, const std::string& name,
                           std::optional<std::int64_t> fallback) {
  const auto text = request.query_param(name);
  if (!text) {
    // The fallback stands in for an absent parameter only. One that is present but empty goes on
    // to the parsing and is refused.
    if (fallback) return *fallback;
    refuse("query", name, "Field required", "missing");
  }
  auto value = parsed_integer(*text);
  if (!value) {
    // An integer past 64 bits goes on at the nearest bound: the repository refuses it itself.
    std::int64_t ignored = 0;
    // Parsed again only to learn why it failed. "99999999999999999999" is out of range and used up
    // to its end, so it becomes 9223372036854775807; with a minus sign it becomes the smallest
    // 64-bit value. "99999999999999999999x" stops before the "x" and is refused. Empty text gives
    // a different error, so front() is not reached for it.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ignored);
    if (error == std::errc::result_out_of_range && end == text->data() + text->size()) {
      value = text->front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
    }
  }
  if (!value) refuse("query", name, kIntParsing, "int_parsing");
  return *value;
}

std::string idempotency_key(const http::Request& request) {
  return bounded_header(request, "Idempotency-Key", MAX_IDEMPOTENCY_KEY_CHARS);
}

// The limit applies to the encoded text: "%C3%A9" counts as six characters although
// decode_filename makes one of it.
std::string filename_header(const http::Request& request) {
  return bounded_header(request, "X-Ondara-Filename", MAX_FILENAME_CHARS);
}

std::string run_action(const http::Request& request) {
  const std::string action = request.path_param("action");
  if (std::find(RUN_ACTIONS.begin(), RUN_ACTIONS.end(), action) == RUN_ACTIONS.end()) {
    // The message spells the actions out, so it has to change together with RUN_ACTIONS.
    refuse("path", "action", "Input should be 'pause', 'resume' or 'cancel'", "literal_error");
  }
  return action;
}

std::string decode_filename(std::string_view header) {
  // The whole text is decoded to bytes before UTF-8 is looked at, because one character may span
  // several escapes: "%C3%A9" gives the bytes C3 A9, which read as "é".
  const std::string bytes = support::percent_decoded(header);
  // The way through UTF-32 and back is what repairs bad input: "%FF" comes out as U+FFFD, so the
  // result is valid UTF-8.
  return unicode_text::to_utf8(unicode_text::to_u32(bytes));
}

}  // namespace ondara::sidecar::audiobooks::audiobook_models
