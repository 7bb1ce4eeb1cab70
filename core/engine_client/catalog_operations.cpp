/*
 * Keeps the method, time-out and failure texts of named operations in one constant table and
 * builds requests from it. The first lookup turns the table into a map that is kept for the life
 * of the process, and later lookups read that map. The request builders take method and time-out
 * from the entry found, while path and body come from the caller. The failure texts do not travel
 * with the request, so the caller looks them up under the same name when it sends it. Names are
 * checked at run time only.
 */
#include "core/engine_client/catalog_operations.hpp"

#include <QString>
#include <map>
#include <stdexcept>
#include <string>

namespace ondara::core::client::detail {
namespace {

using namespace std::chrono_literals;

// The constant form of OperationSpec: pointers to literals and a count of seconds can stand in a
// constexpr array, which QString members would not allow. makeTable converts each row.
struct Entry {
  // The lookup key, which must be unique in the table: emplace keeps the first row of a name and
  // silently ignores a later one.
  const char* name;
  const char* method;
  // Written in seconds and widened to milliseconds in OperationSpec, so 45s becomes 45000 ms
  // without loss.
  std::chrono::seconds timeout;
  // Need not be unique. fetchCapabilities and fetchAgentManifestJSON share capabilities_failed, so
  // the code alone does not tell which operation failed; their messages do.
  const char* code;
  const char* message;
  const char* nonHTTPMessage;
};

// Rows are filled by position, and four of the six fields are plain strings, so a swapped pair
// would still compile. The order of the rows has no effect, since the map sorts by name. Time-outs
// run from 10 s to 120 s.
constexpr Entry kEntries[] = {
    {"fetchModelList", "GET", 45s, "model_list_failed", "Could not load Ondara models.",
     "Model list returned a non-HTTP response."},
    {"fetchCapabilities", "GET", 10s, "capabilities_failed", "Could not load Ondara capabilities.",
     "Agent capabilities returned a non-HTTP response."},
    {"fetchAgentManifestJSON", "GET", 10s, "capabilities_failed",
     "Could not load the agent manifest.", "Agent manifest returned a non-HTTP response."},
    {"submitModelDownloadJob", "POST", 10s, "model_download_job_failed",
     "Ondara could not create the model download job.",
     "Model download job returned a non-HTTP response."},
    {"submitRuntimeInstallJob", "POST", 10s, "runtime_install_job_failed",
     "Ondara could not create the runtime installation job.",
     "Runtime install job returned a non-HTTP response."},
    {"fetchRuntimeInstallJobs", "GET", 10s, "runtime_install_jobs_failed",
     "Ondara could not load runtime installation jobs.",
     "Runtime install jobs request returned a non-HTTP response."},
    {"controlModelDownloadJob", "POST", 10s, "model_download_job_failed",
     "Ondara could not update the model download job.",
     "Model download control request returned a non-HTTP response."},
    {"clearModelDownloadCache", "POST", 10s, "model_download_cache_clear_failed",
     "Ondara could not clear the model cache.",
     "Model cache clear request returned a non-HTTP response."},
    {"clearCompletedModelDownloads", "POST", 10s, "model_download_completed_clear_failed",
     "Ondara could not clear completed downloads.",
     "Completed download clear request returned a non-HTTP response."},
    {"fetchStorageSummary", "GET", 60s, "storage_summary_failed",
     "Ondara could not load storage summary.", "Storage summary returned a non-HTTP response."},
    {"fetchDiskKeepRules", "GET", 30s, "disk_keep_rules_fetch_failed",
     "Ondara could not load storage retention policy.",
     "Storage retention policy returned a non-HTTP response."},
    {"fetchSpeechDefaults", "GET", 30s, "speech_defaults_fetch_failed",
     "Ondara could not load Speech generation settings.",
     "Speech settings returned a non-HTTP response."},
    {"updateSpeechDefaults", "POST", 30s, "speech_defaults_update_failed",
     "Ondara could not update Speech generation settings.",
     "Speech settings update returned a non-HTTP response."},
    {"updateStorageHistoryRules", "POST", 30s, "storage_history_rules_update_failed",
     "Ondara could not update the operation history policy.",
     "History policy update returned a non-HTTP response."},
    {"updateDiskKeepRules", "POST", 30s, "disk_keep_rules_update_failed",
     "Ondara could not update storage retention policy.",
     "Storage retention policy update returned a non-HTTP response."},
    {"clearLocalGeneratedData", "POST", 30s, "local_data_clear_failed",
     "Ondara could not clear local generated data.",
     "Local data cleanup returned a non-HTTP response."},
    {"clearTemporaryStorage", "POST", 30s, "temporary_storage_clear_failed",
     "Ondara could not clear temporary storage.",
     "Temporary storage cleanup returned a non-HTTP response."},
    {"clearUnreferencedArtifacts", "POST", 30s, "unreferenced_artifacts_clear_failed",
     "Ondara could not clear unreferenced artifacts.",
     "Unreferenced artifact cleanup returned a non-HTTP response."},
    {"purgeAuditLogs", "POST", 60s, "audit_purge_failed",
     "Ondara could not purge request audit logs.", "Audit purge returned a non-HTTP response."},
    {"purgeHistory", "POST", 120s, "history_purge_failed",
     "Ondara could not purge expired operation history.",
     "History purge returned a non-HTTP response."},
    {"purgeStaleJobRecords", "POST", 60s, "stale_jobs_purge_failed",
     "Ondara could not purge stale job records.",
     "Stale job cleanup returned a non-HTTP response."},
    {"fetchArtifact", "GET", 10s, "artifact_query_failed",
     "Ondara could not load artifact details.", "Artifact lookup returned a non-HTTP response."},
    {"deleteArtifact", "DELETE", 10s, "artifact_delete_failed",
     "Ondara could not delete the draft artifact.",
     "Artifact delete returned a non-HTTP response."},
};

// std::less<> lets find compare a std::string_view with the keys directly; with the default
// comparison each lookup would first need a std::string.
std::map<std::string, OperationSpec, std::less<>> makeTable() {
  std::map<std::string, OperationSpec, std::less<>> table;
  for (const Entry& entry : kEntries) {
    // Failure is given three of its four fields, so logsBody stays true for every operation in the
    // table.
    table.emplace(entry.name, OperationSpec{entry.method, entry.timeout,
                                            Failure{QString::fromUtf8(entry.code),
                                                    QString::fromUtf8(entry.message),
                                                    QString::fromUtf8(entry.nonHTTPMessage)}});
  }
  return table;
}

}  // namespace

// The reference points into a map that never changes after it is built, so callers may keep it
// without copying.
const OperationSpec& catalogOperation(std::string_view name) {
  // Built on the first call. The language guarantees that concurrent first calls build it once,
  // and later calls only read it, so no lock is needed.
  static const auto table = makeTable();
  auto found = table.find(name);
  // The match is exact and case-sensitive: "fetchmodellist" is unknown although "fetchModelList"
  // exists. The rejected name is part of the exception text.
  if (found == table.end()) throw std::out_of_range("unknown operation " + std::string(name));
  return found->second;
}

// The result has no query items, headers or body, also for a POST row.
HTTPRequest catalogRequest(std::string_view name, const QUrl& baseURL, const QString& path) {
  const OperationSpec& spec = catalogOperation(name);
  return makeRequest(baseURL, spec.method, path, spec.timeout);
}

// The row's method is not checked against the presence of a body; a name with a GET row would get
// one too.
HTTPRequest catalogJSONRequest(std::string_view name, const QUrl& baseURL, const QString& path,
                               const nlohmann::json& body) {
  const OperationSpec& spec = catalogOperation(name);
  return makeJSONRequest(baseURL, spec.method, path, spec.timeout, body);
}

}  // namespace ondara::core::client::detail
