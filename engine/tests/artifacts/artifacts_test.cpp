/*
 * Checks saving, registering, reading, pruning and unlinking of artifacts by direct calls, plus
 * one test that starts a real engine. The cases share one process-wide home and state database, so
 * the fixture clears the artifacts table and both managed folders before each of them. Small
 * builders make WAV bytes whose duration and rate can be worked out by hand. Root settings, WAV
 * headers, saves and unlink scenes run as parameter tables, each through a single test body. Most
 * prune cases set file times explicitly and pass in a fixed clock, which makes the ages exact.
 */
#include "ondara_sidecar/artifacts/artifacts.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/eventually.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using artifacts::Artifact;
using maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK;
using test::read_text;
using test::write_text;

// ---- WAV bytes ----

std::string le(std::uint32_t value, int bytes) {
  // Writes the lowest `bytes` bytes of the value, least significant first, as RIFF fields need.
  // For example le(24000, 4) gives C0 5D 00 00, as 24000 is 0x5DC0. Higher bytes are dropped.
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

std::string chunk(const std::string& id, const std::string& body,
                  std::optional<std::uint32_t> declared = std::nullopt) {
  std::string out = id + le(declared.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
  // RIFF chunks start at even offsets, so an odd body gets one pad byte that the size field does
  // not count. The three-byte body "odd" declares 3 and takes up 4.
  if (body.size() % 2) out += '\0';
  return out;
}

// Builds the 16-byte body of a "fmt " chunk. Nothing is checked, so the cases can ask for
// impossible formats such as zero channels or zero bits.
std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits) {
  // Bytes per frame, with the bits of a sample rounded up to whole bytes. 16-bit stereo gives 2 *
  // (23 / 8) = 4, and 0 bits gives 0.
  const std::uint32_t align = channels * ((bits + 7u) / 8u);
  return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) +
         le(bits, 2);
}

std::string riff(const std::string& chunks) {
  // The size counts "WAVE" and the chunks but not the eight bytes in front of them, hence the 4.
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// A complete file of silence. One second of 16-bit mono at 24000 Hz has 48000 data bytes after 44
// bytes of headers.
std::string pcm_wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::uint32_t frames) {
  // The cast comes first so that the whole product is computed in size_t.
  const std::string data(static_cast<std::size_t>(frames) * channels * ((bits + 7u) / 8u), '\0');
  return riff(chunk("fmt ", fmt_body(1, channels, rate, bits)) + chunk("data", data));
}

// ---- the shared engine home ----

persistence::StateStore& store() { return persistence::get_default_state_store(); }

// A connection of its own on the state database, in autocommit mode.
sqlite::Connection plain_connection() {
  // The schema has to exist first, because callers run SQL on the artifacts table straight away.
  store().ensure_schema();
  return sqlite::Connection::open(test::process_home().database_file());
}

// Lists direct entries only, with subfolders among them, in the order the file system gives. A
// missing folder counts as empty, so a test can ask about a folder that was never created.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

// Splits the time into seconds and nanoseconds, so 100.25 becomes 100 s and 250000000 ns. The
// access time gets the whole seconds only.
void set_mtime(const fs::path& path, double unix_seconds) {
  const auto whole = static_cast<time_t>(unix_seconds);
  const timespec times[2] = {
      {whole, 0}, {whole, static_cast<long>((unix_seconds - static_cast<double>(whole)) * 1e9)}};
  // NOFOLLOW sets the time of a link itself and not of its target. A failed ASSERT leaves only
  // this helper; the calling test runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class ArtifactsTest : public testing::Test {
 protected:
  // The cases name their artifact ids, so none may meet a row or file of an earlier run.
  void SetUp() override {
    test::process_home();
    plain_connection().execute("DELETE FROM artifacts");
    // Both folders start out absent, which the cases about creating folders and about creating
    // nothing depend on.
    fs::remove_all(artifact_dir());
    fs::remove_all(cache_dir());
  }

  const test::TempEngineHome& home() const { return test::process_home(); }
  fs::path artifact_dir() const { return home().artifact_dir(); }
  fs::path cache_dir() const { return home().cache_dir(); }
  fs::path temp_dir() const { return cache_dir() / "temp"; }
  // Lies beside the managed folders and is not cleared by SetUp, so files written here stay for
  // later cases.
  fs::path outside() const { return home().root() / "outside"; }
};

// ---- managed roots ----

struct RootCase {
  const char* name;
  // nullopt leaves the variable unset, which is a different case from setting it to an empty
  // string.
  std::optional<std::string> artifact_value;
  std::optional<std::string> cache_value;
  // A function, because the expected path depends on the home that the running test passes in.
  std::function<fs::path(const test::TempEngineHome&)> expected_artifact_root;
  std::function<fs::path(const test::TempEngineHome&)> expected_cache_root;
};

// gtest finds this by argument-dependent lookup and prints the name in its messages in place of
// the raw bytes of the struct.
void PrintTo(const RootCase& root_case, std::ostream* out) { *out << root_case.name; }

class ArtifactRootsTest : public ArtifactsTest, public testing::WithParamInterface<RootCase> {};

TEST_P(ArtifactRootsTest, FollowTheOverridesAndTheirTrimRules) {
  const RootCase& root_case = GetParam();
  test::Environment values;
  std::vector<std::string> unset;
  // Sorts each variable into the values to set or the names to unset, so a value inherited from
  // the surrounding environment cannot reach the case.
  const auto apply = [&](const char* name, const std::optional<std::string>& value) {
    if (value) {
      values[name] = *value;
    } else {
      unset.push_back(name);
    }
  };
  apply(artifacts::ARTIFACT_ROOT_ENV, root_case.artifact_value);
  apply(artifacts::CACHE_ROOT_ENV, root_case.cache_value);
  // Taken before the roots are asked for. The comparison at the end shows that looking up a root
  // does not create its folder.
  const auto before = files_in(home().root());
  {
    test::ScopedEnvironment environment(values, unset);
    EXPECT_EQ(artifacts::artifact_root(), root_case.expected_artifact_root(home()));
    EXPECT_EQ(artifacts::cache_root(), root_case.expected_cache_root(home()));
    // The temporary folder follows the cache root, overridden or not.
    EXPECT_EQ(artifacts::temporary_artifact_root(), root_case.expected_cache_root(home()) / "temp");
  }
  EXPECT_EQ(files_in(home().root()), before);  // nothing was created
}

fs::path default_artifacts(const test::TempEngineHome& h) {
  return h.data_home() / "Ondara" / "artifacts";
}
fs::path default_cache(const test::TempEngineHome& h) { return h.root() / "cache" / "Ondara"; }
// The home folder of the account "root", which every system has.
fs::path root_home() {
  // getpwnam returns a pointer to static storage that a later call may overwrite, so the folder is
  // copied into a path at once.
  const passwd* account = ::getpwnam("root");
  return account && account->pw_dir ? fs::path(account->pw_dir) : fs::path("/root");
}

// The two variables follow different trim rules. The artifact value is used as written, so "
// /tmp/a " keeps its blanks and "  " is a path. The cache value is trimmed first, so " /tmp/c "
// becomes "/tmp/c" and a value of blanks alone falls back to the default. An empty value gives the
// default for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArtifactRootsTest,
    testing::Values(RootCase{"Unset", std::nullopt, std::nullopt, default_artifacts, default_cache},
                    RootCase{"Empty", "", "", default_artifacts, default_cache},
                    RootCase{"Tilde", "~/x", "~/c", [](auto& h) { return h.home() / "x"; },
                             [](auto& h) { return h.home() / "c"; }},
                    RootCase{"TildeThenSeparators", "~//x", "~//c",
                             [](auto& h) { return h.home() / "x"; },
                             [](auto& h) { return h.home() / "c"; }},
                    // "~name" is that account's home; an unknown account stays as written.
                    RootCase{"TildeAccount", "~root/x", "~root", [](auto&) { return root_home() / "x"; },
                             [](auto&) { return root_home(); }},
                    RootCase{"TildeUnknownAccount", "~no-such-user-ondara/x",
                             "~no-such-user-ondara",
                             [](auto&) { return fs::path("~no-such-user-ondara/x"); },
                             [](auto&) { return fs::path("~no-such-user-ondara"); }},
                    RootCase{"BlanksOnly", "  ", " \t ", [](auto&) { return fs::path("  "); },
                             default_cache},
                    RootCase{"SurroundingBlanks", " /tmp/a ", " /tmp/c ",
                             [](auto&) { return fs::path(" /tmp/a "); },
                             [](auto&) { return fs::path("/tmp/c"); }},
                    // The cache root's white space is the engine's Unicode white space.
                    RootCase{"UnicodeBlanksOnly", std::nullopt, "\u00a0\u3000\x1f",
                             default_artifacts, default_cache},
                    RootCase{"SurroundingUnicodeBlanks", "\u00a0/tmp/a", "\u00a0/tmp/c\u2003",
                             [](auto&) { return fs::path("\u00a0/tmp/a"); },
                             [](auto&) { return fs::path("/tmp/c"); }}),
    [](const testing::TestParamInfo<RootCase>& info) { return info.param.name; });

// ---- WAV header readers ----

struct WavCase {
  const char* name;
  std::string bytes;
  // nullopt means the reader must return nothing, while 0.0 is the real duration of a file without
  // frames.
  std::optional<double> duration;
  std::optional<std::int64_t> sample_rate;
};

void PrintTo(const WavCase& wav_case, std::ostream* out) { *out << wav_case.name; }

class WavHeaderTest : public ArtifactsTest, public testing::WithParamInterface<WavCase> {};

// Both readers get the same file, so a header that one refuses and the other accepts shows up. The
// expected durations are exact in a double, which lets them be compared with equality.
TEST_P(WavHeaderTest, ReadsDurationAndSampleRateOrNothing) {
  const WavCase& wav_case = GetParam();
  const fs::path file = outside() / "sample.wav";
  write_text(file, wav_case.bytes);
  EXPECT_EQ(artifacts::detail::_wav_duration(file), wav_case.duration);
  EXPECT_EQ(artifacts::detail::_wav_sample_rate(file), wav_case.sample_rate);
}

// The odd LIST chunk in front checks that a reader skips its pad byte; stepping 3 bytes and not 4
// would miss "fmt ". The 32000 data bytes at 4 per frame are 8000 frames, one second at 8000 Hz.
std::string with_list_chunk_first() {
  return riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 8000, 16)) +
              chunk("data", std::string(8000 * 4, '\0')));
}

// PartialFrameRoundsDown has 43 data bytes at 4 per frame: 10 whole frames at 10 Hz, so 1.0 s.
// HeaderCutShort ends at byte 30, ten bytes into the 16-byte format body. Format tags 3 and 0xFFFE
// give nothing, and so does a file whose format chunk comes after the data or that has no data
// chunk. That holds for the sample rate too, even where the format chunk itself can be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavHeaderTest,
    testing::Values(
        WavCase{"Mono16Bit24kOneSecond", pcm_wav(1, 24000, 16, 24000), 1.0, 24000},
        WavCase{"TwoSecondsAt24k", pcm_wav(1, 24000, 16, 48000), 2.0, 24000},
        WavCase{"EmptyDataChunk", pcm_wav(1, 24000, 16, 0), 0.0, 24000},
        WavCase{"StereoOddChunkBeforeFormat", with_list_chunk_first(), 1.0, 8000},
        WavCase{"PartialFrameRoundsDown",
                riff(chunk("fmt ", fmt_body(1, 2, 10, 16)) + chunk("data", std::string(43, 0))),
                1.0, 10},
        WavCase{"SampleRateZero", pcm_wav(1, 0, 16, 100), std::nullopt, std::nullopt},
        WavCase{"FloatFormatTag",
                riff(chunk("fmt ", fmt_body(3, 1, 24000, 32)) + chunk("data", std::string(8, 0))),
                std::nullopt, std::nullopt},
        WavCase{
            "ExtensibleFormatTag",
            riff(chunk("fmt ", fmt_body(0xFFFE, 1, 24000, 16)) + chunk("data", std::string(8, 0))),
            std::nullopt, std::nullopt},
        WavCase{"ZeroChannels",
                riff(chunk("fmt ", fmt_body(1, 0, 24000, 16)) + chunk("data", std::string(8, 0))),
                std::nullopt, std::nullopt},
        WavCase{"ZeroSampleWidth",
                riff(chunk("fmt ", fmt_body(1, 1, 24000, 0)) + chunk("data", std::string(8, 0))),
                std::nullopt, std::nullopt},
        WavCase{"DataBeforeFormat",
                riff(chunk("data", std::string(8, 0)) + chunk("fmt ", fmt_body(1, 1, 24000, 16))),
                std::nullopt, std::nullopt},
        WavCase{"NoDataChunk", riff(chunk("fmt ", fmt_body(1, 1, 24000, 16))), std::nullopt,
                std::nullopt},
        WavCase{"HeaderCutShort", pcm_wav(1, 24000, 16, 10).substr(0, 30), std::nullopt,
                std::nullopt},
        WavCase{"NotRiff", "this is not audio at all, just some text", std::nullopt, std::nullopt},
        WavCase{"Empty", "", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<WavCase>& info) { return info.param.name; });

// A missing file is an ordinary "nothing" for these readers, not an exception.
TEST_F(ArtifactsTest, WavReadersGiveNothingForAMissingFile) {
  EXPECT_EQ(artifacts::detail::_wav_duration(outside() / "missing.wav"), std::nullopt);
  EXPECT_EQ(artifacts::detail::_wav_sample_rate(outside() / "missing.wav"), std::nullopt);
}

// ---- saving ----

const std::regex kArtifactId("art_[0-9a-f]{32}");

TEST_F(ArtifactsTest, SaveNamesTheFileByIdAndExtensionWithoutLeadingDots) {
  for (const std::string extension : {"wav", ".wav", "..wav", ""}) {
    const Artifact artifact =
        artifacts::save_artifact("abc", {.media_type = "text/plain", .extension = extension});
    EXPECT_TRUE(std::regex_match(artifact.id, kArtifactId)) << artifact.id;
    // Leading dots are dropped and one is put back, so "wav", ".wav" and "..wav" all end in
    // ".wav". An empty extension leaves the name ending in a bare dot.
    const std::string expected = extension.empty() ? artifact.id + "." : artifact.id + ".wav";
    EXPECT_EQ(artifact.path, artifacts::artifact_root() / expected);
    EXPECT_TRUE(fs::is_regular_file(artifact.path));
  }
}

TEST_F(ArtifactsTest, SaveCreatesAMissingArtifactFolderPrivately) {
  const Artifact artifact = artifacts::save_artifact("x", {.media_type = "a/b", .extension = "b"});
  EXPECT_EQ(artifact.path.parent_path(), artifact_dir());
  // Mode 0700 gives access to the owner alone. SetUp removed the folder, so the save itself has
  // created it with this mode.
  EXPECT_EQ(test::file_mode(artifact_dir()), 0700u);
}

TEST_F(ArtifactsTest, SaveRegistersTheRowWithoutSampleRate) {
  const std::string wav = pcm_wav(1, 24000, 16, 24000);
  const Artifact artifact = artifacts::save_audio_artifact(
      wav, {.media_type = "audio/wav", .extension = "wav", .originating_job_id = "job_1"});
  EXPECT_EQ(artifact.size_bytes, static_cast<std::int64_t>(wav.size()));
  // The sample rate is carried by the returned Artifact alone: the row compared below has no field
  // for it.
  EXPECT_EQ(artifact.sample_rate, 24000);
  EXPECT_EQ(read_text(artifact.path), wav);
  // The time is UTC and written with the offset "+00:00", not with "Z".
  EXPECT_THAT(artifact.created_at,
              testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T.*\+00:00)"));
  const auto row = store().get_artifact(artifact.id);
  ASSERT_TRUE(row);
  // The 1.0 was not passed in. It comes from the header: 24000 frames at 24000 Hz.
  EXPECT_EQ(*row, (persistence::PersistedArtifactRecord{artifact.id, artifact.path.string(),
                                                        "audio/wav", artifact.size_bytes, 1.0,
                                                        artifact.created_at, "job_1"}));
}

struct SaveCase {
  const char* name;
  bool audio;  // save_audio_artifact, else save_artifact
  std::string bytes;
  std::string media_type;
  // What the caller passes in; `duration` below is what the artifact must report.
  std::optional<double> given_duration;
  std::optional<double> duration;
  std::optional<std::int64_t> sample_rate;
};

void PrintTo(const SaveCase& save_case, std::ostream* out) { *out << save_case.name; }

class SaveMeasureTest : public ArtifactsTest, public testing::WithParamInterface<SaveCase> {};

// A duration is read from the header only by save_audio_artifact, only for exactly "audio/wav" and
// only when the caller gave none. The sample rate is read by both operations, again only for
// exactly "audio/wav".
TEST_P(SaveMeasureTest, MeasuresOnlyWhatTheOperationAndMediaTypeSelect) {
  const SaveCase& save_case = GetParam();
  const artifacts::SaveOptions options{.media_type = save_case.media_type,
                                       .extension = "wav",
                                       .duration_seconds = save_case.given_duration};
  const Artifact artifact = save_case.audio
                                ? artifacts::save_audio_artifact(save_case.bytes, options)
                                : artifacts::save_artifact(save_case.bytes, options);
  EXPECT_EQ(artifact.duration_seconds, save_case.duration);
  EXPECT_EQ(artifact.sample_rate, save_case.sample_rate);
}

const std::string kOneSecond = pcm_wav(1, 24000, 16, 24000);

// In GivenDurationWins the header says 1.0 but the caller's 7.25 is kept, while the sample rate
// still comes from the header. The media type is compared with its case, so "AUDIO/WAV" reads
// nothing. Bytes that are no WAV file are saved all the same, without measurements.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveMeasureTest,
    testing::Values(SaveCase{"AudioReadsHeader", true, kOneSecond, "audio/wav", std::nullopt, 1.0,
                             24000},
                    SaveCase{"OtherMediaTypeReadsNothing", true, kOneSecond, "audio/x-wav",
                             std::nullopt, std::nullopt, std::nullopt},
                    SaveCase{"UpperCaseMediaTypeReadsNothing", true, kOneSecond, "AUDIO/WAV",
                             std::nullopt, std::nullopt, std::nullopt},
                    SaveCase{"GivenDurationWins", true, kOneSecond, "audio/wav", 7.25, 7.25, 24000},
                    SaveCase{"PlainSaveReadsOnlySampleRate", false, kOneSecond, "audio/wav",
                             std::nullopt, std::nullopt, 24000},
                    SaveCase{"SampleRateZero", true, pcm_wav(1, 0, 16, 10), "audio/wav",
                             std::nullopt, std::nullopt, std::nullopt},
                    SaveCase{"NotWav", true, "plain bytes", "audio/wav", std::nullopt, std::nullopt,
                             std::nullopt}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST_F(ArtifactsTest, DeferredSaveLeavesTheFileAndNoRow) {
  std::vector<Artifact> deferred;
  // With `deferred` set, the save writes the file and appends the artifact to the vector in place
  // of registering it. Until a caller records it, a read by this id finds no row.
  const Artifact artifact = artifacts::save_artifact(
      "bytes", {.media_type = "a/b", .extension = "bin", .deferred = &deferred});
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(deferred[0], artifact);
  EXPECT_TRUE(fs::exists(artifact.path));
  EXPECT_FALSE(store().get_artifact(artifact.id));
}

TEST_F(ArtifactsTest, ConnectionWithoutTransactionIsRefusedAndTheFileRemoved) {
  // This connection is in autocommit mode, so it has no open transaction for the new row to join.
  auto connection = plain_connection();
  // Counts through the same connection, so a row that the refused save had inserted on it would be
  // seen.
  const auto rows = [&] {
    return connection.execute("SELECT COUNT(*) FROM artifacts").fetchone()->integer(0);
  };
  const auto rows_before = rows();
  try {
    artifacts::save_artifact("x",
                             {.media_type = "a/b", .extension = "b", .connection = &connection});
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Artifact publication requires a shared write transaction.");
  }
  // The refusal must not leave a file behind, as no row would ever point to it.
  EXPECT_THAT(files_in(artifact_dir()), testing::IsEmpty());
  EXPECT_EQ(rows(), rows_before);
}

TEST_F(ArtifactsTest, SharedRegistrationCommitsAndRollsBackWithTheCallersTransaction) {
  Artifact committed;
  store().transaction([&](sqlite::Connection& connection) {
    committed = artifacts::save_artifact(
        "kept", {.media_type = "a/b", .extension = "b", .connection = &connection});
    // The store does not see the row while the transaction is open, so a reader cannot meet an
    // artifact whose publication may still be undone.
    EXPECT_FALSE(store().get_artifact(committed.id));  // not visible before the commit
  });
  EXPECT_TRUE(store().get_artifact(committed.id));

  Artifact rolled_back;
  EXPECT_THROW(store().transaction([&](sqlite::Connection& connection) {
    rolled_back = artifacts::save_artifact(
        "gone", {.media_type = "a/b", .extension = "b", .connection = &connection});
    throw std::runtime_error("publication failed");
  }),
               std::runtime_error);
  // The id shows that the save had returned before the exception, so the missing row is the work
  // of the rollback and not of a failed save.
  EXPECT_FALSE(rolled_back.id.empty());
  EXPECT_FALSE(store().get_artifact(rolled_back.id));
}

// The path does not exist. Recording a row does not look at the file, so these cases need none.
Artifact sample_artifact(std::string id) {
  return Artifact{.id = std::move(id),
                  .path = "/somewhere/file.bin",
                  .media_type = "application/octet-stream",
                  .size_bytes = 4,
                  .duration_seconds = std::nullopt,
                  .sample_rate = 16000,
                  .created_at = "2026-01-02T03:04:05+00:00",
                  .originating_job_id = std::nullopt};
}

TEST_F(ArtifactsTest, SharedModeRefusesADuplicateIdWhileStoreModeReplacesTheRow) {
  const Artifact first = sample_artifact("art_" + std::string(32, 'd'));
  // On a shared connection the second insert of the same id fails, and the exception rolls back
  // the whole transaction. The first insert goes with it, which is why no row is found afterwards.
  EXPECT_THROW(store().transaction([&](sqlite::Connection& connection) {
    artifacts::_record_artifact(first, &connection);
    artifacts::_record_artifact(first, &connection);
  }),
               sqlite::Error);
  EXPECT_FALSE(store().get_artifact(first.id));

  artifacts::_record_artifact(first);
  Artifact second = first;
  second.size_bytes = 99;
  second.media_type = "audio/wav";
  // Without a connection the same id replaces the row, here with the new size and media type.
  artifacts::_record_artifact(second);
  const auto row = store().get_artifact(first.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->size_bytes, 99);
  EXPECT_EQ(row->media_type, "audio/wav");
  EXPECT_EQ(row->path, "/somewhere/file.bin");
}

TEST_F(ArtifactsTest, MissingDurationAndJobAreStoredAsNull) {
  const Artifact artifact = sample_artifact("art_" + std::string(32, 'e'));
  artifacts::_record_artifact(artifact);
  auto connection = plain_connection();
  // Reads the columns by SQL, to tell a stored NULL from a zero or an empty string.
  const auto row = connection
                       .execute(
                           "SELECT duration_seconds, originating_job_id FROM artifacts "
                           "WHERE id = ?",
                           {artifact.id})
                       .fetchone();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->is_null(0));
  EXPECT_TRUE(row->is_null(1));
}

TEST_F(ArtifactsTest, SaveFromFileCopiesAndRegistersLeavingTheSource) {
  const fs::path source = outside() / "take.wav";
  write_text(source, kOneSecond);
  // The given 1.5 is kept although the header says 1.0, and the sample rate still comes from the
  // file.
  const Artifact artifact = artifacts::save_artifact_from_file(
      source, {.media_type = "audio/wav", .extension = ".wav", .duration_seconds = 1.5});
  EXPECT_EQ(read_text(artifact.path), kOneSecond);
  EXPECT_EQ(read_text(source), kOneSecond);
  EXPECT_EQ(artifact.duration_seconds, 1.5);
  EXPECT_EQ(artifact.sample_rate, 24000);
  EXPECT_EQ(test::file_mode(artifact_dir()), 0700u);
  EXPECT_TRUE(store().get_artifact(artifact.id));
}

TEST_F(ArtifactsTest, SaveFromAMissingFileRaisesAndLeavesNoFile) {
  // The error of the file system reaches the caller unchanged, and no empty or partial file stays
  // in the folder.
  EXPECT_THROW(artifacts::save_artifact_from_file(outside() / "missing",
                                                  {.media_type = "a/b", .extension = "b"}),
               fs::filesystem_error);
  EXPECT_THAT(files_in(artifact_dir()), testing::IsEmpty());
}

TEST_F(ArtifactsTest, SaveFromFileWithoutTransactionRemovesTheCopy) {
  const fs::path source = outside() / "in.bin";
  write_text(source, "data");
  auto connection = plain_connection();
  EXPECT_THROW(artifacts::save_artifact_from_file(
                   source, {.media_type = "a/b", .extension = "b", .connection = &connection}),
               std::invalid_argument);
  EXPECT_THAT(files_in(artifact_dir()), testing::IsEmpty());
  // Clean-up may remove only the copy. The source belongs to the caller and must survive a refused
  // save.
  EXPECT_EQ(read_text(source), "data");
}

// ---- the maintenance lock ----

TEST_F(ArtifactsTest, HolderSavesWithoutBlockingWhileOtherThreadsWaitForEveryRelease) {
  std::unique_lock outer(AUDIOBOOK_MAINTENANCE_LOCK);
  // The same thread can take the lock again, and each hold needs its own release. A save made by
  // the holder takes and gives back one more, so the depth is 2 before and after it.
  std::unique_lock inner(AUDIOBOOK_MAINTENANCE_LOCK);
  EXPECT_EQ(AUDIOBOOK_MAINTENANCE_LOCK.depth_of_current_thread(), 2u);
  artifacts::save_artifact("mine", {.media_type = "a/b", .extension = "b"});
  EXPECT_EQ(AUDIOBOOK_MAINTENANCE_LOCK.depth_of_current_thread(), 2u);

  std::atomic<bool> saved{false};
  // A save on another thread needs the same lock and has to wait until both holds are gone.
  std::thread other([&] {
    artifacts::save_artifact("theirs", {.media_type = "a/b", .extension = "b"});
    saved = true;
  });
  // The other save must not happen while a hold is left: a fixed while gives it the chance.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The checks before join() are EXPECT, not ASSERT: returning early would destroy a joinable
  // std::thread, which ends the process.
  EXPECT_FALSE(saved);
  inner.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(saved);  // one hold is left
  // The last hold must go before join(), or the two threads would wait for each other for ever.
  outer.unlock();
  other.join();
  EXPECT_TRUE(saved);
  EXPECT_FALSE(AUDIOBOOK_MAINTENANCE_LOCK.is_held());
}

TEST_F(ArtifactsTest, MaintenanceLockIsFreeAfterAFailedSave) {
  auto connection = plain_connection();
  EXPECT_THROW(artifacts::save_artifact(
                   "x", {.media_type = "a/b", .extension = "b", .connection = &connection}),
               std::invalid_argument);
  EXPECT_FALSE(AUDIOBOOK_MAINTENANCE_LOCK.is_held());
  std::thread other([] {
    // Tried from a second thread, because the first one could take the lock again even if the
    // failed save had kept it.
    ASSERT_TRUE(AUDIOBOOK_MAINTENANCE_LOCK.try_lock());
    AUDIOBOOK_MAINTENANCE_LOCK.unlock();
  });
  other.join();
}

// ---- reading stored artifacts ----

struct ReadFailure {
  std::string code;
  std::string message;
  // Status 0 with an empty code means that the read did not fail.
  int status = 0;
  std::optional<std::string> capability;
  std::string suggestion;
};

// Turns the engine's own error into plain values to compare. Other exceptions are not caught and
// fail the test that called it.
ReadFailure read_failure(const std::string& id, const artifacts::ReadOptions& options = {}) {
  try {
    artifacts::read_stored_artifact_bytes(id, options);
  } catch (const OndaraError& error) {
    return {error.code(), error.message(), error.status_code(), error.fallback_capability(),
            error.suggestion()};
  }
  return {};
}

// A row for `path` under a fresh id.
std::string plant_row(const fs::path& path, const std::string& media_type = "audio/wav") {
  static int counter = 0;
  // 28 letters and four digits make the 32 hex characters of a real id: the first is 1001, then
  // 1002. The counter lives as long as the process, so ids do not repeat between cases.
  std::string id = "art_" + std::string(28, 'f') + std::to_string(1000 + ++counter);
  // The row says size 0 whatever the file holds. Reads through these rows still return the full
  // content, so the stored size does not limit them.
  store().record_artifact({id, path.string(), media_type, 0, std::nullopt, "t", std::nullopt});
  return id;
}

std::string missing_on_disk(const std::string& id) {
  return "Artifact file for '" + id + "' is missing on disk.";
}

TEST_F(ArtifactsTest, ReadReturnsContentAndMediaType) {
  const Artifact artifact =
      artifacts::save_artifact("hello", {.media_type = "text/plain", .extension = "txt"});
  const auto read = artifacts::read_stored_artifact_bytes(artifact.id);
  EXPECT_EQ(read.data, "hello");
  EXPECT_EQ(read.media_type, "text/plain");
}

TEST_F(ArtifactsTest, ReadOfAnUnknownIdNamesTheIdAndSuggestsARefresh) {
  const ReadFailure failure = read_failure("art_nope");
  EXPECT_EQ(failure.code, "artifact_not_found");
  EXPECT_EQ(failure.status, 404);
  EXPECT_EQ(failure.message, "Artifact 'art_nope' was not found.");
  // An unknown id suggests refreshing the history as well, unlike the suggestion for a row whose
  // file is gone.
  EXPECT_EQ(failure.suggestion,
            "Regenerate the artifact or refresh operation history and try again.");
  // This is the capability reported when the caller names none.
  EXPECT_EQ(failure.capability, "artifact.get");
}

TEST_F(ArtifactsTest, ReadFailuresCarryTheGivenCapability) {
  const Artifact artifact =
      artifacts::save_artifact("12345", {.media_type = "a/b", .extension = "b"});
  const fs::path gone = artifact_dir() / "gone.bin";
  const std::string missing = plant_row(gone);
  for (const auto& [id, code] : {std::pair{std::string("art_nope"), "artifact_not_found"},
                                 std::pair{missing, "artifact_not_found"},
                                 std::pair{artifact.id, "request_body_too_large"}}) {
    const ReadFailure failure =
        read_failure(id, {.fallback_capability = "voice.clone", .max_bytes = 2});
    EXPECT_EQ(failure.code, code);
    EXPECT_EQ(failure.capability, "voice.clone");
  }
}

TEST_F(ArtifactsTest, ReadOfARowWithoutAFileOrWithAFolderIsMissingOnDisk) {
  // A folder at the stored path is treated like a missing file, with the same message and
  // suggestion.
  fs::create_directories(artifact_dir() / "folder");
  for (const fs::path& path : {artifact_dir() / "deleted.wav", artifact_dir() / "folder"}) {
    const std::string id = plant_row(path);
    const ReadFailure failure = read_failure(id);
    EXPECT_EQ(failure.code, "artifact_not_found");
    EXPECT_EQ(failure.status, 404);
    EXPECT_EQ(failure.message, missing_on_disk(id));
    EXPECT_EQ(failure.suggestion, "Regenerate the artifact and try again.");
  }
}

// Only absence is "missing on disk": a look-up that fails otherwise (a name too long for the file
// system) reaches the caller as its own error.
TEST_F(ArtifactsTest, ALookUpThatFailsOtherwiseIsNotMissingOnDisk) {
  // Without this folder the look-up would stop at the missing parent and count as plain absence
  // before it came to the long name.
  fs::create_directories(artifact_dir());
  const std::string id = plant_row(artifact_dir() / std::string(300, 'n') / "a.wav");
  try {
    artifacts::read_stored_artifact_bytes(id);
    ADD_FAILURE() << "the read succeeded";
  } catch (const OndaraError& error) {
    // Caught separately so that a failure turned into an engine error is reported with its code
    // and message.
    ADD_FAILURE() << "answered as " << error.code() << ": " << error.message();
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::filename_too_long);
  }
}

// A regular file that cannot be read (reading this process's memory from address 0 fails with
// EIO, even for root): the read failure, with the defaults and the system error as its cause.
TEST_F(ArtifactsTest, AFileThatCannotBeReadBecameUnavailable) {
  const std::string id = plant_row("/proc/self/mem");
  // The second set of options adds a byte limit, so a read with a limit and one without must both
  // report the failure the same way.
  for (const artifacts::ReadOptions& options :
       {artifacts::ReadOptions{},
        artifacts::ReadOptions{.fallback_capability = "voice.clone", .max_bytes = 10}}) {
    SCOPED_TRACE(options.fallback_capability);
    try {
      artifacts::read_stored_artifact_bytes(id, options);
      ADD_FAILURE() << "the read succeeded";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "artifact_not_found");
      EXPECT_EQ(error.status_code(), 404);
      EXPECT_EQ(error.message(), "Artifact became unavailable while reading.");
      EXPECT_EQ(error.type(), "invalid_request_error");
      EXPECT_FALSE(error.retryable());
      EXPECT_EQ(error.suggestion(), "");
      EXPECT_EQ(error.fallback_capability(), options.fallback_capability);
      try {
        // Does nothing when no cause is attached, so reaching the next line means that the system
        // error was lost.
        std::rethrow_if_nested(error);
        ADD_FAILURE() << "no cause attached";
      } catch (const std::system_error& cause) {
        EXPECT_EQ(cause.code(), std::errc::io_error);
      }
    }
  }
}

TEST_F(ArtifactsTest, ReadLimitAcceptsExactlyMaxBytes) {
  const Artifact five = artifacts::save_artifact("12345", {.media_type = "a/b", .extension = "b"});
  const Artifact empty = artifacts::save_artifact("", {.media_type = "a/b", .extension = "b"});
  // The limit is inclusive: five bytes pass with 5 and are refused with 4.
  EXPECT_EQ(artifacts::read_stored_artifact_bytes(five.id, {.max_bytes = 5}).data, "12345");
  const ReadFailure over = read_failure(five.id, {.max_bytes = 4});
  EXPECT_EQ(over.code, "request_body_too_large");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.message, "Referenced audio exceeds the import byte limit.");
  // Zero is a real limit and does not mean "no limit": the empty artifact passes it and five bytes
  // do not.
  EXPECT_EQ(artifacts::read_stored_artifact_bytes(empty.id, {.max_bytes = 0}).data, "");
  EXPECT_EQ(read_failure(five.id, {.max_bytes = 0}).code, "request_body_too_large");
}

TEST_F(ArtifactsTest, ReadWithoutLimitReturnsALargeFileWhole) {
  // 3145731 bytes, three more than 3 MiB, so a reader that works in blocks of a power of two ends
  // with a short one.
  const std::string big(3 * 1024 * 1024 + 3, 'q');
  const Artifact artifact = artifacts::save_artifact(big, {.media_type = "", .extension = "b"});
  const auto read = artifacts::read_stored_artifact_bytes(artifact.id);
  EXPECT_EQ(read.data, big);
  // The artifact was saved with an empty media type, and the read fills in this general one.
  EXPECT_EQ(read.media_type, "application/octet-stream");
}

TEST_F(ArtifactsTest, ReadExpandsATildeInTheStoredPath) {
  // Points the artifact root at the same folder, so the root and the stored path both begin with a
  // tilde and both lead into the test's home.
  test::ScopedEnvironment environment(
      test::Environment{{artifacts::ARTIFACT_ROOT_ENV, "~/managed"}});
  write_text(home().home() / "managed" / "a.txt", "from home");
  const std::string id = plant_row("~/managed/a.txt", "text/plain");
  EXPECT_EQ(artifacts::read_stored_artifact_bytes(id).data, "from home");
}

TEST_F(ArtifactsTest, ReadFindsTemporaryArtifactsInTheCacheRoot) {
  // The row holds the path in the temporary folder, so a read by id needs no knowledge of which
  // root the file lies in.
  const Artifact artifact = artifacts::save_job_temporary_artifact(
      "preview", "job_x", {.media_type = "text/plain", .extension = "txt"});
  EXPECT_EQ(artifacts::read_stored_artifact_bytes(artifact.id).data, "preview");
}

TEST_F(ArtifactsTest, ReadUsesTheStoredPathWhereverItLies) {
  // Imported history can name files outside the managed folders.
  const fs::path elsewhere = outside() / "imported.txt";
  write_text(elsewhere, "imported");
  fs::create_directories(artifact_dir());
  fs::create_symlink(elsewhere, artifact_dir() / "link.txt");
  fs::create_symlink(outside(), artifact_dir() / "linked-folder");
  // Four ways out of the artifact folder: a direct path, a linked file, a linked folder and a ".."
  // step. Each has to give the same content.
  for (const fs::path& path :
       {elsewhere, artifact_dir() / "link.txt", artifact_dir() / "linked-folder" / "imported.txt",
        artifact_dir() / ".." / "outside" / "imported.txt"}) {
    EXPECT_EQ(artifacts::read_stored_artifact_bytes(plant_row(path)).data, "imported") << path;
  }
  // Being outside the managed folders changes nothing about absence: a file that is gone still
  // answers 404.
  const ReadFailure failure = read_failure(plant_row(outside() / "gone.txt"));
  EXPECT_EQ(failure.status, 404);
}

TEST_F(ArtifactsTest, ReadFollowsALinkThatStaysInsideTheRoots) {
  write_text(artifact_dir() / "real.txt", "inside");
  fs::create_symlink(artifact_dir() / "real.txt", artifact_dir() / "alias.txt");
  EXPECT_EQ(artifacts::read_stored_artifact_bytes(plant_row(artifact_dir() / "alias.txt")).data,
            "inside");
}

TEST_F(ArtifactsTest, ReadRefusesAFifoInsideTheRoot) {
  fs::create_directories(artifact_dir());
  // A plain open of a FIFO for reading waits for a writer, and there is none here, so a read that
  // did not refuse it could hang the test.
  ASSERT_EQ(::mkfifo((artifact_dir() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_failure(plant_row(artifact_dir() / "pipe")).status, 404);
}

// ---- temporary artifacts ----

TEST_F(ArtifactsTest, TemporarySavesAreNamedByPrefixAndLieInThePrivateTemporaryFolder) {
  const Artifact first =
      artifacts::save_temporary_artifact("same", {.media_type = "a/b", .extension = "..wav"});
  const Artifact second =
      artifacts::save_temporary_artifact("same", {.media_type = "a/b", .extension = ".wav"});
  const Artifact audio =
      artifacts::save_temporary_audio_artifact("same", {.media_type = "a/b", .extension = ""});
  const Artifact custom = artifacts::save_temporary_artifact(
      "same", {.media_type = "a/b", .extension = "wav", .filename_prefix = "speech-stream"});
  EXPECT_TRUE(std::regex_match(first.path.filename().string(),
                               std::regex("tmp-artifact-[0-9a-f]{32}\\.wav")));
  EXPECT_TRUE(
      std::regex_match(audio.path.filename().string(), std::regex("tmp-audio-[0-9a-f]{32}\\.")));
  EXPECT_TRUE(std::regex_match(custom.path.filename().string(),
                               std::regex("speech-stream-[0-9a-f]{32}\\.wav")));
  for (const Artifact& artifact : {first, second, audio, custom}) {
    EXPECT_EQ(artifact.path.parent_path(), temp_dir());
    EXPECT_TRUE(std::regex_match(artifact.id, kArtifactId));
    // substr(4) drops "art_". The rest of the id must not occur in the file name, so the name of a
    // temporary file does not reveal its id, unlike that of a stored artifact.
    EXPECT_EQ(artifact.path.filename().string().find(artifact.id.substr(4)), std::string::npos);
    EXPECT_EQ(artifact.size_bytes, 4);
    // These saves write no row, so the returned Artifact is the only link from the id to the file.
    EXPECT_FALSE(store().get_artifact(artifact.id));
  }
  EXPECT_NE(first.id, second.id);
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(test::file_mode(cache_dir()), 0700u);
  EXPECT_EQ(test::file_mode(temp_dir()), 0700u);
}

TEST_F(ArtifactsTest, TemporaryAudioDurationFollowsMediaTypeAndGivenValue) {
  const auto audio = [&](const std::string& media_type, std::optional<double> duration) {
    return artifacts::save_temporary_audio_artifact(
        kOneSecond, {.media_type = media_type, .extension = "wav", .duration_seconds = duration});
  };
  EXPECT_EQ(audio("audio/wav", std::nullopt).duration_seconds, 1.0);
  // A given 0.0 is a value and is kept. Treating it as "not given" would replace it with the
  // measured 1.0.
  EXPECT_EQ(audio("audio/wav", 0.0).duration_seconds, 0.0);
  const Artifact mpeg = audio("audio/mpeg", std::nullopt);
  EXPECT_EQ(mpeg.duration_seconds, std::nullopt);
  EXPECT_EQ(mpeg.sample_rate, std::nullopt);
  const Artifact upper = audio("AUDIO/WAV", std::nullopt);
  EXPECT_EQ(upper.duration_seconds, std::nullopt);
  EXPECT_EQ(upper.sample_rate, std::nullopt);
  const Artifact plain = artifacts::save_temporary_artifact(
      kOneSecond, {.media_type = "audio/wav", .extension = "wav"});
  // The plain temporary save reads the sample rate but no duration, just as the plain permanent
  // save does.
  EXPECT_EQ(plain.duration_seconds, std::nullopt);
  EXPECT_EQ(plain.sample_rate, 24000);
}

TEST_F(ArtifactsTest, JobTemporaryArtifactIsRegisteredWithItsJob) {
  // Unlike the other temporary saves this one writes a row, and so its content can be read by id.
  const Artifact artifact = artifacts::save_job_temporary_artifact(
      "x", "job_abc", {.media_type = "a/b", .extension = "b"});
  EXPECT_EQ(artifact.originating_job_id, "job_abc");
  EXPECT_EQ(artifact.path.parent_path(), temp_dir());
  const auto row = store().get_artifact(artifact.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->originating_job_id, "job_abc");
  EXPECT_EQ(row->path, artifact.path.string());
  EXPECT_FALSE(AUDIOBOOK_MAINTENANCE_LOCK.is_held());
}

// Makes files old-0, old-1 and so on, each `step` seconds newer than the one before. With a
// positive step old-0 is the oldest.
void fill_folder(const fs::path& folder, int count, double mtime_from, double step) {
  for (int i = 0; i < count; ++i) {
    const fs::path file = folder / ("old-" + std::to_string(i) + ".bin");
    write_text(file, "x");
    set_mtime(file, mtime_from + step * i);
  }
}

TEST_F(ArtifactsTest, TemporaryWriteKeepsTheHundredNewestIncludingTheNewFile) {
  const double now = static_cast<double>(::time(nullptr));
  // The old files are 60 to about 23 seconds old, well inside the age limit, so only the count
  // limit acts. The new file and the 99 newest old ones, old-51 to old-149, make up the 100.
  fill_folder(temp_dir(), 150, now - 60, 0.25);
  const Artifact artifact =
      artifacts::save_temporary_artifact("new", {.media_type = "a/b", .extension = "b"});
  const auto left = files_in(temp_dir());
  EXPECT_EQ(left.size(), 100u);
  EXPECT_THAT(left, testing::Contains(artifact.path));
  EXPECT_FALSE(fs::exists(temp_dir() / "old-50.bin"));  // the 51st newest old file
  EXPECT_TRUE(fs::exists(temp_dir() / "old-51.bin"));
}

TEST_F(ArtifactsTest, NewTemporaryFileSurvivesItsPruneAmongNewerLookingFiles) {
  const double future = static_cast<double>(::time(nullptr)) + 3600;
  // All 100 old files are dated an hour or more ahead and fill the limit alone. The new file would
  // be the one to go if its own save did not protect it, which is why 101 remain.
  fill_folder(temp_dir(), 100, future, 1);
  const Artifact artifact =
      artifacts::save_temporary_artifact("new", {.media_type = "a/b", .extension = "b"});
  EXPECT_TRUE(fs::exists(artifact.path));
  EXPECT_EQ(files_in(temp_dir()).size(), 101u);
}

TEST_F(ArtifactsTest, TemporarySaveIntoAnotherSubfolderPrunesNothing) {
  const fs::path other = cache_dir() / "other";
  // 120 files dated 1970 break both the age and the count limit of "temp", but those limits belong
  // to that subfolder only.
  fill_folder(other, 120, 1000, 1);
  artifacts::save_temporary_artifact(
      "new", {.media_type = "a/b", .extension = "b", .subdirectory = "other"});
  EXPECT_EQ(files_in(other).size(), 121u);
}

// ---- retention on a fixed clock ----

constexpr double kFixedNow = 1'800'000'000.0;
// Stands in for the system time where a prune takes a clock, so an age is exactly kFixedNow minus
// the time set on the file.
const artifacts::WallClock kFixedClock = [] { return kFixedNow; };

TEST_F(ArtifactsTest, AgeStageKeepsAFileExactlyAtTheLimit) {
  write_text(temp_dir() / "at-limit", "x");
  write_text(temp_dir() / "over-limit", "x");
  // An age of exactly 1800 seconds is kept and 1801 is removed, so the comparison has to be
  // "greater than".
  set_mtime(temp_dir() / "at-limit", kFixedNow - 1800);
  set_mtime(temp_dir() / "over-limit", kFixedNow - 1801);
  artifacts::_prune_temporary_directory(temp_dir(), "temp", std::nullopt, kFixedClock);
  EXPECT_TRUE(fs::exists(temp_dir() / "at-limit"));
  EXPECT_FALSE(fs::exists(temp_dir() / "over-limit"));
}

TEST_F(ArtifactsTest, KeepPathSurvivesBothStages) {
  fill_folder(temp_dir(), 101, kFixedNow - 100, 1);
  const fs::path kept = temp_dir() / "kept";
  write_text(kept, "x");
  // Five hours is far beyond the 1800-second limit, and 101 newer files push this one past the
  // count limit too. Only the keep path saves it from both.
  set_mtime(kept, kFixedNow - 5 * 3600);
  artifacts::_prune_temporary_directory(temp_dir(), "temp", kept, kFixedClock);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(files_in(temp_dir()).size(), 101u);  // the 100 newest and the kept one
  EXPECT_FALSE(fs::exists(temp_dir() / "old-0.bin"));
}

TEST_F(ArtifactsTest, CountStageSparesAnOldKeepPathAndRemovesTheNextOldest) {
  fill_folder(temp_dir(), 5, kFixedNow - 50, 10);  // old-0 is the oldest
  const fs::path kept = temp_dir() / "old-0.bin";
  // The ages are 50, 40, 30, 20 and 10 seconds. The three newest, old-2 to old-4, fill the limit,
  // old-1 is removed and old-0 is spared. The kept file does not use up a place, so four remain.
  artifacts::detail::prune_with_policy(temp_dir(), {.max_file_count = 3}, kept, kFixedClock);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(temp_dir() / "old-1.bin"));
  EXPECT_EQ(files_in(temp_dir()).size(), 4u);
}

TEST_F(ArtifactsTest, CountStageKeepsTheFirstListedOfEqualTimesAtTheCut) {
  write_text(temp_dir() / "newest", "x");
  set_mtime(temp_dir() / "newest", kFixedNow - 1);
  write_text(temp_dir() / "tie-a", "x");
  write_text(temp_dir() / "tie-b", "x");
  set_mtime(temp_dir() / "tie-a", kFixedNow - 10);
  set_mtime(temp_dir() / "tie-b", kFixedNow - 10);
  // The order of a directory listing is up to the file system, so the test reads which tie comes
  // first and does not assume tie-a.
  std::vector<fs::path> ties;
  for (const fs::path& file : files_in(temp_dir())) {
    if (file.filename() != "newest") ties.push_back(file);
  }
  // "newest" takes one of the two places, which leaves one for the ties. Equal times must keep
  // their listing order for the first listed to win it.
  artifacts::detail::prune_with_policy(temp_dir(), {.max_file_count = 2}, std::nullopt,
                                       kFixedClock);
  EXPECT_TRUE(fs::exists(ties[0]));
  EXPECT_FALSE(fs::exists(ties[1]));
}

TEST_F(ArtifactsTest, PoliciesWithoutALimitRemoveNothingThroughIt) {
  using artifacts::RetentionPolicy;
  // Unset, zero and negative values all switch a limit off. Read literally, a count of 0 would
  // delete everything.
  for (const RetentionPolicy& policy :
       {RetentionPolicy{}, RetentionPolicy{.max_age_seconds = 0, .max_file_count = 0},
        RetentionPolicy{.max_age_seconds = -5, .max_file_count = -1},
        RetentionPolicy{.max_age_seconds = std::nullopt, .max_file_count = -3}}) {
    // Each round writes the same four files again. They are about 10000 seconds old, so any age
    // limit that took effect by mistake would remove them.
    fill_folder(temp_dir(), 4, kFixedNow - 10'000, 1);
    artifacts::detail::prune_with_policy(temp_dir(), policy, std::nullopt, kFixedClock);
    EXPECT_EQ(files_in(temp_dir()).size(), 4u);
  }
}

TEST_F(ArtifactsTest, PruneLeavesSubfoldersAndDoesNotCountThem) {
  fs::create_directories(temp_dir() / "nested" / "deeper");
  write_text(temp_dir() / "nested" / "old.bin", "x");
  set_mtime(temp_dir() / "nested" / "old.bin", kFixedNow - 99'999);
  // Set after the file inside is written, because creating an entry updates the time of its
  // folder.
  set_mtime(temp_dir() / "nested", kFixedNow - 99'999);
  fill_folder(temp_dir(), 3, kFixedNow - 10, 1);
  // There are three files and a limit of three. Counting the old subfolder as an entry would make
  // four and force a removal.
  artifacts::detail::prune_with_policy(temp_dir(), {.max_age_seconds = 1800, .max_file_count = 3},
                                       std::nullopt, kFixedClock);
  EXPECT_TRUE(fs::exists(temp_dir() / "nested" / "old.bin"));
  EXPECT_EQ(files_in(temp_dir()).size(), 4u);
}

TEST_F(ArtifactsTest, PruneRemovesAnOldLinkButNotItsTargetAndIgnoresDanglingLinks) {
  const fs::path target = outside() / "target.bin";
  write_text(target, "keep me");
  set_mtime(target, kFixedNow - 99'999);
  fs::create_directories(temp_dir());
  fs::create_symlink(target, temp_dir() / "link.bin");
  fs::create_symlink(outside() / "nothing", temp_dir() / "dangling");
  // A link to itself cannot be resolved, so asking for its status fails with an error that the
  // prune has to get past.
  fs::create_symlink(temp_dir() / "loop", temp_dir() / "loop");
  artifacts::_prune_temporary_directory(temp_dir(), "temp", std::nullopt, kFixedClock);
  EXPECT_FALSE(fs::is_symlink(temp_dir() / "link.bin"));
  EXPECT_EQ(read_text(target), "keep me");
  // Links to no regular file are neither counted nor deleted, nor do they stop the prune.
  EXPECT_TRUE(fs::is_symlink(temp_dir() / "dangling"));
  EXPECT_TRUE(fs::is_symlink(temp_dir() / "loop"));
}

TEST_F(ArtifactsTest, PruneOfASubfolderWithoutAPolicyDeletesNothing) {
  // Old enough for the "temp" policy to remove them all. The name passed in chooses the policy,
  // not the folder, and "previews" has none.
  fill_folder(temp_dir(), 3, kFixedNow - 99'999, 1);
  artifacts::_prune_temporary_directory(temp_dir(), "previews", std::nullopt, kFixedClock);
  EXPECT_EQ(files_in(temp_dir()).size(), 3u);
}

TEST_F(ArtifactsTest, ManagedPruneCreatesNothingWithoutATemporaryFolder) {
  artifacts::prune_managed_temporary_artifacts();
  // Looking for old files must not create the cache folder as a side effect.
  EXPECT_FALSE(fs::exists(cache_dir()));
}

TEST_F(ArtifactsTest, ManagedPruneRemovesOldTemporaryFiles) {
  // Two hours old by the system clock, since this entry point takes no clock, and so far beyond
  // the age limit that a slow run does not matter.
  fill_folder(temp_dir(), 2, static_cast<double>(::time(nullptr)) - 7200, 1);
  write_text(temp_dir() / "fresh", "x");
  artifacts::prune_managed_temporary_artifacts();
  EXPECT_EQ(files_in(temp_dir()), std::vector<fs::path>{temp_dir() / "fresh"});
}

// The real engine prunes the temporary folder once at start-up.
TEST(ArtifactsEngineTest, StartupPrunesOldTemporaryFilesAndKeepsTheRest) {
  // A home of its own, because a separate engine process works in it and the shared home belongs
  // to the test process.
  test::TempEngineHome home;
  const fs::path temp = home.cache_dir() / "temp";
  const double now = static_cast<double>(::time(nullptr));
  // All files are placed before the engine starts, as the prune at start-up would miss later ones.
  write_text(temp / "stale.wav", "old");
  set_mtime(temp / "stale.wav", now - 7200);
  write_text(temp / "fresh.wav", "new");
  write_text(temp / "nested" / "stale.wav", "old");
  set_mtime(temp / "nested" / "stale.wav", now - 7200);
  test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  ASSERT_TRUE(engine.wait_healthy());
  // Polled, because a healthy engine need not have finished the prune yet.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(temp / "stale.wav"); })) << engine.output();
  EXPECT_TRUE(fs::exists(temp / "fresh.wav"));
  EXPECT_TRUE(fs::exists(temp / "nested" / "stale.wav"));
  engine.stop();
}

// ---- safe removal ----

struct UnlinkCase {
  const char* name;
  // Builds the scene under `base`; returns (path to delete, allowed roots).
  std::function<std::pair<fs::path, std::vector<fs::path>>(const fs::path& base)> scene;
  // The value the call must return: true only when it really removed a file.
  bool deleted;
  std::vector<std::string> survivors;  // relative to base
  std::vector<std::string> removed;    // relative to base
};

void PrintTo(const UnlinkCase& unlink_case, std::ostream* out) { *out << unlink_case.name; }

class SafeUnlinkTest : public ArtifactsTest, public testing::WithParamInterface<UnlinkCase> {};

TEST_P(SafeUnlinkTest, DeletesOnlyRegularFilesInsideAnAllowedRoot) {
  const UnlinkCase& unlink_case = GetParam();
  // Inside the home folder, so that the case with "~/unlink/a/x" leads to the same scene.
  const fs::path base = home().home() / "unlink";
  fs::remove_all(base);
  const auto [path, roots] = unlink_case.scene(base);
  EXPECT_EQ(artifacts::safe_unlink_within_roots(path, roots), unlink_case.deleted);
  for (const auto& name : unlink_case.survivors) {
    // symlink_status looks at the link itself. fs::exists on the path would follow it and report a
    // link whose target was deleted as missing.
    EXPECT_TRUE(fs::exists(fs::symlink_status(base / name))) << name;
  }
  for (const auto& name : unlink_case.removed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / name))) << name;
  }
}

// A path in a link loop cannot be resolved and deletes nothing; a root in one is an error of the
// caller that passes on, unless an earlier root already decided.
TEST_F(ArtifactsTest, UnresolvablePathGivesFalseAndUnresolvableRootThrows) {
  const fs::path base = home().home() / "unlink-loop";
  fs::remove_all(base);
  write_text(base / "a" / "x", "1");
  fs::create_symlink(base / "loop", base / "loop");
  EXPECT_FALSE(artifacts::safe_unlink_within_roots(base / "loop" / "x", {base}));
  // Roots are resolved in the order given. The looping one comes first and throws before base /
  // "a" is tried, so the file stays.
  EXPECT_THROW(artifacts::safe_unlink_within_roots(base / "a" / "x", {base / "loop", base / "a"}),
               fs::filesystem_error);
  EXPECT_TRUE(fs::exists(base / "a" / "x"));
  // With the order reversed, the first root already contains the file, and the loop behind it is
  // not reached.
  EXPECT_TRUE(artifacts::safe_unlink_within_roots(base / "a" / "x", {base / "a", base / "loop"}));
  EXPECT_FALSE(fs::exists(base / "a" / "x"));
}

using Scene = std::pair<fs::path, std::vector<fs::path>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeUnlinkTest,
    testing::Values(UnlinkCase{"FileInsideRoot",
                               [](const fs::path& b) {
                                 write_text(b / "a" / "x", "1");
                                 return Scene{b / "a" / "x", {b / "a"}};
                               },
                               true,
                               {"a"},
                               {"a/x"}},
                    UnlinkCase{"SiblingWithSharedTextPrefix",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 write_text(b / "ab" / "x", "1");
                                 // The text "ab/x" begins with "a", yet it is not inside that
                                 // folder. The check has to compare whole path components.
                                 return Scene{b / "ab" / "x", {b / "a"}};
                               },
                               false,
                               {"ab/x"},
                               {}},
                    UnlinkCase{"SecondRootDecides",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 write_text(b / "ab" / "x", "1");
                                 // A root that does not contain the path does not end the search;
                                 // the next one is tried.
                                 return Scene{b / "ab" / "x", {b / "a", b / "ab"}};
                               },
                               true,
                               {},
                               {"ab/x"}},
                    UnlinkCase{"PathEqualToRoot",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 // A root does not count as lying inside itself, and it is a
                                 // folder as well.
                                 return Scene{b / "a", {b / "a"}};
                               },
                               false,
                               {"a"},
                               {}},
                    UnlinkCase{"FolderInsideRoot",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a" / "sub");
                                 return Scene{b / "a" / "sub", {b / "a"}};
                               },
                               false,
                               {"a/sub"},
                               {}},
                    UnlinkCase{"MissingFileInsideRoot",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 // Nothing to delete is an ordinary false, not an error.
                                 return Scene{b / "a" / "none", {b / "a"}};
                               },
                               false,
                               {"a"},
                               {}},
                    UnlinkCase{"ExistingFileOutsideEveryRoot",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 write_text(b / "out" / "x", "1");
                                 return Scene{b / "out" / "x", {b / "a"}};
                               },
                               false,
                               {"out/x"},
                               {}},
                    UnlinkCase{"TildePathInsideRoot",
                               [](const fs::path& b) {
                                 write_text(b / "a" / "x", "1");
                                 return Scene{"~/unlink/a/x", {b / "a"}};
                               },
                               true,
                               {},
                               {"a/x"}},
                    UnlinkCase{"LinkInsidePointingOut",
                               [](const fs::path& b) {
                                 write_text(b / "out" / "x", "1");
                                 fs::create_directories(b / "a");
                                 fs::create_symlink(b / "out" / "x", b / "a" / "link");
                                 // The path is resolved before the check, so it stands for out/x,
                                 // which no root contains. The link is left in place as well.
                                 return Scene{b / "a" / "link", {b / "a"}};
                               },
                               false,
                               {"out/x", "a/link"},
                               {}},
                    UnlinkCase{"LinkOutsidePointingIn",
                               [](const fs::path& b) {
                                 write_text(b / "a" / "x", "1");
                                 fs::create_directories(b / "out");
                                 fs::create_symlink(b / "a" / "x", b / "out" / "link");
                                 // Here the resolved path is a/x, inside the root, so the target
                                 // is deleted. The link stays behind and dangles.
                                 return Scene{b / "out" / "link", {b / "a"}};
                               },
                               true,
                               {"out/link"},
                               {"a/x"}},
                    UnlinkCase{"DotDotEscape",
                               [](const fs::path& b) {
                                 fs::create_directories(b / "a");
                                 write_text(b / "out" / "x", "1");
                                 // As text this path begins with the root, but ".." leads out of
                                 // it to out/x.
                                 return Scene{b / "a" / ".." / "out" / "x", {b / "a"}};
                               },
                               false,
                               {"out/x"},
                               {}},
                    UnlinkCase{"RootGivenThroughALink",
                               [](const fs::path& b) {
                                 write_text(b / "real" / "x", "1");
                                 fs::create_symlink(b / "real", b / "alias");
                                 // The root is resolved like the path: alias becomes real, which
                                 // contains the file. Comparing the root as written would refuse
                                 // it.
                                 return Scene{b / "real" / "x", {b / "alias"}};
                               },
                               true,
                               {},
                               {"real/x"}}),
    [](const testing::TestParamInfo<UnlinkCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ondara::sidecar
