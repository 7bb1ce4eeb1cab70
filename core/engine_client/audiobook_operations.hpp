#pragma once
// The requests the application sends to the engine's audiobook routes (and the job-cancel route),
// declared in one table: each operation's name, method and path template with its query, and the
// one function that forms a request path from an operation and its arguments.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <string_view>

namespace ondara::core {

// One operation. A `{name}` in `path` is filled from AudiobookPathArguments.
struct AudiobookOperation {
  std::string_view name;
  std::string_view method;
  std::string_view path;
};

// The arguments of a path template, set one by one: `AudiobookPathArguments().book(id).run(id)`.
// Ids are put in as the engine's records hold them (they are not escaped: an id a URL cannot
// carry makes the request fail as a bad URL before sending); numbers are written in decimal.
// (A class rather than an aggregate: GCC 12 destroys a braced aggregate temporary twice when it
// is part of a co_await expression.)
class AudiobookPathArguments {
 public:
  AudiobookPathArguments book(QString id) const { return with(&Values::book, std::move(id)); }
  AudiobookPathArguments chapter(QString id) const { return with(&Values::chapter, std::move(id)); }
  AudiobookPathArguments run(QString id) const { return with(&Values::run, std::move(id)); }
  AudiobookPathArguments exportID(QString id) const {
    return with(&Values::exportID, std::move(id));
  }
  AudiobookPathArguments job(QString id) const { return with(&Values::job, std::move(id)); }
  // "pause", "resume" or "cancel".
  AudiobookPathArguments action(QString name) const {
    return with(&Values::action, std::move(name));
  }
  AudiobookPathArguments ordinal(qint64 value) const {
    return with(&Values::ordinal, QString::number(value));
  }
  AudiobookPathArguments offset(qint64 value) const {
    return with(&Values::offset, QString::number(value));
  }
  AudiobookPathArguments revision(qint64 value) const {
    return with(&Values::revision, QString::number(value));
  }

  // The value of the template's `{name}`, if set.
  std::optional<QString> value(std::string_view name) const;

 private:
  struct Values {
    std::optional<QString> book;      // {project_id}
    std::optional<QString> chapter;   // {chapter_id}
    std::optional<QString> run;       // {run_id}
    std::optional<QString> exportID;  // {export_id}
    std::optional<QString> job;       // {job_id}
    std::optional<QString> action;    // {action}
    std::optional<QString> ordinal;   // {ordinal}
    std::optional<QString> offset;    // {offset}
    std::optional<QString> revision;  // {revision}
  };

  AudiobookPathArguments with(std::optional<QString> Values::*field, QString value) const {
    AudiobookPathArguments changed = *this;
    changed.values_.*field = std::move(value);
    return changed;
  }

  Values values_;
};

namespace audiobook_api {

// Book list pages of 200; the engine pages in windows of 50, 100 or 200 only.
inline constexpr AudiobookOperation listBooks{"listBooks", "GET",
                                              "/v1/audiobooks?limit=200&offset={offset}"};
inline constexpr AudiobookOperation fetchBook{"fetchBook", "GET", "/v1/audiobooks/{project_id}"};
inline constexpr AudiobookOperation listChapters{
    "listChapters", "GET", "/v1/audiobooks/{project_id}/chapters?limit=200&offset={offset}"};
inline constexpr AudiobookOperation fetchChapter{
    "fetchChapter", "GET", "/v1/audiobooks/{project_id}/chapters/{chapter_id}"};
// Runs come newest first, so the first entry of the smallest window is the latest run; the
// engine takes only windows of 50, 100 or 200 and refuses limit=1 with a 400.
inline constexpr AudiobookOperation listRuns{"listRuns", "GET",
                                             "/v1/audiobooks/{project_id}/runs?limit=50"};
inline constexpr AudiobookOperation fetchRun{"fetchRun", "GET",
                                             "/v1/audiobooks/{project_id}/runs/{run_id}?limit=50"};
inline constexpr AudiobookOperation fetchRunPage{
    "fetchRunPage", "GET", "/v1/audiobooks/{project_id}/runs/{run_id}?limit=50&offset={offset}"};
inline constexpr AudiobookOperation fetchPlaybackPage{
    "fetchPlaybackPage", "GET",
    "/v1/audiobooks/{project_id}/runs/{run_id}?limit=200&offset={offset}"};
inline constexpr AudiobookOperation fetchLatestExport{"fetchLatestExport", "GET",
                                                      "/v1/audiobooks/{project_id}/exports/latest"};
inline constexpr AudiobookOperation fetchExport{"fetchExport", "GET",
                                                "/v1/audiobooks/{project_id}/exports/{export_id}"};
inline constexpr AudiobookOperation createBook{"createBook", "POST", "/v1/audiobooks"};
inline constexpr AudiobookOperation renameBook{"renameBook", "PATCH",
                                               "/v1/audiobooks/{project_id}"};
inline constexpr AudiobookOperation deleteBook{
    "deleteBook", "DELETE", "/v1/audiobooks/{project_id}?expected_revision={revision}"};
inline constexpr AudiobookOperation updateSettings{"updateSettings", "PATCH",
                                                   "/v1/audiobooks/{project_id}/settings"};
inline constexpr AudiobookOperation createChapter{"createChapter", "POST",
                                                  "/v1/audiobooks/{project_id}/chapters"};
inline constexpr AudiobookOperation saveChapter{
    "saveChapter", "PATCH", "/v1/audiobooks/{project_id}/chapters/{chapter_id}"};
inline constexpr AudiobookOperation reorderChapters{"reorderChapters", "PUT",
                                                    "/v1/audiobooks/{project_id}/chapters/order"};
inline constexpr AudiobookOperation setChapterIncluded{
    "setChapterIncluded", "PATCH", "/v1/audiobooks/{project_id}/chapters/{chapter_id}/included"};
inline constexpr AudiobookOperation splitChapter{
    "splitChapter", "POST", "/v1/audiobooks/{project_id}/chapters/{chapter_id}/split"};
inline constexpr AudiobookOperation mergeChapterWithNext{
    "mergeChapterWithNext", "POST", "/v1/audiobooks/{project_id}/chapters/{chapter_id}/merge-next"};
inline constexpr AudiobookOperation deleteChapter{
    "deleteChapter", "DELETE",
    "/v1/audiobooks/{project_id}/chapters/{chapter_id}?expected_structure_revision={revision}"};
// The upload of a book file (raw bytes, not JSON): AudiobookClient::previewImport.
inline constexpr AudiobookOperation previewImport{"previewImport", "POST",
                                                  "/v1/audiobooks/imports/preview"};
inline constexpr AudiobookOperation importBook{"importBook", "POST", "/v1/audiobooks/imports"};
inline constexpr AudiobookOperation importChapters{"importChapters", "POST",
                                                   "/v1/audiobooks/{project_id}/imports"};
inline constexpr AudiobookOperation createPlan{"createPlan", "POST",
                                               "/v1/audiobooks/{project_id}/plans"};
inline constexpr AudiobookOperation startRun{"startRun", "POST", "/v1/jobs/audio/audiobook"};
inline constexpr AudiobookOperation controlRun{
    "controlRun", "POST", "/v1/audiobooks/{project_id}/runs/{run_id}/{action}"};
inline constexpr AudiobookOperation fetchDeliveryPreflight{
    "fetchDeliveryPreflight", "GET",
    "/v1/audiobooks/{project_id}/runs/{run_id}/delivery-preflight"};
inline constexpr AudiobookOperation listTakes{
    "listTakes", "GET", "/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/takes"};
inline constexpr AudiobookOperation selectTake{
    "selectTake", "POST", "/v1/audiobooks/{project_id}/runs/{run_id}/items/{ordinal}/selection"};
inline constexpr AudiobookOperation startExport{"startExport", "POST",
                                                "/v1/jobs/audio/audiobook/export"};
// Cancels an export through its job.
inline constexpr AudiobookOperation cancelJob{"cancelJob", "POST", "/v1/jobs/{job_id}/cancel"};

}  // namespace audiobook_api

// Every operation of the table.
inline constexpr std::array kAudiobookOperations{
    audiobook_api::listBooks,         audiobook_api::fetchBook,
    audiobook_api::listChapters,      audiobook_api::fetchChapter,
    audiobook_api::listRuns,          audiobook_api::fetchRun,
    audiobook_api::fetchRunPage,      audiobook_api::fetchPlaybackPage,
    audiobook_api::fetchLatestExport, audiobook_api::fetchExport,
    audiobook_api::createBook,        audiobook_api::renameBook,
    audiobook_api::deleteBook,        audiobook_api::updateSettings,
    audiobook_api::createChapter,     audiobook_api::saveChapter,
    audiobook_api::reorderChapters,   audiobook_api::setChapterIncluded,
    audiobook_api::splitChapter,      audiobook_api::mergeChapterWithNext,
    audiobook_api::deleteChapter,     audiobook_api::previewImport,
    audiobook_api::importBook,        audiobook_api::importChapters,
    audiobook_api::createPlan,        audiobook_api::startRun,
    audiobook_api::controlRun,        audiobook_api::fetchDeliveryPreflight,
    audiobook_api::listTakes,         audiobook_api::selectTake,
    audiobook_api::startExport,       audiobook_api::cancelJob,
};

// The HTTP method of `operation`.
inline QByteArray audiobookMethod(const AudiobookOperation& operation) {
  return QByteArray(operation.method.data(), static_cast<qsizetype>(operation.method.size()));
}

// The request path (with its query) of `operation`. An argument its template names but
// `arguments` lacks throws std::invalid_argument; arguments the template does not name are unused.
QString audiobookPath(const AudiobookOperation& operation, const AudiobookPathArguments& arguments);

}  // namespace ondara::core
