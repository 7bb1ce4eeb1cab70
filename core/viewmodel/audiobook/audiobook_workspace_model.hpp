#pragma once
// The audiobook workspace's model: the engine's books, the selected book with its chapters, the
// chapter in the editor, the flags of work in flight, the last error, the plan, the latest run
// with one page of its items, the delivery check, the latest export, the takes under review and
// a pending import preview. Main thread only. Every published member has its own change signal
// carrying the new value, preceded by objectWillChange(); every assignment announces, an equal
// value too (subscribe() of core/viewmodel/published.hpp works on them). Operations never throw:
// a failure's description lands in error(). The progress poll (1 s) and the autosave (2 s after
// the last edit) wait on the injected clock.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/audiobook_records.hpp"
#include "core/engine_client/audiobook_client.hpp"
#include "core/support/clock.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/audiobook/audiobook_drafts.hpp"

namespace ondara::core {

struct SpeechGenerationRequestSnapshot;

class AudiobookWorkspaceModel final : public QObject {
  Q_OBJECT
 public:
  // `draftRoot` none selects the draft store's default folder. Sends nothing, touches no file.
  AudiobookWorkspaceModel(std::shared_ptr<Session> session, std::optional<QString> draftRoot,
                          Clock& clock = systemClock(), QObject* parent = nullptr);
  ~AudiobookWorkspaceModel() override;

  const QList<BookRecord>& books() const { return books_; }
  const std::optional<BookRecord>& book() const { return book_; }
  const QList<BookChapterRecord>& chapters() const { return chapters_; }
  const std::optional<BookChapterRecord>& chapter() const { return chapter_; }
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }
  bool busy() const { return busy_; }
  bool saving() const { return saving_; }
  const std::optional<QString>& error() const { return error_; }
  bool conflict() const { return conflict_; }
  const std::optional<BookPlanRecord>& plan() const { return plan_; }
  const std::optional<BookRunRecord>& run() const { return run_; }
  qint64 runPage() const { return runPage_; }
  const QString& settingsSummary() const { return settingsSummary_; }
  const std::optional<BookDeliveryPreflight>& deliveryPreflight() const {
    return deliveryPreflight_;
  }
  // The book's latest export.
  const std::optional<BookExportRecord>& exportRecord() const { return export_; }
  const std::optional<BookTakeList>& takes() const { return takes_; }
  const std::optional<BookImportPreview>& importPreview() const { return importPreview_; }

  // Set by the screen.
  void setTitle(QString title);
  void setText(QString text);
  void setError(std::optional<QString> error);
  void setImportPreview(std::optional<BookImportPreview> preview);

  // The editor holds unsaved changes (canonical equivalence; line endings count).
  bool dirty() const;
  // The latest run is still going.
  bool active() const;

  // Connecting and opening.
  QCoro::Task<void> connect(QUrl baseURL);
  QCoro::Task<void> selectBook(QString bookID);
  QCoro::Task<void> selectChapter(QString chapterID);
  QCoro::Task<void> reloadChapter();

  // Structure editing.
  QCoro::Task<void> createBook(QString title);
  QCoro::Task<void> renameBook(QString bookID, QString title);
  QCoro::Task<void> deleteBook(QString bookID);
  QCoro::Task<void> addChapter(QString title);
  QCoro::Task<void> moveChapter(QString chapterID, qint64 offset);
  QCoro::Task<void> setIncluded(bool included, QString chapterID);
  QCoro::Task<void> splitCurrentChapter(QString secondTitle, qint64 offset);
  QCoro::Task<void> mergeCurrentWithNext();
  QCoro::Task<void> deleteCurrentChapter();

  // Import.
  QCoro::Task<void> previewImport(QByteArray data, QString filename);
  void dismissImport();
  QCoro::Task<void> applyImport(bool createNewBook);

  // Plans and settings.
  QCoro::Task<void> copySettings(SpeechGenerationRequestSnapshot snapshot);
  QCoro::Task<void> prepare(bool wholeBook, bool forceRegenerate);
  void dismissPlan();
  // The book settings object of a speech selection.
  static nlohmann::json settingsObject(const SpeechGenerationRequestSnapshot& snapshot);

  // Runs and takes.
  QCoro::Task<void> start();
  QCoro::Task<void> control(QString action);
  QCoro::Task<void> page(qint64 delta);
  QCoro::Task<void> refreshDeliveryPreflight();
  QCoro::Task<bool> loadTakes(qint64 ordinal);
  QCoro::Task<void> selectTake(qint64 ordinal, QString generationID);
  void dismissTakes();
  // Stops the progress poll and the pending autosave.
  void suspend();

  // Export and playback.
  QCoro::Task<void> startExport(QString format);
  QCoro::Task<void> cancelExport();
  QCoro::Task<QList<BookPlaybackItem>> playbackItems();

  // Saving. True when nothing is left unsaved for the engine.
  QCoro::Task<bool> save();
  // After each change of title or text: writes the draft and restarts the 2 s autosave.
  void edited();

 Q_SIGNALS:
  void objectWillChange();
  void booksChanged(const QList<BookRecord>& books);
  void bookChanged(const std::optional<BookRecord>& book);
  void chaptersChanged(const QList<BookChapterRecord>& chapters);
  void chapterChanged(const std::optional<BookChapterRecord>& chapter);
  void titleChanged(const QString& title);
  void textChanged(const QString& text);
  void busyChanged(bool busy);
  void savingChanged(bool saving);
  void errorChanged(const std::optional<QString>& error);
  void conflictChanged(bool conflict);
  void planChanged(const std::optional<BookPlanRecord>& plan);
  void runChanged(const std::optional<BookRunRecord>& run);
  void runPageChanged(qint64 runPage);
  void settingsSummaryChanged(const QString& summary);
  void deliveryPreflightChanged(const std::optional<BookDeliveryPreflight>& preflight);
  void exportRecordChanged(const std::optional<BookExportRecord>& record);
  void takesChanged(const std::optional<BookTakeList>& takes);
  void importPreviewChanged(const std::optional<BookImportPreview>& preview);

 private:
  using Self = QPointer<AudiobookWorkspaceModel>;

  // "model · language · voice" of a book's settings text ("" when it is no JSON object).
  static QString summarizeSettings(const QString& settingsJSON);

  // objectWillChange() comes before the store; the member's own signal after it, as a Qt
  // property's notify signal does: the screen's handlers of those signals read the model, and
  // announced before the store they would show the value before.
  template <class T, class Signal>
  void publish(T& member, T value, Signal signal) {
    Q_EMIT objectWillChange();
    member = std::move(value);
    Q_EMIT(this->*signal)(member);
  }
  void setBooks(QList<BookRecord> value) {
    publish(books_, std::move(value), &AudiobookWorkspaceModel::booksChanged);
  }
  void setBook(std::optional<BookRecord> value) {
    publish(book_, std::move(value), &AudiobookWorkspaceModel::bookChanged);
  }
  void setChapters(QList<BookChapterRecord> value) {
    publish(chapters_, std::move(value), &AudiobookWorkspaceModel::chaptersChanged);
  }
  void setChapter(std::optional<BookChapterRecord> value) {
    publish(chapter_, std::move(value), &AudiobookWorkspaceModel::chapterChanged);
  }
  void setBusy(bool value) { publish(busy_, value, &AudiobookWorkspaceModel::busyChanged); }
  void setSaving(bool value) { publish(saving_, value, &AudiobookWorkspaceModel::savingChanged); }
  void setConflict(bool value) {
    publish(conflict_, value, &AudiobookWorkspaceModel::conflictChanged);
  }
  void setPlan(std::optional<BookPlanRecord> value) {
    publish(plan_, std::move(value), &AudiobookWorkspaceModel::planChanged);
  }
  void setRun(std::optional<BookRunRecord> value) {
    publish(run_, std::move(value), &AudiobookWorkspaceModel::runChanged);
  }
  void setRunPage(qint64 value) {
    publish(runPage_, value, &AudiobookWorkspaceModel::runPageChanged);
  }
  void setSettingsSummary(QString value) {
    publish(settingsSummary_, std::move(value), &AudiobookWorkspaceModel::settingsSummaryChanged);
  }
  void setDeliveryPreflight(std::optional<BookDeliveryPreflight> value) {
    publish(deliveryPreflight_, std::move(value),
            &AudiobookWorkspaceModel::deliveryPreflightChanged);
  }
  void setExport(std::optional<BookExportRecord> value) {
    publish(export_, std::move(value), &AudiobookWorkspaceModel::exportRecordChanged);
  }
  void setTakes(std::optional<BookTakeList> value) {
    publish(takes_, std::move(value), &AudiobookWorkspaceModel::takesChanged);
  }

  // One request of the operation table through a copy of the current client (the caller
  // checked there is one).
  template <class T>
  QCoro::Task<T> call(const AudiobookOperation& operation, AudiobookPathArguments arguments,
                      std::optional<nlohmann::json> body = std::nullopt,
                      std::optional<QString> key = std::nullopt) {
    const AudiobookClient client = *client_;
    co_return co_await client.request<T>(operation, std::move(arguments), std::move(body),
                                         std::move(key));
  }

  // Sets busy and clears error, runs `body`, puts its failure into error, clears busy.
  // (The caller keeps `body` alive while the task runs.)
  using BusyBody = std::function<QCoro::Task<void>()>;
  QCoro::Task<void> runBusy(const BusyBody& body);
  // Frame start of the operations that save first: not busy, not saving, save() true.
  QCoro::Task<bool> savedFirst();
  QString draftKey(const QString& chapterID) const;

  QCoro::Task<void> refreshWorkspace();
  QCoro::Task<QList<BookRecord>> loadBooks();
  QCoro::Task<void> openBook(QString bookID);
  QCoro::Task<void> openChapter(QString chapterID);
  QCoro::Task<void> loadLatestExport(QString bookID);
  QCoro::Task<void> discardDraftAndReload(BookChapterRecord chapter);
  // Opens the book with its latest run and export (the tail of openBook).
  QCoro::Task<void> loadLatestRun(QString bookID);
  void startPolling();
  QCoro::Task<void> pollPass();
  QCoro::Task<void> writeDraft(AudiobookDraft draft, QString key);

  QList<BookRecord> books_;
  std::optional<BookRecord> book_;
  QList<BookChapterRecord> chapters_;
  std::optional<BookChapterRecord> chapter_;
  QString title_;
  QString text_;
  bool busy_ = false;
  bool saving_ = false;
  std::optional<QString> error_;
  bool conflict_ = false;
  std::optional<BookPlanRecord> plan_;
  std::optional<BookRunRecord> run_;
  qint64 runPage_ = 0;
  QString settingsSummary_;
  std::optional<BookDeliveryPreflight> deliveryPreflight_;
  std::optional<BookExportRecord> export_;
  std::optional<BookTakeList> takes_;
  std::optional<BookImportPreview> importPreview_;

  AudiobookDraftStore drafts_;
  std::shared_ptr<Session> session_;
  Clock& clock_;
  std::optional<AudiobookClient> client_;
  // Cancelled when the client is replaced: answers from the address before are not waited for.
  CancelToken clientCancel_;
  // The idempotency key of the next run start: a 36-character upper-case UUID.
  QString key_;
  TaskHolder poll_;
  TaskHolder debounce_;
  std::list<QCoro::Task<void>> draftWrites_;
};

}  // namespace ondara::core
