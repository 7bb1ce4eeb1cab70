// The request layers (loopback guard, request id and audit, body limits) and the error handlers
// through the application's request entry, without a socket. The input is a request as text:
// "METHOD /path?query", header lines "Name: value", an empty line and the body. Its first byte
// chooses the peer address and whether the engine token and a loopback Host header are added.
// No request may end in a 500, and every answer carries a request id.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/local_key.hpp"

namespace {

using namespace ondara::sidecar;

constexpr std::array<const char*, 4> kPeers = {"127.0.0.1", "::1", "192.168.1.20", ""};

std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::unique_ptr<http::Application> make_app() {
  auto application = std::make_unique<http::Application>(http::AppInfo{"fuzz", "0", "fuzz"});
  application->get("/health", app::health);
  application->post(
      "/v1/echo", [](http::Request& request) { return http::Response::json(request.json_body()); });
  application->post("/v1/artifacts/import", [](http::Request& request) {
    return http::Response::json({{"size", request.body().size()}});
  });
  application->get("/v1/jobs/{job_id}", [](http::Request& request) {
    return http::Response::json({{"id", request.path_param("job_id")}});
  });
  app::add_request_layers(*application);
  return application;
}

http::Application& application() {
  static const std::unique_ptr<http::Application> instance = make_app();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every folder the engine writes lies in a fresh temporary folder.
  std::string root_template =
      (std::filesystem::temp_directory_path() / "ondara-fuzz-XXXXXX").string();
  const char* root = ::mkdtemp(root_template.data());
  if (!root) ondara::fuzz::fail("no temporary folder");
  const std::filesystem::path base(root);
  for (const auto& [name, folder] : {std::pair{"HOME", "home"},
                                     {"XDG_DATA_HOME", "data"},
                                     {"XDG_CACHE_HOME", "cache"},
                                     {"XDG_CONFIG_HOME", "config"},
                                     {"ONDARA_STATE_DIR", "state"},
                                     {"ONDARA_ARTIFACT_DIR", "artifacts"},
                                     {"ONDARA_CACHE_DIR", "engine-cache"}}) {
    ::setenv(name, (base / folder).c_str(), 1);
  }
  ::unsetenv("ONDARA_SIDECAR_ALLOWED_HOSTS");
  static_cast<void>(application());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  http::Request request;
  const std::string_view first = next_line(rest);
  const auto space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  const std::string_view target =
      space == std::string_view::npos ? std::string_view("/") : first.substr(space + 1);
  const auto mark = target.find('?');
  request.path = std::string(target.substr(0, mark));
  if (mark != std::string_view::npos) request.query_string = std::string(target.substr(mark + 1));
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    request.headers.emplace(
        std::string(line.substr(0, colon)),
        std::string(value.substr(std::min(value.find_first_not_of(' '), value.size()))));
  }
  if (flags & 1)
    request.headers.emplace(local_key::LOCAL_KEY_HEADER, local_key::ensure_local_key());
  if (flags & 2) request.headers.emplace("Host", "127.0.0.1:19280");
  if (const char* peer = kPeers[(flags >> 2) & 3]; *peer) request.client_host = peer;
  request.client_port = 40000;
  // The body arrives in pieces as the transport hands them over.
  const std::string body(rest);
  const std::size_t piece = 1 + (flags >> 4);
  request.raw_body = [&body, piece](const http::BodySink& sink) {
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!sink(body.data() + at, std::min(piece, body.size() - at))) return false;
    }
    return true;
  };

  const http::Response response = application().handle(request);
  ondara::fuzz::check(response.status != 500, "no request ends in a 500");
  const auto request_id = response.header(app::REQUEST_ID_HEADER);
  ondara::fuzz::check(request_id && request_id->starts_with("req_") && request_id->size() <= 64,
                      "every answer carries a request id");
  return 0;
}
