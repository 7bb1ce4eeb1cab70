/*
 * Sends HTTP requests to an engine on the loopback address through one httplib client held for the
 * object's life. The verb methods all pass the caller's headers through with_token, which asks
 * current_token for the file's present content, so a token that changes between two requests is
 * picked up without a new client.
 */
#include "support/engine_client.hpp"

#include <fstream>
#include <sstream>

namespace ondara::test {

int status_of(const httplib::Result& result) { return result ? result->status : -1; }

EngineClient::EngineClient(int port, std::optional<std::filesystem::path> token_file)
    : token_file_(std::move(token_file)),
      client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  client_->set_tcp_nodelay(true);
  client_->set_keep_alive(true);
  client_->set_connection_timeout(5, 0);
  // A reply that stalls for 60 seconds yields a result without a response, which status_of reports
  // as -1.
  client_->set_read_timeout(60, 0);
  client_->set_write_timeout(60, 0);
}

std::optional<std::string> EngineClient::current_token() const {
  if (!token_file_) return std::nullopt;
  std::ifstream in(*token_file_, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string token = text.str();
  const auto first = token.find_first_not_of(" \t\r\n");
  // A file of nothing but white space counts as no token. For " abc\n", first is 1 and last is 3,
  // so three characters are kept.
  if (first == std::string::npos) return std::nullopt;
  const auto last = token.find_last_not_of(" \t\r\n");
  return token.substr(first, last - first + 1);
}

httplib::Headers EngineClient::with_token(const httplib::Headers& headers) const {
  httplib::Headers all = headers;
  // Headers is a multimap, so emplace adds an entry and does not replace an X-Ondara-Token the
  // caller passed.
  if (auto token = current_token()) all.emplace("X-Ondara-Token", *token);
  return all;
}

httplib::Result EngineClient::get(const std::string& path, const httplib::Headers& headers) {
  return client_->Get(path, with_token(headers));
}

httplib::Result EngineClient::head(const std::string& path, const httplib::Headers& headers) {
  return client_->Head(path, with_token(headers));
}

httplib::Result EngineClient::post(const std::string& path, const std::string& body,
                                   const std::string& content_type,
                                   const httplib::Headers& headers) {
  // Body and content type are both strings, so swapping them would still compile; httplib wants
  // the headers ahead of both.
  return client_->Post(path, with_token(headers), body, content_type);
}

httplib::Result EngineClient::put(const std::string& path, const std::string& body,
                                  const std::string& content_type,
                                  const httplib::Headers& headers) {
  return client_->Put(path, with_token(headers), body, content_type);
}

httplib::Result EngineClient::patch(const std::string& path, const std::string& body,
                                    const std::string& content_type,
                                    const httplib::Headers& headers) {
  return client_->Patch(path, with_token(headers), body, content_type);
}

httplib::Result EngineClient::del(const std::string& path, const httplib::Headers& headers) {
  return client_->Delete(path, with_token(headers));
}

}  // namespace ondara::test
