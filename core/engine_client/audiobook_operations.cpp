/*
 * Expands the path templates of the operation table into request paths. audiobookPath copies the
 * literal text and asks AudiobookPathArguments::value for each placeholder; a name without a value
 * ends in missing, which throws.
 */
#include "core/engine_client/audiobook_operations.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ondara::core {
namespace {

[[noreturn]] void missing(const AudiobookOperation& operation, std::string_view name) {
  throw std::invalid_argument("the audiobook operation " + std::string(operation.name) +
                              " needs {" + std::string(name) + "}");
}

}  // namespace

// Template names differ from the field names (project_id reads book). An unknown name looks the
// same as an unset one, so a new placeholder needs a line here.
std::optional<QString> AudiobookPathArguments::value(std::string_view name) const {
  if (name == "project_id") return values_.book;
  if (name == "chapter_id") return values_.chapter;
  if (name == "run_id") return values_.run;
  if (name == "export_id") return values_.exportID;
  if (name == "job_id") return values_.job;
  if (name == "action") return values_.action;
  if (name == "ordinal") return values_.ordinal;
  if (name == "offset") return values_.offset;
  if (name == "revision") return values_.revision;
  return std::nullopt;
}

QString audiobookPath(const AudiobookOperation& operation,
                      const AudiobookPathArguments& arguments) {
  const std::string_view path = operation.path;
  QString formed;
  std::size_t at = 0;
  // For "/v1/jobs/{job_id}/cancel" with job "j7", open is 9 and close 16; "j7" is added and at
  // becomes 17. The next search finds no brace, so "/cancel" is copied and the loop ends.
  while (at < path.size()) {
    const std::size_t open = path.find('{', at);
    formed += QString::fromUtf8(path.data() + at,
                                static_cast<qsizetype>(std::min(open, path.size()) - at));
    if (open == std::string_view::npos) break;
    const std::size_t close = path.find('}', open);
    if (close == std::string_view::npos) missing(operation, path.substr(open));
    const std::string_view name = path.substr(open + 1, close - open - 1);
    const std::optional<QString> value = arguments.value(name);
    // Only an unset argument fails; an empty string counts as set and adds nothing.
    if (!value) missing(operation, name);
    formed += *value;
    at = close + 1;
  }
  return formed;
}

}  // namespace ondara::core
