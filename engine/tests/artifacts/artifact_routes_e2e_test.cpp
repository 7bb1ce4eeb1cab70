// The artifact routes of the engine binary: media imported over HTTP comes back byte for byte
// with its digest and fixed headers, imports the engine cannot take are refused, and registered
// rows whose file is not safe to serve are answered 404.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/raw_http.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The digest header expected for a body of zero bytes. As a literal it checks the engine without
// going through digest::sha256_hex.
const std::string kEmptyBodySha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The fixed seed gives the same bytes for the same size in every run. The cast keeps the low eight
// bits of each generated number, so the data can hold NULs and values above 0x7f, which text
// handling would damage.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Each test gets its own home and its own engine process, because gtest builds a new fixture
// object per test. Files and rows left by one test therefore cannot be seen by the next.
class ArtifactRoutesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<test::EngineProcess>(home_.engine_environment(),
                                                    home_.output_file("engine"));
    // A failure here makes gtest skip the test body, so no request goes to port 0. TearDown still
    // runs.
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  // An engine that crashed or exited with an error during the test fails it here, even when the
  // checks in the body passed.
  void TearDown() override { EXPECT_EQ(engine_->stop(), 0) << engine_->output(); }

  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }
  // Without a token this gives an empty string, so the request is still sent and the test fails on
  // its status.
  std::string token() { return client().current_token().value_or(""); }

  // For imports that should succeed: it expects status 200. With no response it returns a null
  // JSON value, on which value() throws, so the calling test stops there.
  ordered_json import(const std::string& bytes, const std::string& content_type) {
    const auto response = client().post("/v1/artifacts/import", bytes, content_type);
    EXPECT_EQ(test::status_of(response), 200) << (response ? response->body : "");
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // Sends a hand-built request, so a test sees the status, headers and body as they came. The last
  // argument is true for HEAD, whose answer has no body even when it announces a Content-Length.
  test::RawResponse content(const std::string& id, const std::string& method = "GET",
                            const test::HeaderList& extra = {}) {
    test::HeaderList headers = {{"Host", test::loopback_host(port_)}, {"X-Ondara-Token", token()}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return test::raw_exchange(
        port_, test::build_request(method, "/v1/artifacts/" + id + "/content", headers),
        method == "HEAD");
  }

  // Writes a row straight into the running engine's database without going through the import
  // route. The path and size can therefore disagree with what is on disk, which an import would
  // not produce.
  void plant(const std::string& id, const fs::path& path, std::int64_t size) {
    persistence::PersistedArtifactRecord record;
    record.id = id;
    record.path = path.string();
    record.media_type = "audio/wav";
    record.size_bytes = size;
    record.created_at = timefmt::iso_utc_now();
    persistence::StateStore(home_.database_file()).record_artifact(record);
  }

  // The staged files and artifact files still on disk.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    for (const fs::path& folder :
         {home_.artifact_dir(), home_.state_dir() / "transcription-inputs"}) {
      // The recursive iterator throws on a folder that does not exist, and a refused import may
      // never have created either one.
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Files a test writes itself, such as real.wav, match neither prefix and are not counted.
        const std::string name = entry.path().filename().string();
        if (name.starts_with("art_") || name.starts_with("input-")) found.push_back(entry.path());
      }
    }
    return found;
  }

  // Declared before engine_, so it is destroyed after it: the process object goes before the home
  // it runs in.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
};

void expect_each_header_once(const test::RawResponseHead& head, const test::HeaderList& expected) {
  for (const auto& [name, value] : expected) {
    // The value check alone would not notice a header sent twice.
    EXPECT_EQ(head.headers.count(name), 1u) << name;
    EXPECT_EQ(head.header(name), value) << name;
  }
}

TEST_F(ArtifactRoutesE2E, ImportedMediaComesBackUnchanged) {
  const std::string bytes = random_bytes(200000);
  // Upper case and a parameter in the declared type: the engine must reduce it to audio/mpeg,
  // which also decides the .mp3 extension.
  const ordered_json imported = import(bytes, "AUDIO/MPEG; charset=x");
  const std::string id = imported.value("id", "");
  std::vector<std::string> members;
  for (const auto& [name, value] : imported.items()) members.push_back(name);
  // ordered_json keeps the order of the response text, so this fixes the order of the members as
  // well as their names.
  EXPECT_EQ(members, (std::vector<std::string>{"id", "object", "media_type", "size", "duration",
                                               "created_at", "sha256", "content_path"}));
  EXPECT_EQ(imported["media_type"], "audio/mpeg");
  EXPECT_EQ(imported["size"], 200000);
  EXPECT_TRUE(imported["duration"].is_null());
  EXPECT_EQ(imported["sha256"], digest::sha256_hex(bytes));
  EXPECT_EQ(imported["content_path"], "/v1/artifacts/" + id + "/content");
  EXPECT_TRUE(fs::is_regular_file(home_.artifact_dir() / (id + ".mp3")));

  const test::HeaderList fixed = {
      {"Content-Disposition", "attachment; filename*=UTF-8''" + id + ".mp3"},
      {"X-Ondara-Content-SHA256", digest::sha256_hex(bytes)},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'none'; sandbox"},
      {"Cache-Control", "no-store"},
      {"Accept-Ranges", "none"},
      {"Content-Type", "audio/mpeg"},
  };
  // The range must be ignored: the answer is 200 with all 200000 bytes, not 206 with ten, in line
  // with Accept-Ranges: none.
  const test::RawResponse got = content(id, "GET", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, bytes);
  EXPECT_EQ(got.header("X-Ondara-Content-SHA256"), digest::sha256_hex(got.body));
  expect_each_header_once(got, fixed);

  const test::RawResponse head = content(id, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  expect_each_header_once(head, fixed);
  // The one match is the artifact file. A staged input left behind after the import would make it
  // two.
  EXPECT_EQ(leftovers().size(), 1u);
}

// A streamed body of known length goes out with its Content-Length, and HEAD keeps it.
TEST_F(ArtifactRoutesE2E, ContentAnnouncesItsLength) {
  const std::string id = import(random_bytes(200000), "audio/wav").value("id", "");
  const test::RawResponse got = content(id);
  EXPECT_FALSE(got.is_chunked());
  expect_each_header_once(got, {{"Content-Length", "200000"}});
  EXPECT_EQ(got.body.size(), 200000u);
  expect_each_header_once(content(id, "HEAD"), {{"Content-Length", "200000"}});
}

TEST_F(ArtifactRoutesE2E, QuickTimeImportsAreStoredAsMov) {
  // Four bytes that are no real movie are accepted, so the declared type decides here and not the
  // content.
  const ordered_json imported = import("moov", "video/quicktime");
  EXPECT_EQ(imported["media_type"], "video/quicktime");
  EXPECT_TRUE(fs::is_regular_file(home_.artifact_dir() / (imported.value("id", "") + ".mov")));
}

struct ImportRefusal {
  // With nullopt no Content-Type header is sent at all.
  std::optional<std::string> content_type;
  std::string body;
  // False sends the token "wrong", not a request without the header.
  bool with_token;
  int status;
  std::string code;
  // Empty means the message is not compared.
  std::string message;
};

TEST_F(ArtifactRoutesE2E, RefusedImportsLeaveNothingBehind) {
  const std::string unsupported = "Declare a supported audio or video Content-Type.";
  const std::vector<ImportRefusal> cases = {
      {std::nullopt, "bytes", true, 415, "unsupported_media_type", unsupported},
      {"multipart/form-data; boundary=b", "--b--", true, 415, "unsupported_media_type",
       unsupported},
      {"application/octet-stream", "bytes", true, 415, "unsupported_media_type", unsupported},
      {"audio/wav", "", true, 400, "invalid_audio", "Media input must not be empty."},
      {"audio/wav", "bytes", false, 403, "local_key_required", ""},
  };
  for (const auto& refusal : cases) {
    test::HeaderList headers = {{"Host", test::loopback_host(port_)},
                                {"Content-Length", std::to_string(refusal.body.size())}};
    if (refusal.content_type) headers.emplace_back("Content-Type", *refusal.content_type);
    headers.emplace_back("X-Ondara-Token", refusal.with_token ? token() : "wrong");
    const auto answer = test::raw_exchange(
        port_, test::build_request("POST", "/v1/artifacts/import", headers, refusal.body));
    const std::string label = refusal.content_type.value_or("(none)") + " " + refusal.code;
    EXPECT_EQ(answer.status, refusal.status) << label;
    const ordered_json error = ordered_json::parse(answer.body, nullptr, false)["error"];
    EXPECT_EQ(error.value("code", ""), refusal.code) << label;
    if (!refusal.message.empty()) {
      EXPECT_EQ(error.value("message", ""), refusal.message) << label;
    }
  }
  // Checked once after the loop, so a file left by any of the cases fails the test.
  EXPECT_TRUE(leftovers().empty());
}

// The header announces 268435457 bytes, one more than 256 MiB (268435456), but only the four bytes
// of "RIFF" follow. The 413 has to come from the announced length, since an engine waiting for the
// whole body would not get it.
TEST_F(ArtifactRoutesE2E, OversizedImportsAreRefusedUnread) {
  const auto answer =
      test::raw_exchange(port_, test::build_request("POST", "/v1/artifacts/import",
                                                    {{"Host", test::loopback_host(port_)},
                                                     {"X-Ondara-Token", token()},
                                                     {"Content-Type", "audio/wav"},
                                                     {"Content-Length", "268435457"}},
                                                    "RIFF"));
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(ordered_json::parse(answer.body)["error"]["code"], "request_body_too_large");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ArtifactRoutesE2E, RowsWhoseFileIsNotSafeAreNotServed) {
  const fs::path root = home_.artifact_dir();
  fs::create_directories(root);
  test::write_text(root / "real.wav", "audio");
  fs::create_symlink(root / "real.wav", root / "link.wav");
  ASSERT_EQ(::mkfifo((root / "pipe.wav").c_str(), 0600), 0);
  // The size matches the five bytes of "audio" behind the link, so the link itself is the only
  // thing wrong with this row.
  plant("art_link", root / "link.wav", 5);
  // Opening a FIFO for reading normally blocks until a writer appears, so the engine has to refuse
  // it without getting stuck.
  plant("art_fifo", root / "pipe.wav", 0);
  // The file is a regular one inside the folder, but the row says 6 bytes and the file has 5.
  plant("art_size", root / "real.wav", 6);
  plant("art_outside", home_.root() / "engine-1.out", 0);

  // art_unknown has no row, and it must get the same answer as the rows whose file is refused.
  for (const char* id : {"art_link", "art_fifo", "art_size", "art_outside", "art_unknown"}) {
    for (const char* method : {"GET", "HEAD"}) {
      const test::RawResponse answer = content(id, method);
      EXPECT_EQ(answer.status, 404) << id << " " << method;
      // A HEAD answer has no body to parse.
      if (std::string(method) == "HEAD") continue;
      const ordered_json error = ordered_json::parse(answer.body, nullptr, false)["error"];
      EXPECT_EQ(error.value("code", ""), "artifact_delivery_unavailable") << id;
      EXPECT_EQ(error.value("message", ""), "Registered artifact content is unavailable.") << id;
      EXPECT_EQ(error.value("suggestion", ""),
                "Refresh the artifact or regenerate it and try again.")
          << id;
    }
  }
}

TEST_F(ArtifactRoutesE2E, AnEmptyArtifactIsServedEmpty) {
  fs::create_directories(home_.artifact_dir());
  test::write_text(home_.artifact_dir() / "empty.wav", "");
  // Size 0 agrees with the file here, so an empty artifact must be served and not taken for a
  // missing one.
  plant("art_empty", home_.artifact_dir() / "empty.wav", 0);
  const test::RawResponse got = content("art_empty");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "");
  expect_each_header_once(got,
                          {{"Content-Length", "0"}, {"X-Ondara-Content-SHA256", kEmptyBodySha}});
}

}  // namespace
}  // namespace ondara::sidecar
