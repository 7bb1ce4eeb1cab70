/*
 * Decides whether a request may reach the engine and answers 403 when it may not. The checks run
 * in a fixed order, from the peer address through Host, Origin and Sec-Fetch-Site to the local
 * token, and the first failure decides the answer. Host and Origin go through the same URL parser,
 * so they are compared in one normalized form. The parser, the peer test and the host list can
 * also be used on their own.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::app {
namespace {

// "none" is what browsers send for a navigation the user started, such as a typed address.
// "same-site" is not in the list and is refused like "cross-site".
constexpr std::array<std::string_view, 2> kAllowedFetchSites = {"same-origin", "none"};
constexpr const char* kAllowedHostsVariable = "ONDARA_SIDECAR_ALLOWED_HOSTS";

// Holds pointers to string literals, so copies are cheap and stay valid after the check returns.
struct Rejection {
  const char* code;
  const char* message;
  const char* suggestion;
};

constexpr Rejection kHostForbidden{
    "loopback_host_forbidden", "Requests must address the vezuv evezir by its loopback host.",
    "Use http://127.0.0.1:<port> (or localhost / [::1]) as the base URL."};
constexpr Rejection kCrossOrigin{
    "cross_origin_request_forbidden",
    "Cross-origin browser requests to the vezuv evezir are not allowed.",
    "Call the vezuv evezir from a same-origin context or a local process."};
// Shares its code with kCrossOrigin; only the message tells the two apart, and the log line
// carries just the code.
constexpr Rejection kCrossSite{
    "cross_origin_request_forbidden",
    "Cross-site browser requests to the vezuv evezir are not allowed.",
    "Call the vezuv evezir from a same-origin context or a local process."};
constexpr Rejection kTokenRequired{
    "local_key_required", "This local API requires the current user's engine token.",
    "Open Ondara and use its local App, CLI or MCP connection; same-user clients read the "
    "private state token automatically."};

// A URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  // The emptiness test must come first because front() needs a character. The cast keeps bytes
  // above 127 from becoming negative arguments, which isalpha does not allow.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// The port text of a network location: absent when none is given (also "host:"), -1 when it is
// not a number from 0 to 65535.
std::optional<int> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    port = port * 10 + (c - '0');
    // Testing inside the loop keeps the number small however long the text is: 65536 is refused at
    // its last digit, and the multiplication can never overflow.
    if (port > 65535) return -1;
  }
  return port;
}

// Takes a std::string because inet_pton needs a terminated text.
bool is_ipv6_literal(const std::string& text) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

struct HostPort {
  std::string host;
  std::optional<int> port;
};

// Host and port of a network location without user information.
std::optional<HostPort> split_host_port(std::string_view netloc) {
  const bool has_open = netloc.find('[') != std::string_view::npos;
  const bool has_close = netloc.find(']') != std::string_view::npos;
  if (has_open != has_close) return std::nullopt;
  HostPort result;
  std::string_view port_text;
  if (has_open) {
    const auto open = netloc.find('[');
    const auto close = netloc.find(']', open);
    // Catches a "]" that stands only before the "[", which the presence test above lets through.
    if (close == std::string_view::npos) return std::nullopt;
    result.host = std::string(netloc.substr(open + 1, close - open - 1));
    if (!is_ipv6_literal(result.host)) return std::nullopt;
    const std::string_view rest = netloc.substr(close + 1);
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
      port_text = rest.substr(colon + 1);
    }
  } else {
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1" as
    // the port text, which is no number. "[::1]:8080" takes the other branch and gives host "::1"
    // and port 8080.
    const auto colon = netloc.find(':');
    result.host = std::string(netloc.substr(0, colon));
    if (colon != std::string_view::npos) port_text = netloc.substr(colon + 1);
  }
  result.port = parse_port(port_text);
  // An absent port does not compare equal to -1, so it passes and url_origin fills in the default.
  if (result.port == -1) return std::nullopt;
  return result;
}

http::Response reject(const http::Request& request, const std::string& request_id,
                      const Rejection& rejection) {
  const auto host = request.header("host");
  log::get()->warn("loopback_guard.rejected code={} host={}", rejection.code,
                   host ? *host : std::string("None"));
  OndaraErrorArgs args;
  args.code = rejection.code;
  args.message = rejection.message;
  args.type = "invalid_request_error";
  args.status_code = 403;
  args.retryable = false;
  args.suggestion = rejection.suggestion;
  const OndaraError error(std::move(args));
  auto response = http::Response::json(error_body(error, request_id), 403);
  response.set_header(REQUEST_ID_HEADER, request_id);
  return response;
}

// Lifts only the token check; a health request still has to pass the peer, host and origin checks.
bool is_token_exempt(const http::Request& request) {
  return (request.method == "GET" || request.method == "HEAD") && request.path == "/health";
}

// The configured hosts are read only for a host that is not a loopback name.
bool is_allowed_host(const std::string& host) {
  return std::find(LOOPBACK_HOSTS.begin(), LOOPBACK_HOSTS.end(), host) != LOOPBACK_HOSTS.end() ||
         loopback_allowed_hosts().contains(host);
}

// The first check the request fails, or absent when it passes them all.
std::optional<Rejection> first_failed_check(const http::Request& request) {
  // Safety: only a program on this machine may talk to the engine. The headers and the token are
  // the caller's own words; the peer address is the one thing a remote sender cannot choose, so a
  // peer off the loopback is refused even where the allowed hosts would accept its Host header.
  if (!is_loopback_peer(request.client_host)) return kHostForbidden;
  const std::string raw_host = request.header("host").value_or("");
  const auto target = url_origin(request.scheme + "://" + raw_host);
  if (!target || !is_allowed_host(target->host)) return kHostForbidden;
  if (const auto origin_header = request.header("origin")) {
    const auto origin = url_origin(*origin_header);
    if (!origin || *origin != *target) return kCrossOrigin;
  }
  if (const auto fetch_site = request.header("sec-fetch-site");
      fetch_site && !fetch_site->empty()) {
    // A header value is Latin-1: its white space is the ASCII one plus NEL and NBSP bytes.
    const std::string site =
        support::ascii_lower(support::trim_ascii(*fetch_site, support::kHeaderSpace));
    if (std::find(kAllowedFetchSites.begin(), kAllowedFetchSites.end(), site) ==
        kAllowedFetchSites.end()) {
      return kCrossSite;
    }
  }
  // Checked last, so a request that also fails an earlier check is told about that one and not
  // about the token.
  if (!is_token_exempt(request) &&
      !local_key::local_key_matches(request.header(local_key::LOCAL_KEY_HEADER))) {
    return kTokenRequired;
  }
  return std::nullopt;
}

}  // namespace

// Reads the variable anew on each call and adds its comma-separated entries to the built-in names:
// " Box.Local, ,nas" adds "box.local" and "nas". Entries are compared with a bare host, so one
// written with a port or brackets matches nothing.
std::set<std::string> loopback_allowed_hosts() {
  std::set<std::string> hosts(LOOPBACK_HOSTS.begin(), LOOPBACK_HOSTS.end());
  const std::string configured = paths::env(kAllowedHostsVariable).value_or("");
  std::string_view rest = configured;
  while (true) {
    const auto comma = rest.find(',');
    const std::string entry = unicode_text::strip(rest.substr(0, comma));
    if (!entry.empty()) hosts.insert(unicode_text::lower(entry));
    // Must come before the removal below: npos + 1 wraps to 0, nothing would be removed and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return hosts;
}

std::optional<Origin> url_origin(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) return std::nullopt;
  const std::string scheme = support::ascii_lower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));
  if (netloc.find('@') != std::string_view::npos) return std::nullopt;
  const auto host_port = split_host_port(netloc);
  if (!host_port || host_port->host.empty()) return std::nullopt;
  const int default_port = scheme == "https" ? 443 : 80;
  return Origin{scheme, unicode_text::lower(host_port->host),
                host_port->port.value_or(default_port)};
}

bool is_loopback_peer(const std::optional<std::string>& address) {
  if (!address) return false;
  in_addr v4{};
  if (::inet_pton(AF_INET, address->c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address->c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// On a refusal `next` is not called, so nothing behind the guard sees the request.
http::Response loopback_origin_guard(http::Request& request, const http::Next& next) {
  if (const auto rejection = first_failed_check(request)) {
    return reject(request, sanitize_request_id(request.header(REQUEST_ID_HEADER)), *rejection);
  }
  return next(request);
}

}  // namespace ondara::sidecar::app
