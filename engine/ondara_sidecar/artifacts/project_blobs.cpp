/*
 * Gathers the artifact ids and file paths that audiobook and dialogue projects still use, so that
 * clean-up can spare them. Database rows and the desktop project list are first collected as raw
 * text in a RawReferences, then the paths are turned into comparable keys. For project_holders and
 * exclude_project_blobs the result is widened through the artifact rows of the given store.
 * Matching works because references, rows and candidates go through the same normalized_path. One
 * set of readers serves both uses: kMaintenanceReads leaves the holder names bare, kHolderReads
 * adds the project id.
 */
#include "ondara_sidecar/artifacts/project_blobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::project_blobs {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
namespace {

// Nested links deeper than this count as a loop.
constexpr int kMaxLinkDepth = 40;

// filesystem_error derives from std::system_error, the type audiobook_holders catches, so a
// failure raised here while the project list is read becomes a references error.
[[noreturn]] void throw_errno(const char* what, const std::string& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

// Text without a leading "~" is returned as it stands, the empty string included.
std::string expand_user(const std::string& path) {
  return path.empty() || path[0] != '~' ? path : paths::expand_user(path).string();
}

namespace {

// `folder` must not be empty, as its last character is read. The test keeps the root from getting
// a second slash: "/" and "a" give "/a", "/x" and "a" give "/x/a".
std::string join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// Expects an absolute path without a trailing slash. "/a/b" gives "/a", "/a" gives "/", and "/"
// gives "/" again, so ".." at the root stays there.
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The resolution of one normalized_path call: like realpath(3), but a missing part is kept.
class Resolver {
 public:
  // `base` is absolute and resolved; `rest` is followed from it component by component.
  std::string walk(std::string base, std::string_view rest, int depth) {
    // Depth grows only when step follows a link, so a long path without links never ends here. The
    // limit also bounds the mutual recursion of walk and step on a chain of distinct links.
    if (depth > kMaxLinkDepth) throw_errno("normalized_path", std::string(rest), ELOOP);
    // An absolute link target starts again at the root; a relative one goes on from the folder
    // that holds the link.
    if (!rest.empty() && rest.front() == '/') base = "/";
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const auto name = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      // Empty names come from doubled or trailing slashes, so "/a//b/" gives the same text as
      // "/a/b".
      if (name.empty() || name == ".") continue;
      // `base` has no links left in it, so cutting its last part gives the real parent. With /a/l
      // linking to /x/y, "/a/l/.." becomes /x, not /a.
      if (name == "..") {
        base = parent_of(base);
        continue;
      }
      base = step(join(base, name), depth);
    }
    return base;
  }

 private:
  std::string step(const std::string& next, int depth) {
    struct stat status {};
    // lstat looks at the link itself, not its target. Any failure counts as "not a link" and keeps
    // the part as written, so a file that is already deleted still gets a key.
    if (::lstat(next.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return next;
    // A filled entry is a link already resolved in this call and is reused. An empty one is a link
    // whose resolution is still under way further up the stack, which means a loop.
    if (const auto known = seen_.find(next); known != seen_.end()) {
      if (!known->second) throw_errno("normalized_path", next, ELOOP);
      return *known->second;
    }
    // The empty entry must be in place before walk recurses. With /a linking to /b and /b to /a,
    // the walk comes back to /a, finds it empty and throws.
    seen_[next] = std::nullopt;
    std::error_code error;
    const auto target = fs::read_symlink(next, error);
    // A known link that cannot be read is an error, unlike a missing part: its own name as the key
    // would not match the file it leads to.
    if (error) throw fs::filesystem_error("normalized_path", next, error);
    auto resolved = walk(parent_of(next), target.string(), depth + 1);
    seen_[next] = resolved;
    return resolved;
  }

  // Links met so far, keyed by resolved folder plus name. It lives for one resolution, so the next
  // call sees changes made on disk.
  std::unordered_map<std::string, std::optional<std::string>> seen_;
};

// Returned as a value so that the handlers can throw it with std::throw_with_nested, which keeps
// the failure being handled as its cause.
OndaraError audiobook_references_error() {
  OndaraErrorArgs args;
  args.code = "project_references_unavailable";
  args.message = "Audiobook references could not be read; artifact cleanup was stopped.";
  args.type = "server_error";
  args.status_code = 409;
  args.retryable = false;
  args.suggestion = "Check the audiobook project store before retrying cleanup.";
  return OndaraError(std::move(args));
}

OndaraError dialogue_references_error() {
  OndaraErrorArgs args;
  args.code = "project_references_unavailable";
  args.message = "Dialogue references could not be read.";
  args.status_code = 409;
  return OndaraError(std::move(args));
}

// A project list that does not have the shape maintenance reads.
class InvalidProjectList : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "audiobook 'p'", or the bare kind when the project has no id.
std::string holder_name(const char* kind, const std::optional<std::string>& project_id) {
  std::string name = kind;
  if (project_id && !project_id->empty()) name += " '" + *project_id + "'";
  return name;
}

// The queries of one reading of the project references. Maintenance reads ids and paths only;
// naming a holder to the user also reads the project of each reference.
struct ReferenceReads {
  const char* generations;
  const char* exports;
  const char* dialogue;
  bool named;  // each reference's project id read as well
};

// The inner joins pass over audiobook rows whose artifact row is gone, while the dialogue LEFT
// JOIN keeps the id with a null path. An export with two artifact rows comes back twice, each time
// with both ids and one of the paths; the holder maps absorb the repeated ids.
constexpr ReferenceReads kMaintenanceReads{
    "SELECT g.artifact_id,a.path FROM audiobook_generations g JOIN artifacts a ON "
    "a.id=g.artifact_id",
    "SELECT e.audio_artifact_id,e.manifest_artifact_id,a.path FROM audiobook_exports e JOIN "
    "artifacts a ON a.id IN (e.audio_artifact_id,e.manifest_artifact_id) WHERE "
    "e.audio_artifact_id IS NOT NULL OR e.manifest_artifact_id IS NOT NULL",
    "SELECT refs.artifact_id,a.path FROM (SELECT artifact_id FROM dialogue_takes UNION SELECT "
    "audio_artifact_id FROM dialogue_exports UNION SELECT manifest_artifact_id FROM "
    "dialogue_exports) refs LEFT JOIN artifacts a ON a.id=refs.artifact_id WHERE "
    "refs.artifact_id IS NOT NULL",
    false,
};

// Rows are read by column name, so the column order may differ from kMaintenanceReads but the
// names must not. Here project_id takes part in the UNION: an artifact used by two dialogue
// projects gives two rows, and the first one read names the holder.
constexpr ReferenceReads kHolderReads{
    "SELECT g.artifact_id,g.project_id,a.path FROM audiobook_generations g JOIN artifacts a ON "
    "a.id=g.artifact_id",
    "SELECT e.project_id,e.audio_artifact_id,e.manifest_artifact_id,a.path FROM "
    "audiobook_exports e JOIN artifacts a ON a.id IN (e.audio_artifact_id,e.manifest_artifact_id) "
    "WHERE e.audio_artifact_id IS NOT NULL OR e.manifest_artifact_id IS NOT NULL",
    "SELECT refs.artifact_id,refs.project_id,a.path FROM (SELECT artifact_id,project_id FROM "
    "dialogue_takes UNION SELECT audio_artifact_id,project_id FROM dialogue_exports UNION SELECT "
    "manifest_artifact_id,project_id FROM dialogue_exports) refs LEFT JOIN artifacts a ON "
    "a.id=refs.artifact_id WHERE refs.artifact_id IS NOT NULL",
    true,
};

// project_id is asked for only when `named` is set, because the maintenance queries do not select
// it.
std::string row_holder(const ReferenceReads& reads, const char* kind, const sqlite::Row& row) {
  return holder_name(kind, reads.named ? row.optional_text("project_id") : std::nullopt);
}

// What the guarded reads collect, each with its holder; paths are normalised afterwards,
// outside the guard, so a failing normalisation is not mistaken for an unreadable store.
struct RawReferences {
  Holders ids;
  std::vector<std::pair<std::string, std::string>> paths;

  // emplace leaves an existing entry alone, so the first holder of an id is kept.
  void add_id(const std::string& id, const std::string& holder) { ids.emplace(id, holder); }
  void add_id(const ordered_json& value, const std::string& holder) {
    if (value.is_string()) add_id(value.get<std::string>(), holder);
  }
  void add_id(const std::optional<std::string>& value, const std::string& holder) {
    if (value) add_id(*value, holder);
  }
  // Values that are not strings, null included, are skipped without an error. Empty paths must be
  // dropped as well, since normalized_path would turn them into the working folder.
  void add_path(const ordered_json& value, const std::string& holder) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      paths.emplace_back(value.get<std::string>(), holder);
    }
  }
  void add_path(const std::optional<std::string>& value, const std::string& holder) {
    if (value && !value->empty()) paths.emplace_back(*value, holder);
  }

  // Different spellings of one file, such as a link and its target, fall together under one key;
  // the first holder added keeps it.
  ProjectHolders normalized(PathKey key) const {
    ProjectHolders holders{ids, {}};
    for (const auto& [path, holder] : paths) holders.paths.emplace(key(path), holder);
    return holders;
  }
};

ReferenceSets without_holders(const ProjectHolders& holders) {
  ReferenceSets sets;
  for (const auto& [id, holder] : holders.ids) sets.ids.insert(id);
  for (const auto& [path, holder] : holders.paths) sets.paths.insert(path);
  return sets;
}

// The holder of the id, else of the path.
std::optional<std::string> holder_of(const ProjectHolders& held, const std::string& id,
                                     const std::string& path) {
  if (const auto by_id = held.ids.find(id); by_id != held.ids.end()) return by_id->second;
  if (const auto by_path = held.paths.find(path); by_path != held.paths.end()) {
    return by_path->second;
  }
  return std::nullopt;
}

// The map's merge moves over only the keys that `into` lacks, so on a clash the holder already in
// `into` stays.
void merge(ProjectHolders& into, ProjectHolders&& from) {
  into.ids.merge(from.ids);
  into.paths.merge(from.paths);
}

// An absent key reads as a shared null, so callers need only test the type. The result may point
// into `object`, which must outlive it.
const ordered_json& member(const ordered_json& object, const char* name) {
  static const ordered_json missing;
  const auto found = object.find(name);
  return found == object.end() ? missing : *found;
}

void read_audiobook_tables(const ReferenceReads& reads, RawReferences& raw) {
  auto& store = persistence::get_default_state_store();
  store.ensure_schema();
  auto scope = store._connect();
  auto& connection = scope.connection();
  for (const auto& row : connection.execute(reads.generations).fetchall()) {
    const std::string holder = row_holder(reads, "audiobook", row);
    raw.add_id(row.optional_text("artifact_id"), holder);
    raw.add_path(row.optional_text("path"), holder);
  }
  for (const auto& row : connection.execute(reads.exports).fetchall()) {
    const std::string holder = row_holder(reads, "audiobook", row);
    // Both ids are added whichever of the two artifacts this row was joined to; a null id is
    // skipped by add_id.
    for (const char* column : {"audio_artifact_id", "manifest_artifact_id"}) {
      raw.add_id(row.optional_text(column), holder);
    }
    raw.add_path(row.optional_text("path"), holder);
  }
  scope.close();
}

// The whole file, or absent when it does not exist.
std::optional<std::string> read_project_list(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // Only a missing file means "no projects". A denied or otherwise failing open has to raise, or
    // clean-up would work from too few references.
    if (errno == ENOENT) return std::nullopt;
    throw_errno("read", file.string(), errno);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    // One call may return less than what is left, so reading goes on until it returns 0; a call
    // interrupted by a signal is repeated.
    const auto got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_errno("read", file.string(), errno);
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

void read_project(const ordered_json& project, bool named, RawReferences& raw) {
  // An absent "chapters" reads as null and is refused here. The loop below relies on that, as the
  // const operator[] requires the key to exist.
  if (!project.is_object() || !member(project, "chapters").is_array()) {
    throw InvalidProjectList("Invalid audiobook project");
  }
  const auto& id = member(project, "id");
  // Without a string id the holder is the bare kind, but the project's paths and ids still count
  // as references.
  const std::string holder = holder_name(
      "audiobook", named && id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt);
  raw.add_path(member(project, "mergedAudioPath"), holder);
  raw.add_path(member(project, "manifestPath"), holder);
  for (const auto& chapter : project["chapters"]) {
    if (!chapter.is_object()) throw InvalidProjectList("Invalid audiobook chapter");
    raw.add_path(member(chapter, "audioPath"), holder);
    const auto& artifact = member(chapter, "artifact");
    // An absent or null artifact is accepted, and the chapter's audioPath has already been added
    // by then.
    if (artifact.is_null()) continue;
    if (!artifact.is_object()) throw InvalidProjectList("Invalid chapter artifact");
    raw.add_id(member(artifact, "id"), holder);
    raw.add_path(member(artifact, "path"), holder);
  }
}

void read_desktop_projects(bool named, RawReferences& raw) {
  const auto text = read_project_list(audiobook_store_folder() / "projects.json");
  if (!text) return;
  // The parser would skip a byte-order mark; UTF-8 JSON text has none.
  if (text->starts_with("\xEF\xBB\xBF")) {
    throw InvalidProjectList("Unexpected byte-order mark in the audiobook project list");
  }
  // Malformed text throws a json exception, which audiobook_holders wraps. An empty file is
  // malformed too, unlike a missing one, which returned above.
  const auto document = ordered_json::parse(*text);
  if (!document.is_array()) throw InvalidProjectList("Expected an audiobook project list");
  for (const auto& project : document) read_project(project, named, raw);
}

}  // namespace

std::string resolved_path(const std::string& path) {
  // walk needs a base free of links; the working folder as POSIX getcwd reports it is one. An
  // absolute path starts at "/" and so does not depend on the working folder.
  const auto start =
      !path.empty() && path.front() == '/' ? std::string("/") : fs::current_path().string();
  return Resolver().walk(start, path, 0);
}

std::string normalized_path(const std::string& path) { return resolved_path(expand_user(path)); }

fs::path audiobook_store_folder() {
  // parent_path of "/d/state/" is "/d/state", but of "/d/state" it is "/d", so trailing slashes
  // must go first. The size test keeps a lone "/" whole.
  auto state = persistence::state_root().string();
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  return fs::path(state).parent_path() / "audiobooks";
}

namespace {

// The tables are read before the desktop list, so a reference found in both keeps its holder from
// the tables. The handlers cover database, file, JSON and shape failures; other exceptions pass
// through unchanged.
ProjectHolders audiobook_holders(const ReferenceReads& reads, PathKey key = normalized_path) {
  RawReferences raw;
  try {
    read_audiobook_tables(reads, raw);
    read_desktop_projects(reads.named, raw);
  } catch (const sqlite::Error&) {
    std::throw_with_nested(audiobook_references_error());
  } catch (const std::system_error&) {
    std::throw_with_nested(audiobook_references_error());
  } catch (const nlohmann::json::exception&) {
    std::throw_with_nested(audiobook_references_error());
  } catch (const InvalidProjectList&) {
    std::throw_with_nested(audiobook_references_error());
  }
  return raw.normalized(key);
}

ProjectHolders all_project_holders(const ReferenceReads& reads, PathKey key = normalized_path) {
  auto holders = audiobook_holders(reads, key);
  auto& store = persistence::get_default_state_store();
  store.ensure_schema();
  RawReferences raw;
  try {
    auto scope = store._connect();
    for (const auto& row : scope.connection().execute(reads.dialogue).fetchall()) {
      const std::string holder = row_holder(reads, "dialogue", row);
      // The query leaves out null ids, so the id is read as plain text; the path is optional
      // because the LEFT JOIN may find no artifact row.
      raw.add_id(row.text("artifact_id"), holder);
      raw.add_path(row.optional_text("path"), holder);
    }
    scope.close();
  } catch (const sqlite::Error&) {
    std::throw_with_nested(dialogue_references_error());
  }
  merge(holders, raw.normalized(key));
  return holders;
}

// The references widened through every artifact row that shares an id or a file with one.
ProjectHolders widened_holders(persistence::StateStore& store, const ReferenceReads& reads) {
  // The references come from the default state store and the desktop list; `store` supplies only
  // the artifact rows used for widening.
  auto held = all_project_holders(reads);
  const auto records = store.load_artifacts();
  std::vector<std::string> record_paths;
  record_paths.reserve(records.size());
  for (const auto& record : records) {
    // A row whose path runs into a link loop throws here and ends the whole call, even if no
    // project uses that row.
    auto path = normalized_path(record.path);
    if (const auto holder = holder_of(held, record.id, path)) {
      held.ids.emplace(record.id, *holder);
      held.paths.emplace(path, *holder);
    }
    record_paths.push_back(std::move(path));
  }
  // Rows sharing a file with a row held later in the pass above (a fault fixed): the pass alone
  // leaves such a row's id free, and delete_artifact_candidates then unlinks the row's path,
  // the file of the held row, though it keeps that file's path out of the candidates.
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Example: a project names only id A, and rows B and A, in that order, both point at /f. The
    // first pass meets B while /f is still free, then holds /f through A; this pass adds B.
    // record_paths[i] belongs to records[i].
    if (const auto by = held.paths.find(record_paths[i]); by != held.paths.end()) {
      held.ids.emplace(records[i].id, by->second);
    }
  }
  return held;
}

}  // namespace

ReferenceSets audiobook_artifact_references() {
  return without_holders(audiobook_holders(kMaintenanceReads));
}

ReferenceSets project_artifact_references() {
  return without_holders(all_project_holders(kMaintenanceReads));
}

// The returned paths match only texts made by the same `key`, which is applied to audiobook and
// dialogue paths alike.
ReferenceSets project_artifact_references(PathKey key) {
  return without_holders(all_project_holders(kMaintenanceReads, key));
}

ProjectHolders project_holders(persistence::StateStore& store) {
  return widened_holders(store, kHolderReads);
}

ArtifactCandidates exclude_project_blobs(persistence::StateStore& store,
                                         const std::vector<std::string>& artifact_ids,
                                         const std::vector<std::string>& artifact_paths) {
  const auto held = widened_holders(store, kMaintenanceReads);
  ArtifactCandidates kept;
  // Ids and paths are judged separately. For an artifact with a row in `store` the two answers
  // agree, because widening holds the row's id and path together.
  for (const auto& id : artifact_ids) {
    if (!held.ids.contains(id)) kept.ids.push_back(id);
  }
  for (const auto& path : artifact_paths) {
    if (!held.paths.contains(normalized_path(path))) kept.paths.push_back(path);
  }
  return kept;
}

}  // namespace ondara::sidecar::project_blobs
