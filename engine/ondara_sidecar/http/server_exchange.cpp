/*
 * Translates between cpp-httplib's request and response objects and the application's own. On the
 * way in, to_request copies the parsed request, preferring headers read from the raw head by
 * sent_headers, and two body readers push the body into a sink on demand, at most once per
 * BodyReading. On the way out, write_response hands over a finished body or a stream, whose
 * producer and end callback live in a StreamState shared by the transport's callbacks. The body
 * readers refer to cpp-httplib's objects and must not outlive them.
 */
#include "ondara_sidecar/http/server_exchange.hpp"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::http::detail {
namespace {

// Headers cpp-httplib adds to every request it parses; they are not the client's.
constexpr std::array<const char*, 4> kTransportHeaders = {"REMOTE_ADDR", "REMOTE_PORT",
                                                          "LOCAL_ADDR", "LOCAL_PORT"};
// Response headers that framing owns.
constexpr std::array<const char*, 4> kFramingHeaders = {"Content-Length", "Transfer-Encoding",
                                                        "Connection", "Content-Type"};

// True when `name` is one of `names`, compared without regard to case.
template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&name](const char* own) { return strcasecmp(own, name.c_str()) == 0; });
}

// Fallback for when the raw head is not at hand. The filter goes by name alone, so a client header
// called "remote_addr" is dropped too.
Headers request_headers(const httplib::Request& source) {
  Headers headers;
  for (const auto& header : source.headers) {
    if (!is_one_of(kTransportHeaders, header.first)) headers.emplace(header);
  }
  return headers;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// "0" and "000" are zero lengths. An empty value or "+0" is not, so announces_body counts those as
// a body.
bool is_zero_length(const std::string& value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c == '0'; });
}

// Remembers the first failed write: from then on each write returns false without reaching the
// transport, even if the producer ignores the result. An empty piece succeeds without being passed
// on, since a chunk of size zero means the end in chunked coding.
class SinkAdapter final : public StreamSink {
 public:
  explicit SinkAdapter(httplib::DataSink& sink) : sink_(sink) {}
  bool write(std::string_view bytes) override {
    if (failed_) return false;
    if (bytes.empty()) return true;
    failed_ = !sink_.write(bytes.data(), bytes.size());
    return !failed_;
  }
  bool is_writable() const override { return !failed_ && sink_.is_writable(); }
  bool failed() const { return failed_; }

 private:
  httplib::DataSink& sink_;
  bool failed_ = false;
};

// A streamed body in flight. The request stays alive until the stream has ended.
struct StreamState {
  std::shared_ptr<Request> request;
  std::function<bool(StreamSink&)> producer;
  std::function<void()> on_end;
  std::once_flag ended;

  // A stream of declared length ends when that many bytes went out; one that stops sooner has
  // failed.
  bool provide(httplib::DataSink& sink, bool chunked) {
    SinkAdapter out(sink);
    bool more = false;
    try {
      more = producer(out);
    } catch (const std::exception& error) {
      log::get()->error("http.stream_failed path={} error={}", request->path, error.what());
      return false;
    } catch (...) {
      log::get()->error("http.stream_failed path={}", request->path);
      return false;
    }
    // Tested before `more`, because a producer may ignore a failed write and still ask to go on.
    if (out.failed()) return false;
    if (more) return true;
    if (!chunked) return false;
    // Completes the chunked body so the client can tell a finished stream from a broken one. The
    // failure paths above return without it.
    sink.done();
    return true;
  }

  void end() {
    // Exceptions are caught inside the callable: one that escaped would leave the flag unset, and
    // a later end() would run on_end again.
    std::call_once(ended, [this] {
      if (!on_end) return;
      try {
        on_end();
      } catch (const std::exception& error) {
        log::get()->error("http.stream_end_failed path={} error={}", request->path, error.what());
      } catch (...) {
        log::get()->error("http.stream_end_failed path={}", request->path);
      }
    });
  }
};

// The body length a response declares in "Content-Length", when that is one decimal number.
std::optional<std::size_t> declared_length(const Response& response) {
  const auto value = response.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::size_t length = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, length);
  // The whole value must be digits that fit: "12" gives 12, while "12 ", "-5" and an overflowing
  // number give nullopt.
  if (error != std::errc() || stop != end) return std::nullopt;
  return length;
}

}  // namespace

// Reads header fields from the raw request head up to the first blank line. A line that does not
// end in CRLF, or has no colon, is skipped. The name is kept as sent, blanks before the colon
// included.
Headers sent_headers(std::string_view head) {
  Headers headers;
  bool request_line = true;
  while (!head.empty()) {
    const auto newline = head.find('\n');
    std::string_view line =
        head.substr(0, newline == std::string_view::npos ? head.size() : newline + 1);
    head.remove_prefix(line.size());
    // The exchange has to come first: it clears the flag even when the request line lacks its
    // CRLF, so the next line is not mistaken for the request line.
    if (std::exchange(request_line, false) || !line.ends_with("\r\n")) continue;
    line.remove_suffix(2);
    if (line.empty()) break;
    // The first colon splits the line, so "Host: a:80" keeps "a:80" as its value.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && is_blank(value.front())) value.remove_prefix(1);  // the separator
    const std::string_view trimmed = trim_blanks(value);
    // A value of nothing but blanks keeps those after the separator: "X:" followed by three spaces
    // yields two spaces, while "X:  b " yields "b".
    headers.emplace(std::string(line.substr(0, colon)),
                    std::string(trimmed.empty() ? value : trimmed));
  }
  return headers;
}

std::shared_ptr<Request> to_request(const httplib::Request& source, std::optional<Headers> sent) {
  auto request = std::make_shared<Request>();
  request->method = source.method;
  request->path = source.path;
  // Keeps the raw text after the first '?', so "/a?x=1?y" gives "x=1?y"; the parsed parameters go
  // into `query` below.
  if (const auto mark = source.target.find('?'); mark != std::string::npos) {
    request->query_string = source.target.substr(mark + 1);
  }
  request->headers = sent ? std::move(*sent) : request_headers(source);
  for (const auto& [name, value] : source.params) request->query.emplace(name, value);
  if (!source.remote_addr.empty()) request->client_host = source.remote_addr;
  request->client_port = source.remote_port;
  request->preread_body = source.body;
  return request;
}
// True when the request announces body bytes (a non-zero Content-Length or any
// Transfer-Encoding).
bool announces_body(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  if (!request.has_header("Content-Length")) return false;
  // Repeated Content-Length fields count as a body whatever they say, since the lookup on the next
  // line reads just one of them.
  return request.get_header_value_count("Content-Length") > 1 ||
         !is_zero_length(request.get_header_value("Content-Length"));
}

RawBodyReader content_reader_body(const httplib::Request& source,
                                  const httplib::ContentReader& reader,
                                  std::shared_ptr<BodyReading> state) {
  return [&source, &reader, state](const BodySink& sink) {
    // The connection's bytes can be read once, so a later call gets the stored result and its sink
    // receives nothing.
    if (state->called) return state->result;
    state->called = true;
    if (!state->announced) return true;
    const bool chunked =
        strcasecmp(source.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
    // A body without Content-Length that is not chunked would run to the end of the connection.
    if (source.has_header("Transfer-Encoding") ? !chunked : !source.has_header("Content-Length")) {
      // Transfer-Encoding takes precedence over Content-Length here, and its value must be exactly
      // "chunked" in any case: "gzip, chunked" is refused before a byte is read.
      return state->result = false;
    }
    bool stopped = false;
    state->result = reader([&](const char* data, std::size_t size) {
      stopped = !sink(data, size);
      return !stopped;
    });
    // Success of the reader is not enough: the body is complete only if the sink also accepted
    // each piece.
    state->complete = state->result && !stopped;
    return state->result;
  };
}

RawBodyReader preread_body(const httplib::Request& source, std::shared_ptr<BodyReading> state) {
  // cpp-httplib reads no body of these methods; bytes the client announced stay unread.
  return [&source, state](const BodySink& sink) {
    if (state->called) return state->result;
    state->called = true;
    // The sink gets the whole body in one piece and is not called for an empty one.
    if (!source.body.empty()) sink(source.body.data(), source.body.size());
    return true;
  };
}

void write_response(Response response, std::shared_ptr<Request> request, httplib::Response& out) {
  out.status = response.status;
  for (const auto& header : response.headers) {
    // Content-Type is left out here because it is set separately below; copying it as well would
    // send it twice. emplace keeps repeated names, such as several Set-Cookie headers.
    if (!is_one_of(kFramingHeaders, header.first)) out.headers.emplace(header);
  }
  const std::string content_type = response.header("Content-Type").value_or("");
  const auto length = declared_length(response);
  if (!response.stream) {
    out.body = std::move(response.body);
    if (!content_type.empty()) out.set_header("Content-Type", content_type);
    // A HEAD answer announces the length of the body it leaves out.
    if (request->method == "HEAD" && out.body.empty() && length) {
      out.set_header("Content-Length", std::to_string(*length));
    }
    return;
  }
  auto state = std::make_shared<StreamState>();
  state->request = std::move(request);
  state->producer = std::move(response.stream);
  state->on_end = std::move(response.on_stream_end);
  // A stream of declared length goes out with that Content-Length (never compressed or cut to a
  // range); any other stream in chunked coding.
  if (length && *length > 0) {
    // Both callbacks hold `state`, which keeps the producer and request alive after this function
    // returns. The offset and length arguments are ignored, so the producer must keep track of its
    // own position.
    out.set_content_provider(
        *length, content_type,
        [state](std::size_t, std::size_t, httplib::DataSink& sink) {
          return state->provide(sink, false);
        },
        [state](bool) { state->end(); });
    return;
  }
  // A declared length of 0, or one that declared_length rejects, also ends up here, and the
  // producer is still asked for data.
  out.set_chunked_content_provider(
      content_type,
      [state](std::size_t, httplib::DataSink& sink) { return state->provide(sink, true); },
      [state](bool) { state->end(); });
}

}  // namespace ondara::sidecar::http::detail
