// Serving registered artifact content: which rows and files are refused, the headers and the
// streamed body, and that the open file is closed however the serving ends.

#include "ondara_sidecar/artifacts/artifact_delivery.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/managed_store.hpp"

namespace ondara::sidecar::artifact_delivery {
namespace {

namespace fs = std::filesystem;

// Digest of a zero-byte file, as the empty-file test confirms. The header-order test passes it
// along with a length of 12, so there it is just a fixed value to find in the output.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The size is also the seed, so equal sizes give equal bytes on each run and a failure can be
// reproduced. Each 32-bit draw is cut down to one byte.
std::string size_seeded_bytes(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Counts the entries of /proc/self/fd, so it needs Linux. The handle opened for the listing is
// itself counted, in each call alike: compare two results and don't read one as an absolute
// number.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Writes the row alone and checks nothing against the disk, which lets a test register a path or
// size that no file matches. Planting an id again is how a test overrides the row that add() made.
void plant(const std::string& id, const std::string& path, std::int64_t size,
           const std::string& media_type = "audio/wav") {
  persistence::PersistedArtifactRecord record;
  record.id = id;
  record.path = path;
  record.media_type = media_type;
  record.size_bytes = size;
  record.created_at = timefmt::iso_utc_now();
  test::managed_store().record_artifact(record);
}

// Holds each refusal to one code, status and wording, so the answer doesn't tell the caller which
// check failed. Any other exception type passes through and fails the test.
void expect_unavailable(const std::function<void()>& call, const std::string& what) {
  try {
    call();
    ADD_FAILURE() << what << ": delivered";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "artifact_delivery_unavailable") << what;
    EXPECT_EQ(error.status_code(), 404) << what;
    EXPECT_EQ(error.message(), "Registered artifact content is unavailable.") << what;
    EXPECT_EQ(error.suggestion(), "Refresh the artifact or regenerate it and try again.") << what;
  }
}

// Records what a streamed body writes; it can refuse writes after a number of chunks.
class RecordingSink final : public http::StreamSink {
 public:
  explicit RecordingSink(std::optional<std::size_t> fail_after = std::nullopt)
      : fail_after_(fail_after) {}
  // The limit counts accepted chunks, not bytes: with 1, the first write is kept and the second
  // returns false. A refused chunk leaves no trace in either record.
  bool write(std::string_view bytes) override {
    if (fail_after_ && chunks.size() >= *fail_after_) return false;
    chunks.push_back(bytes.size());
    body.append(bytes);
    return true;
  }
  bool is_writable() const override { return true; }

  std::vector<std::size_t> chunks;
  std::string body;

 private:
  std::optional<std::size_t> fail_after_;
};

// Serves the body as the transport does: pulls until the stream ends, then ends the serving.
void serve(http::Response& response, RecordingSink& sink) {
  try {
    while (response.stream(sink)) {
    }
  } catch (...) {
    // The end hook has to run on the error path too, and before the rethrow: a test compares
    // descriptor counts after the failure while the response object is still alive.
    response.on_stream_end();
    throw;
  }
  response.on_stream_end();
}

class ArtifactDeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    test::reset_managed_state();
    fs::create_directories(root());
  }

  static fs::path root() { return test::managed_home().artifact_dir(); }

  // A file under the artifact folder and its row.
  static fs::path add(const std::string& id, const std::string& name, const std::string& content,
                      const std::string& media_type = "audio/wav") {
    const fs::path path = root() / name;
    fs::create_directories(path.parent_path());
    test::write_text(path, content);
    // The size comes from the content itself, so row and file agree unless a test plants over the
    // row afterwards.
    plant(id, path.string(), static_cast<std::int64_t>(content.size()), media_type);
    return path;
  }
};

struct RefusalCase {
  std::string name;
  std::function<void()> plant;  // registers "art_refused"
};

TEST_F(ArtifactDeliveryTest, RefusesRowsAndFilesThatAreNotSafeToServe) {
  const fs::path outside = test::managed_home().root() / "outside.wav";
  const std::vector<RefusalCase> cases = {
      {"no row", [] {}},
      {"relative path", [] { plant("art_refused", "artifacts/a.wav", 5); }},
      {"parent reference",
       [] {
         add("art_other", "a.wav", "audio");
         plant("art_refused", (root() / "sub" / ".." / "a.wav").string(), 5);
       }},
      {"outside the folder",
       [&] {
         // The file exists and its size matches the row, which leaves its location as the reason
         // for the refusal.
         test::write_text(outside, "audio");
         plant("art_refused", outside.string(), 5);
       }},
      {"the folder itself", [] { plant("art_refused", root().string(), 4096); }},
      {"a folder named like a file",
       [] {
         fs::create_directories(root() / "folder.wav");
         plant("art_refused", (root() / "folder.wav").string(), 4096);
       }},
      {"a link to a file inside",
       [] {
         // The target is a regular file inside the folder with the right size, so it is the link
         // in the last path component that must be refused.
         add("art_other", "real.wav", "audio");
         fs::create_symlink(root() / "real.wav", root() / "link.wav");
         plant("art_refused", (root() / "link.wav").string(), 5);
       }},
      {"a link to a folder inside",
       [] {
         // Here the link is a folder in the middle of the path and the last component is a regular
         // file, so checking the last component alone would let it through.
         add("art_other", "real/a.wav", "audio");
         fs::create_directory_symlink(root() / "real", root() / "linked");
         plant("art_refused", (root() / "linked" / "a.wav").string(), 5);
       }},
      {"a FIFO",
       [] {
         // Opening a FIFO for reading normally blocks until a writer appears, so an ordinary
         // blocking open would hang this case instead of failing it.
         ASSERT_EQ(::mkfifo((root() / "pipe.wav").c_str(), 0600), 0);
         plant("art_refused", (root() / "pipe.wav").string(), 0);
       }},
      {"a missing file", [] { plant("art_refused", (root() / "gone.wav").string(), 5); }},
      {"a size one byte larger",
       [] {
         // Five bytes are on disk; the second registration then claims six for the same id.
         add("art_refused", "a.wav", "audio");
         plant("art_refused", (root() / "a.wav").string(), 6);
       }},
      {"a size one byte smaller",
       [] {
         add("art_refused", "a.wav", "audio");
         plant("art_refused", (root() / "a.wav").string(), 4);
       }},
  };
  for (const auto& refusal : cases) {
    test::reset_managed_state();
    // This file lies beside the artifact folder, so it is removed by its own path before the next
    // case.
    fs::remove_all(outside);
    fs::create_directories(root());
    refusal.plant();
    // Taken after planting, so whatever the setup itself opened is already in the baseline.
    const std::size_t before = open_descriptors();
    // All three entry points must refuse alike: the full answer, the one without a body, and the
    // bare open.
    expect_unavailable([] { artifact_delivery_response("art_refused"); }, refusal.name);
    expect_unavailable([] { artifact_delivery_response("art_refused", true); }, refusal.name);
    expect_unavailable([] { open_registered_artifact("art_refused"); }, refusal.name);
    EXPECT_EQ(open_descriptors(), before) << refusal.name;
  }
}

TEST_F(ArtifactDeliveryTest, AMissingArtifactFolderIsUnavailable) {
  const fs::path path = add("art_a", "a.wav", "audio");
  const fs::path moved = test::managed_home().root() / "moved-artifacts";
  fs::rename(root(), moved);
  expect_unavailable([] { artifact_delivery_response("art_a"); }, "missing folder");
  // With the folder back, the unchanged row is served again, so the earlier refusal was not
  // remembered.
  fs::rename(moved, root());
  EXPECT_EQ(artifact_delivery_response("art_a", true).status, 200);
}

TEST_F(ArtifactDeliveryTest, PathsThatNeedNoDiskAreRefusedByTheWalk) {
  // The NUL is appended as a one-character string because a plain literal would end there. A
  // C-string open would likewise stop at it and look for "a".
  const std::string nul_path = (root() / "a").string() + std::string(1, '\0') + "b.wav";
  for (const fs::path& path :
       {fs::path("a.wav"), fs::path(nul_path), root() / ".." / "x", fs::path("/etc/passwd")}) {
    // Calls the walk directly, with no row planted, so these refusals can't come from a row
    // lookup.
    expect_unavailable([&] { detail::_open_managed_file(path); }, path.string());
  }
}

TEST_F(ArtifactDeliveryTest, AcceptsRowsWrittenWithEitherFormOfTheFolder) {
  const fs::path real = test::managed_home().root() / "real-artifacts";
  const fs::path linked = test::managed_home().root() / "linked-artifacts";
  fs::create_directories(real);
  fs::create_directory_symlink(real, linked);
  test::write_text(real / "a.wav", "first");
  test::write_text(real / "b.wav", "second");
  plant("art_linked", (linked / "a.wav").string(), 5);
  plant("art_real", (real / "b.wav").string(), 6);
  // The setting names the folder through its link, while one row was written with the link and the
  // other with the real folder; both must be accepted.
  const test::ScopedEnvironment environment({{"ONDARA_ARTIFACT_DIR", linked.string()}});

  for (const char* id : {"art_linked", "art_real"}) {
    http::Response response = artifact_delivery_response(id);
    RecordingSink sink;
    serve(response, sink);
    EXPECT_FALSE(sink.body.empty()) << id;
  }
  fs::remove_all(real);
  // Removes the link itself, which works even though its target is already gone.
  fs::remove(linked);
}

TEST_F(ArtifactDeliveryTest, StreamsTheWholeFileInChunksWithItsDigest) {
  const std::string content = size_seeded_bytes(200000);
  add("art_a", "nested/take.wav", content);
  const std::size_t before = open_descriptors();

  http::Response response = artifact_delivery_response("art_a");
  // Fatal on purpose: calling an empty stream function would throw instead of giving a clear
  // failure.
  ASSERT_TRUE(response.stream);
  EXPECT_EQ(response.status, 200);
  RecordingSink sink;
  serve(response, sink);

  // 200000 bytes are three chunks of 65536, together 196608, and a last one of 3392.
  EXPECT_EQ(sink.chunks, (std::vector<std::size_t>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(sink.body, content);
  EXPECT_EQ(response.header("X-Ondara-Content-SHA256"), digest::sha256_hex(content));
  EXPECT_EQ(response.header("Content-Length"), "200000");
  EXPECT_EQ(response.header("Content-Type"), "audio/wav");
  EXPECT_EQ(response.header("Content-Disposition"), "attachment; filename*=UTF-8''take.wav");
  // The seven fixed headers, whose order the next test checks, plus Content-Type.
  EXPECT_EQ(response.headers.size(), 8u);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ArtifactDeliveryTest, FixedHeadersComeInTheirOrder) {
  const detail::HeaderList expected = {
      {"Content-Length", "12"},
      {"Content-Disposition", "attachment; filename*=UTF-8''a%20b%20%C3%A9~_-.x%2B.wav"},
      {"X-Ondara-Content-SHA256", kEmptySha},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'none'; sandbox"},
      {"Cache-Control", "no-store"},
      {"Accept-Ranges", "none"},
  };
  // The file name is the last path component, percent-encoded by UTF-8 byte: the space becomes
  // %20, é becomes %C3%A9 and + becomes %2B, while ~ _ - and . stay as they are.
  EXPECT_EQ(detail::delivery_headers(12, "/x/a b é~_-.x+.wav", kEmptySha), expected);
}

TEST_F(ArtifactDeliveryTest, HeadAndEmptyFilesAnswerWithoutABody) {
  add("art_empty", "empty.bin", "", "");
  add("art_full", "full.wav", "abc");
  const std::size_t before = open_descriptors();

  const http::Response empty = artifact_delivery_response("art_empty");
  EXPECT_FALSE(empty.stream);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.header("Content-Length"), "0");
  EXPECT_EQ(empty.header("X-Ondara-Content-SHA256"), kEmptySha);
  EXPECT_EQ(empty.header("Content-Type"), "application/octet-stream");

  const http::Response head = artifact_delivery_response("art_full", true);
  EXPECT_FALSE(head.stream);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), "3");
  EXPECT_EQ(head.header("X-Ondara-Content-SHA256"), digest::sha256_hex("abc"));
  EXPECT_EQ(head.headers.size(), 8u);
  // Both responses are still alive here, so an answer without a stream has closed its file before
  // it is returned.
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ArtifactDeliveryTest, SendsOnlyTheAnnouncedBytesOfAFileThatGrew) {
  const fs::path path = add("art_a", "a.wav", "0123456789");
  http::Response response = artifact_delivery_response("art_a");
  // The length was fixed at 10 when the response was built. The file now holds 19 bytes, and
  // sending more than announced would break the Content-Length.
  test::write_text(path, "0123456789 and more");
  RecordingSink sink;
  serve(response, sink);
  EXPECT_EQ(sink.body, "0123456789");
}

TEST_F(ArtifactDeliveryTest, AFileCutShortWhileStreamingEndsTheTransfer) {
  const fs::path path = add("art_a", "a.wav", size_seeded_bytes(200000));
  const std::size_t before = open_descriptors();
  http::Response response = artifact_delivery_response("art_a");
  fs::resize_file(path, 100000);
  RecordingSink sink;
  try {
    serve(response, sink);
    ADD_FAILURE() << "the stream completed";
  } catch (const std::system_error& error) {
    // The text of a system_error also carries the system's own description, so the message is
    // searched for and not compared whole.
    EXPECT_NE(std::string(error.what()).find("Artifact was truncated during delivery"),
              std::string::npos);
  }
  // What could still be read is passed on first: 65536 bytes, then 34464, and the error comes when
  // the file ends before the announced 200000.
  EXPECT_EQ(sink.body.size(), 100000u);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ArtifactDeliveryTest, ClosesTheFileWhenTheClientLeavesOrIsNeverServed) {
  add("art_a", "a.wav", size_seeded_bytes(200000));
  const std::size_t before = open_descriptors();
  {
    http::Response response = artifact_delivery_response("art_a");
    RecordingSink gone(1);
    serve(response, gone);
    EXPECT_EQ(gone.body.size(), 65536u);
    // Checked while the response still exists, so the close came from ending the serving and not
    // from the destructor.
    EXPECT_EQ(open_descriptors(), before);
  }
  {
    const http::Response never_served = artifact_delivery_response("art_a");
    // An unserved response holds one open file; the check after the block shows that destroying
    // the response releases it.
    EXPECT_EQ(open_descriptors(), before + 1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ArtifactDeliveryTest, AFileRewrittenWhileHashedIsUnavailable) {
  // 32 MiB keeps the hashing busy long enough for the writer to change the file meanwhile.
  const fs::path path = add("art_a", "a.wav", size_seeded_bytes(32 * 1024 * 1024));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    while (!stop) {
      // Rewrites one byte at offset 0, so the size stays equal to the row's and a size check alone
      // would notice nothing.
      if (::pwrite(file.get(), "x", 1, 0) != 1) return;
    }
  });
  expect_unavailable([] { artifact_delivery_response("art_a"); }, "rewritten");
  // Must come before the join, since the writer loops until it sees the flag.
  stop = true;
  writer.join();
}

// Every delivery hashes the file again, so a change that keeps the size (and may keep the file
// times, which are as coarse as the clock's tick) still gets its own digest.
TEST_F(ArtifactDeliveryTest, AFileChangedInPlaceWithTheSameSizeGetsItsNewDigest) {
  const fs::path path = add("art_a", "a.wav", "first take");
  for (int delivery = 0; delivery < 2; ++delivery) {
    EXPECT_EQ(artifact_delivery_response("art_a", true).header("X-Ondara-Content-SHA256"),
              digest::sha256_hex("first take"));
  }

  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  // Overwrites "first" with "other" in the same file, giving "other take": still 10 bytes, so the
  // row's size remains valid and the digest is what must differ.
  ASSERT_EQ(::pwrite(file.get(), "other", 5, 0), 5);
  http::Response response = artifact_delivery_response("art_a");
  EXPECT_EQ(response.header("X-Ondara-Content-SHA256"), digest::sha256_hex("other take"));
  RecordingSink sink;
  serve(response, sink);
  EXPECT_EQ(sink.body, "other take");
}

}  // namespace
}  // namespace ondara::sidecar::artifact_delivery
