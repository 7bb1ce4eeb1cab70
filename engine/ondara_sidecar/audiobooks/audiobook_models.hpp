#pragma once
// Request models of the audiobook routes and the rules for their path, query and header values.
//
// Every model refuses keys it does not declare, at every level (list elements included). Types
// are strict JSON types; an optional field (std::optional) also takes null, any other field
// refuses null even when it has a default; lengths count code points and bounds are inclusive.
// A failure raises OndaraError 422 "invalid_request" with {loc, msg, type} details, like the
// other request models. `to_json` renders every field in declaration order, defaults included.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/http/request.hpp"

namespace ondara::sidecar::audiobooks::audiobook_models {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t MAX_TITLE_CHARS = 500;
inline constexpr std::int64_t MAX_CHAPTER_TEXT_CHARS = 100'000;
inline constexpr std::int64_t MAX_CHAPTER_ITEMS = 2000;
inline constexpr std::int64_t MAX_ID_CHARS = 100;
inline constexpr std::int64_t MIN_BUDGET = 32;
inline constexpr std::int64_t MAX_BUDGET = 600;
inline constexpr std::int64_t MAX_IDEMPOTENCY_KEY_CHARS = 120;
inline constexpr std::int64_t MAX_FILENAME_CHARS = 2000;

inline constexpr std::array<std::string_view, 4> EXPORT_FORMATS{"m4b", "m4a", "mp3", "wav"};
inline constexpr std::array<std::string_view, 3> RUN_ACTIONS{"pause", "resume", "cancel"};

struct CreateBook {
  std::string title;
  static CreateBook from_json(const Json& body);
  Json to_json() const;
  bool operator==(const CreateBook&) const = default;
};

struct UpdateBook {
  std::int64_t expected_revision = 0;
  std::string title;
  static UpdateBook from_json(const Json& body);
  Json to_json() const;
  bool operator==(const UpdateBook&) const = default;
};

struct AddChapter {
  std::int64_t expected_revision = 0;
  std::string title;
  std::string text;
  static AddChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const AddChapter&) const = default;
};

struct UpdateChapter {
  std::int64_t expected_revision = 0;
  std::optional<std::string> title;
  std::optional<std::string> text;
  static UpdateChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const UpdateChapter&) const = default;
};

struct UpdateSettings {
  std::int64_t expected_revision = 0;
  Json settings = Json::object();
  static UpdateSettings from_json(const Json& body);
  Json to_json() const;
  bool operator==(const UpdateSettings&) const = default;
};

struct CreatePlan {
  std::int64_t expected_revision = 0;
  std::optional<std::vector<std::string>> chapter_ids;
  std::int64_t budget = MAX_BUDGET;
  bool force_regenerate = false;
  static CreatePlan from_json(const Json& body);
  Json to_json() const;
  bool operator==(const CreatePlan&) const = default;
};

struct StartRun {
  std::string plan_id;
  std::optional<std::string> parent_run_id;
  static StartRun from_json(const Json& body);
  Json to_json() const;
  bool operator==(const StartRun&) const = default;
};

struct CreateExport {
  std::string format;  // one of EXPORT_FORMATS
  static CreateExport from_json(const Json& body);
  Json to_json() const;
  bool operator==(const CreateExport&) const = default;
};

struct CreateExportJob : CreateExport {
  std::string project_id;
  std::string run_id;
  static CreateExportJob from_json(const Json& body);
  Json to_json() const;
  bool operator==(const CreateExportJob&) const = default;
};

struct SelectTake {
  std::string generation_id;
  static SelectTake from_json(const Json& body);
  Json to_json() const;
  bool operator==(const SelectTake&) const = default;
};

// A chapter as a client sends it back after an import preview.
struct ImportedChapter {
  std::string title;
  std::string text;
  bool included = true;
  static ImportedChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const ImportedChapter&) const = default;
};

struct ApplyImport {
  std::int64_t expected_revision = 0;
  std::vector<ImportedChapter> chapters;
  static ApplyImport from_json(const Json& body);
  Json to_json() const;
  bool operator==(const ApplyImport&) const = default;
};

struct CreateImportedBook {
  std::string title;
  std::vector<ImportedChapter> chapters;
  static CreateImportedBook from_json(const Json& body);
  Json to_json() const;
  bool operator==(const CreateImportedBook&) const = default;
};

struct ReorderChapters {
  std::int64_t expected_structure_revision = 0;
  std::vector<std::string> chapter_ids;
  static ReorderChapters from_json(const Json& body);
  Json to_json() const;
  bool operator==(const ReorderChapters&) const = default;
};

struct IncludeChapter {
  std::int64_t expected_structure_revision = 0;
  bool included = false;
  static IncludeChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const IncludeChapter&) const = default;
};

struct SplitChapter {
  std::int64_t expected_structure_revision = 0;
  std::int64_t expected_chapter_revision = 0;
  std::int64_t offset = 0;
  std::string second_title;
  static SplitChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const SplitChapter&) const = default;
};

struct MergeChapter {
  std::int64_t expected_structure_revision = 0;
  std::int64_t expected_chapter_revision = 0;
  static MergeChapter from_json(const Json& body);
  Json to_json() const;
  bool operator==(const MergeChapter&) const = default;
};

// ---- path, query and header values (each refusal is the 422 "invalid_request") ----

// An integer path segment.
std::int64_t path_integer(const http::Request& request, const std::string& name);
// An integer query value; without a fallback the value is required.
std::int64_t query_integer(const http::Request& request, const std::string& name,
                           std::optional<std::int64_t> fallback);
// The "Idempotency-Key" header, 1 to 120 characters.
std::string idempotency_key(const http::Request& request);
// The "X-Ondara-Filename" header as sent, 1 to 2000 characters.
std::string filename_header(const http::Request& request);
// The "action" path segment: "pause", "resume" or "cancel".
std::string run_action(const http::Request& request);

// A percent-encoded file name: "%" and two hex digits become that byte, any other "%" and "+"
// stay as they are; the bytes are read as UTF-8 with each bad sequence as U+FFFD.
std::string decode_filename(std::string_view header);

}  // namespace ondara::sidecar::audiobooks::audiobook_models
