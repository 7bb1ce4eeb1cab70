#pragma once
// The records of the engine's audiobook API as the application reads them: books, chapters,
// import previews, plans, runs and their items, takes, delivery checks, exports, one-page list
// envelopes, the continuous-playback entry and the client's error. Decoding is strict (see
// core/api/json_codec.hpp): integers take integral floats and refuse booleans, booleans refuse
// numbers, optional members are absent when missing or null.

#include <QList>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/api/json_codec.hpp"

namespace ondara::core {

struct BookRecord {
  QString id;
  QString title;
  qint64 revision = 0;
  std::optional<qint64> structureRevision;
  QString defaultSettingsJSON;

  // `structure_revision`, or `revision` when the book has none.
  qint64 effectiveStructureRevision() const { return structureRevision.value_or(revision); }
  static BookRecord fromJson(const codec::Value& value);
};

struct BookChapterRecord {
  QString id;
  QString title;
  qint64 revision = 0;
  qint64 textRevision = 0;
  std::optional<QString> text;
  qint64 scalarCount = 0;
  std::optional<qint64> position;
  std::optional<qint64> included;

  // False only when `included` is present and 0.
  bool isIncluded() const { return !included || *included != 0; }
  static BookChapterRecord fromJson(const codec::Value& value);
};

struct BookImportChapter {
  // Made anew at every decoding; never read from or sent to the engine.
  QUuid id;
  QString title;
  QString text;
  bool included = false;

  static BookImportChapter fromJson(const codec::Value& value);
};

struct BookImportPreview {
  QString title;
  QString sourceFormat;
  std::optional<QString> encoding;
  qint64 scalarCount = 0;
  QList<QString> warnings;
  QList<BookImportChapter> chapters;

  static BookImportPreview fromJson(const codec::Value& value);
};

struct BookPlanRecord {
  QString id;
  qint64 segments = 0;
  qint64 reusableSegments = 0;
  qint64 generateSegments = 0;
  std::optional<bool> forceRegenerate;

  static BookPlanRecord fromJson(const codec::Value& value);
};

struct BookRunItem {
  qint64 ordinal = 0;
  QString chapterID;
  QString state;
  std::optional<QString> audioPath;
  std::optional<QString> selectedGenerationID;
  std::optional<QString> errorJSON;

  qint64 id() const { return ordinal; }
  static BookRunItem fromJson(const codec::Value& value);
};

struct BookTakeRecord {
  QString id;
  QString runID;
  QString artifactID;
  double createdAt = 0;
  QString audioPath;
  std::optional<double> durationSeconds;
  bool selected = false;

  static BookTakeRecord fromJson(const codec::Value& value);
};

struct BookTakeList {
  qint64 ordinal = 0;
  std::optional<QString> selectedGenerationID;
  QList<BookTakeRecord> data;

  static BookTakeList fromJson(const codec::Value& value);
};

// True for the finished job statuses "completed", "failed" and "canceled" (exact texts).
bool isTerminalBookStatus(const QString& status);

struct BookRunRecord {
  QString id;
  QString jobID;
  QString status;
  double progress = 0;
  QString control;
  qint64 total = 0;
  std::map<QString, qint64> counts;
  bool outdated = false;
  QList<BookRunItem> items;

  bool terminal() const { return isTerminalBookStatus(status); }
  static BookRunRecord fromJson(const codec::Value& value);
};

struct BookRunSummary {
  QString id;
  QString status;

  static BookRunSummary fromJson(const codec::Value& value);
};

struct BookDeliveryIssue {
  QString code;
  qint64 count = 0;

  static BookDeliveryIssue fromJson(const codec::Value& value);
};

struct BookDeliveryPreflight {
  QString projectID;
  QString runID;
  bool ready = false;
  qint64 playableSegments = 0;
  qint64 totalSegments = 0;
  qint64 chapterCount = 0;
  QList<BookDeliveryIssue> issues;

  static BookDeliveryPreflight fromJson(const codec::Value& value);
};

struct BookExportResult {
  QString format;
  double durationSeconds = 0;
  qint64 chapterCount = 0;
  QString audioArtifactID;
  QString audioPath;
  QString manifestArtifactID;
  QString manifestPath;

  static BookExportResult fromJson(const codec::Value& value);
};

struct BookExportFailure {
  QString code;
  std::optional<QString> message;

  static BookExportFailure fromJson(const codec::Value& value);
};

struct BookExportRecord {
  QString id;
  QString jobID;
  QString projectID;
  QString runID;
  QString status;
  double progress = 0;
  QString format;
  std::optional<BookExportResult> result;
  std::optional<BookExportFailure> error;

  bool terminal() const { return isTerminalBookStatus(status); }
  static BookExportRecord fromJson(const codec::Value& value);
};

// One page of a list answer: only `data` is read.
template <class T>
struct BookList {
  QList<T> data;

  static BookList fromJson(const codec::Value& value) {
    value.requireObject();
    return BookList{value.required<QList<T>>("data")};
  }
};

// One entry of continuous playback, made from a run item.
struct BookPlaybackItem {
  BookPlaybackItem(QString path, QString title, QString chapterID, QString chapterTitle,
                   qint64 ordinal)
      : path(std::move(path)),
        title(std::move(title)),
        chapterID(std::move(chapterID)),
        chapterTitle(std::move(chapterTitle)),
        ordinal(ordinal) {}

  QString path;
  QString title;
  QString chapterID;
  QString chapterTitle;
  qint64 ordinal = 0;
};

// An engine answer outside 200 to 299; its description is exactly `message`.
class BookAPIError : public std::runtime_error {
 public:
  BookAPIError(int status, QString message)
      : std::runtime_error(message.toStdString()), status(status), message(std::move(message)) {}

  const QString& errorDescription() const { return message; }

  int status;
  QString message;
};

}  // namespace ondara::core
