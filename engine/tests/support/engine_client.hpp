#pragma once
// An HTTP client of an engine on 127.0.0.1. It reads the token file anew for every request and
// sends it in X-Ondara-Token (no token when the file is missing or when none was given).

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ondara::test {

// The response status, or -1 when no response came.
int status_of(const httplib::Result& result);

class EngineClient {
 public:
  EngineClient(int port, std::optional<std::filesystem::path> token_file);

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {});
  httplib::Result head(const std::string& path, const httplib::Headers& headers = {});
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& content_type = "application/json",
                       const httplib::Headers& headers = {});
  httplib::Result put(const std::string& path, const std::string& body,
                      const std::string& content_type = "application/json",
                      const httplib::Headers& headers = {});
  httplib::Result patch(const std::string& path, const std::string& body,
                        const std::string& content_type = "application/json",
                        const httplib::Headers& headers = {});
  httplib::Result del(const std::string& path, const httplib::Headers& headers = {});

  // The token as the file holds it now, stripped of surrounding white space.
  std::optional<std::string> current_token() const;

 private:
  httplib::Headers with_token(const httplib::Headers& headers) const;

  std::optional<std::filesystem::path> token_file_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace ondara::test
