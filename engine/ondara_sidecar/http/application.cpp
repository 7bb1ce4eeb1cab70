/*
 * Matches requests to registered handlers and turns thrown errors into JSON answers. A request
 * enters through handle, passes the layers from the last added to the first, and reaches the
 * router, which tries the routes in registration order. The three typed errors thrown while
 * routing are answered inside the layers, so those answers travel back out through them; whatever
 * else escapes is answered in handle, outside every layer. Patterns and request paths are cut by
 * the same splitter, so both follow the same rules for slashes and empty segments.
 */
#include "ondara_sidecar/http/application.hpp"

#include <optional>
#include <utility>

#include "ondara_sidecar/support/ids.hpp"

namespace ondara::sidecar::http {
namespace {

// kRest takes all remaining segments and ends the match, so segments after it in a pattern are not
// looked at.
enum class SegmentKind { kLiteral, kParam, kRest };

struct Segment {
  SegmentKind kind;
  std::string text;  // the literal, or the parameter's name
};

// "/a/b/" -> {"a", "b", ""}; the leading slash is dropped.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  // Only one leading slash is dropped. "/" and "" both give {""}, and a trailing slash leaves an
  // empty last part, so "/a/" does not match the pattern "/a".
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (true) {
    const auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// "{job_id}" gives kParam "job_id", "{name:path}" gives kRest "name" (the 5 cut off is the length
// of ":path"), and anything not fully in braces, such as "v{n}", stays a literal.
Segment parse_segment(const std::string& part) {
  if (part.size() < 2 || !part.starts_with('{') || !part.ends_with('}')) {
    return {SegmentKind::kLiteral, part};
  }
  const std::string inner = part.substr(1, part.size() - 2);
  if (inner.ends_with(":path")) return {SegmentKind::kRest, inner.substr(0, inner.size() - 5)};
  return {SegmentKind::kParam, inner};
}

// Puts back the slashes that split_path removed: {"files", "a", "b"} from index 1 gives "a/b".
std::string join_from(const std::vector<std::string>& parts, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (i > first) joined += '/';
    joined += parts[i];
  }
  return joined;
}

std::string request_id_or_new(const Request& request) {
  return request.state.request_id.value_or(ids::new_request_id());
}

nlohmann::ordered_json detail_body(const nlohmann::ordered_json& detail) {
  nlohmann::ordered_json body;
  body["detail"] = detail;
  return body;
}

}  // namespace

struct Application::Route {
  std::string method;
  std::string pattern;
  std::vector<Segment> segments;
  Handler handler;

  // The path parameters when `parts` matches the pattern.
  std::optional<std::map<std::string, std::string>> match(
      const std::vector<std::string>& parts) const {
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& segment = segments[i];
      if (segment.kind == SegmentKind::kRest) {
        // The rest may be empty but its segment must exist: for "/files/{name:path}", "/files/"
        // matches with an empty name, while "/files" does not match.
        if (i >= parts.size()) return std::nullopt;
        params[segment.text] = join_from(parts, i);
        return params;
      }
      if (i >= parts.size()) return std::nullopt;
      if (segment.kind == SegmentKind::kLiteral && parts[i] != segment.text) return std::nullopt;
      if (segment.kind == SegmentKind::kParam) {
        // An empty segment never fills a plain parameter, so "/v1/jobs/" does not match
        // "/v1/jobs/{job_id}".
        if (parts[i].empty()) return std::nullopt;
        params[segment.text] = parts[i];
      }
    }
    // The loop has only proved that the path is long enough; this turns away paths with segments
    // left over after the pattern.
    if (parts.size() != segments.size()) return std::nullopt;
    return params;
  }

  bool accepts(const std::string& request_method) const {
    return method == request_method || (method == "GET" && request_method == "HEAD");
  }
};

Application::Application(AppInfo info) : info_(std::move(info)) {}

void Application::route(const std::string& method, const std::string& pattern, Handler handler) {
  auto route = std::make_shared<Route>();
  route->method = method;
  route->pattern = pattern;
  for (const auto& part : split_path(pattern)) route->segments.push_back(parse_segment(part));
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

std::vector<RouteEntry> Application::routes() const {
  std::vector<RouteEntry> entries;
  entries.reserve(routes_.size());
  for (const auto& route : routes_) entries.push_back({route->method, route->pattern});
  return entries;
}

void Application::add_middleware(Middleware layer) { middleware_.push_back(std::move(layer)); }

void Application::set_ondara_error_handler(
    std::function<Response(Request&, const OndaraError&)> handler) {
  on_ondara_error_ = std::move(handler);
}

void Application::set_validation_error_handler(
    std::function<Response(Request&, const ValidationError&)> handler) {
  on_validation_error_ = std::move(handler);
}

void Application::set_http_error_handler(
    std::function<Response(Request&, const HttpError&)> handler) {
  on_http_error_ = std::move(handler);
}

void Application::set_unhandled_error_handler(
    std::function<Response(Request&, std::exception_ptr)> handler) {
  on_unhandled_error_ = std::move(handler);
}

void Application::set_lifespan(std::function<void()> startup, std::function<void()> shutdown) {
  startup_ = std::move(startup);
  shutdown_ = std::move(shutdown);
}

void Application::run_startup() {
  if (startup_) startup_();
}

void Application::run_shutdown() {
  if (shutdown_) shutdown_();
}

// The outermost boundary: it catches what the layers throw and what the typed error handlers throw
// themselves. When the unhandled-error handler is absent or throws too, a plain 500 is returned.
Response Application::handle(Request& request) {
  request.app = this;
  try {
    return dispatch(request);
  } catch (...) {
    const auto error = std::current_exception();
    if (on_unhandled_error_) {
      try {
        return on_unhandled_error_(request, error);
      } catch (...) {
        // Falls through to the plain answer: nothing may escape the application.
      }
    }
    return Response::json(detail_body("Internal Server Error"), 500);
  }
}

Response Application::dispatch(Request& request) {
  // Layer i wraps layers 0..i-1; the innermost step is the router with its error handlers.
  std::function<Response(std::size_t, Request&)> run = [&](std::size_t depth, Request& current) {
    if (depth == 0) return route_with_error_handlers(current);
    const Next next = [&run, depth](Request& inner) { return run(depth - 1, inner); };
    return middleware_[depth - 1](current, next);
  };
  return run(middleware_.size(), request);
}

Response Application::route_with_error_handlers(Request& request) {
  try {
    const auto parts = split_path(request.path);
    bool path_matched = false;
    for (const auto& route : routes_) {
      auto params = route->match(parts);
      if (!params) continue;
      // The search goes on after a method mismatch because a later route may have the same path:
      // with GET and then POST on "/a", a POST passes the first and is handled by the second. The
      // flag only decides between 405 and 404 at the end.
      path_matched = true;
      if (!route->accepts(request.method)) continue;
      request.path_params = std::move(*params);
      return route->handler(request);
    }
    if (path_matched) throw HttpError(405, "Method Not Allowed");
    throw HttpError(404, "Not Found");
  } catch (const OndaraError& error) {
    // An exception thrown inside one of these catch blocks is not caught by the ones beside it; it
    // leaves through the layers to handle.
    if (on_ondara_error_) return on_ondara_error_(request, error);
    auto response =
        Response::json(error_body(error, request_id_or_new(request)), error.status_code());
    return response;
  } catch (const ValidationError& error) {
    if (on_validation_error_) return on_validation_error_(request, error);
    return Response::json(detail_body(error.problems()), 422);
  } catch (const HttpError& error) {
    if (on_http_error_) return on_http_error_(request, error);
    return Response::json(detail_body(error.detail()), error.status());
  }
}

}  // namespace ondara::sidecar::http
