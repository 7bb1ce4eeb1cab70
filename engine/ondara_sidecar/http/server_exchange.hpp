#pragma once
// Requests and answers between cpp-httplib and the application: the request made from
// cpp-httplib's, its body readers, and the answer written back. The transport's own.

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"

namespace ondara::sidecar::http::detail {

// The body as the transport hands it over, read at most once.
struct BodyReading {
  bool announced = false;
  bool called = false;
  bool result = true;
  bool complete = false;  // no announced byte is left unread
};

// The header lines of a request head (its request line, header lines and empty line) as the
// client sent them. A line is read as cpp-httplib reads it (one that does not end in CRLF is
// skipped, blanks around the value are not part of it), but the value is kept undecoded, and a
// header with nothing after its colon but blanks is kept: empty when there is at most the one
// separating blank, else the blanks behind that one.
Headers sent_headers(std::string_view head);

// The application's request; its headers are the `sent` ones when given, else cpp-httplib's.
std::shared_ptr<Request> to_request(const httplib::Request& source, std::optional<Headers> sent);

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
