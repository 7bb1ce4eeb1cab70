#pragma once
// A transport failure of the engine HTTP client, with the URL-loading error code it maps to.
// The client passes it to callers unchanged (no SidecarUserError is made of it).

#include <QString>
#include <stdexcept>

namespace ondara::core {

class URLError : public std::runtime_error {
 public:
  // The URL-loading error codes the client produces.
  static constexpr int cancelled = -999;
  static constexpr int badURL = -1000;
  static constexpr int timedOut = -1001;
  static constexpr int unsupportedURL = -1002;
  static constexpr int cannotFindHost = -1003;
  static constexpr int cannotConnectToHost = -1004;
  static constexpr int networkConnectionLost = -1005;
  static constexpr int dnsLookupFailed = -1006;
  static constexpr int notConnectedToInternet = -1009;
  static constexpr int badServerResponse = -1011;
  static constexpr int unknown = -1;

  URLError(int code, const QString& description)
      : std::runtime_error(description.toStdString()), code_(code) {}

  int code() const { return code_; }

 private:
  int code_;
};

// True for a URL error that means nothing can be reached: cannot connect (-1004), connection
// lost (-1005) or not connected (-1009). Any other error, a time-out included, is not one.
inline bool isConnectionFailure(const std::exception& error) {
  const auto* url = dynamic_cast<const URLError*>(&error);
  if (!url) return false;
  int code = url->code();
  return code == URLError::cannotConnectToHost || code == URLError::networkConnectionLost ||
         code == URLError::notConnectedToInternet;
}

}  // namespace ondara::core
