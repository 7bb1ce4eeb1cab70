#pragma once
// Requests and answers between cpp-httplib and the application: the request made from
// cpp-httplib's, its body readers, and the answer written back. The transport's own.

#include <httplib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"

namespace ondara::sidecar::http::detail {

// Headers the transport hid from cpp-httplib, as the client sent them.
using HiddenHeaders = std::vector<std::pair<std::string, std::string>>;

// The body as the transport hands it over, read at most once.
struct BodyReading {
  bool announced = false;
  bool called = false;
  bool result = true;
  bool complete = false;  // no announced byte is left unread
};

// The application's request; the `hidden` headers (when not null) are among its headers.
std::shared_ptr<Request> to_request(const httplib::Request& source, const HiddenHeaders* hidden);

// True when the request announces body bytes (a non-zero Content-Length or any
// Transfer-Encoding).
bool announces_body(const httplib::Request& request);

// The body through cpp-httplib's reader, read once; false for an announced body that is not
// chunked and has no Content-Length, or has another Transfer-Encoding.
RawBodyReader content_reader_body(const httplib::Request& source,
                                  const httplib::ContentReader& reader,
                                  std::shared_ptr<BodyReading> state);
// The body cpp-httplib read before the handler, read once (methods it reads no body of).
RawBodyReader preread_body(const httplib::Request& source, std::shared_ptr<BodyReading> state);

// The answer in cpp-httplib's form; a streamed body keeps `request` alive until it has ended.
void write_response(Response response, std::shared_ptr<Request> request, httplib::Response& out);

}  // namespace ondara::sidecar::http::detail
