// Managed job inputs: importing raw media as an artifact, snapshots of referenced artifacts,
// the token and media-type gates, and what each road leaves behind when it fails.

#include "ondara_sidecar/transcription/artifact_intake.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::artifact_intake {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using scribe_intake::UploadedTranscription;

// 256 MiB, the largest reference accepted: a file of this size is copied and one byte more is
// refused.
constexpr std::int64_t kLimit = 268435456;

struct Refusal {
  std::string code;
  std::string message;
  int status;
};

const Refusal kTokenRequired{"local_key_required",
                             "Managed input access requires the local loopback token.", 403};
const Refusal kUnsupported{"unsupported_media_type",
                           "Declare a supported audio or video Content-Type.", 415};
const Refusal kUnavailable{"artifact_delivery_unavailable",
                           "Registered artifact content is unavailable.", 404};
// Shares its code and status with kUnavailable, so the message is what tells a changed file from a
// missing one.
const Refusal kChanged{"artifact_delivery_unavailable", "Referenced media changed.", 404};
const Refusal kTooLarge{"request_body_too_large", "Referenced media is too large.", 413};

// Compares code, message and status exactly. An exception of another type is not caught here and
// fails the test through GoogleTest; `what` names the case in the output.
void expect_refusal(const std::function<void()>& call, const Refusal& expected,
                    const std::string& what) {
  try {
    call();
    ADD_FAILURE() << what << ": accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), expected.code) << what;
    EXPECT_EQ(error.message(), expected.message) << what;
    EXPECT_EQ(error.status_code(), expected.status) << what;
  }
}

std::string token() { return local_key::ensure_local_key(); }

// A request whose body can only be read through `raw_body`; `read` tells whether it was.
struct FakeRequest {
  // The default argument is evaluated at each construction and presents the valid token. nullopt
  // leaves a header out, while an empty string sends it empty, and the tests treat these as
  // separate cases.
  FakeRequest(const std::optional<std::string>& content_type, std::string body,
              const std::optional<std::string>& presented = token())
      : body_bytes(std::move(body)) {
    request.method = "POST";
    if (content_type) request.headers.emplace("Content-Type", *content_type);
    if (presented) request.headers.emplace("X-Ondara-Token", *presented);
    // The callback holds this object's address, so a FakeRequest must not be copied or moved. An
    // empty body still calls the sink once, with zero bytes.
    request.raw_body = [this](const http::BodySink& sink) {
      read = true;
      return sink(body_bytes.data(), body_bytes.size());
    };
  }

  http::Request request;
  std::string body_bytes;
  bool read = false;
};

class ArtifactIntakeTest : public testing::Test {
 protected:
  // The managed home is shared by the tests, so rows and staged files of an earlier test are
  // cleared first. The artifact folder is made again because the helpers write straight into it.
  void SetUp() override {
    test::reset_managed_state();
    fs::remove_all(stage_.root());
    fs::create_directories(artifact_root());
  }

  static fs::path artifact_root() { return test::managed_home().artifact_dir(); }

  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> files;
    if (!fs::exists(stage_.root())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(stage_.root())) {
      // Only files named "input-" count as staged uploads; other files and folders under the stage
      // are ignored.
      if (entry.path().filename().string().starts_with("input-")) files.push_back(entry.path());
    }
    return files;
  }

  // A file in the artifact folder and its row.
  static fs::path add(const std::string& id, const std::string& content,
                      const std::string& media_type = "audio/x-wav") {
    const fs::path path = artifact_root() / (id + ".wav");
    test::write_text(path, content);
    record(id, path, static_cast<std::int64_t>(content.size()), media_type);
    return path;
  }

  // Writes the row alone, so the caller decides what lies at the path and must pass a size that
  // agrees with it.
  static void record(const std::string& id, const fs::path& path, std::int64_t size,
                     const std::string& media_type) {
    persistence::PersistedArtifactRecord row;
    row.id = id;
    row.path = path.string();
    row.media_type = media_type;
    row.size_bytes = size;
    row.created_at = timefmt::iso_utc_now();
    test::managed_store().record_artifact(row);
  }

  // A file of `size` zero bytes that takes no disk space, and its row.
  static void add_sparse(const std::string& id, std::int64_t size) {
    const fs::path path = artifact_root() / (id + ".wav");
    test::write_text(path, "");
    // The file has to exist before resize_file can extend it, hence the empty write above.
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    record(id, path, size, "audio/wav");
  }

  // Built before SetUp deletes its folder, so the stage has to create that folder again when it
  // first stores something.
  scribe_stage::ScribeStage stage_{test::managed_home().root() / "staging"};
};

struct ImportCase {
  std::string content_type;
  std::string media_type;
  std::string extension;
};

TEST_F(ArtifactIntakeTest, ImportsDeclaredMediaAsANewArtifact) {
  // The stored type is the header without parameters, in lower case and trimmed: "AUDIO/MPEG;
  // charset=x" becomes "audio/mpeg". The extension follows from that type, as no file name is
  // sent.
  const std::vector<ImportCase> cases = {
      {"AUDIO/MPEG; charset=x", "audio/mpeg", ".mp3"},
      {"video/quicktime", "video/quicktime", ".mov"},
      {" audio/x-wav ", "audio/x-wav", ".wav"},
  };
  for (const auto& import : cases) {
    const std::string bytes = "media bytes of " + import.content_type;
    FakeRequest upload(import.content_type, bytes);
    const ordered_json result = import_media(upload.request, stage_);

    std::vector<std::string> members;
    // ordered_json lists members in insertion order, so the comparison fixes their order as well
    // as their names.
    for (const auto& [name, value] : result.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"id", "object", "media_type", "size", "duration",
                                                 "created_at", "sha256", "content_path"}));
    const std::string id = result["id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("art_[0-9a-f]{32}")));
    EXPECT_EQ(result["object"], "artifact");
    EXPECT_EQ(result["media_type"], import.media_type);
    EXPECT_EQ(result["size"], bytes.size());
    EXPECT_TRUE(result["duration"].is_null());
    EXPECT_EQ(result["sha256"], digest::sha256_hex(bytes));
    EXPECT_EQ(result["content_path"], "/v1/artifacts/" + id + "/content");

    const auto row = test::managed_store().get_artifact(id);
    ASSERT_TRUE(row) << import.content_type;
    EXPECT_EQ(row->created_at, result["created_at"]);
    EXPECT_EQ(row->media_type, import.media_type);
    // An import is not the product of a job, so the row names none.
    EXPECT_EQ(row->originating_job_id, std::nullopt);
    EXPECT_EQ(fs::path(row->path).extension(), import.extension);
    EXPECT_EQ(test::read_text(row->path), bytes);
    // Once the artifact is saved, the staged upload must be gone, on success as on failure.
    EXPECT_TRUE(staged_files().empty());
  }
}

TEST_F(ArtifactIntakeTest, RefusesUndeclaredMediaBeforeReadingTheBody) {
  // "audio/wav2" shows that the whole type has to match; beginning with a supported one is not
  // enough.
  const std::vector<std::optional<std::string>> types = {
      std::nullopt, "",          "multipart/form-data; boundary=b", "application/octet-stream",
      "audio/wav2", "text/plain"};
  for (const auto& type : types) {
    FakeRequest upload(type, "bytes");
    expect_refusal([&] { import_media(upload.request, stage_); }, kUnsupported,
                   type.value_or("(none)"));
    EXPECT_FALSE(upload.read);
  }
  // SetUp removed this folder, so its absence proves that the refusals came before any staging.
  EXPECT_FALSE(fs::exists(stage_.root()));
}

// The rest of each request is acceptable, which leaves the token as the sole reason to refuse. It
// is checked before the body is read.
TEST_F(ArtifactIntakeTest, BothRoadsRequireTheToken) {
  add("art_a", "audio");
  for (const std::optional<std::string>& presented :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("wrong"), std::optional<std::string>(" ")}) {
    FakeRequest upload("audio/wav", "bytes", presented);
    expect_refusal([&] { import_media(upload.request, stage_); }, kTokenRequired, "import");
    FakeRequest reference(std::nullopt, "", presented);
    expect_refusal([&] { receive_artifact_reference(reference.request, stage_, "art_a"); },
                   kTokenRequired, "reference");
    EXPECT_FALSE(upload.read || reference.read);
  }
  // Blanks and tabs around the right token are trimmed, while a token of blanks alone is refused
  // above.
  FakeRequest padded("audio/wav", "bytes", " " + token() + "\t");
  EXPECT_NO_THROW(import_media(padded.request, stage_));
}

TEST_F(ArtifactIntakeTest, AnEmptyImportLeavesNothingBehind) {
  FakeRequest upload("audio/wav", "");
  expect_refusal([&] { import_media(upload.request, stage_); },
                 {"invalid_audio", "Media input must not be empty.", 400}, "empty");
  EXPECT_TRUE(staged_files().empty());
  EXPECT_TRUE(test::managed_store().load_artifacts().empty());
  EXPECT_TRUE(fs::is_empty(artifact_root()));
}

TEST_F(ArtifactIntakeTest, AFailedSaveReleasesTheUpload) {
  fs::remove_all(artifact_root());
  // With a plain file in place of the folder, no artifact can be written beneath it. The upload
  // has already been staged by then, so this covers the cleanup after a late failure.
  test::write_text(artifact_root(), "a file where the artifact folder belongs");
  FakeRequest upload("audio/wav", "bytes");
  EXPECT_THROW(import_media(upload.request, stage_), std::exception);
  EXPECT_TRUE(staged_files().empty());
  EXPECT_TRUE(test::managed_store().load_artifacts().empty());
  // Left in place, the file would make create_directories fail in the SetUp of the next test.
  fs::remove(artifact_root());
}

// One byte of body beside a reference is enough for a refusal, since the input would then have two
// sources. What counts is bytes received, not whether the body callback ran.
TEST_F(ArtifactIntakeTest, AReferenceCarriesNoBodyBytes) {
  add("art_a", "audio");
  FakeRequest one_byte(std::nullopt, "x");
  expect_refusal(
      [&] { receive_artifact_reference(one_byte.request, stage_, "art_a"); },
      {"ambiguous_media_input", "Use either uploaded bytes or source_artifact_id, not both.", 400},
      "one byte");
  EXPECT_TRUE(staged_files().empty());

  FakeRequest empty_chunks(std::nullopt, "");
  empty_chunks.request.raw_body = [](const http::BodySink& sink) {
    // Two chunks of no bytes are still an empty body; the second is sent only if the sink accepts
    // the first.
    return sink("", 0) && sink("", 0);
  };
  const UploadedTranscription input =
      receive_artifact_reference(empty_chunks.request, stage_, "art_a");
  EXPECT_EQ(test::read_text(input.source.path), "audio");
  input.source.release();
}

TEST_F(ArtifactIntakeTest, SnapshotsTheStoredBytesAsAJobInput) {
  const std::string content(200000, 'm');
  const fs::path original = add("art_a", content, "audio/x-wav");
  const UploadedTranscription input = detail::_snapshot_reference(stage_, "art_a");
  EXPECT_TRUE(input.fields.empty());
  EXPECT_EQ(input.filename, std::nullopt);
  EXPECT_EQ(input.media_type, "audio/x-wav");
  EXPECT_EQ(input.source.size, 200000);
  EXPECT_NE(input.source.path, original);
  // Deleting the original before reading shows that the job does not depend on the artifact's path
  // any longer.
  fs::remove(original);
  EXPECT_EQ(test::read_text(input.source.path), content);
  // The receiver of a snapshot owns the staged file, and release() deletes it.
  input.source.release();
  EXPECT_TRUE(staged_files().empty());
}

struct SnapshotRefusal {
  std::string name;
  std::function<void()> plant;  // registers "art_ref"
  Refusal expected;
};

TEST_F(ArtifactIntakeTest, RefusesReferencesThatCannotBeSnapshotted) {
  // The stored media type is compared exactly, so "Audio/WAV" is refused here although an import
  // header in that form would be lowered and accepted. An empty file is reported as changed, not
  // as empty. The oversized case is sparse and matches its row, so the limit is what refuses it.
  const std::vector<SnapshotRefusal> cases = {
      {"no row", [] {}, kUnavailable},
      {"no media type", [] { add("art_ref", "audio", ""); }, kUnsupported},
      {"a JSON artifact", [] { add("art_ref", "{}", "application/json"); }, kUnsupported},
      {"another letter case", [] { add("art_ref", "audio", "Audio/WAV"); }, kUnsupported},
      {"an empty file", [] { add("art_ref", ""); }, kChanged},
      {"one byte over the limit", [] { add_sparse("art_ref", kLimit + 1); }, kTooLarge},
  };
  for (const auto& refusal : cases) {
    // SetUp runs once for the whole test, but the cases reuse the id "art_ref", so the store is
    // emptied before each one.
    test::reset_managed_state();
    fs::create_directories(artifact_root());
    refusal.plant();
    expect_refusal([&] { detail::_snapshot_reference(stage_, "art_ref"); }, refusal.expected,
                   refusal.name);
    EXPECT_TRUE(staged_files().empty()) << refusal.name;
  }
}

TEST_F(ArtifactIntakeTest, AReferenceOfExactlyTheLimitIsCopied) {
  // The limit is inclusive; the case above with kLimit + 1 is the first size refused.
  add_sparse("art_ref", kLimit);
  const UploadedTranscription input = detail::_snapshot_reference(stage_, "art_ref");
  EXPECT_EQ(input.source.size, kLimit);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(input.source.path)), kLimit);
  input.source.release();
}

TEST_F(ArtifactIntakeTest, AFileChangedDuringTheCopyIsRefused) {
  // The file is rewritten in place (same size) once the copy has read its first chunk. Its
  // modification time is set far back first, so the rewrite shows even within one clock tick.
  const fs::path path = add("art_ref", std::string(1024 * 1024, 'a'));
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time.
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
  // The hook is global and refers to locals of this test. Clearing it in a destructor covers an
  // early return too, so that no later snapshot calls into a dead frame.
  struct Unhook {
    ~Unhook() { detail::_after_reference_chunk = nullptr; }
  } unhook;
  int rewrites = 0;
  detail::_after_reference_chunk = [&](std::int64_t) {
    // The counter goes up at each chunk, but only the first call writes to the file.
    if (rewrites++ > 0) return;
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // One byte at offset 0 is replaced after that part was read. The size stays 1 MiB, so a
    // comparison of sizes alone would miss the change and the snapshot would hold the old "a".
    ASSERT_EQ(::pwrite(file.get(), "b", 1, 0), 1);
  };
  expect_refusal([&] { detail::_snapshot_reference(stage_, "art_ref"); }, kChanged, "rewritten");
  // A second call means that the content took more than one chunk; otherwise the rewrite would
  // have come after the last read.
  EXPECT_GT(rewrites, 1) << "the copy went on after the rewrite";
  EXPECT_TRUE(staged_files().empty());
}

struct ExtensionCase {
  std::optional<std::string> content_type;
  std::optional<std::string> filename;
  std::string extension;
};

// The first twenty rows cover the supported types one by one, so a type added to the set fails the
// count until the table is extended.
TEST(MediaInputTypes, AcceptTwentyTypesAndNameTheirExtensions) {
  EXPECT_EQ(media_intake::supported_transcription_input_media_types().size(), 20u);
  // An extension in the file name wins over the type and is lowered: "Take.FLAC" sent as audio/wav
  // gives "flac". A dot in a folder name, a leading dot and a trailing dot give no extension, so
  // the type decides. An unsupported or absent type gives "bin". The results carry no dot, unlike
  // the extensions checked for imported files.
  const std::vector<ExtensionCase> cases = {
      {"audio/wav", std::nullopt, "wav"},
      {"audio/wave", std::nullopt, "wav"},
      {"audio/x-wav", std::nullopt, "wav"},
      {"audio/mpeg", std::nullopt, "mp3"},
      {"audio/mp3", std::nullopt, "mp3"},
      {"audio/mp4", std::nullopt, "m4a"},
      {"audio/x-m4a", std::nullopt, "m4a"},
      {"audio/aac", std::nullopt, "aac"},
      {"audio/flac", std::nullopt, "flac"},
      {"audio/x-flac", std::nullopt, "flac"},
      {"audio/aiff", std::nullopt, "aiff"},
      {"audio/x-aiff", std::nullopt, "aiff"},
      {"audio/ogg", std::nullopt, "ogg"},
      {"application/ogg", std::nullopt, "ogg"},
      {"audio/opus", std::nullopt, "opus"},
      {"audio/webm", std::nullopt, "webm"},
      {"video/webm", std::nullopt, "webm"},
      {"video/mp4", std::nullopt, "mp4"},
      {"video/quicktime", std::nullopt, "mov"},
      {"video/x-matroska", std::nullopt, "mkv"},
      {" Audio/MPEG ; x=1", std::nullopt, "mp3"},
      {"application/json", std::nullopt, "bin"},
      {std::nullopt, std::nullopt, "bin"},
      {"audio/wav", "Take.FLAC", "flac"},
      {"audio/wav", "dir.d/take", "wav"},
      {"audio/wav", ".hidden", "wav"},
      {"audio/wav", "take.", "wav"},
  };
  for (const auto& input : cases) {
    EXPECT_EQ(media_intake::source_extension_for_media_input(input.content_type, input.filename),
              input.extension)
        << input.content_type.value_or("-") << " " << input.filename.value_or("-");
  }
}

}  // namespace
}  // namespace ondara::sidecar::artifact_intake
