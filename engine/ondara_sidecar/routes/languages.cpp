/*
 * Answers a language search one page at a time: the query is checked, the whole match list is
 * fetched, and one window of it is returned as JSON. The checks run in the order scope, limit,
 * offset, and the first bad value ends the request before the search runs.
 */
#include "ondara_sidecar/routes/languages.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "ondara_sidecar/models/languages.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

constexpr std::int64_t kLanguagesDefaultLimit = 50;
constexpr std::int64_t kLanguagesMaxLimit = 200;

using http::refuse_input;

std::int64_t languages_integer_param(const http::Request& request, const char* name,
                                     std::int64_t fallback, std::int64_t minimum,
                                     std::optional<std::int64_t> maximum) {
  const auto text = request.query_param(name);
  if (!text) return fallback;
  std::int64_t value = 0;
  // The number must use up the whole text: "12abc", "1.5", "+5" and an empty value are refused,
  // and so is a number too large for 64 bits.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || error != std::errc() || end != text->data() + text->size())
    refuse_input("query", name, "Input should be a valid integer", "int_parsing");
  if (value < minimum)
    refuse_input("query", name,
                 "Input should be greater than or equal to " + std::to_string(minimum),
                 "greater_than_equal");
  if (maximum && value > *maximum)
    refuse_input("query", name, "Input should be less than or equal to " + std::to_string(*maximum),
                 "less_than_equal");
  return value;
}

http::Response search_languages(http::Request& request) {
  const auto scope = request.query_param("scope");
  if (scope && *scope != "omnivoice")
    refuse_input("query", "scope", "Input should be 'omnivoice'", "literal_error");
  const std::int64_t limit =
      languages_integer_param(request, "limit", kLanguagesDefaultLimit, 1, kLanguagesMaxLimit);
  const std::int64_t offset = languages_integer_param(request, "offset", 0, 0, std::nullopt);
  const auto rows = languages::search_omnivoice_language_options(request.query_param("q"));
  ordered_json data = ordered_json::array();
  const auto total = static_cast<std::int64_t>(rows.size());
  // Testing `i < total` first gives an empty page for an offset past the end, and means offset +
  // limit is only added up once offset is below total, so a huge offset cannot overflow the sum.
  for (std::int64_t i = offset; i < total && i < offset + limit; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    data.push_back(
        {{"id", row.language_id},
         {"name", row.display_name},
         {"iso_639_3", row.iso6393.empty() ? ordered_json(nullptr) : ordered_json(row.iso6393)}});
  }
  // With 120 rows and limit 50, offset 50 leaves 70 rows, so more follow; offset 100 leaves 20, so
  // none do.
  const bool has_more = offset < total && total - offset > limit;
  return http::Response::json(
      {{"object", "list"}, {"data", std::move(data)}, {"has_more", has_more}});
}

}  // namespace

void register_language_routes(http::Application& app) {
  app.get("/v1/languages", search_languages);
}

}  // namespace ondara::sidecar::routes
