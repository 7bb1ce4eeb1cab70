#pragma once
// The audiobook repository: books, their chapters and the chapters' texts in the state database.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/store_contract.hpp"

namespace ondara::sidecar::persistence {
class StateStore;
}

namespace ondara::sidecar::audiobooks {

// The maintenance lock, as the repository and its callers have always named it.
using maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK;
using maintenance_lock::MaintenanceLock;

using Record = nlohmann::ordered_json;

// The most chapters of one book, and the most Unicode scalar values of all its chapter texts.
inline constexpr std::int64_t MAX_CHAPTERS = 2000;
inline constexpr std::int64_t MAX_PROJECT_SCALARS = 10'000'000;

// Follows a join ending "p.ordinal=i.ordinal ": the selected take of plan item p's segment as
// alias s (one "?": the book id), keeping rows without a selection. Ends with a blank.
extern const std::string_view SEGMENT_SELECTION_JOIN;

// One chapter of an import: its title, text and inclusion.
struct ImportedChapter {
  std::string title;
  std::string text;
  bool included = true;
};

// Books ("book_" ids), their chapters ("chapter_" ids) and the chapters' current texts in the
// state database. Every accepted write raises the book's revision; changes of the chapter list
// also its structure revision; title or text changes, splits and merges the chapter's revision,
// and a text change gives the chapter a new text revision. Refusals are OndaraError values and
// write nothing. Several threads may use instances at once.
class AudiobookRepository {
 public:
  explicit AudiobookRepository(persistence::StateStore& store);
  persistence::StateStore& store() const { return *store_; }
  // A connection of the store (its schema in place), given back when the scope ends. The caller
  // may open its own transaction on it; close() commits, destruction rolls back.
  persistence::ConnectionScope _connection() const;

  // A row copied by column name, in column order.
  static Record row_record(const sqlite::Row& row);
  static std::vector<Record> row_records(const std::vector<sqlite::Row>& rows);

  // The book's row; 404 audiobook_not_found for an unknown or trashed book.
  static Record _project(sqlite::Connection& connection, const std::string& project_id);
  // The book's row when its revision is `revision`, else 409 revision_conflict.
  static Record _editable(sqlite::Connection& connection, const std::string& project_id,
                          std::int64_t revision);
  // Refuses (invalid_page) a limit other than 50, 100 or 200 and an offset that is not a
  // non-negative multiple of 50.
  static void _page(std::int64_t limit, std::int64_t offset);
  // Sorted keys, non-ASCII kept: equal values give equal texts.
  static std::string canonical_json(const nlohmann::ordered_json& value);
  // CR LF and lone CR become LF; the text is put in NFC.
  static std::string normalize_text(std::string_view text);

  // Books. A book record holds every column of the book's row.
  Record create_project(const std::string& title);
  std::vector<Record> list_projects(std::int64_t limit = 50, std::int64_t offset = 0);
  Record get_project(const std::string& project_id);
  Record update_project_title(const std::string& project_id, std::int64_t expected_revision,
                              const std::string& title);
  Record set_trashed(const std::string& project_id, std::int64_t expected_revision, bool trashed);
  Record update_settings(const std::string& project_id, std::int64_t expected_revision,
                         const nlohmann::ordered_json& settings);
  Record create_imported_project(const std::string& title,
                                 const std::vector<ImportedChapter>& chapters);
  Record import_chapters(const std::string& project_id, std::int64_t expected_revision,
                         const std::vector<ImportedChapter>& chapters);

  // Chapters. A chapter record holds its row and `text`; list pages leave the text out.
  std::vector<Record> list_chapters(const std::string& project_id, std::int64_t limit = 100,
                                    std::int64_t offset = 0);
  Record add_chapter(const std::string& project_id, std::int64_t expected_revision,
                     const std::string& title, const std::string& text = "");
  Record reorder_chapters(const std::string& project_id, std::int64_t expected_structure_revision,
                          const std::vector<std::string>& chapter_ids);
  Record get_chapter(const std::string& project_id, const std::string& chapter_id);
  // `expected_revision` is the chapter's revision.
  Record update_chapter(const std::string& project_id, const std::string& chapter_id,
                        std::int64_t expected_revision, const std::optional<std::string>& title,
                        const std::optional<std::string>& text);
  Record set_chapter_included(const std::string& project_id, const std::string& chapter_id,
                              std::int64_t expected_structure_revision, bool included);
  // Cuts the chapter at `offset` scalars (1 to its scalars - 1); answers the new second chapter.
  Record split_chapter(const std::string& project_id, const std::string& chapter_id,
                       std::int64_t expected_structure_revision,
                       std::int64_t expected_chapter_revision, std::int64_t offset,
                       const std::string& second_title);
  // Appends the next chapter's text (after a blank line) and marks that one "deleted".
  Record merge_chapter_with_next(const std::string& project_id, const std::string& chapter_id,
                                 std::int64_t expected_structure_revision,
                                 std::int64_t expected_chapter_revision);
  Record delete_chapter(const std::string& project_id, const std::string& chapter_id,
                        std::int64_t expected_structure_revision);

 private:
  persistence::StateStore* store_;
};

}  // namespace ondara::sidecar::audiobooks
