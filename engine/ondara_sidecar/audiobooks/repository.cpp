/*
 * Keeps audiobooks in SQLite: one row per book, one per chapter, and each chapter's text in a
 * table of its own. A change to an existing book runs in one write transaction that compares the
 * caller's expected revision, checks the limits where text or chapters are added, writes, advances
 * the book's counters and returns the row read back. A book carries two counters: `revision` moves
 * with every such change, `structure_revision` with changes to the chapter list. Active chapters
 * hold positions 0 to n-1 without gaps, and both appending and reordering rely on that.
 */
#include "ondara_sidecar/audiobooks/repository.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <exception>
#include <set>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::audiobooks {

// To be placed in a query whose main table has the alias `p`; its one placeholder takes the
// project id and must be bound before those of a later WHERE. Rows of `p` without a selection
// stay, with NULL in the `s` columns. A selection matches only at the same chapter revision and
// fingerprint.
const std::string_view SEGMENT_SELECTION_JOIN =
    "LEFT JOIN audiobook_segment_selections s ON s.project_id=? AND s.chapter_id=p.chapter_id "
    "AND s.chapter_revision=p.chapter_revision AND s.segment_id=p.segment_id "
    "AND s.fingerprint=p.fingerprint ";

namespace {

using sqlite::Connection;
using sqlite::Value;

[[noreturn]] void book_not_found() {
  throw make_ondara_error("audiobook_not_found", "Audiobook not found.", 404);
}

[[noreturn]] void chapter_not_found() {
  throw make_ondara_error("audiobook_chapter_not_found", "Chapter not found.", 404);
}

[[noreturn]] void revision_conflict() {
  throw make_ondara_error("revision_conflict", "Reload the book before proceeding.", 409);
}

[[noreturn]] void over_book_limits() {
  throw make_ondara_error("audiobook_text_too_long", "The import exceeds the book limits.");
}

// The byte offset of the `scalars`-th scalar value (the size when the text is shorter).
std::size_t byte_offset(std::string_view text, std::int64_t scalars) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so the result is always
  // the start of a scalar. For "aéb" and 2, 'a' counts at byte 0, 'é' at byte 1, byte 2 is
  // skipped, and the result is 3.
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == scalars) return i;
    ++seen;
  }
  return text.size();
}

// Runs `fn` in one write transaction on a fresh scope: committed when it returns.
template <typename Fn>
auto write_transaction(const AudiobookRepository& repository, Fn&& fn) {
  return persistence::WriteTransaction::run(repository._connection(), fn);
}

// The result is held by value before the scope closes, so `fn` must return data that does not
// point into the connection or its rows.
template <typename Fn>
auto read(const AudiobookRepository& repository, Fn&& fn) {
  auto scope = repository._connection();
  auto result = fn(scope.connection());
  scope.close();
  return result;
}

// Finds trashed books too, which `set_trashed` needs for a restore; empty only when no row has the
// id. `_project` is the variant that hides trashed books.
std::optional<Record> book_row(Connection& connection, const std::string& project_id) {
  auto row =
      connection.execute("SELECT * FROM audiobook_projects WHERE id=?", {project_id}).fetchone();
  if (!row) return std::nullopt;
  return AudiobookRepository::row_record(*row);
}

// Both ids must match, so a chapter of another book is reported as not found, just like a deleted
// one. The status of the book itself is not looked at; callers check it first through `_project`
// or `check_structure`.
Record chapter_row(Connection& connection, const std::string& project_id,
                   const std::string& chapter_id) {
  auto row = connection
                 .execute(
                     "SELECT * FROM audiobook_nodes WHERE id=? AND project_id=? AND "
                     "status='active'",
                     {chapter_id, project_id})
                 .fetchone();
  if (!row) chapter_not_found();
  return AudiobookRepository::row_record(*row);
}

// Looks the text up by `text_revision`, which moves only with the text, and not by the chapter's
// `revision`, which also moves when the title changes. Without a matching row the text is empty.
std::string chapter_text(Connection& connection, const Record& chapter) {
  auto row =
      connection
          .execute(
              "SELECT text FROM audiobook_chapter_revisions WHERE chapter_id=? AND "
              "revision=?",
              {chapter["id"].get<std::string>(), chapter["text_revision"].get<std::int64_t>()})
          .fetchone();
  return row ? row->text(0) : std::string();
}

Record chapter_record(Connection& connection, const std::string& project_id,
                      const std::string& chapter_id) {
  Record record = chapter_row(connection, project_id, chapter_id);
  record["text"] = chapter_text(connection, record);
  return record;
}

// The id breaks ties between equal positions, so the order is the same on every read.
std::vector<std::string> active_chapter_ids(Connection& connection, const std::string& project_id) {
  std::vector<std::string> ids;
  for (const auto& row : connection
                             .execute("SELECT id FROM audiobook_nodes WHERE project_id=? AND "
                                      "status='active' ORDER BY position, id",
                                      {project_id})
                             .fetchall()) {
    ids.push_back(row.text(0));
  }
  return ids;
}

// Refuses a book that would hold more chapters or scalars than the limits allow.
void check_limits(Connection& connection, const std::string& project_id,
                  std::int64_t added_chapters, std::int64_t added_scalars) {
  // Reads what the book holds now, so callers must pass the change and call this before they
  // write. Negative changes are fine, as in a merge. Reaching a limit exactly is accepted.
  // Chapters left out by `included` still count, deleted ones do not; COALESCE turns the NULL sum
  // of an empty book into 0.
  auto row = connection
                 .execute(
                     "SELECT COUNT(*), COALESCE(SUM(scalar_count),0) FROM audiobook_nodes "
                     "WHERE project_id=? AND status='active'",
                     {project_id})
                 .fetchone();
  if (row->integer(0) + added_chapters > MAX_CHAPTERS ||
      row->integer(1) + added_scalars > MAX_PROJECT_SCALARS) {
    over_book_limits();
  }
}

// The index in `ids` becomes the position, so the list must hold all active chapters of one book.
// Chapter revisions stay as they are: moving a chapter does not make a pending edit of its text
// conflict.
void renumber(Connection& connection, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    connection.execute("UPDATE audiobook_nodes SET position=? WHERE id=?",
                       {static_cast<std::int64_t>(i), ids[i]});
  }
}

// Pass `structure` when chapters are added, removed, moved, or included or left out. Title, text
// and settings changes advance `revision` alone, so a client about to reorder or split is not
// turned away because of them.
void bump_book(Connection& connection, const std::string& project_id, bool structure) {
  connection.execute(structure ? "UPDATE audiobook_projects SET revision=revision+1, "
                                 "structure_revision=structure_revision+1, updated_at=? WHERE id=?"
                               : "UPDATE audiobook_projects SET revision=revision+1, updated_at=? "
                                 "WHERE id=?",
                     {timefmt::iso_utc_now(), project_id});
}

// Older texts are deleted first, so a chapter has one stored text at a time. `revision` must equal
// the `text_revision` written to the chapter's row, or `chapter_text` finds nothing and gives an
// empty string. The values follow the table's column order, as no columns are named.
void store_text(Connection& connection, const std::string& chapter_id, std::int64_t revision,
                const std::string& text) {
  connection.execute("DELETE FROM audiobook_chapter_revisions WHERE chapter_id=?", {chapter_id});
  connection.execute("INSERT INTO audiobook_chapter_revisions VALUES (?, ?, ?, ?)",
                     {chapter_id, revision, text, timefmt::iso_utc_now()});
}

// Expects text that is already normalized and a free position, and leaves the limits and the
// book's counters to the caller. The 1 given to `store_text` matches the `text_revision` of 1 in
// the new row.
std::string insert_chapter(Connection& connection, const std::string& project_id,
                           const std::string& title, const std::string& text, bool included,
                           std::int64_t position) {
  const std::string id = "chapter_" + ids::uuid4_hex();
  const std::string now = timefmt::iso_utc_now();
  connection.execute(
      "INSERT INTO audiobook_nodes (id, project_id, title, status, included, position, revision, "
      "text_revision, scalar_count, created_at, updated_at) "
      "VALUES (?, ?, ?, 'active', ?, ?, 1, 1, ?, ?, ?)",
      {id, project_id, title, included ? 1 : 0, position, field_reader::code_point_count(text), now,
       now});
  store_text(connection, id, 1, text);
  return id;
}

// Appends the chapters at the end of the book, within the limits.
void append_chapters(Connection& connection, const std::string& project_id,
                     const std::vector<ImportedChapter>& chapters) {
  // All texts are normalized before the check because the limits apply to what is stored: "a\r\nb"
  // counts as 3 scalars, not 4. The batch is checked as a whole, before the first insert.
  std::int64_t scalars = 0;
  std::vector<std::string> texts;
  for (const auto& chapter : chapters) {
    texts.push_back(AudiobookRepository::normalize_text(chapter.text));
    scalars += field_reader::code_point_count(texts.back());
  }
  check_limits(connection, project_id, static_cast<std::int64_t>(chapters.size()), scalars);
  // The count of active chapters is the next free position because positions have no gaps: with 0,
  // 1 and 2 taken, the first new chapter gets 3.
  auto position = static_cast<std::int64_t>(active_chapter_ids(connection, project_id).size());
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    insert_chapter(connection, project_id, chapters[i].title, texts[i], chapters[i].included,
                   position++);
  }
}

// Also refuses a missing or trashed book, through `_project`. Must run in the transaction that
// makes the change, so that nothing can alter the chapter list between the check and the write.
void check_structure(Connection& connection, const std::string& project_id,
                     std::int64_t expected_structure_revision) {
  const Record book = AudiobookRepository::_project(connection, project_id);
  if (book["structure_revision"].get<std::int64_t>() != expected_structure_revision) {
    revision_conflict();
  }
}

Record insert_project(Connection& connection, const std::string& title) {
  const std::string id = "book_" + ids::uuid4_hex();
  const std::string now = timefmt::iso_utc_now();
  connection.execute(
      "INSERT INTO audiobook_projects (id, title, status, revision, structure_revision, "
      "default_settings_json, created_at, updated_at) VALUES (?, ?, 'active', 1, 1, '{}', ?, ?)",
      {id, title, now, now});
  // The row was just inserted on this connection, so `book_row` finds it.
  return *book_row(connection, id);
}

}  // namespace

AudiobookRepository::AudiobookRepository(persistence::StateStore& store) : store_(&store) {}

persistence::ConnectionScope AudiobookRepository::_connection() const {
  // Every connection is preceded by the schema check, so the queries here can count on their
  // tables.
  store_->ensure_schema();
  return store_->_connect();
}

Record AudiobookRepository::row_record(const sqlite::Row& row) {
  Record record = Record::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto& held = row.value(i).get();
    // Creating the slot before looking at the type keeps the key for every column: a NULL, such as
    // `trashed_at` of an active book, becomes a JSON null. SQLite has no boolean type, so
    // `included` arrives as the number 0 or 1.
    Record& slot = record[row.column_name(i)];
    if (const auto* integer = std::get_if<std::int64_t>(&held)) {
      slot = *integer;
    } else if (const auto* real = std::get_if<double>(&held)) {
      slot = *real;
    } else if (const auto* text = std::get_if<std::string>(&held)) {
      slot = *text;
    }
  }
  return record;
}

std::vector<Record> AudiobookRepository::row_records(const std::vector<sqlite::Row>& rows) {
  std::vector<Record> records;
  records.reserve(rows.size());
  for (const auto& row : rows) records.push_back(row_record(row));
  return records;
}

// A trashed book gives the same error as a missing one, which shuts it off from all reads and
// edits that go through here until it is restored.
Record AudiobookRepository::_project(Connection& connection, const std::string& project_id) {
  auto book = book_row(connection, project_id);
  if (!book || (*book)["status"] == "trashed") book_not_found();
  return *book;
}

// Guards against lost updates: of two clients that loaded revision 7, the first to write moves the
// book to 8 and the second gets a conflict. Needs the same transaction as the write that follows.
Record AudiobookRepository::_editable(Connection& connection, const std::string& project_id,
                                      std::int64_t revision) {
  Record book = _project(connection, project_id);
  if (book["revision"].get<std::int64_t>() != revision) revision_conflict();
  return book;
}

// The offset step is 50 whatever the limit, so an offset of 150 passes with a limit of 200, while
// 75 is refused.
void AudiobookRepository::_page(std::int64_t limit, std::int64_t offset) {
  if ((limit != 50 && limit != 100 && limit != 200) || offset < 0 || offset % 50 != 0) {
    throw make_ondara_error("invalid_page",
                            "Use a limit of 50, 100 or 200 and an offset in steps of 50.");
  }
}

std::string AudiobookRepository::canonical_json(const nlohmann::ordered_json& value) {
  return json_text::dumps(value, json_text::canonical());
}

std::string AudiobookRepository::normalize_text(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both "\r\n" and a lone '\r' become one '\n'; the '\n' of a pair is skipped so that it does
    // not count twice. "a\r\n\rb" becomes "a\n\nb".
    if (text[i] == '\r') {
      unified += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified += text[i];
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted. NFC can shorten the text, as 'e'
  // followed by U+0301 becomes the single 'é', so scalars have to be counted on the result and not
  // on the input.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalizer unavailable");
  const icu::UnicodeString normalized =
      nfc->normalize(icu::UnicodeString::fromUTF8(unified), status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalization failed");
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

Record AudiobookRepository::create_project(const std::string& title) {
  return write_transaction(*this, [&](Connection& c) { return insert_project(c, title); });
}

std::vector<Record> AudiobookRepository::list_projects(std::int64_t limit, std::int64_t offset) {
  _page(limit, offset);
  return read(*this, [&](Connection& c) {
    // Books created at the same moment are ordered by id, which keeps the pages from overlapping
    // or skipping rows while the list is unchanged.
    return row_records(c.execute("SELECT * FROM audiobook_projects WHERE status!='trashed' "
                                 "ORDER BY created_at, id LIMIT ? OFFSET ?",
                                 {limit, offset})
                           .fetchall());
  });
}

Record AudiobookRepository::get_project(const std::string& project_id) {
  return read(*this, [&](Connection& c) { return _project(c, project_id); });
}

Record AudiobookRepository::update_project_title(const std::string& project_id,
                                                 std::int64_t expected_revision,
                                                 const std::string& title) {
  return write_transaction(*this, [&](Connection& c) {
    // Called for its checks alone; the record it returns is out of date after the update, so the
    // row is read again at the end.
    _editable(c, project_id, expected_revision);
    c.execute("UPDATE audiobook_projects SET title=? WHERE id=?", {title, project_id});
    bump_book(c, project_id, false);
    return *book_row(c, project_id);
  });
}

Record AudiobookRepository::set_trashed(const std::string& project_id,
                                        std::int64_t expected_revision, bool trashed) {
  return write_transaction(*this, [&](Connection& c) {
    auto book = book_row(c, project_id);
    // The second test refuses a book that is already in the wanted state. Restoring an active book
    // compares false with false and gives not found; trashing it compares false with true and goes
    // on. `_project` would not do here, since it hides the very books a restore is for.
    if (!book || ((*book)["status"] == "trashed") == trashed) book_not_found();
    if ((*book)["revision"].get<std::int64_t>() != expected_revision) revision_conflict();
    if (trashed) {
      c.execute("UPDATE audiobook_projects SET status='trashed', trashed_at=? WHERE id=?",
                {timefmt::iso_utc_now(), project_id});
    } else {
      // Clearing `trashed_at` along with the status leaves no trash time on an active book. The
      // chapter rows are not touched in either direction, so they come back with the book.
      c.execute("UPDATE audiobook_projects SET status='active', trashed_at=NULL WHERE id=?",
                {project_id});
    }
    bump_book(c, project_id, false);
    return *book_row(c, project_id);
  });
}

Record AudiobookRepository::update_settings(const std::string& project_id,
                                            std::int64_t expected_revision,
                                            const nlohmann::ordered_json& settings) {
  if (!settings.is_object()) {
    throw make_ondara_error("invalid_settings", "Book settings must be a JSON object.");
  }
  return write_transaction(*this, [&](Connection& c) {
    _editable(c, project_id, expected_revision);
    // Replaces the stored settings as a whole; keys absent from `settings` are lost, not kept from
    // before.
    c.execute("UPDATE audiobook_projects SET default_settings_json=? WHERE id=?",
              {canonical_json(settings), project_id});
    bump_book(c, project_id, false);
    return *book_row(c, project_id);
  });
}

Record AudiobookRepository::create_imported_project(const std::string& title,
                                                    const std::vector<ImportedChapter>& chapters) {
  return write_transaction(*this, [&](Connection& c) {
    // Book and chapters share one transaction: if the chapters exceed the limits, the error leaves
    // the callback before it returns, and no empty book is committed. The new book stays at
    // revision 1, as nothing is bumped.
    const Record book = insert_project(c, title);
    const std::string id = book["id"];
    append_chapters(c, id, chapters);
    return *book_row(c, id);
  });
}

Record AudiobookRepository::import_chapters(const std::string& project_id,
                                            std::int64_t expected_revision,
                                            const std::vector<ImportedChapter>& chapters) {
  return write_transaction(*this, [&](Connection& c) {
    _editable(c, project_id, expected_revision);
    append_chapters(c, project_id, chapters);
    bump_book(c, project_id, true);
    return *book_row(c, project_id);
  });
}

std::vector<Record> AudiobookRepository::list_chapters(const std::string& project_id,
                                                       std::int64_t limit, std::int64_t offset) {
  _page(limit, offset);
  return read(*this, [&](Connection& c) {
    // Without this check a missing or trashed book would give an empty or ordinary list instead of
    // an error. The records have no "text" key; `get_chapter` adds it.
    _project(c, project_id);
    return row_records(c.execute("SELECT * FROM audiobook_nodes WHERE project_id=? AND "
                                 "status='active' ORDER BY position, id LIMIT ? OFFSET ?",
                                 {project_id, limit, offset})
                           .fetchall());
  });
}

Record AudiobookRepository::add_chapter(const std::string& project_id,
                                        std::int64_t expected_revision, const std::string& title,
                                        const std::string& text) {
  return write_transaction(*this, [&](Connection& c) {
    _editable(c, project_id, expected_revision);
    const std::string normalized = normalize_text(text);
    // Measured after normalization, so that the checked length is the one `insert_chapter` stores
    // in `scalar_count`.
    check_limits(c, project_id, 1, field_reader::code_point_count(normalized));
    const auto position = static_cast<std::int64_t>(active_chapter_ids(c, project_id).size());
    const std::string id = insert_chapter(c, project_id, title, normalized, true, position);
    bump_book(c, project_id, true);
    return chapter_record(c, project_id, id);
  });
}

Record AudiobookRepository::reorder_chapters(const std::string& project_id,
                                             std::int64_t expected_structure_revision,
                                             const std::vector<std::string>& chapter_ids) {
  return write_transaction(*this, [&](Connection& c) {
    check_structure(c, project_id, expected_structure_revision);
    // Comparing sorted copies catches missing, unknown and repeated ids at once: for a book of a,
    // b, c the list a, a, b differs from it. The unsorted `chapter_ids` still carries the wanted
    // order for `renumber`.
    auto present = active_chapter_ids(c, project_id);
    auto wanted = chapter_ids;
    std::sort(present.begin(), present.end());
    std::sort(wanted.begin(), wanted.end());
    if (present != wanted) {
      throw make_ondara_error("invalid_chapter_order",
                              "List every chapter of the book exactly once.");
    }
    renumber(c, chapter_ids);
    bump_book(c, project_id, true);
    return *book_row(c, project_id);
  });
}

Record AudiobookRepository::get_chapter(const std::string& project_id,
                                        const std::string& chapter_id) {
  return read(*this, [&](Connection& c) {
    _project(c, project_id);
    return chapter_record(c, project_id, chapter_id);
  });
}

Record AudiobookRepository::update_chapter(const std::string& project_id,
                                           const std::string& chapter_id,
                                           std::int64_t expected_revision,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& text) {
  return write_transaction(*this, [&](Connection& c) {
    _project(c, project_id);
    Record chapter = chapter_record(c, project_id, chapter_id);
    // Compares the chapter's own revision, not the book's, so edits to two different chapters do
    // not conflict with each other.
    if (chapter["revision"].get<std::int64_t>() != expected_revision) revision_conflict();
    const bool retitled = title && *title != chapter["title"].get<std::string>();
    std::optional<std::string> new_text;
    if (text) {
      std::string normalized = normalize_text(*text);
      // Compared in normalized form, so text that differs only in line endings or in composed
      // characters does not count as an edit.
      if (normalized != chapter["text"].get<std::string>()) new_text = std::move(normalized);
    }
    // Nothing has changed, so no counter moves and other clients' revisions stay valid. A stale
    // revision has already been refused above.
    if (!retitled && !new_text) return chapter;
    if (retitled) c.execute("UPDATE audiobook_nodes SET title=? WHERE id=?", {*title, chapter_id});
    if (new_text) {
      const std::int64_t scalars = field_reader::code_point_count(*new_text);
      // The chapter is already in the book's total, so only the difference is added: going from
      // 1000 to 1200 scalars passes 200, and a shorter text passes a negative number.
      check_limits(c, project_id, 0, scalars - chapter["scalar_count"].get<std::int64_t>());
      const std::int64_t revision = chapter["text_revision"].get<std::int64_t>() + 1;
      c.execute("UPDATE audiobook_nodes SET text_revision=?, scalar_count=? WHERE id=?",
                {revision, scalars, chapter_id});
      store_text(c, chapter_id, revision, *new_text);
    }
    // Advances once even when title and text change together, whereas `text_revision` above moves
    // only with the text.
    c.execute("UPDATE audiobook_nodes SET revision=revision+1, updated_at=? WHERE id=?",
              {timefmt::iso_utc_now(), chapter_id});
    bump_book(c, project_id, false);
    return chapter_record(c, project_id, chapter_id);
  });
}

Record AudiobookRepository::set_chapter_included(const std::string& project_id,
                                                 const std::string& chapter_id,
                                                 std::int64_t expected_structure_revision,
                                                 bool included) {
  return write_transaction(*this, [&](Connection& c) {
    check_structure(c, project_id, expected_structure_revision);
    // Called for its not-found error: the update below selects by chapter id alone and would
    // otherwise reach a chapter of another book or a deleted one.
    chapter_row(c, project_id, chapter_id);
    c.execute("UPDATE audiobook_nodes SET included=?, updated_at=? WHERE id=?",
              {included ? 1 : 0, timefmt::iso_utc_now(), chapter_id});
    // Moves the structure revision even when the flag already had this value. The chapter's own
    // revision stays, so a pending text edit is not refused.
    bump_book(c, project_id, true);
    return chapter_record(c, project_id, chapter_id);
  });
}

Record AudiobookRepository::split_chapter(const std::string& project_id,
                                          const std::string& chapter_id,
                                          std::int64_t expected_structure_revision,
                                          std::int64_t expected_chapter_revision,
                                          std::int64_t offset, const std::string& second_title) {
  return write_transaction(*this, [&](Connection& c) {
    check_structure(c, project_id, expected_structure_revision);
    Record chapter = chapter_record(c, project_id, chapter_id);
    if (chapter["revision"].get<std::int64_t>() != expected_chapter_revision) {
      revision_conflict();
    }
    const std::string text = chapter["text"];
    const std::int64_t scalars = field_reader::code_point_count(text);
    // The offset counts scalars, not bytes, and leaves at least one on each side: 10 scalars allow
    // 1 to 9. With a text of 0 or 1 scalars no offset passes.
    if (offset < 1 || offset > scalars - 1) {
      throw make_ondara_error("invalid_split_offset",
                              "Split inside the chapter text, after its first character.");
    }
    // A split adds a chapter but no text, so the scalar change is 0.
    check_limits(c, project_id, 1, 0);
    const std::size_t cut = byte_offset(text, offset);
    const std::string first = text.substr(0, cut);
    const std::string second = text.substr(cut);
    const std::int64_t revision = chapter["text_revision"].get<std::int64_t>() + 1;
    // The first part keeps the chapter's id and title, and its scalar count is the offset itself.
    // Its revision advances, so edits based on the unsplit text are refused.
    c.execute(
        "UPDATE audiobook_nodes SET text_revision=?, scalar_count=?, revision=revision+1, "
        "updated_at=? WHERE id=?",
        {revision, offset, timefmt::iso_utc_now(), chapter_id});
    store_text(c, chapter_id, revision, first);
    // Read before the insert, so the new chapter is not in the list yet and its size is a free
    // position for the row.
    auto order = active_chapter_ids(c, project_id);
    const std::string added =
        insert_chapter(c, project_id, second_title, second, chapter["included"] != 0,
                       static_cast<std::int64_t>(order.size()));
    // Puts the new id right behind the chapter it came from: x, A, y becomes x, A, new, y, and
    // `renumber` then gives 0 to 3. The chapter is sure to be found, since it was read as active
    // above.
    order.insert(std::find(order.begin(), order.end(), chapter_id) + 1, added);
    renumber(c, order);
    bump_book(c, project_id, true);
    // Returns the second part; the caller has to read the first part again to get its new
    // revision.
    return chapter_record(c, project_id, added);
  });
}

Record AudiobookRepository::merge_chapter_with_next(const std::string& project_id,
                                                    const std::string& chapter_id,
                                                    std::int64_t expected_structure_revision,
                                                    std::int64_t expected_chapter_revision) {
  return write_transaction(*this, [&](Connection& c) {
    check_structure(c, project_id, expected_structure_revision);
    Record chapter = chapter_record(c, project_id, chapter_id);
    if (chapter["revision"].get<std::int64_t>() != expected_chapter_revision) {
      revision_conflict();
    }
    auto order = active_chapter_ids(c, project_id);
    auto at = std::find(order.begin(), order.end(), chapter_id);
    if (at == order.end() || at + 1 == order.end()) {
      throw make_ondara_error("invalid_chapter_merge", "The last chapter has no next chapter.");
    }
    const std::string next_id = *(at + 1);
    const Record next = chapter_record(c, project_id, next_id);
    const std::string a = chapter["text"];
    const std::string b = next["text"];
    // A blank line separates the two texts, but only if both have content, so an empty chapter
    // leaves no stray line breaks behind.
    const std::string merged = a.empty() ? b : b.empty() ? a : a + "\n\n" + b;
    const std::int64_t scalars = field_reader::code_point_count(merged);
    // One chapter fewer, and only the separator as new text: 100 and 50 scalars merge to 152, a
    // change of 2. With an empty side the change is 0.
    check_limits(c, project_id, -1,
                 scalars - chapter["scalar_count"].get<std::int64_t>() -
                     next["scalar_count"].get<std::int64_t>());
    const std::int64_t revision = chapter["text_revision"].get<std::int64_t>() + 1;
    const std::string now = timefmt::iso_utc_now();
    // The first chapter keeps its id, title and `included` flag, whatever those of the next one
    // are.
    c.execute(
        "UPDATE audiobook_nodes SET text_revision=?, scalar_count=?, revision=revision+1, "
        "updated_at=? WHERE id=?",
        {revision, scalars, now, chapter_id});
    store_text(c, chapter_id, revision, merged);
    // The next chapter's row stays with the status 'deleted', which takes it out of the order, the
    // limits and every chapter lookup here.
    c.execute("UPDATE audiobook_nodes SET status='deleted', updated_at=? WHERE id=?",
              {now, next_id});
    // `at` is still valid, as `order` has not been altered since the search. Renumbering the rest
    // closes the gap.
    order.erase(at + 1);
    renumber(c, order);
    bump_book(c, project_id, true);
    return chapter_record(c, project_id, chapter_id);
  });
}

Record AudiobookRepository::delete_chapter(const std::string& project_id,
                                           const std::string& chapter_id,
                                           std::int64_t expected_structure_revision) {
  return write_transaction(*this, [&](Connection& c) {
    check_structure(c, project_id, expected_structure_revision);
    // Makes sure the chapter is active and belongs to this book, because the update that follows
    // matches on the id alone.
    chapter_row(c, project_id, chapter_id);
    c.execute("UPDATE audiobook_nodes SET status='deleted', updated_at=? WHERE id=?",
              {timefmt::iso_utc_now(), chapter_id});
    // Read after the status change, so the deleted chapter is already absent. Renumbering is
    // needed for later appends: deleting position 1 of 0, 1, 2 without it would leave 0 and 2, and
    // the next chapter, placed by the count, would get 2 as well.
    auto order = active_chapter_ids(c, project_id);
    renumber(c, order);
    bump_book(c, project_id, true);
    return *book_row(c, project_id);
  });
}

}  // namespace ondara::sidecar::audiobooks
