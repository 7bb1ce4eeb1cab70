#pragma once
// One HTTP response: a whole body, or a streamed body written through a sink.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/http/http_errors.hpp"
#include "ondara_sidecar/http/request.hpp"

namespace ondara::sidecar::http {

class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // False when the client has gone away.
  virtual bool write(std::string_view bytes) = 0;
  virtual bool is_writable() const = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A streamed body: called again and again until it returns false (the stream is complete),
  // the sink fails or it throws (the stream ends unfinished). Absent for a whole body. It runs
  // after every layer has returned; the transport keeps the request alive until the stream ends.
  // A HEAD request never calls it. With a "Content-Length" header the stream must write exactly
  // that many bytes and goes out with that length; without one it goes out chunked. A HEAD
  // answer without a stream keeps the "Content-Length" it sets.
  std::function<bool(StreamSink&)> stream;
  // Called once when a streamed body ends for any reason (complete, failed, client gone).
  // Layers that wrap it keep the old callback and call it first. The request the response
  // answers outlives the stream: the stream and this callback may still use it.
  std::function<void()> on_stream_end;
  // Close the connection after this response ("Connection: close"), as for a refusal that left
  // body bytes unread. The transport also closes on its own whenever announced body bytes were
  // not all read.
  bool close_connection = false;

  void set_header(const std::string& name, const std::string& value);  // replaces
  std::optional<std::string> header(std::string_view name) const;
  // True when the content type begins "text/event-stream".
  bool is_event_stream() const;

  // Body written with the compact JSON writer, content type "application/json".
  static Response json(const nlohmann::ordered_json& body, int status = 200);
  static Response text(std::string body, std::string content_type, int status = 200);
  static Response event_stream(std::function<bool(StreamSink&)> producer, int status = 200);
};

}  // namespace ondara::sidecar::http
