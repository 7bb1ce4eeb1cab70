#pragma once
// The HTTP application: first-match routes in registration order (GET also answers HEAD; a path
// that matches with another method answers 405, no path 404), request layers that wrap each other
// in reverse order of registration, error handlers by kind, per-application state and the
// start-up/shut-down hook.

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::http {

using Handler = std::function<Response(Request&)>;
using Next = std::function<Response(Request&)>;
using Middleware = std::function<Response(Request&, const Next&)>;

// One registered route as it was registered.
struct RouteEntry {
  std::string method;
  std::string pattern;
};

struct AppInfo {
  std::string title;
  std::string version;
  std::string description;
};

class Application {
 public:
  explicit Application(AppInfo info);

  const AppInfo& info() const { return info_; }

  // Pattern segments in braces match one path segment ("/v1/jobs/{job_id}"); "{name:path}" as the
  // last segment matches the rest of the path.
  void route(const std::string& method, const std::string& pattern, Handler handler);
  void get(const std::string& pattern, Handler handler) {
    route("GET", pattern, std::move(handler));
  }
  void post(const std::string& pattern, Handler handler) {
    route("POST", pattern, std::move(handler));
  }
  void put(const std::string& pattern, Handler handler) {
    route("PUT", pattern, std::move(handler));
  }
  void patch(const std::string& pattern, Handler handler) {
    route("PATCH", pattern, std::move(handler));
  }
  void del(const std::string& pattern, Handler handler) {
    route("DELETE", pattern, std::move(handler));
  }

  // Every route in registration order.
  std::vector<RouteEntry> routes() const;

  // The layer added last runs first (outermost).
  void add_middleware(Middleware layer);

  // Inside the routing layer: their responses travel back out through every request layer.
  void set_ondara_error_handler(std::function<Response(Request&, const OndaraError&)> handler);
  void set_validation_error_handler(
      std::function<Response(Request&, const ValidationError&)> handler);
  void set_http_error_handler(std::function<Response(Request&, const HttpError&)> handler);
  // Outside every layer: any error that escapes them.
  void set_unhandled_error_handler(std::function<Response(Request&, std::exception_ptr)> handler);

  void set_lifespan(std::function<void()> startup, std::function<void()> shutdown);
  void run_startup();
  void run_shutdown();

  template <class T>
  void set_state(const std::string& name, std::shared_ptr<T> value) {
    state_[name] = std::move(value);
  }
  // The state attribute of that name and type, or null.
  template <class T>
  std::shared_ptr<T> state(const std::string& name) const {
    auto it = state_.find(name);
    if (it == state_.end()) return nullptr;
    auto* value = std::any_cast<std::shared_ptr<T>>(&it->second);
    return value ? *value : nullptr;
  }

  // Runs the request through every layer, the error handlers and the router.
  Response handle(Request& request);

 private:
  struct Route;
  Response dispatch(Request& request);
  Response route_with_error_handlers(Request& request);

  AppInfo info_;
  std::vector<std::shared_ptr<Route>> routes_;
  std::vector<Middleware> middleware_;
  std::function<Response(Request&, const OndaraError&)> on_ondara_error_;
  std::function<Response(Request&, const ValidationError&)> on_validation_error_;
  std::function<Response(Request&, const HttpError&)> on_http_error_;
  std::function<Response(Request&, std::exception_ptr)> on_unhandled_error_;
  std::function<void()> startup_;
  std::function<void()> shutdown_;
  std::map<std::string, std::any> state_;
};

}  // namespace ondara::sidecar::http
