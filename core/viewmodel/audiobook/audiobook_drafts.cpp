/*
 * Keeps one JSON draft file per key and runs every read, write and removal on a single worker
 * thread. Each store coroutine works out the path first, then hands a closure holding its own
 * copies to OnExecutor and waits. The closure's value or exception comes back through a queued
 * call on the resumer's thread. Jobs run one at a time in the order they were started, so the look
 * at the stored draft and the change that follows it in write or remove cannot be split by another
 * call on the same store.
 */
#include "core/viewmodel/audiobook/audiobook_drafts.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <coroutine>
#include <exception>
#include <functional>
#include <stdexcept>

#include "core/api/json_codec.hpp"
#include "core/platform/app_folders.hpp"

namespace ondara::core {
namespace {

// Stored timestamps count from this instant, so moving it would break their comparison with drafts
// already on disk.
const QDateTime& referenceDate() {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  return reference;
}

// Runs `work` on the serial executor and resumes the awaiting coroutine from a queued call on
// the main thread, so nothing of the awaiter is used after the resumption.
template <class R>
struct OnExecutor {
  QThreadPool* executor;
  // Resumptions posted to it are dropped once the store is gone.
  QObject* resumer;
  std::function<R()> work;
  // Optional because there is no value until the work has run. For a draft read R is itself
  // optional, so a filled result holding an empty draft means "no file".
  std::optional<R> result{};
  std::exception_ptr error{};

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // Copied to a local so that the worker's closure carries the pointer itself. The awaiter lives
    // in the suspended coroutine's frame, so `this` stays valid until the resumption is posted,
    // and the outcome must be stored before that.
    QObject* mainThread = resumer;
    executor->start([this, handle, mainThread]() {
      // An exception must not leave a pool thread, as that would end the program; it is kept here
      // and rethrown by await_resume at the caller's co_await.
      try {
        result.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
      QMetaObject::invokeMethod(
          mainThread, [handle]() { handle.resume(); }, Qt::QueuedConnection);
    });
  }
  R await_resume() {
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
};

// Only a missing file gives none. A file that cannot be opened or read throws, so a caller never
// mistakes it for an absent draft.
std::optional<AudiobookDraft> readDraft(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("The draft file " + path.toStdString() +
                             " cannot be read: " + file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got and has no error result, so a read that broke off shows only
  // here.
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error("The draft file " + path.toStdString() +
                             " cannot be read: " + file.errorString().toStdString());
  }
  return AudiobookDraft::fromJson(bytes);
}

// A file that is already gone counts as removed.
void removeFile(const QString& path) {
  QFile file(path);
  if (file.exists() && !file.remove()) {
    throw std::runtime_error("The draft file " + path.toStdString() +
                             " cannot be removed: " + file.errorString().toStdString());
  }
}

}  // namespace

// Compares composed forms: "é" as one code point equals "e" followed by a combining accent. Case
// and white space still count.
bool isSameChapterText(const QString& a, const QString& b) {
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QByteArray AudiobookDraft::toJson() const {
  return codec::toBytes(codec::ObjectWriter()
                            .set("revision", revision)
                            .set("title", title)
                            .set("text", text)
                            .set("timestamp", timestamp)
                            .take());
}

AudiobookDraft AudiobookDraft::fromJson(const QByteArray& bytes) {
  const nlohmann::json document = codec::parseDocument(bytes);
  const codec::Value v(document, "$");
  v.requireObject();
  AudiobookDraft draft;
  draft.revision = v.required<qint64>("revision");
  draft.title = v.required<QString>("title");
  draft.text = v.required<QString>("text");
  draft.timestamp = v.required<double>("timestamp");
  return draft;
}

// Seconds with millisecond precision: a time 90,500 ms after the reference gives 90.5, and one
// before it is negative.
double AudiobookDraft::timestampOf(const QDateTime& time) {
  return static_cast<double>(referenceDate().msecsTo(time)) / 1000.0;
}

AudiobookDraftStore::AudiobookDraftStore(std::optional<QString> root)
    : root_(root ? *root : appSupportFolder() + QStringLiteral("/audiobook-editor-drafts")),
      executor_(std::make_unique<QThreadPool>()),
      resumer_(std::make_unique<QObject>()) {
  // One thread is what makes the pool serial; with more, two jobs on the same file could overlap.
  executor_->setMaxThreadCount(1);
  executor_->setObjectName(QStringLiteral("AudiobookDraftStore"));
}

// Waits for the jobs already queued, so a write that was started still reaches the disk, and
// resumer_ still exists while they post to it.
AudiobookDraftStore::~AudiobookDraftStore() { executor_->waitForDone(); }

// Hashing turns a key of any length or characters into a fixed name of 64 hex digits, so a key
// cannot add folders to the path.
QString AudiobookDraftStore::path(const QString& key) const {
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
  return QDir(root_).filePath(QString::fromLatin1(digest.toHex()) + QStringLiteral(".json"));
}

QCoro::Task<std::optional<AudiobookDraft>> AudiobookDraftStore::draft(QString key) {
  const QString file = path(key);
  OnExecutor<std::optional<AudiobookDraft>> read{executor_.get(), resumer_.get(),
                                                 [file]() { return readDraft(file); }};
  std::optional<AudiobookDraft> stored = co_await read;
  co_return stored;
}

QCoro::Task<void> AudiobookDraftStore::write(AudiobookDraft draft, QString key) {
  const QString file = path(key);
  const QString folder = root_;
  // The bool carries no meaning; OnExecutor stores its result in an optional, which cannot hold
  // void.
  OnExecutor<bool> work{
      executor_.get(), resumer_.get(), [file, folder, draft]() {
        const std::optional<AudiobookDraft> stored = readDraft(file);
        // The newer draft wins even when writes arrive out of order: with 120.0 stored, an
        // incoming 119.5 is dropped without an error, while another 120.0 replaces it.
        if (stored && stored->timestamp > draft.timestamp) return true;
        if (!QDir().mkpath(folder)) {
          throw std::runtime_error("The drafts folder " + folder.toStdString() +
                                   " cannot be created.");
        }
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a
        // failure part way leaves the previous draft whole.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
          throw std::runtime_error("The draft file " + file.toStdString() +
                                   " cannot be written: " + out.errorString().toStdString());
        }
        const QByteArray bytes = draft.toJson();
        if (out.write(bytes) != bytes.size() || !out.commit()) {
          throw std::runtime_error("The draft file " + file.toStdString() +
                                   " cannot be written: " + out.errorString().toStdString());
        }
        return true;
      }};
  co_await work;
}

QCoro::Task<void> AudiobookDraftStore::remove(QString key, AudiobookDraft matching) {
  const QString file = path(key);
  OnExecutor<bool> work{executor_.get(), resumer_.get(), [file, matching]() {
                          const std::optional<AudiobookDraft> stored = readDraft(file);
                          // Only text and title are compared, not revision or timestamp. A draft
                          // edited since `matching` was taken therefore stays on disk.
                          if (stored && isSameChapterText(stored->text, matching.text) &&
                              isSameChapterText(stored->title, matching.title)) {
                            removeFile(file);
                          }
                          return true;
                        }};
  co_await work;
}

// Unlike remove, deletes whatever draft is stored, without reading it first.
QCoro::Task<void> AudiobookDraftStore::discard(QString key) {
  const QString file = path(key);
  OnExecutor<bool> work{executor_.get(), resumer_.get(), [file]() {
                          removeFile(file);
                          return true;
                        }};
  co_await work;
}

}  // namespace ondara::core
