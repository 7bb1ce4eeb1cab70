// The client's audit operations.
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Shared by the three audit requests below; it reaches makeRequest as 10000 ms.
constexpr auto kAuditTimeout = 10s;

// The braces leave out logsBody, so it keeps its default of true and an excerpt of a failed audit
// answer may be logged. Code and message are read as Latin-1, so pass plain ASCII literals.
client::Failure auditFailure(const char* code, const char* message) {
  return {QString::fromLatin1(code), QString::fromLatin1(message),
          QStringLiteral("Request audit returned a non-HTTP response.")};
}

// The filters shared by the list and the summary, in their order.
void addFilters(client::QueryItems& items, const std::optional<QString>& requestID,
                const std::optional<QString>& capabilityID, const std::optional<QString>& caller,
                bool failedOnly, const std::optional<QString>& query, bool meaningfulOnly) {
  // An absent or empty text adds no item at all, but these three are not trimmed: a caller of one
  // space is still sent.
  client::addNonEmpty(items, "request_id", requestID);
  client::addNonEmpty(items, "capability_id", capabilityID);
  client::addNonEmpty(items, "caller", caller);
  // A false flag leaves its item out instead of sending a negative value, here and for
  // meaningful_only.
  if (failedOnly) items.append({QStringLiteral("status"), QStringLiteral("failed")});
  // Trimming only decides whether the item is added. A query of blanks is dropped, while " tts "
  // is sent with both spaces, as q=%20tts%20.
  if (query && !query->trimmed().isEmpty()) items.append({QStringLiteral("q"), *query});
  if (meaningfulOnly) items.append({QStringLiteral("meaningful_only"), QStringLiteral("true")});
}

}  // namespace

QCoro::Task<RequestAuditPage> URLSessionSidecarHTTPClient::fetchRequestAudits(
    QUrl baseURL, qint64 limit, std::optional<QString> cursor, std::optional<QString> requestID,
    std::optional<QString> capabilityID, std::optional<QString> caller, bool failedOnly,
    std::optional<QString> query, bool meaningfulOnly, CancelToken cancel) {
  // The limit is in every list request and is passed on without a range check; the cursor follows
  // only when it holds text.
  client::QueryItems items{{QStringLiteral("limit"), QString::number(limit)}};
  client::addNonEmpty(items, "cursor", cursor);
  addFilters(items, requestID, capabilityID, caller, failedOnly, query, meaningfulOnly);
  HTTPRequest request = client::makeRequest(baseURL, "GET", QStringLiteral("v1/audit/requests"),
                                            kAuditTimeout, items);
  // This has to run before the request is moved into the exchange. In a coroutine the exception
  // reaches the caller when it awaits the task.
  client::requireValidURL(request, "Ondara could not build the request audit URL.");
  auto answer = client::exchangeDecoded<RequestAuditListResponse>(
      session_, std::move(request),
      auditFailure("request_audit_failed", "Ondara could not load request audit history."),
      std::move(cancel));
  RequestAuditListResponse list = co_await answer;
  co_return makeRequestAuditPage(list);
}

// Takes no cancel token, so the exchange runs with CancelToken::none() and ends only with an
// answer or a failure.
QCoro::Task<QList<QString>> URLSessionSidecarHTTPClient::fetchRequestAuditCallers(
    QUrl baseURL, std::optional<QString> capabilityID, bool meaningfulOnly) {
  client::QueryItems items;
  client::addNonEmpty(items, "capability_id", capabilityID);
  if (meaningfulOnly) items.append({QStringLiteral("meaningful_only"), QStringLiteral("true")});
  HTTPRequest request =
      client::makeRequest(baseURL, "GET", QStringLiteral("v1/audit/callers"), kAuditTimeout, items);
  client::requireValidURL(request, "Ondara could not build the request audit callers URL.");
  auto answer = client::exchangeDecoded<RequestAuditCallersResponse>(
      session_, std::move(request),
      auditFailure("request_audit_callers_failed", "Ondara could not load request audit callers."));
  RequestAuditCallersResponse callers = co_await answer;
  co_return callers.data;
}

// Uses the same addFilters as the list, so equal arguments select by equal items, without limit
// and cursor. A caller "cli" with failedOnly gives caller=cli&status=failed.
QCoro::Task<RequestAuditSummary> URLSessionSidecarHTTPClient::fetchRequestAuditSummary(
    QUrl baseURL, std::optional<QString> requestID, std::optional<QString> capabilityID,
    std::optional<QString> caller, bool failedOnly, std::optional<QString> query,
    bool meaningfulOnly, CancelToken cancel) {
  client::QueryItems items;
  addFilters(items, requestID, capabilityID, caller, failedOnly, query, meaningfulOnly);
  HTTPRequest request =
      client::makeRequest(baseURL, "GET", QStringLiteral("v1/audit/summary"), kAuditTimeout, items);
  client::requireValidURL(request, "Ondara could not build the request audit summary URL.");
  auto answer = client::exchangeDecoded<RequestAuditSummaryResponse>(
      session_, std::move(request),
      auditFailure("request_audit_summary_failed", "Ondara could not load request audit summary."),
      std::move(cancel));
  RequestAuditSummaryResponse s = co_await answer;
  // The four counts are matched by position, so their order here must follow that of
  // RequestAuditSummary.
  co_return RequestAuditSummary{s.requestCount, s.failureCount, s.artifactCount, s.callerCount};
}

}  // namespace ondara::core
