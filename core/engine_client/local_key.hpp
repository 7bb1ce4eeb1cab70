#pragma once
// The engine's per-user loopback token: where its file lies, how it is read (anew for every
// request, never kept), which requests carry it, and the rule that a request sent to a loopback
// address follows no redirect.

#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <optional>

namespace ondara::core {

namespace OndaraLocalKey {
inline constexpr char headerName[] = "X-Ondara-Token";

// $ONDARA_STATE_DIR when set and not empty (a leading "~" expanded), else the "state" folder of
// the application data folder, the one the launch plan hands to the engine.
QString stateDirectory(const QProcessEnvironment& environment);
// The token in <state>/.api-token: at least 64 hexadecimal digits after trimming white space;
// absent for a missing, unreadable, non-ASCII, short or malformed file.
std::optional<QString> current(const QProcessEnvironment& environment);
}  // namespace OndaraLocalKey

// Adds the token header when the request's URL is a loopback URL with the scheme, host and port
// of `engineBaseURL`, so the token never reaches another local server. Without a token the
// request stays as it is (an existing header is kept).
void setOndaraLocalKeyIfAvailable(QNetworkRequest& request, const QUrl& engineBaseURL,
                                  const QProcessEnvironment& environment);

// A request for `url` (60 s transfer time-out) signed for the engine at `engineBaseURL` with the
// process environment.
QNetworkRequest makeOndaraRequest(const QUrl& url, const QUrl& engineBaseURL);

class OndaraLoopbackRedirectGuard {
 public:
  static const OndaraLoopbackRedirectGuard& shared();

  // Scheme exactly "http", host exactly "127.0.0.1", "localhost", "::1" or "[::1]", no user
  // name or password.
  static bool isLoopback(const QUrl& url);
  // Whether a redirect of a request that started at `initialURL` is followed: never for a
  // loopback start, always otherwise (an empty URL included).
  bool allowsRedirect(const QUrl& initialURL) const;
  // Sets the request's redirect policy from its own URL: a loopback request gets the redirect
  // answer itself, others follow redirects that do not lower security.
  void apply(QNetworkRequest& request) const;
};

}  // namespace ondara::core
