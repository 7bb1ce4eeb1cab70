/*
 * Keeps the state of an audiobook editor (books, chapters, edited text, plan, run, takes, export)
 * in step with an engine reached through AudiobookClient, using QCoro coroutines. Operations that
 * would leave or change the open chapter save it first, then send their requests inside runBusy,
 * which holds the busy flag and turns a failure into the error message. An edit travels two ways
 * from edited(): at once into the local draft store, and after a pause through save() to the
 * engine, after which the matching draft is dropped. A poll loop started by connect() follows an
 * unfinished run and export while no operation is busy. The model can be destroyed during a wait,
 * so coroutines hold a guarded pointer and test it before they touch members again.
 */
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"

#include <QHash>
#include <QUuid>
#include <chrono>
#include <exception>

#include "core/viewmodel/display_records.hpp"
#include "core/viewmodel/error_handling.hpp"

namespace ondara::core {
namespace {

namespace api = audiobook_api;
using Args = AudiobookPathArguments;

// The page sizes of the list and run-page operations.
constexpr qint64 kListPage = 200;
constexpr qint64 kRunPage = 50;
// Counted from the end of one poll pass to the start of the next, so slow answers stretch the
// cycle and passes never overlap.
constexpr std::chrono::milliseconds kWorkspacePollInterval{1'000};
constexpr std::chrono::milliseconds kAutosaveDelay{2'000};

// Thrown past the model's own frames when the model went away during a wait.
struct ModelGone {};

// Belongs directly after a co_await in code running under runBusy or save(), which both catch
// ModelGone. The QPointer reads null once the QObject is destroyed, and the throw then unwinds
// past every statement that would still use a member.
void alive(const QPointer<AudiobookWorkspaceModel>& self) {
  if (!self) throw ModelGone{};
}

// A random UUID of 36 characters, hyphens included. start() sends the one kept in key_ for the
// current plan, while startExport() makes one for each request.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// nlohmann::json expects its strings in UTF-8, so a QString is converted here before it enters a
// request body.
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Creates no client and starts no polling. Until connect() has run, operations that need the
// engine return without doing anything.
AudiobookWorkspaceModel::AudiobookWorkspaceModel(std::shared_ptr<Session> session,
                                                 std::optional<QString> draftRoot, Clock& clock,
                                                 QObject* parent)
    : QObject(parent),
      drafts_(std::move(draftRoot)),
      session_(std::move(session)),
      clock_(clock),
      key_(newKey()) {}

// Stops the poll loop and the pending autosave at their next token check. Coroutines that resume
// later find their guarded pointer null.
AudiobookWorkspaceModel::~AudiobookWorkspaceModel() {
  poll_.cancel();
  debounce_.cancel();
}

// -- Published state -----------------------------------------------------------------------------

void AudiobookWorkspaceModel::setTitle(QString value) {
  publish(title_, std::move(value), &AudiobookWorkspaceModel::titleChanged);
}
void AudiobookWorkspaceModel::setText(QString value) {
  publish(text_, std::move(value), &AudiobookWorkspaceModel::textChanged);
}
void AudiobookWorkspaceModel::setError(std::optional<QString> value) {
  publish(error_, std::move(value), &AudiobookWorkspaceModel::errorChanged);
}
void AudiobookWorkspaceModel::setImportPreview(std::optional<BookImportPreview> value) {
  publish(importPreview_, std::move(value), &AudiobookWorkspaceModel::importPreviewChanged);
}

// Compares in normalisation form C, so an accented letter typed as one code point or as letter
// plus accent is no edit. With no open chapter nothing can be dirty, whatever the editor still
// shows. A record that came without its text counts as dirty, because nothing proves that the
// editor matches it.
bool AudiobookWorkspaceModel::dirty() const {
  if (!chapter_) return false;
  if (!chapter_->text || !isSameChapterText(text_, *chapter_->text)) return true;
  return !isSameChapterText(title_, chapter_->title);
}

bool AudiobookWorkspaceModel::active() const { return run_ && !run_->terminal(); }

// Joins model, language and voice with a middle dot and skips a part that is absent or not a
// string: model "m1" and voice "v1" without a language give "m1 · v1", with no empty place between
// them. Text that does not parse, or parses to something other than an object, gives an empty
// string.
QString AudiobookWorkspaceModel::summarizeSettings(const QString& settingsJSON) {
  const QByteArray bytes = settingsJSON.toUtf8();
  nlohmann::json settings;
  try {
    settings = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  if (!settings.is_object()) return {};
  const auto valueOf = [&settings](const char* key) -> const nlohmann::json* {
    auto found = settings.find(key);
    return found == settings.end() ? nullptr : &*found;
  };
  // The presence of voice_asset_id decides, not its value: when it is there but null, no voice is
  // shown, even if "voice" holds a string.
  const nlohmann::json* parts[] = {
      valueOf("model"), valueOf("language"),
      settings.contains("voice_asset_id") ? valueOf("voice_asset_id") : valueOf("voice")};
  QStringList kept;
  for (const nlohmann::json* part : parts) {
    if (part && part->is_string()) kept.append(QString::fromStdString(part->get<std::string>()));
  }
  return kept.join(QStringLiteral(" \u00B7 "));
}

// The engine address comes before the chapter id so that equal ids on two engines have separate
// drafts. Reading, writing and removing must all build the key here, or a stored draft is not
// found again.
QString AudiobookWorkspaceModel::draftKey(const QString& chapterID) const {
  return (client_ ? client_->baseURL().toString() : QString()) + chapterID;
}

// -- Guarded frames ------------------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::runBusy(const BusyBody& body) {
  // Does not test busy_ itself: the caller does that, with no wait between its test and this call.
  // `body` is held by reference only, and a lambda coroutine reads its captures from the lambda
  // object, so the caller must keep that object in a local variable until this task is done.
  const Self self(this);
  setBusy(true);
  setError(std::nullopt);
  std::optional<QString> failure;
  try {
    co_await body();
  } catch (const ModelGone&) {
    // The model is gone, so neither the error nor the busy flag may be written.
    co_return;
  } catch (const TaskCancelled&) {
    // Its requests went to an address the model no longer connects to: nothing to report.
  } catch (...) {
    failure = failureDescription(std::current_exception());
  }
  if (!self) co_return;
  // The error is set before the busy flag falls, so whoever reacts to the end of the operation
  // already finds the message.
  if (failure) setError(failure);
  setBusy(false);
}

QCoro::Task<bool> AudiobookWorkspaceModel::savedFirst() {
  // Refuses instead of queueing when an operation or a save is under way. save() raises saving_
  // but not busy_, so an operation that tests only busy_, such as start(), can begin during the
  // wait; that is why callers test busy_ again afterwards.
  if (busy_ || saving_) co_return false;
  const Self self(this);
  const bool saved = co_await save();
  co_return saved&& self;
}

// -- Connecting and opening ----------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::connect(QUrl baseURL) {
  const Self self(this);
  // With an unchanged address the client and the open book are kept, and only the refresh and the
  // polling below take place.
  if (!client_ || client_->baseURL() != baseURL) {
    // A switch would drop the open chapter, so it is refused while that chapter has unsaved edits;
    // the old client and its polling then go on as before.
    if (dirty()) co_return;
    // Requests still in flight to the old address are aborted: a load running meanwhile would
    // otherwise store the old engine's books after the switch.
    clientCancel_.cancel();
    // The new client gets its own token, because the cancelled one belongs to the requests of the
    // old address.
    clientCancel_ = CancelToken();
    client_.emplace(baseURL, session_, clientCancel_);
    setBook(std::nullopt);
    // From here on dirty() is false, so text left in the editor from the old engine cannot be
    // saved to the new one.
    setChapter(std::nullopt);
    setChapters({});
    setRun(std::nullopt);
    setPlan(std::nullopt);
    setExport(std::nullopt);
    setTakes(std::nullopt);
  }
  if (!busy_) {
    const BusyBody work = [this]() { return refreshWorkspace(); };
    co_await runBusy(work);
    if (!self) co_return;
  }
  startPolling();
}

QCoro::Task<void> AudiobookWorkspaceModel::refreshWorkspace() {
  // With no open book the first of the list is opened. Otherwise only its run and export are
  // brought up to date: the open chapter is not fetched again, so text being typed is left alone.
  const Self self(this);
  QList<BookRecord> books = co_await loadBooks();
  alive(self);
  setBooks(std::move(books));
  if (!book_) {
    if (!books_.isEmpty()) co_await openBook(books_.first().id);
    co_return;
  }
  if (!client_) co_return;
  // Copied because book_ can be replaced while the requests below wait.
  const QString bookID = book_->id;
  const auto runs = co_await call<BookList<BookRunSummary>>(api::listRuns, Args().book(bookID));
  alive(self);
  if (!runs.data.isEmpty()) {
    auto run = co_await call<std::optional<BookRunRecord>>(
        api::fetchRun, Args().book(bookID).run(runs.data.first().id));
    alive(self);
    setRun(std::move(run));
    // The poll asks for the page named by runPage_, so the index goes back to 0 together with the
    // newly fetched run.
    setRunPage(0);
  }
  co_await loadLatestExport(bookID);
}

QCoro::Task<QList<BookRecord>> AudiobookWorkspaceModel::loadBooks() {
  if (!client_) co_return {};
  const Self self(this);
  QList<BookRecord> all;
  // The offset is the number of records already held, and a page shorter than kListPage ends the
  // list. 435 books take requests at 0, 200 and 400, the last giving 35; exactly 400 books also
  // take three, the last one empty. If kListPage were larger than the real page size, the loop
  // would stop after the first page.
  while (true) {
    const auto page =
        co_await call<BookList<BookRecord>>(api::listBooks, Args().offset(all.size()));
    alive(self);
    all.append(page.data);
    if (page.data.size() < kListPage) co_return all;
  }
}

QCoro::Task<void> AudiobookWorkspaceModel::openBook(QString bookID) {
  if (!client_) co_return;
  // Replaces the editor's content without saving it, so user operations pass through savedFirst()
  // before they come here. The book and all its chapters are fetched before anything is published:
  // if one of these requests fails, the book open so far stays as it was.
  const Self self(this);
  BookRecord book = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
  alive(self);
  QList<BookChapterRecord> chapters;
  while (true) {
    const auto page = co_await call<BookList<BookChapterRecord>>(
        api::listChapters, Args().book(bookID).offset(chapters.size()));
    alive(self);
    chapters.append(page.data);
    if (page.data.size() < kListPage) break;
  }
  // Built before the record is moved into setBook below.
  const QString summary = summarizeSettings(book.defaultSettingsJSON);
  setBook(std::move(book));
  setChapters(std::move(chapters));
  // The chapter goes before text and title. In the other order the emptied editor would for a
  // moment count as an edit of the old chapter.
  setChapter(std::nullopt);
  setText(QString());
  setTitle(QString());
  setPlan(std::nullopt);
  setRun(std::nullopt);
  setDeliveryPreflight(std::nullopt);
  setExport(std::nullopt);
  setTakes(std::nullopt);
  setSettingsSummary(summary);
  if (!chapters_.isEmpty()) {
    co_await openChapter(chapters_.first().id);
    alive(self);
  }
  co_await loadLatestRun(bookID);
  alive(self);
  co_await loadLatestExport(bookID);
}

QCoro::Task<void> AudiobookWorkspaceModel::loadLatestRun(QString bookID) {
  if (!client_) co_return;
  const Self self(this);
  const auto runs = co_await call<BookList<BookRunSummary>>(api::listRuns, Args().book(bookID));
  alive(self);
  // Leaves run_ untouched when the book has no runs; openBook has already cleared it by then.
  if (runs.data.isEmpty()) co_return;
  setRunPage(0);
  auto run = co_await call<std::optional<BookRunRecord>>(
      api::fetchRun, Args().book(bookID).run(runs.data.first().id));
  alive(self);
  setRun(std::move(run));
}

QCoro::Task<void> AudiobookWorkspaceModel::openChapter(QString chapterID) {
  if (!client_ || !book_) co_return;
  // Shows the engine's version first and then lays a differing local draft over it. That brings
  // back edits which never reached the engine, for instance after a crash.
  const Self self(this);
  BookChapterRecord chapter = co_await call<BookChapterRecord>(
      api::fetchChapter, Args().book(book_->id).chapter(chapterID));
  alive(self);
  // Revision, title and text are copied out before the record is moved into chapter_.
  const qint64 revision = chapter.revision;
  const QString title = chapter.title;
  const QString text = chapter.text.value_or(QString());
  setChapter(std::move(chapter));
  setTitle(title);
  setText(text);
  setConflict(false);
  setPlan(std::nullopt);
  const QString key = draftKey(chapterID);
  const std::optional<AudiobookDraft> draft = co_await drafts_.draft(key);
  alive(self);
  // A draft equal to the engine's version has nothing to bring back, so it raises no conflict even
  // if its revision is older.
  if (draft &&
      (!isSameChapterText(draft->text, text_) || !isSameChapterText(draft->title, title_))) {
    setText(draft->text);
    setTitle(draft->title);
    // A draft based on revision 4 while the engine holds 6 means the chapter changed underneath:
    // the draft is shown, but save() refuses until the chapter is reloaded. If both are 6, the
    // draft is an ordinary unsaved edit and the next save sends it.
    setConflict(draft->revision != revision);
  }
}

QCoro::Task<void> AudiobookWorkspaceModel::loadLatestExport(QString bookID) {
  if (!client_) co_return;
  const Self self(this);
  const auto exports =
      co_await call<BookList<BookExportRecord>>(api::fetchLatestExport, Args().book(bookID));
  alive(self);
  // An empty list clears export_, unlike loadLatestRun, which leaves run_ as it is.
  setExport(exports.data.isEmpty() ? std::nullopt
                                   : std::optional<BookExportRecord>(exports.data.first()));
}

QCoro::Task<void> AudiobookWorkspaceModel::selectBook(QString bookID) {
  const Self self(this);
  // The order of the tests matters: savedFirst() waits, so `self` has to be tested before the
  // member busy_ is read. The other operations that save first follow the same pattern.
  if (!co_await savedFirst() || !self || busy_) co_return;
  const BusyBody work = [this, bookID]() { return openBook(bookID); };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::selectChapter(QString chapterID) {
  const Self self(this);
  if (!co_await savedFirst() || !self || busy_) co_return;
  const BusyBody work = [this, chapterID]() { return openChapter(chapterID); };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::reloadChapter() {
  // Does not save first, because giving up the local edits is its purpose. It is also the way out
  // of a conflict, in which save() refuses and so blocks the operations that save first.
  if (!chapter_) co_return;
  const BookChapterRecord chapter = *chapter_;
  if (busy_ || saving_) co_return;
  const BusyBody work = [this, chapter]() { return discardDraftAndReload(chapter); };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::discardDraftAndReload(BookChapterRecord chapter) {
  const Self self(this);
  const QString key = draftKey(chapter.id);
  std::optional<AudiobookDraft> draft;
  // Set in the handler and acted on after it, since C++ does not allow co_await inside a catch
  // block.
  bool unreadable = false;
  try {
    draft = co_await drafts_.draft(key);
  } catch (const std::exception&) {
    // A damaged draft is removed too: left in place, every later draft of this chapter fails
    // to be written, and its edits would have no draft to survive a crash.
    unreadable = true;
  }
  alive(self);
  if (unreadable) {
    co_await drafts_.discard(key);
    alive(self);
  } else if (draft) {
    // Passing the draft just read makes the removal conditional: if a different text was stored in
    // the meantime, that draft stays.
    co_await drafts_.remove(key, *draft);
    alive(self);
  }
  // Has to come after the removal, or openChapter would find the draft and lay it over the
  // engine's text again.
  co_await openChapter(chapter.id);
}

void AudiobookWorkspaceModel::startPolling() {
  // The loop captures the guarded pointer and not `this`, because its coroutine can still be
  // suspended when the model is destroyed.
  const Self self(this);
  Clock* clock = &clock_;
  poll_.start([self, clock](CancelToken token) -> QCoro::Task<void> {
    while (true) {
      // The wait comes before the pass, so the first poll follows a full interval after connect(),
      // which has usually just refreshed the same state. The token is checked again after the wait
      // so that a cancelled loop sends no further request.
      token.check();
      // A cancellation ends the wait at once. Awaited by name: GCC 12 destroys an awaiting
      // expression's temporaries twice on a throw.
      QCoro::Task<void> waiting = sleepUnlessCancelled(*clock, kWorkspacePollInterval, token);
      co_await waiting;
      token.check();
      if (self) co_await self->pollPass();
    }
  });
}

QCoro::Task<void> AudiobookWorkspaceModel::pollPass() {
  // A pass is skipped while an operation is busy, so that polling does not publish a run or export
  // in the middle of its changes.
  if (busy_ || !client_ || !book_) co_return;
  const Self self(this);
  const QString bookID = book_->id;
  if (run_ && !run_->terminal()) {
    const QString runID = run_->id;
    try {
      // Asks for the page in view: with runPage_ at 2 the offset is 100.
      BookRunRecord answer = co_await call<BookRunRecord>(
          api::fetchRunPage, Args().book(bookID).run(runID).offset(kRunPage * runPage_));
      if (!self) co_return;
      // The book or run may have been changed during the wait. An answer for the former one is
      // dropped, or it would show under the wrong book.
      if (!book_ || book_->id != bookID || !run_ || run_->id != runID) co_return;
      setRun(std::move(answer));
    } catch (const TaskCancelled&) {
      // Aborted by a change of engine address: nothing to report.
      co_return;
    } catch (...) {
      if (self) setError(failureDescription(std::current_exception()));
      // A failed run request ends the pass; the export is asked for again in the next one.
      co_return;
    }
  }
  // Independent of the run, so an export is still followed after its run has finished.
  if (export_ && !export_->terminal()) {
    const QString exportID = export_->id;
    try {
      BookExportRecord answer =
          co_await call<BookExportRecord>(api::fetchExport, Args().book(bookID).exportID(exportID));
      if (!self) co_return;
      if (book_ && book_->id == bookID && export_ && export_->id == exportID) {
        setExport(std::move(answer));
      }
    } catch (const TaskCancelled&) {
      // Aborted by a change of engine address, as above.
    } catch (...) {
      if (self) setError(failureDescription(std::current_exception()));
    }
  }
}

// -- Structure editing ---------------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::createBook(QString title) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || busy_) co_return;
  // Both captures are needed: `this` reaches the members, and `self` tells after each wait whether
  // `this` is still valid.
  const BusyBody work = [this, self, title]() -> QCoro::Task<void> {
    const nlohmann::json body1 = nlohmann::json{{"title", utf8(title)}};
    const BookRecord created = co_await call<BookRecord>(api::createBook, Args(), body1);
    alive(self);
    QList<BookRecord> books = co_await loadBooks();
    alive(self);
    setBooks(std::move(books));
    co_await openBook(created.id);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::renameBook(QString bookID, QString title) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || busy_) co_return;
  const BusyBody work = [this, self, bookID, title]() -> QCoro::Task<void> {
    // Fetched just before the change because the book to rename need not be the open one, and its
    // revision may have moved since the list was loaded. expected_revision tells the engine which
    // state the change is based on.
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body2 =
        nlohmann::json{{"expected_revision", fetched.revision}, {"title", utf8(title)}};
    co_await call<BookRecord>(api::renameBook, Args().book(bookID), body2);
    alive(self);
    QList<BookRecord> books = co_await loadBooks();
    alive(self);
    setBooks(std::move(books));
    co_await openBook(bookID);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::deleteBook(QString bookID) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || busy_) co_return;
  const BusyBody work = [this, self, bookID]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    co_await call<BookRecord>(api::deleteBook, Args().book(bookID).revision(fetched.revision));
    alive(self);
    QList<BookRecord> books = co_await loadBooks();
    alive(self);
    setBooks(std::move(books));
    // Cleared here and not left to openBook, which does not run when the deleted book was the last
    // one.
    setBook(std::nullopt);
    setChapter(std::nullopt);
    setChapters({});
    setTitle(QString());
    setText(QString());
    setRun(std::nullopt);
    setPlan(std::nullopt);
    if (!books_.isEmpty()) co_await openBook(books_.first().id);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::addChapter(QString title) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || busy_) co_return;
  const QString bookID = book_->id;
  const BusyBody work = [this, self, bookID, title]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body3 = nlohmann::json{
        {"title", utf8(title)}, {"text", ""}, {"expected_revision", fetched.revision}};
    const BookChapterRecord created =
        co_await call<BookChapterRecord>(api::createChapter, Args().book(bookID), body3);
    alive(self);
    // openBook brings in the new chapter list but opens its first chapter, so the new chapter has
    // to be opened after it. Moving, including, splitting and merging end in the same two steps.
    co_await openBook(bookID);
    alive(self);
    co_await openChapter(created.id);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::moveChapter(QString chapterID, qint64 offset) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_) co_return;
  const QString bookID = book_->id;
  qsizetype index = -1;
  for (qsizetype i = 0; i < chapters_.size(); ++i) {
    if (chapters_[i].id == chapterID) {
      index = i;
      break;
    }
  }
  if (index < 0) co_return;
  const qint64 target = static_cast<qint64>(index) + offset;
  // A move past either end does nothing and sends no request.
  if (target < 0 || target >= chapters_.size()) co_return;
  nlohmann::json ids = nlohmann::json::array();
  QList<QString> order;
  for (const BookChapterRecord& chapter : chapters_) order.append(chapter.id);
  // Exchanges two chapters and does not shift those between them: in A B C D, moving A by 2 gives
  // C B A D. With an offset of 1 or -1 this is the same as a shift.
  order.swapItemsAt(index, static_cast<qsizetype>(target));
  for (const QString& id : order) ids.push_back(utf8(id));
  if (busy_) co_return;
  const BusyBody work = [this, self, bookID, chapterID, ids]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    // The complete list of chapter ids is sent, tied to the structure revision just fetched.
    const nlohmann::json body4 =
        nlohmann::json{{"expected_structure_revision", fetched.effectiveStructureRevision()},
                       {"chapter_ids", ids}};
    co_await call<BookRecord>(api::reorderChapters, Args().book(bookID), body4);
    alive(self);
    co_await openBook(bookID);
    alive(self);
    co_await openChapter(chapterID);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::setIncluded(bool included, QString chapterID) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || busy_) co_return;
  const QString bookID = book_->id;
  const BusyBody work = [this, self, bookID, chapterID, included]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body5 =
        nlohmann::json{{"expected_structure_revision", fetched.effectiveStructureRevision()},
                       {"included", included}};
    co_await call<BookChapterRecord>(api::setChapterIncluded,
                                     Args().book(bookID).chapter(chapterID), body5);
    alive(self);
    co_await openBook(bookID);
    alive(self);
    co_await openChapter(chapterID);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::splitCurrentChapter(QString secondTitle, qint64 offset) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || !chapter_ || busy_) co_return;
  const QString bookID = book_->id;
  // Copied after savedFirst(), so its revision is the one the save left behind. An earlier copy
  // could carry a revision the engine has already replaced.
  const BookChapterRecord chapter = *chapter_;
  const BusyBody work = [this, self, bookID, chapter, secondTitle, offset]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body6 =
        nlohmann::json{{"expected_structure_revision", fetched.effectiveStructureRevision()},
                       {"expected_chapter_revision", chapter.revision},
                       {"offset", offset},
                       {"second_title", utf8(secondTitle)}};
    const BookChapterRecord answer = co_await call<BookChapterRecord>(
        api::splitChapter, Args().book(bookID).chapter(chapter.id), body6);
    alive(self);
    co_await openBook(bookID);
    alive(self);
    // Opens the chapter named in the engine's answer, which need not be the one that was split.
    co_await openChapter(answer.id);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::mergeCurrentWithNext() {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || !chapter_ || busy_) co_return;
  const QString bookID = book_->id;
  const BookChapterRecord chapter = *chapter_;
  const BusyBody work = [this, self, bookID, chapter]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body7 =
        nlohmann::json{{"expected_structure_revision", fetched.effectiveStructureRevision()},
                       {"expected_chapter_revision", chapter.revision}};
    co_await call<BookChapterRecord>(api::mergeChapterWithNext,
                                     Args().book(bookID).chapter(chapter.id), body7);
    alive(self);
    co_await openBook(bookID);
    alive(self);
    // The merged text is opened under the id of the chapter that was current before.
    co_await openChapter(chapter.id);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::deleteCurrentChapter() {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || !chapter_ || busy_) co_return;
  const QString bookID = book_->id;
  const QString chapterID = chapter_->id;
  const BusyBody work = [this, self, bookID, chapterID]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    co_await call<BookRecord>(api::deleteChapter, Args().book(bookID).chapter(chapterID).revision(
                                                      fetched.effectiveStructureRevision()));
    alive(self);
    // The deleted chapter cannot be reopened, so the editor stays on the first chapter, which
    // openBook opens, or empty when none is left.
    co_await openBook(bookID);
  };
  co_await runBusy(work);
}

// -- Import --------------------------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::previewImport(QByteArray data, QString filename) {
  if (busy_ || saving_ || !client_) co_return;
  const Self self(this);
  // A copy, because connect() can replace client_ during the upload even while the model is busy.
  const AudiobookClient client = *client_;
  const BusyBody work = [this, self, client, data, filename]() -> QCoro::Task<void> {
    BookImportPreview preview = co_await client.previewImport(data, filename);
    alive(self);
    setImportPreview(std::move(preview));
  };
  co_await runBusy(work);
}

void AudiobookWorkspaceModel::dismissImport() { setImportPreview(std::nullopt); }

QCoro::Task<void> AudiobookWorkspaceModel::applyImport(bool createNewBook) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !importPreview_) co_return;
  const BookImportPreview preview = *importPreview_;
  nlohmann::json chapters = nlohmann::json::array();
  for (const BookImportChapter& chapter : preview.chapters) {
    // Chapters the user left out are not sent. If none remain, the method returns below without a
    // request and the preview stays open.
    if (!chapter.included) continue;
    chapters.push_back(
        {{"title", utf8(chapter.title)}, {"text", utf8(chapter.text)}, {"included", true}});
  }
  if (chapters.empty() || busy_) co_return;
  const std::optional<QString> selected = book_ ? std::optional<QString>(book_->id) : std::nullopt;
  const BusyBody work = [this, self, createNewBook, selected, preview,
                         chapters]() -> QCoro::Task<void> {
    QString target;
    // Without an open book the import always makes a new one, whatever createNewBook says. The
    // title of the preview is used only in that case; an import into the open book keeps the
    // book's own title.
    if (createNewBook || !selected) {
      const nlohmann::json body8 =
          nlohmann::json{{"title", utf8(preview.title)}, {"chapters", chapters}};
      const BookRecord created = co_await call<BookRecord>(api::importBook, Args(), body8);
      alive(self);
      target = created.id;
    } else {
      const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(*selected));
      alive(self);
      const nlohmann::json body9 =
          nlohmann::json{{"expected_revision", fetched.revision}, {"chapters", chapters}};
      co_await call<BookRecord>(api::importChapters, Args().book(*selected), body9);
      alive(self);
      target = *selected;
    }
    // Cleared only after the engine has taken the chapters, so a failed import leaves the preview
    // in place for another try.
    setImportPreview(std::nullopt);
    QList<BookRecord> books = co_await loadBooks();
    alive(self);
    setBooks(std::move(books));
    co_await openBook(target);
  };
  co_await runBusy(work);
}

// -- Plans and settings --------------------------------------------------------------------------

nlohmann::json AudiobookWorkspaceModel::settingsObject(
    const SpeechGenerationRequestSnapshot& snapshot) {
  // Model, voice and speed are always sent. The optional values below are left out when unset and
  // not sent as null; summarizeSettings, for one, treats a present voice_asset_id as the choice of
  // voice.
  nlohmann::json settings = {{"model", utf8(snapshot.modelID)},
                             {"voice", utf8(snapshot.voiceID)},
                             {"speed", snapshot.speed}};
  const auto text = [&settings](const char* key, const std::optional<QString>& value) {
    if (value) settings[key] = utf8(*value);
  };
  const auto number = [&settings](const char* key, const std::optional<double>& value) {
    if (value) settings[key] = *value;
  };
  text("model_ref", snapshot.modelRef);
  text("voice_asset_id", snapshot.voiceAssetID);
  text("language", snapshot.language);
  text("instructions", snapshot.instructions);
  number("temperature", snapshot.temperature);
  number("top_p", snapshot.topP);
  number("repetition_penalty", snapshot.repetitionPenalty);
  if (snapshot.steps) settings["steps"] = static_cast<std::int64_t>(*snapshot.steps);
  number("cfg_scale", snapshot.cfgScale);
  number("pace", snapshot.pace);
  number("exaggeration", snapshot.exaggeration);
  return settings;
}

QCoro::Task<void> AudiobookWorkspaceModel::copySettings(SpeechGenerationRequestSnapshot snapshot) {
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_) co_return;
  const QString bookID = book_->id;
  const nlohmann::json settings = settingsObject(snapshot);
  if (busy_) co_return;
  const BusyBody work = [this, self, bookID, settings]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    const nlohmann::json body10 =
        nlohmann::json{{"expected_revision", fetched.revision}, {"settings", settings}};
    BookRecord answer = co_await call<BookRecord>(api::updateSettings, Args().book(bookID), body10);
    alive(self);
    const QString summary = summarizeSettings(answer.defaultSettingsJSON);
    setBook(std::move(answer));
    setSettingsSummary(summary);
    // Plan and delivery check were made under the former settings, so neither may be used for a
    // start or an export any more.
    setPlan(std::nullopt);
    setDeliveryPreflight(std::nullopt);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::prepare(bool wholeBook, bool forceRegenerate) {
  // Tested before savedFirst() so that a call refused because of an unfinished run does not save
  // the chapter first.
  if (busy_ || saving_ || active()) co_return;
  const Self self(this);
  if (!co_await savedFirst() || !self || !client_ || !book_ || busy_) co_return;
  const QString bookID = book_->id;
  const BusyBody work = [this, self, bookID, wholeBook, forceRegenerate]() -> QCoro::Task<void> {
    const BookRecord fetched = co_await call<BookRecord>(api::fetchBook, Args().book(bookID));
    alive(self);
    nlohmann::json body = {{"expected_revision", fetched.revision},
                           {"force_regenerate", forceRegenerate}};
    // Leaving out chapter_ids plans the whole book, which is therefore also what happens when no
    // chapter is open.
    if (!wholeBook && chapter_) body["chapter_ids"] = nlohmann::json::array({utf8(chapter_->id)});
    auto plan =
        co_await call<std::optional<BookPlanRecord>>(api::createPlan, Args().book(bookID), body);
    alive(self);
    setPlan(std::move(plan));
    // Each new plan gets a new key. A start that fails keeps both plan and key, so trying again
    // sends the same key for the same plan.
    key_ = newKey();
  };
  co_await runBusy(work);
}

void AudiobookWorkspaceModel::dismissPlan() { setPlan(std::nullopt); }

// -- Runs and takes ------------------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::start() {
  if (busy_ || !client_ || !plan_) co_return;
  const QString planID = plan_->id;
  // Plan id and key are copied together before the first wait, so the request carries a pair that
  // belongs together.
  const QString key = key_;
  const Self self(this);
  const BusyBody work = [this, self, planID, key]() -> QCoro::Task<void> {
    const nlohmann::json body11 = nlohmann::json{{"plan_id", utf8(planID)}};
    auto run = co_await call<std::optional<BookRunRecord>>(api::startRun, Args(), body11, key);
    alive(self);
    setRun(std::move(run));
    setRunPage(0);
    setPlan(std::nullopt);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::control(QString action) {
  if (busy_ || !client_ || !book_ || !run_) co_return;
  const Args path = Args().book(book_->id).run(run_->id).action(action);
  const Self self(this);
  const BusyBody work = [this, self, path]() -> QCoro::Task<void> {
    auto run = co_await call<std::optional<BookRunRecord>>(api::controlRun, path);
    alive(self);
    setRun(std::move(run));
    setRunPage(0);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::page(qint64 delta) {
  if (busy_ || !client_ || !book_ || !run_) co_return;
  // Going back from page 0 stays on page 0 and fetches it again.
  const qint64 page = std::max<qint64>(0, runPage_ + delta);
  // With 120 items the pages 0, 1 and 2 exist: page 2 starts at 100, while page 3 would start at
  // 150 and is refused. A run without items has no page to fetch.
  if (kRunPage * page >= run_->total) co_return;
  const Args path = Args().book(book_->id).run(run_->id).offset(kRunPage * page);
  const Self self(this);
  const BusyBody work = [this, self, path, page]() -> QCoro::Task<void> {
    auto run = co_await call<std::optional<BookRunRecord>>(api::fetchRunPage, path);
    alive(self);
    setRun(std::move(run));
    // Moves only with the answer, so after a failed request the page index still matches the items
    // shown.
    setRunPage(page);
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::refreshDeliveryPreflight() {
  if (busy_ || !client_ || !book_ || !run_) co_return;
  const Args path = Args().book(book_->id).run(run_->id);
  const Self self(this);
  const BusyBody work = [this, self, path]() -> QCoro::Task<void> {
    auto preflight =
        co_await call<std::optional<BookDeliveryPreflight>>(api::fetchDeliveryPreflight, path);
    alive(self);
    setDeliveryPreflight(std::move(preflight));
  };
  co_await runBusy(work);
}

QCoro::Task<bool> AudiobookWorkspaceModel::loadTakes(qint64 ordinal) {
  if (busy_ || !client_ || !book_ || !run_) co_return false;
  const Args path = Args().book(book_->id).run(run_->id).ordinal(ordinal);
  const Self self(this);
  const BusyBody work = [this, self, path]() -> QCoro::Task<void> {
    auto takes = co_await call<std::optional<BookTakeList>>(api::listTakes, path);
    alive(self);
    setTakes(std::move(takes));
  };
  co_await runBusy(work);
  // runBusy swallows failures, so the result is read from the state it leaves behind. `self` is
  // tested first because takes_ is a member.
  co_return self&& takes_ && takes_->ordinal == ordinal;
}

QCoro::Task<void> AudiobookWorkspaceModel::selectTake(qint64 ordinal, QString generationID) {
  if (busy_ || !client_ || !book_ || !run_) co_return;
  const QString bookID = book_->id;
  const QString runID = run_->id;
  const Self self(this);
  const BusyBody work = [this, self, bookID, runID, ordinal, generationID]() -> QCoro::Task<void> {
    const nlohmann::json body12 = nlohmann::json{{"generation_id", utf8(generationID)}};
    auto takes = co_await call<std::optional<BookTakeList>>(
        api::selectTake, Args().book(bookID).run(runID).ordinal(ordinal), body12);
    alive(self);
    setTakes(std::move(takes));
    // Both were made with the take chosen before, so startExport() needs a new delivery check. The
    // run is then fetched again at the page in view to show the new choice.
    setDeliveryPreflight(std::nullopt);
    setExport(std::nullopt);
    auto run = co_await call<std::optional<BookRunRecord>>(
        api::fetchRunPage, Args().book(bookID).run(runID).offset(kRunPage * runPage_));
    alive(self);
    setRun(std::move(run));
  };
  co_await runBusy(work);
}

void AudiobookWorkspaceModel::dismissTakes() { setTakes(std::nullopt); }

void AudiobookWorkspaceModel::suspend() {
  // Text typed just before this is already on its way to the draft store through edited().
  // Requests of operations under way are not aborted; connect() starts the polling again.
  poll_.cancel();
  debounce_.cancel();
}

// -- Export and playback -------------------------------------------------------------------------

QCoro::Task<void> AudiobookWorkspaceModel::startExport(QString format) {
  const Self self(this);
  if (!co_await savedFirst() || !self) co_return;
  // An export needs a delivery check that came out ready. Changing text, settings or a take clears
  // the check, so it has to be repeated after such a change.
  if (!client_ || !book_ || !run_ || !deliveryPreflight_ || !deliveryPreflight_->ready) co_return;
  // The engine checks delivery of the asked run itself and refuses an unready one.
  if (busy_) co_return;
  const nlohmann::json body = {
      {"project_id", utf8(book_->id)}, {"run_id", utf8(run_->id)}, {"format", utf8(format)}};
  const BusyBody work = [this, self, body]() -> QCoro::Task<void> {
    auto record =
        co_await call<std::optional<BookExportRecord>>(api::startExport, Args(), body, newKey());
    alive(self);
    setExport(std::move(record));
  };
  co_await runBusy(work);
}

QCoro::Task<void> AudiobookWorkspaceModel::cancelExport() {
  if (busy_ || !client_ || !export_ || export_->terminal()) co_return;
  // Copied because export_ can be replaced during the waits, while the job id and the project id
  // must come from the same record.
  const BookExportRecord record = *export_;
  const Self self(this);
  const BusyBody work = [this, self, record]() -> QCoro::Task<void> {
    co_await call<JobResponse>(api::cancelJob, Args().job(record.jobID));
    alive(self);
    // The new state is read back from the engine and not assumed to be cancelled, since the job
    // may have finished first.
    co_await loadLatestExport(record.projectID);
  };
  co_await runBusy(work);
}

QCoro::Task<QList<BookPlaybackItem>> AudiobookWorkspaceModel::playbackItems() {
  const Self self(this);
  if (!co_await savedFirst() || !self) co_return {};
  // An outdated run no longer matches the book, so it gives nothing to play.
  if (!client_ || !book_ || !run_ || run_->outdated) co_return {};
  const QString bookID = book_->id;
  const QString bookTitle = book_->title;
  const QString runID = run_->id;
  const qint64 total = run_->total;
  QList<BookRunItem> items;
  bool failed = false;
  // `items` and `failed` can be captured by reference because they live in this coroutine's frame,
  // which waits for runBusy to end. The frame does not depend on the model.
  const BusyBody work = [this, self, bookID, runID, total, &items, &failed]() -> QCoro::Task<void> {
    try {
      qint64 offset = 0;
      while (offset < total) {
        const BookRunRecord page = co_await call<BookRunRecord>(
            api::fetchPlaybackPage, Args().book(bookID).run(runID).offset(offset));
        alive(self);
        items.append(page.items);
        // Fewer items than `total` promised would otherwise repeat the same offset without end.
        if (page.items.isEmpty()) break;
        offset += page.items.size();
      }
    } catch (...) {
      // Noted here and thrown on: runBusy shows the error but does not tell its caller, and a
      // partly loaded list must not be played as if it were whole.
      failed = true;
      throw;
    }
  };
  co_await runBusy(work);
  if (!self || failed) co_return {};
  QHash<QString, QString> titles;
  for (const BookChapterRecord& chapter : chapters_) {
    // The first title wins if an id occurs twice; QHash::insert alone would keep the last.
    if (!titles.contains(chapter.id)) titles.insert(chapter.id, chapter.title);
  }
  QList<BookPlaybackItem> playable;
  for (const BookRunItem& item : items) {
    if (item.state != QLatin1String("completed") && item.state != QLatin1String("reused")) continue;
    if (!item.audioPath) continue;
    // Items of a chapter no longer in the list carry the book's title instead.
    const QString chapterTitle = titles.value(item.chapterID, bookTitle);
    // Ordinals count from 0 and are shown from 1, so the item with ordinal 0 of "Intro" is
    // labelled "Intro · 1".
    playable.append(BookPlaybackItem(
        *item.audioPath,
        chapterTitle + QStringLiteral(" \u00B7 ") + QString::number(item.ordinal + 1),
        item.chapterID, chapterTitle, item.ordinal));
  }
  co_return playable;
}

// -- Saving --------------------------------------------------------------------------------------

QCoro::Task<bool> AudiobookWorkspaceModel::save() {
  // Returns true only when nothing is left to save or the whole pass succeeded. The test for a
  // clean editor comes before the one for a conflict, so an editor that matches the engine's
  // version does not hold up the operations that save first.
  if (saving_) co_return false;
  if (!dirty()) co_return true;
  if (conflict_) co_return false;
  if (!client_ || !book_) co_return false;
  const Self self(this);
  const QString bookID = book_->id;
  QString normalized = text_;
  // The pair has to be replaced before the single character: "a\r\nb\rc" becomes "a\nb\nc", while
  // the other order would turn the pair into two line breaks.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The normalised text goes back into the editor so that text_ and the text sent can be compared
  // below.
  setText(normalized);
  setSaving(true);
  try {
    std::optional<std::pair<QString, QString>> sent;
    // Sends again what was edited while a save request waited; stops once nothing new was typed
    // since the last request, so an engine that stores the text slightly changed (and so leaves
    // the editor dirty) is not sent the same text for good.
    while (dirty() && (!sent || sent->first != title_ || sent->second != text_)) {
      // Copied anew in each round, because chapter_ then holds the previous answer: if revision 4
      // was sent and 5 came back, the next round expects 5. Sending 4 again would name a revision
      // that has been replaced.
      const BookChapterRecord chapter = *chapter_;
      const QString title = title_;
      const QString text = text_;
      sent.emplace(title, text);
      const nlohmann::json body13 = nlohmann::json{
          {"expected_revision", chapter.revision}, {"title", utf8(title)}, {"text", utf8(text)}};
      BookChapterRecord answer = co_await call<BookChapterRecord>(
          api::saveChapter, Args().book(bookID).chapter(chapter.id), body13);
      alive(self);
      setChapter(answer);
      // The removal compares only title and text, so a draft with something typed during the
      // request differs and stays until that text is saved as well.
      const AudiobookDraft sentDraft{answer.revision, title, text,
                                     AudiobookDraft::timestampOf(clock_.wallNow())};
      const QString key = draftKey(chapter.id);
      co_await drafts_.remove(key, sentDraft);
      alive(self);
      // The list is changed in a copy and published as a whole, so the chapter list shows a new
      // title without being fetched again.
      QList<BookChapterRecord> chapters = chapters_;
      for (BookChapterRecord& entry : chapters) {
        if (entry.id == answer.id) {
          entry = answer;
          setChapters(std::move(chapters));
          break;
        }
      }
    }
    // Book and run are read again because storing a chapter can change them as well, such as the
    // book's revision or the outdated mark of the run.
    auto book = co_await call<std::optional<BookRecord>>(api::fetchBook, Args().book(bookID));
    alive(self);
    setBook(std::move(book));
    if (run_) {
      auto run = co_await call<std::optional<BookRunRecord>>(
          api::fetchRunPage, Args().book(bookID).run(run_->id).offset(kRunPage * runPage_));
      alive(self);
      setRun(std::move(run));
    }
  } catch (const ModelGone&) {
    co_return false;
  } catch (...) {
    // Kept as a pointer because it is used twice: thrown again below to find its kind, then turned
    // into the message.
    const std::exception_ptr failure = std::current_exception();
    if (!self) co_return false;
    bool refused = false;
    bool aborted = false;
    try {
      std::rethrow_exception(failure);
    } catch (const BookAPIError& error) {
      // HTTP status 409 means the expected revision is no longer the engine's. The conflict flag
      // then stops further saves until openChapter clears it; other failures leave the way open
      // for another attempt.
      refused = error.status == 409;
    } catch (const TaskCancelled&) {
      // A request aborted by a change of engine address (possible once the chapter is stored and
      // the editor clean): no message, the workspace shows the other engine now.
      aborted = true;
    } catch (...) {
    }
    if (!aborted) setError(failureDescription(failure));
    setConflict(refused);
    setSaving(false);
    co_return false;
  }
  setError(std::nullopt);
  setSaving(false);
  co_return true;
}

void AudiobookWorkspaceModel::edited() {
  // Plan and delivery check refer to the text before this edit.
  setPlan(std::nullopt);
  setDeliveryPreflight(std::nullopt);
  if (chapter_ && dirty()) {
    // Carries the revision the edit is based on, which openChapter later compares with the
    // engine's to detect a conflict.
    AudiobookDraft draft{chapter_->revision, title_, text_,
                         AudiobookDraft::timestampOf(clock_.wallNow())};
    // Draft writes are not awaited here, so the list keeps their tasks while they run. Finished
    // ones are dropped first, or the list would grow with every edit.
    draftWrites_.remove_if([](const QCoro::Task<void>& task) { return task.isReady(); });
    draftWrites_.push_back(writeDraft(std::move(draft), draftKey(chapter_->id)));
  }
  const Self self(this);
  Clock* clock = &clock_;
  debounce_.start([self, clock](CancelToken token) -> QCoro::Task<void> {
    // This sleep takes no token, so a cancelled autosave still waits out its time and ends only at
    // the check after it.
    co_await clock->sleep(kAutosaveDelay);
    token.check();
    // While an operation is busy the autosave is dropped and not postponed. The edit stays in its
    // draft until the next edit or the next operation that saves first.
    if (!self || self->busy()) co_return;
    co_await self->save();
  });
}

QCoro::Task<void> AudiobookWorkspaceModel::writeDraft(AudiobookDraft draft, QString key) {
  const Self self(this);
  // Nobody awaits this task from edited(), so a failure that left it would go unseen; it is shown
  // as the model's error here. Editing goes on without a draft in that case.
  try {
    co_await drafts_.write(std::move(draft), std::move(key));
  } catch (...) {
    if (self) setError(failureDescription(std::current_exception()));
  }
}

}  // namespace ondara::core
