#pragma once
// The local drafts of edited audiobook chapters: one JSON file per draft key (the file name is
// the SHA-256 of the key), a newer timestamp never replaced by an older one, a removal only when
// title and text still match. Every file operation runs on the store's own serial executor, one
// at a time; failures are thrown unchanged.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace ondara::core {

// Whether two chapter titles or texts are the same once both are in normalisation form C.
bool isSameChapterText(const QString& a, const QString& b);

struct AudiobookDraft {
  qint64 revision = 0;
  QString title;
  QString text;
  // Seconds since 2001-01-01T00:00:00Z, with fraction.
  double timestamp = 0;

  // The file form: {"revision","title","text","timestamp"}; other keys are ignored.
  QByteArray toJson() const;
  // Throws codec::DecodeError when a key is missing, null or of another type.
  static AudiobookDraft fromJson(const QByteArray& bytes);
  // `time` as seconds since 2001-01-01T00:00:00Z.
  static double timestampOf(const QDateTime& time);
};

class AudiobookDraftStore {
 public:
  // None selects appSupportFolder()/audiobook-editor-drafts; a given folder is used unchanged.
  // Touches no file.
  explicit AudiobookDraftStore(std::optional<QString> root = std::nullopt);
  ~AudiobookDraftStore();
  AudiobookDraftStore(const AudiobookDraftStore&) = delete;
  AudiobookDraftStore& operator=(const AudiobookDraftStore&) = delete;

  const QString& root() const { return root_; }
  // The file of `key`: root + "/" + lower-case hex SHA-256 of its UTF-8 + ".json".
  QString path(const QString& key) const;

  // The stored draft, or none when no file exists; throws when the file cannot be read or
  // decoded.
  QCoro::Task<std::optional<AudiobookDraft>> draft(QString key);
  // Stores `draft` unless the stored one has a later timestamp (an equal one is replaced).
  QCoro::Task<void> write(AudiobookDraft draft, QString key);
  // Removes the stored draft when its title and text equal those of `matching` (canonical
  // equivalence).
  QCoro::Task<void> remove(QString key, AudiobookDraft matching);
  // Removes the file of `key` whatever it holds. A file that cannot be decoded makes every later
  // write of its key fail, so that chapter's edits would have no draft to survive a crash: this
  // is how reloading the chapter clears it.
  QCoro::Task<void> discard(QString key);

 private:
  QString root_;
  std::unique_ptr<QThreadPool> executor_;
  std::unique_ptr<QObject> resumer_;
};

}  // namespace ondara::core
