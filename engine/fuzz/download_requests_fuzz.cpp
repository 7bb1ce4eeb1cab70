// Model download input: the bytes as a JSON body for the three request models of the download
// and install routes (read or refused with 422), and each line as an output line of the download
// child (decoded only when well formed, counts never negative).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/routes/model_fetch_routes.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const nlohmann::ordered_json body = nlohmann::ordered_json::parse(input, nullptr, false);
  if (!body.is_discarded()) {
    const auto refused = [](const OndaraError& error) {
      ondara::fuzz::check(error.status_code() == 422 && error.code() == "invalid_request",
                          "a bad body is a 422 invalid_request");
    };
    try {
      const auto request = model_fetch_routes::parse_model_download_request(body);
      ondara::fuzz::check(body.is_object() && body.at("model") == request.model,
                          "the model is taken as sent");
    } catch (const OndaraError& error) {
      refused(error);
    }
    try {
      model_fetch_routes::parse_cache_clear_request(body);
    } catch (const OndaraError& error) {
      refused(error);
    }
    try {
      model_fetch_routes::parse_runtime_install_request(body);
    } catch (const OndaraError& error) {
      refused(error);
    }
  }
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    if (const auto line =
            model_downloads::parse_child_line(std::string_view(input).substr(start, end - start))) {
      if (line->type == "progress") {
        ondara::fuzz::check(line->payload.at("downloaded_bytes").get<std::int64_t>() >= 0 &&
                                line->payload.at("total_bytes").get<std::int64_t>() >= 0,
                            "counts are not negative");
      }
    }
    start = end + 1;
  }
  return 0;
}
