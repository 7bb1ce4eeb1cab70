/*
 * Plans, starts, shows and controls the generation runs of an audiobook, and checks whether a
 * run's audio can be delivered. plan() splits the chapter texts into fingerprinted segments and
 * stores them as plan items; start() turns such a plan into a run with a queued job and one run
 * item per plan item. run() and delivery_preflight() join those items back to the plan by ordinal,
 * and control() changes the run and its job. Plans and runs live in the state database, and
 * start() and the write step of plan() check the book's revision again before they store anything.
 * In memory, threads share the file digest cache and the replaceable clock, each behind its own
 * mutex, and an atomic read counter.
 */
#include "ondara_sidecar/audiobooks/runs.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "ondara_sidecar/audiobooks/runs_detail.hpp"
#include "ondara_sidecar/audiobooks/segmentation.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using detail::text_or_empty;
using sqlite::Value;

constexpr std::size_t kHashPiece = 1'048'576;
constexpr std::size_t kHashCacheLimit = 4096;
// Part of each segment's fingerprint: another value here changes every fingerprint, so plan()
// would no longer match takes stored under the old one.
constexpr const char* kScheme = "paragraph-grapheme-v1";
// 100 rows of 10 values stay far below SQLite's limit on the values of one statement.
constexpr std::size_t kItemRowsPerInsert = 100;

// What the cache knows of one path. The digest counts only while the file still has this size and
// this modification time.
struct HashEntry {
  std::int64_t size;
  std::int64_t mtime_ns;
  std::string digest;
};

std::mutex hash_cache_mutex;
std::unordered_map<std::string, HashEntry> hash_cache;  // guarded by hash_cache_mutex
// Counts the files whose hashing was begun, also those whose read then failed; an answer from the
// cache leaves it unchanged.
std::atomic<std::size_t> hash_reads{0};

// SHA-256 through one digest context per thread and the algorithm fetched once: a new context
// and a fresh algorithm lookup per call cost more than hashing a short take file or segment.
class Sha256 {
 public:
  // One instance per thread needs no lock, but it holds a single running digest: calling of()
  // between another user's begin() and final_hex() on the same thread would destroy that user's
  // state.
  static Sha256& local() {
    thread_local Sha256 sha;
    return sha;
  }

  void begin() {
    // The context is null when its allocation failed, which is reported here at first use.
    // Initialising also drops whatever an earlier digest left behind when a read error ended it
    // before final_hex().
    if (!ctx_ || EVP_DigestInit_ex2(ctx_.get(), algorithm(), nullptr) != 1) fail();
  }
  void update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) fail();
  }
  std::string final_hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1) fail();
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two digits per byte, the high half first: byte 0xAF becomes "af", and the 32 bytes of a
    // SHA-256 become 64 lower-case digits. Recorded digests are compared with this text as it
    // stands.
    std::string text(std::size_t{len} * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
      text[2 * i] = kDigits[out[i] >> 4];
      text[2 * i + 1] = kDigits[out[i] & 0x0F];
    }
    return text;
  }
  std::string of(std::string_view bytes) {
    begin();
    update(bytes);
    return final_hex();
  }

 private:
  struct CtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  static const EVP_MD* algorithm() {
    // A function-local static is initialised once, even when several threads arrive together. The
    // fetched algorithm is kept for the life of the process; the built-in one stands in when the
    // fetch gives null.
    static const EVP_MD* const md = [] {
      const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
      return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return md;
  }
  [[noreturn]] static void fail() { throw std::runtime_error("digest failed"); }

  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_{EVP_MD_CTX_new()};
};

// The fingerprint of a segment's text, digest([identity, text, scheme]), with the canonical text
// of the identity and of the scheme made once for a whole plan.
class Fingerprints {
 public:
  explicit Fingerprints(const Record& identity)
      : head_("[" + json_text::dumps(identity, json_text::canonical()) + ", "),
        tail_(", " + json_text::dumps(Record(kScheme), json_text::canonical()) + "]") {}

  std::string of(const std::string& text) {
    // Builds the JSON array by hand: with a null identity and the text Hi, the hashed bytes are
    // [null, "Hi", "paragraph-grapheme-v1"]. Quoting takes its ensure_ascii setting from the same
    // canonical options as the head and tail. The buffer is reused between calls, so one instance
    // must not serve two threads at once.
    buffer_.assign(head_);
    buffer_ += json_text::quote(text, json_text::canonical().ensure_ascii);
    buffer_ += tail_;
    return Sha256::local().of(buffer_);
  }

 private:
  std::string head_;
  std::string tail_;
  std::string buffer_;
};

// SQLite's order of two values of one column: NULL, then numbers by value, then texts by their
// bytes.
int sql_order(const Value& a, const Value& b) {
  // Index 0 of the variant is NULL and index 3 is text; the rest count as numbers. So NULL sorts
  // before 5, and 5 before "a".
  const auto rank = [](const Value& v) {
    return v.get().index() == 0 ? 0 : v.get().index() == 3 ? 2 : 1;
  };
  const int ra = rank(a);
  const int rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 2) {
    // std::string compares its characters as unsigned bytes, so non-ASCII UTF-8 text sorts after
    // ASCII text, as a plain byte comparison would have it.
    const int c = std::get<std::string>(a.get()).compare(std::get<std::string>(b.get()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  const auto number = [](const Value& v) -> std::pair<bool, std::int64_t> {
    if (const auto* i = std::get_if<std::int64_t>(&v.get())) return {true, *i};
    return {false, 0};
  };
  const auto [a_int, ai] = number(a);
  const auto [b_int, bi] = number(b);
  // Two integers are compared as integers, because a double cannot tell apart all values beyond
  // 2^53. Only a mixed pair or two reals go through double.
  if (a_int && b_int) return ai < bi ? -1 : ai > bi ? 1 : 0;
  const double ad = a_int ? static_cast<double>(ai) : std::get<double>(a.get());
  const double bd = b_int ? static_cast<double>(bi) : std::get<double>(b.get());
  return ad < bd ? -1 : ad > bd ? 1 : 0;
}

// Makes a std::string of the view, so that the queries below can join it to their literals with +.
std::string segment_selection_join() { return std::string(SEGMENT_SELECTION_JOIN); }

}  // namespace

double wall_clock_seconds() {
  using namespace std::chrono;
  // Seconds since the Unix epoch with their fraction, the unit in which plans and jobs store their
  // times.
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool is_terminal(std::string_view status) {
  return std::find(TERMINAL.begin(), TERMINAL.end(), status) != TERMINAL.end();
}

namespace {

// The digest of an open file, read from its start in pieces until a read gives nothing.
std::string sha256_of_open_file(const UniqueFd& fd, const std::string& path) {
  // Reading starts at the descriptor's current position, so callers pass a freshly opened file.
  // The count goes up before the first read, so a failing file is counted too.
  hash_reads.fetch_add(1);
  // One read buffer per thread: a fresh 1 MiB buffer per file would cost more than a small file.
  thread_local const std::unique_ptr<char[]> buffer(new char[kHashPiece]);
  Sha256& sha = Sha256::local();
  sha.begin();
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.get(), kHashPiece);
    // A signal may interrupt a read before it has delivered anything; the same piece is then asked
    // for again. Other errors are thrown with the path, leaving the thread's digest unfinished
    // until the next begin().
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), path);
    if (got == 0) break;
    sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
  }
  return sha.final_hex();
}

// file_sha256 and _cached_sha256 of a path in its text form, which spares making a path of it.
std::string sha256_of_file(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), path);
  return sha256_of_open_file(fd, path);
}

std::int64_t mtime_ns_of(const struct stat& status) {
  // Whole seconds and the nanosecond part in one number: 2 s and 5 ns give 2'000'000'005. Two
  // writes within one second can thus still be told apart where the file system records the
  // fraction.
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

std::optional<std::string> cached_sha256(const std::string& path) {
  std::optional<HashEntry> cached;
  {
    // The entry is copied out and the lock released before the file is touched, so a long read
    // does not hold up other threads. Two threads may therefore hash the same path at once; the
    // later one simply replaces the entry.
    std::lock_guard guard(hash_cache_mutex);
    const auto it = hash_cache.find(path);
    if (it != hash_cache.end()) cached = it->second;
  }
  struct stat status {};
  std::string digest;
  if (cached) {
    // The status is taken before the bytes are read, here and in the branch for unknown paths. If
    // the file changes during hashing, the entry keeps the older time, so the next call sees a
    // difference and hashes again. A file that can't be read gives no digest instead of an
    // exception.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    if (cached->size == status.st_size && cached->mtime_ns == mtime_ns_of(status)) {
      return std::move(cached->digest);
    }
    try {
      digest = sha256_of_file(path);
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  } else {
    // A path the cache does not hold is opened at once and its status read from the open file:
    // the same answer as reading the status from the path first, with one path look-up fewer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &status) != 0) return std::nullopt;
    try {
      digest = sha256_of_open_file(fd, path);
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }
  std::lock_guard guard(hash_cache_mutex);
  // A full cache is emptied as a whole instead of dropping single entries. With 4096 entries held,
  // the next store leaves just the new one, and the other paths are hashed again when next asked
  // for.
  if (hash_cache.size() >= kHashCacheLimit) hash_cache.clear();
  hash_cache.insert_or_assign(path, HashEntry{status.st_size, mtime_ns_of(status), digest});
  return digest;
}

}  // namespace

// Reads the whole file on each call without asking the cache, and throws std::system_error when it
// can't be opened or read. delivery_preflight() relies on both.
std::string file_sha256(const std::filesystem::path& path) { return sha256_of_file(path.native()); }

std::optional<std::string> _cached_sha256(const std::filesystem::path& path) {
  return cached_sha256(path.native());
}

std::size_t _hash_cache_size() {
  std::lock_guard guard(hash_cache_mutex);
  return hash_cache.size();
}

std::size_t _hash_reads() { return hash_reads.load(); }

namespace {

std::mutex runs_clock_mutex;
std::shared_ptr<const WallClock> runs_clock;  // set only by tests

}  // namespace

// Lets tests (tests/support/audiobook_clock.hpp) cross lease and expiry edges by moving time
// instead of waiting for it; an empty clock goes back to the wall clock.
void set_runs_clock(WallClock clock) {
  // An empty function is stored as a null pointer, which now() takes as the sign to use the wall
  // clock.
  auto replaced = clock ? std::make_shared<const WallClock>(std::move(clock)) : nullptr;
  std::lock_guard guard(runs_clock_mutex);
  runs_clock = std::move(replaced);
}

double AudiobookRuns::now() {
  std::shared_ptr<const WallClock> clock;
  {
    // Only the pointer is copied under the lock. The copy keeps the clock alive if another thread
    // replaces it during the call, and a clock that itself calls set_runs_clock() does not block
    // on this mutex.
    std::lock_guard guard(runs_clock_mutex);
    clock = runs_clock;
  }
  return clock ? (*clock)() : wall_clock_seconds();
}

// ---- planning ----

Record AudiobookRuns::plan(const std::string& project_id, const PlanRequest& request) {
  // Works in three steps: read and split the chapters, count the segments that have a usable take,
  // then write the plan. Audio files are hashed in the middle step, after the reading scope is
  // closed and before the write transaction opens, so that slow work does not lengthen either.
  const std::string plan_id = "plan_" + ids::uuid4_hex();
  // One future plan item. The ordinal counts from 0 through all planned chapters without
  // restarting: with 3 segments in the first chapter, the second chapter begins at 3.
  struct ItemRow {
    std::int64_t ordinal;
    std::string chapter_id;
    std::int64_t chapter_revision;
    Segment segment;
    std::string fingerprint;
  };
  // One block to store, keyed by chapter, text revision and its position within the chapter.
  struct BlockRow {
    std::string chapter_id;
    std::int64_t chapter_revision;
    std::int64_t position;
    Block block;
  };
  std::vector<ItemRow> items;
  std::vector<BlockRow> blocks;
  // Made with the first segment: the book's own refusals come before a snapshot without
  // an identity fails.
  std::optional<Fingerprints> fingerprints;
  {
    auto scope = _connection();
    auto& c = scope.connection();
    _editable(c, project_id, request.expected_revision);
    auto chapters = row_records(
        c.execute("SELECT n.*, r.text FROM audiobook_nodes n JOIN audiobook_chapter_revisions r "
                  "ON r.chapter_id=n.id AND r.revision=n.text_revision WHERE n.project_id=? AND "
                  "n.included=1 AND n.status='active' ORDER BY position",
                  {project_id})
            .fetchall());
    // Without a list, all included active chapters are planned; an empty list is refused and does
    // not mean "all". ["a","a"] is refused too, as its set has one entry and the list two. The
    // order of the IDs has no effect: chapters stay in their book order.
    if (request.chapter_ids) {
      const auto& wanted = *request.chapter_ids;
      const std::set<std::string> unique(wanted.begin(), wanted.end());
      if (wanted.empty() || unique.size() != wanted.size()) {
        throw make_ondara_error("invalid_chapter_scope", "Select unique chapter IDs.");
      }
      // The query above returned only active, included chapters of this book, so an excluded or
      // deleted chapter is answered with the same 404 as an unknown ID.
      std::set<std::string> known;
      for (const auto& chapter : chapters) known.insert(chapter["id"].get<std::string>());
      for (const auto& id : wanted) {
        if (!known.contains(id)) {
          throw make_ondara_error("chapter_not_found", "Chapter scope is outside this book.", 404);
        }
      }
      std::erase_if(chapters, [&](const Record& chapter) {
        return !unique.contains(chapter["id"].get<std::string>());
      });
    }
    for (const auto& chapter : chapters) {
      const std::string chapter_id = chapter["id"];
      const std::int64_t revision = chapter["text_revision"];
      std::vector<Block> stored;
      // The stored blocks come from the newest revision that has any, which may be older than the
      // chapter's current text. They go to split_chapter() in either case; the revision kept here,
      // -1 if there are none, later decides which rows still have to be written.
      std::int64_t stored_revision = -1;
      for (const auto& row :
           c.execute("SELECT id,text,chapter_revision FROM audiobook_blocks WHERE chapter_id=? AND "
                     "chapter_revision=(SELECT MAX(chapter_revision) FROM audiobook_blocks WHERE "
                     "chapter_id=?) ORDER BY position",
                     {chapter_id, chapter_id})
               .fetchall()) {
        stored.push_back({row.text(0), row.text(1)});
        stored_revision = row.integer(2);
      }
      auto split =
          audiobooks::split_chapter(chapter["text"].get<std::string>(), stored, request.budget);
      // Checked before this chapter's segments are added, so a too large book stops at the chapter
      // that crosses the limit. Nothing has been written by then.
      if (static_cast<std::int64_t>(items.size() + split.segments.size()) > MAX_PLAN_SEGMENTS) {
        throw make_ondara_error("too_many_segments", "Book exceeds 50,000 segments.");
      }
      // Rows the table already holds under their key (this revision, this position) are left
      // out: the insert would ignore them anyway, and a book's blocks go only with the book.
      const std::size_t held = stored_revision == revision ? stored.size() : 0;
      for (std::size_t i = held; i < split.blocks.size(); ++i) {
        blocks.push_back(
            {chapter_id, revision, static_cast<std::int64_t>(i), std::move(split.blocks[i])});
      }
      for (auto& segment : split.segments) {
        if (!fingerprints) fingerprints.emplace(request.snapshot.at("identity"));
        // Must come before the push below, which moves the segment and its text away.
        std::string fingerprint = fingerprints->of(segment.text);
        const auto ordinal = static_cast<std::int64_t>(items.size());
        items.push_back(
            {ordinal, chapter_id, revision, std::move(segment), std::move(fingerprint)});
      }
    }
    if (items.empty())
      throw make_ondara_error("empty_audiobook", "Add chapter text before generating.");
    scope.close();
  }
  // Stays 0 when regeneration is forced: no take is looked up then, and generate_segments equals
  // the full segment count.
  std::int64_t reusable_segments = 0;
  if (!request.force_regenerate) {
    // The distinct wanted pairs, found by the two texts of the item rows, which stay put.
    struct Take {
      bool prefer;
      Value created_at;
      std::string path;
      std::string sha;
    };
    // Points into the item rows, as do the keys of the map below. The items must neither grow nor
    // give up their texts while these exist; the write step moves the texts out only after this
    // block has ended.
    struct Wanted {
      const std::string* segment_id;
      const std::string* fingerprint;
      std::vector<Take> takes;
    };
    using PairKey = std::pair<std::string_view, std::string_view>;
    struct PairHash {
      std::size_t operator()(const PairKey& key) const {
        const std::size_t first = std::hash<std::string_view>{}(key.first);
        return first ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL +
                        (first << 6) + (first >> 2));
      }
    };
    // The text columns of takes hold text or NULL, read here in place.
    const auto text_of = [](const Value& value) -> std::string_view {
      const auto* text = std::get_if<std::string>(&value.get());
      return text != nullptr ? std::string_view(*text) : std::string_view();
    };
    std::vector<Wanted> wanted;
    std::unordered_map<PairKey, std::size_t, PairHash> wanted_at;
    wanted_at.reserve(items.size());
    for (const auto& item : items) {
      // The emplace succeeds only for the first item with a pair, and the value is the index its
      // entry is about to get. Pairs A, B, A give the entries A at 0 and B at 1, so a repeated
      // pair has its takes gathered and hashed once.
      if (wanted_at.emplace(PairKey(item.segment.id, item.fingerprint), wanted.size()).second) {
        wanted.push_back({&item.segment.id, &item.fingerprint, {}});
      }
    }
    {
      store().ensure_schema();
      auto scope = store()._connect();
      // The book's takes are read in the table's order (the rowids its index gives, sorted),
      // which reads each page once; each pair's few takes are ordered below, which spares
      // sorting every take of the book.
      auto cursor = scope.connection().execute(
          "SELECT g.segment_id,g.fingerprint,g.audio_sha256,a.path,g.id IN (SELECT generation_id "
          "FROM audiobook_segment_selections) AS prefer,g.created_at FROM audiobook_generations g "
          "JOIN artifacts a ON a.id=g.artifact_id WHERE g.rowid IN (SELECT rowid FROM "
          "audiobook_generations WHERE project_id=?)",
          {project_id});
      while (const auto row = cursor.fetchone()) {
        const auto it = wanted_at.find(PairKey(text_of(row->value(0)), text_of(row->value(1))));
        // The query returns every take of the book that has an artifact, so takes of older texts
        // or other identities are dropped here.
        if (it == wanted_at.end()) continue;
        wanted[it->second].takes.push_back({row->integer(4) != 0, row->value(5), row->text(3),
                                            std::string(text_of(row->value(2)))});
      }
      scope.close();
    }
    // Takes chosen by a selection first, then the newest first.
    for (Wanted& pair : wanted) {
      // Takes created at 10 and 20 and a selected one created at 5 are tried as 5, 20, 10. A NULL
      // time sorts lowest and so comes last within its group; equal takes keep the order in which
      // they were read.
      std::stable_sort(pair.takes.begin(), pair.takes.end(), [](const Take& a, const Take& b) {
        if (a.prefer != b.prefer) return a.prefer;
        return sql_order(a.created_at, b.created_at) > 0;
      });
    }
    for (const Wanted& pair : wanted) {
      for (const Take& take : pair.takes) {
        const auto actual = cached_sha256(take.path);
        // A pair counts as reusable with the first take whose file still has its recorded digest;
        // the break spares hashing the others. A missing or changed file moves on to the next
        // take, and a take without a recorded digest can't match, because a computed one is never
        // empty.
        if (actual && *actual == take.sha) {
          ++reusable_segments;
          break;
        }
      }
    }
  }

  {
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    // The book may have been edited since the chapters were read. Checking the same revision again
    // inside the write transaction keeps items split from an older text from being stored as a
    // plan of the newer one.
    const Record book = _editable(c, project_id, request.expected_revision);
    const double created = now();
    const double expires = now() + PLAN_LIFETIME_SECONDS;
    c.execute(
        "INSERT INTO audiobook_plans (id,project_id,project_revision,settings_json,"
        "snapshot_json,force_regenerate,created_at,expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?)",
        {plan_id, project_id, book["revision"].get<std::int64_t>(),
         text_or_empty(book, "default_settings_json"), canonical_json(request.snapshot),
         request.force_regenerate ? 1 : 0, created, expires});
    for (const auto& row : blocks) {
      // Another plan for the same revision may have stored these blocks since they were read, as
      // planning does not raise the book's revision here. Ignoring the duplicate key lets both
      // plans succeed.
      c.execute("INSERT OR IGNORE INTO audiobook_blocks VALUES (?, ?, ?, ?, ?)",
                {row.chapter_id, row.chapter_revision, row.position, row.block.id, row.block.text});
    }
    // The items go in statements of many rows each, which spares a statement step per row.
    std::vector<Value> values;
    std::string sql;
    for (std::size_t first = 0; first < items.size(); first += kItemRowsPerInsert) {
      const std::size_t count = std::min(kItemRowsPerInsert, items.size() - first);
      // The statement text is rebuilt only for the first batch and for a shorter one: 250 items go
      // as 100, 100 and 50 rows, with the text made for the first and the third.
      if (sql.empty() || count != kItemRowsPerInsert) {
        sql = "INSERT INTO audiobook_plan_items VALUES ";
        for (std::size_t i = 0; i < count; ++i) {
          sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ",(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        }
      }
      // The vector was moved from by the previous execute; clear() brings it back to a known empty
      // state before it is filled again.
      values.clear();
      values.reserve(count * 10);
      for (std::size_t i = first; i < first + count; ++i) {
        // The ten values follow the column order of the table, since the INSERT names no columns.
        // Texts are moved out, so after this loop only the number of items may be relied on.
        auto& item = items[i];
        values.emplace_back(plan_id);
        values.emplace_back(item.ordinal);
        values.emplace_back(std::move(item.chapter_id));
        values.emplace_back(item.chapter_revision);
        values.emplace_back(std::move(item.segment.id));
        values.emplace_back(item.segment.start);
        values.emplace_back(item.segment.end);
        values.emplace_back(std::move(item.segment.text));
        values.emplace_back(std::move(item.fingerprint));
        values.emplace_back(item.segment.hard_split ? 1 : 0);
      }
      c.execute(sql, std::move(values));  // the statement reads the batch in place
    }
    transaction.commit();
  }
  const auto segments = static_cast<std::int64_t>(items.size());
  Record result;
  result["id"] = plan_id;
  result["project_id"] = project_id;
  result["project_revision"] = request.expected_revision;
  result["segments"] = segments;
  result["reusable_segments"] = reusable_segments;
  result["generate_segments"] = segments - reusable_segments;
  result["force_regenerate"] = request.force_regenerate;
  result["expires_in_seconds"] = static_cast<std::int64_t>(PLAN_LIFETIME_SECONDS);
  return result;
}

// ---- start, status view, control ----

Record AudiobookRuns::start(const std::string& plan_id, const std::string& key,
                            const std::optional<std::string>& parent_run_id) {
  std::string run_id;
  {
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    // A repeated key with the same plan leads to the existing run, whatever its state. This comes
    // before the revision, expiry and active-run checks, so a client that repeats a request still
    // gets its run even if the plan has expired meanwhile. The same key with another plan is a
    // conflict.
    if (auto known =
            c.execute("SELECT id, plan_id FROM audiobook_runs WHERE idempotency_key=?", {key})
                .fetchone()) {
      if (known->optional_text(1).value_or("") != plan_id) {
        throw make_ondara_error("idempotency_conflict", "Key was used for another plan.", 409);
      }
      run_id = known->text(0);
    } else {
      auto plan_row = c.execute("SELECT * FROM audiobook_plans WHERE id=?", {plan_id}).fetchone();
      if (!plan_row) throw make_ondara_error("plan_not_found", "Plan not found.", 404);
      const Record plan = row_record(*plan_row);
      const std::string project_id = plan["project_id"];
      // Any accepted write to the book since planning raised its revision and makes the plan
      // unusable here, also when the change did not touch the planned chapters.
      _editable(c, project_id, plan["project_revision"].get<std::int64_t>());
      if (plan["expires_at"].get<double>() < now()) {
        throw make_ondara_error("plan_expired", "Create a new generation plan.", 409);
      }
      // At most one active run per book passes. The check shares the write transaction with the
      // insert below, so the answer can't go stale in between.
      if (c.execute("SELECT 1 FROM audiobook_runs WHERE project_id=? AND active=1", {project_id})
              .fetchone()) {
        throw make_ondara_error("audiobook_run_active", "A generation run is still active.", 409);
      }
      const bool has_parent = parent_run_id && !parent_run_id->empty();
      if (has_parent) {
        auto parent =
            c.execute("SELECT * FROM audiobook_runs WHERE id=?", {*parent_run_id}).fetchone();
        // A parent must exist, belong to the same book and no longer be active. All three failures
        // give the same error.
        if (!parent || parent->optional_text("project_id").value_or("") != project_id ||
            parent->integer("active") == 1) {
          throw make_ondara_error("invalid_parent_run", "Retry must refer to a stopped run.");
        }
      }
      run_id = "run_" + ids::uuid4_hex();
      const std::string job_id = "job_" + ids::uuid4_hex();
      const double started = now();
      // The values follow the jobs table's column order. The job is inserted before the run that
      // names it, and both get the same start time.
      c.execute("INSERT INTO jobs VALUES (?, 'tts.audiobook', 'queued', 0, ?, NULL, ?, ?)",
                {job_id, canonical_json({{"run_id", run_id}, {"project_id", project_id}}), started,
                 started});
      c.execute(
          "INSERT INTO audiobook_runs (id, project_id, plan_id, job_id, idempotency_key, "
          "parent_run_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {run_id, project_id, plan_id, job_id, key,
           parent_run_id ? Value(*parent_run_id) : Value(), started});
      // Copies the plan's ordinals, by which later queries find the segment again. Text made only
      // of tabs, line breaks and blanks, such as "\n \t", trims to nothing and is skipped; other
      // white space, such as a no-break space, leaves the item pending.
      c.execute(
          "INSERT INTO audiobook_run_items(run_id, ordinal, state) SELECT ?, ordinal, CASE "
          "WHEN trim(text, char(9)||char(10)||char(13)||' ')='' THEN 'skipped' ELSE "
          "'pending' END FROM audiobook_plan_items WHERE plan_id=?",
          {run_id, plan_id});
    }
    transaction.commit();
  }
  // Read through a connection of its own, after the transaction has been committed and its scope
  // left, so the view shows the stored run.
  return run(run_id);
}

Record AudiobookRuns::run(const std::string& run_id, std::int64_t limit, std::int64_t offset) {
  _page(limit, offset);
  auto scope = _connection();
  auto& c = scope.connection();
  auto row = c.execute(
                  "SELECT r.*, j.status, j.progress, j.error_json FROM audiobook_runs r "
                  "JOIN jobs j ON j.id=r.job_id WHERE r.id=?",
                  {run_id})
                 .fetchone();
  if (!row) throw make_ondara_error("run_not_found", "Run not found.", 404);
  Record view = row_record(*row);
  Record counts = Record::object();
  std::int64_t total = 0;
  // Counts cover the whole run and not just the requested page. A state that no item has is absent
  // from counts instead of being 0.
  for (const auto& count :
       c.execute("SELECT state, COUNT(*) n FROM audiobook_run_items WHERE run_id=? GROUP BY state",
                 {run_id})
           .fetchall()) {
    counts[count.text(0)] = count.integer(1);
    total += count.integer(1);
  }
  view["counts"] = counts;
  view["total"] = total;
  const std::string plan_id = view["plan_id"];
  const std::string project_id = view["project_id"];
  // Compares the revision the plan was made at with the book's current one, so any later accepted
  // change of the book marks the run as outdated. If the join finds no row, the run is shown as
  // not outdated.
  auto outdated = c.execute(
                       "SELECT p.project_revision != b.revision FROM audiobook_plans p JOIN "
                       "audiobook_projects b ON b.id=p.project_id WHERE p.id=?",
                       {plan_id})
                      .fetchone();
  view["outdated"] = outdated && outdated->optional_integer(0) == 1;
  // A take selected for the segment wins over the one the run recorded: with selection G2 and
  // recorded G1, G2 and its path are shown. The left joins keep items without audio, whose path is
  // then NULL. The second value, the book id, fills the placeholder inside the selection join, so
  // the order of the values must follow the joined text.
  view["items"] = row_records(
      c.execute("SELECT i.*, p.chapter_id,p.chapter_revision,p.segment_id,p.start_scalar,"
                "p.end_scalar,p.hard_split,COALESCE(s.generation_id,i.generation_id) AS "
                "selected_generation_id,a.path AS audio_path FROM audiobook_run_items i JOIN "
                "audiobook_plan_items p ON p.plan_id=? AND p.ordinal=i.ordinal " +
                    segment_selection_join() +
                    "LEFT JOIN audiobook_generations g ON "
                    "g.id=COALESCE(s.generation_id,i.generation_id) LEFT JOIN artifacts a ON "
                    "a.id=g.artifact_id WHERE i.run_id=? ORDER BY i.ordinal LIMIT ? OFFSET ?",
                {plan_id, project_id, run_id, limit, offset})
          .fetchall());
  scope.close();
  return view;
}

Record AudiobookRuns::control(const std::string& run_id, const std::string& action) {
  if (action != "pause" && action != "run" && action != "cancel") {
    throw make_ondara_error("invalid_control", "Expected pause, run or cancel.");
  }
  {
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    auto row = c.execute(
                    "SELECT r.*, j.status FROM audiobook_runs r JOIN jobs j ON "
                    "j.id=r.job_id WHERE r.id=?",
                    {run_id})
                   .fetchone();
    if (!row) throw make_ondara_error("run_not_found", "Run not found.", 404);
    if (is_terminal(row->text("status"))) {
      throw make_ondara_error("job_terminal", "Create a new plan to retry this run.", 409);
    }
    const std::string job_id = row->text("job_id");
    // A lease owner means that some worker holds the run. The steps below settle the run's state
    // at once only where nobody holds it.
    const bool leased = !row->is_null("lease_owner");
    c.execute("UPDATE audiobook_runs SET control=? WHERE id=?", {action, run_id});
    // Resuming clears the error an earlier attempt left on the job, so the view doesn't show it
    // beside a queued status.
    if (action == "run") c.execute("UPDATE jobs SET error_json=NULL WHERE id=?", {job_id});
    if (action != "pause") {
      c.execute("UPDATE jobs SET status=?,updated_at=? WHERE id=?",
                {action == "cancel" ? "canceled" : "queued", now(), job_id});
    }
    // Clearing active lets start() accept a new run for the book. While a lease is held, active
    // stays as it is, and start() keeps refusing.
    if (action == "cancel" && !leased) {
      c.execute("UPDATE audiobook_runs SET active=0 WHERE id=?", {run_id});
    }
    // Without a lease holder the job is marked paused right here. With one, only the control value
    // changes and the job keeps its status for now.
    if (action == "pause" && !leased) {
      c.execute("UPDATE jobs SET status='paused',updated_at=? WHERE id=?", {now(), job_id});
    }
    transaction.commit();
  }
  return run(run_id);
}

// ---- delivery preflight ----

Record AudiobookRuns::delivery_preflight(const std::string& project_id, const std::string& run_id) {
  // Everything is read from the database first, and the scope is closed before the audio files are
  // hashed, which may take long for a whole book.
  Record project;
  Record run_row;
  std::set<std::string> expected;
  std::set<std::string> planned;
  std::vector<sqlite::Row> rows;
  {
    auto scope = _connection();
    auto& c = scope.connection();
    project = _project(c, project_id);
    auto row = c.execute(
                    "SELECT r.*,j.status,p.project_revision FROM audiobook_runs r JOIN jobs "
                    "j ON j.id=r.job_id JOIN audiobook_plans p ON p.id=r.plan_id WHERE "
                    "r.id=? AND r.project_id=?",
                    {run_id, project_id})
                   .fetchone();
    // The query also asks for the book's id, so a run of another book is answered as not found.
    if (!row) throw make_ondara_error("run_not_found", "Run not found in this book.", 404);
    run_row = row_record(*row);
    const std::string plan_id = run_row["plan_id"];
    for (const auto& r : c.execute("SELECT id FROM audiobook_nodes WHERE project_id=? AND "
                                   "status='active' AND included=1",
                                   {project_id})
                             .fetchall()) {
      expected.insert(r.text(0));
    }
    for (const auto& r :
         c.execute("SELECT DISTINCT chapter_id FROM audiobook_plan_items WHERE plan_id=?",
                   {plan_id})
             .fetchall()) {
      planned.insert(r.text(0));
    }
    // Picks each item's take by the same rule as run(): the segment's selection first, then the
    // run's own take.
    rows = c.execute(
                "SELECT i.state,p.chapter_id,p.ordinal,g.audio_sha256,a.path FROM "
                "audiobook_run_items i JOIN audiobook_plan_items p ON p.plan_id=? AND "
                "p.ordinal=i.ordinal " +
                    segment_selection_join() +
                    "LEFT JOIN audiobook_generations g ON "
                    "g.id=COALESCE(s.generation_id,i.generation_id) LEFT JOIN artifacts a ON "
                    "a.id=g.artifact_id WHERE i.run_id=? ORDER BY i.ordinal",
                {plan_id, project_id, run_id})
               .fetchall();
    scope.close();
  }
  Record issues = Record::array();
  const auto add = [&](const char* code, std::int64_t count) {
    issues.push_back({{"code", code}, {"count", count}});
  };
  const auto current_revision = project["revision"].get<std::int64_t>();
  if (run_row["project_revision"].get<std::int64_t>() != current_revision) add("outdated_run", 1);
  std::int64_t not_planned = 0;
  // With included chapters a, b, c and a plan over a and c, this gives 1. A chapter planned but no
  // longer included is not counted here.
  for (const auto& id : expected) not_planned += planned.contains(id) ? 0 : 1;
  if (not_planned > 0) add("chapters_not_planned", not_planned);
  std::int64_t playable = 0;
  std::int64_t missing = 0;
  std::int64_t incomplete = 0;
  for (const auto& row : rows) {
    const std::string state = row.text(0);
    // Blank segments have no audio to check: they count neither as playable nor as a problem, yet
    // remain in total_segments.
    if (state == "skipped") continue;
    if (state != "completed" && state != "reused") {
      ++incomplete;
      continue;
    }
    const std::string path = row.optional_text(4).value_or("");
    const std::string recorded = row.optional_text(3).value_or("");
    std::error_code ec;
    // The error-code form makes an unreachable path count as not a regular file instead of
    // throwing. A take without a recorded digest is treated like a missing file, as its content
    // can't be confirmed.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec) || recorded.empty()) {
      ++missing;
      continue;
    }
    try {
      // Hashes the bytes now instead of asking the cache plan() uses. A file that disappears or
      // fails between the check above and this read ends in the handler below and counts as
      // missing, so one bad file does not stop the report.
      if (file_sha256(path) != recorded) {
        ++missing;
        continue;
      }
    } catch (const std::system_error&) {
      ++missing;
      continue;
    }
    ++playable;
  }
  if (incomplete > 0) add("segments_incomplete", incomplete);
  if (missing > 0) add("audio_missing_or_changed", missing);
  if (run_row["status"] != "completed") add("run_not_completed", 1);
  Record result;
  result["project_id"] = project_id;
  result["run_id"] = run_id;
  result["project_revision"] = current_revision;
  // No issues is not enough: a run made up only of skipped segments raises none but has nothing to
  // play. With 10 items, 2 skipped and 8 playable, the run is ready once the other checks pass,
  // and the record shows 8 of 10.
  result["ready"] = issues.empty() && playable > 0;
  result["playable_segments"] = playable;
  result["total_segments"] = static_cast<std::int64_t>(rows.size());
  result["chapter_count"] = static_cast<std::int64_t>(planned.size());
  result["issues"] = issues;
  return result;
}

}  // namespace ondara::sidecar::audiobooks
