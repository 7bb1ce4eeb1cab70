// Qwen3-ASR over HTTP on the real engine binary: stand-in recogniser and aligner snapshots run by
// the model runtime's PocketSphinx core, speech made by libespeak-ng.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/ascii_text.hpp"
#include "support/eventually.hpp"
#include "support/raw_http.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The two default model references. The tests look for them inside log lines and error messages,
// so they must match the engine's own defaults letter for letter, including the part after the
// slash.
constexpr char kAsrRepo[] = "mlx-community/Qwen3-ASR-0.6B-8bit";
constexpr char kAlignerRepo[] = "mlx-community/Qwen3-ForcedAligner-0.6B-4bit";
constexpr char kSpokenSentence[] = "Hello world. Open the door and turn on the light.";
// Entries must be lower case, because words_heard lowers the heard text and not the list. The
// sentence's short words (the, and, on) are left out: they turn up inside other words and would
// prove little.
const std::vector<std::string> kWords = {"hello", "world", "open", "door", "turn", "light"};

// Counts how many listed words occur somewhere in the text, each at most once however often it is
// repeated. "Hello word, open the door" gives 3 (hello, open, door), out of 6 for a perfect
// hearing. Matching is by substring, so "turned" counts for "turn". Tests ask for 2 or more, which
// leaves the recogniser room to mishear.
int words_heard(const std::string& text, const std::vector<std::string>& words = kWords) {
  const std::string heard = ondara::test::ascii_lower(text);
  int count = 0;
  for (const auto& word : words) count += heard.find(word) != std::string::npos ? 1 : 0;
  return count;
}

// Builds the form body by hand with the fixed boundary "qb", the same one transcribe names in its
// content type. Names and values are inserted without escaping, so they must hold no quotes, line
// breaks or boundary text.
std::string multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& wav) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body +=
        "--qb\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  // The recording goes last, as a binary part. Appending it as a std::string keeps its zero bytes.
  // The line break after it belongs to the closing boundary and not to the audio.
  return body +
         "--qb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
         "Content-Type: audio/wav\r\n\r\n" +
         wav + "\r\n--qb--\r\n";
}

// Fixture for the tests below. Each one puts model snapshots in the cache, starts the engine with
// or without alignment, sends recordings, and then judges the reply, the engine's output, its job
// database and its input folders. The snapshot step and the alignment switch are independent, so a
// test can switch alignment on while the aligner's snapshot is absent.
class Qwen3AsrTest : public ondara::test::SpeechEngineTest {
 protected:
  // Knobs go into the recogniser's configuration and never into the aligner's. For example,
  // {"generate_delay_ms", 1500} yields a recogniser with that key beside its family, while the
  // aligner keeps the family alone.
  void write_snapshots(bool aligner, const ordered_json& knobs = ordered_json::object()) {
    ordered_json asr = {{"family", "qwen3_asr"}};
    for (const auto& [name, value] : knobs.items()) asr[name] = value;
    ondara::test::write_whisper_snapshot(model_cache(), kAsrRepo, asr);
    if (aligner) {
      ondara::test::write_whisper_snapshot(model_cache(), kAlignerRepo,
                                           {{"family", "qwen3_aligner"}});
    }
  }

  // With alignment off the variable is not set at all, rather than set to "0", so those tests also
  // cover the engine's default.
  void start(bool alignment) {
    start_engine(alignment ? ondara::test::Environment{{"ONDARA_QWEN3_ENABLE_ALIGNMENT", "1"}}
                           : ondara::test::Environment{});
  }

  // The speech is made on the first call and kept for the rest of the process, so tests running in
  // one process share it. Callers get a const reference and must not expect a fresh copy.
  static const std::string& wav() {
    static const std::string bytes = ondara::test::spoken_wav(kSpokenSentence);
    return bytes;
  }

  // The test sentence and a long quiet room: a cheap recording for the window road.
  static const std::string& quiet_long_wav() {
    static const std::string bytes = ondara::test::spoken_sentences_wav({kSpokenSentence}, 100.0);
    return bytes;
  }

  static const std::string& long_wav() {
    // The lambda is called on the spot, so the whole list is assembled once, inside the
    // initialisation of the static.
    static const std::string bytes = [] {
      // The test sentence, the story twice, the test sentence: a little over 100 s.
      std::vector<std::string> sentences = {kSpokenSentence};
      // Each round leaves out the story's last two sentences, so the story must have at least two.
      // Binding it to one reference makes begin and end belong to the same vector.
      for (int round = 0; round < 2; ++round) {
        const std::vector<std::string>& story = ondara::test::train_story_sentences();
        sentences.insert(sentences.end(), story.begin(), story.end() - 2);
      }
      sentences.push_back(kSpokenSentence);
      return ondara::test::spoken_sentences_wav(sentences, 1.0);
    }();
    return bytes;
  }

  // The path may carry a query string, so an option can travel there or as a form field; the tests
  // use both ways. The result is empty when the exchange itself failed, which is why callers check
  // the status before they touch the body.
  httplib::Result transcribe(const std::string& path, const std::string& audio,
                             const std::vector<std::pair<std::string, std::string>>& fields) {
    return client().post(path, multipart(fields, audio), "multipart/form-data; boundary=qb");
  }

  // The job once it has ended. A recognition of a long recording takes as long as the machine
  // needs: the wait ends with the job, with the engine, or at a bound just short of the test's
  // time-out.
  json finished_job(const std::string& id) {
    // Polls the job until its status is final and returns the last answer. When the wait ends
    // otherwise it records a test failure and returns an object with a status of its own,
    // "engine_ended" or "not_ended". The caller's comparison then fails with a readable reason
    // instead of tripping over missing fields.
    json job;
    bool engine_ended = false;
    const bool ended = ondara::test::eventually(
        [&] {
          // The assignment is intended: it notes why the wait ended and also yields true, which
          // stops the polling at once instead of asking a dead engine until the bound.
          if (!engine_->running()) return engine_ended = true;
          const auto response = client().get("/v1/jobs/" + id);
          job = response ? json::parse(response->body) : json();
          const std::string status = job.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        },
        240, std::chrono::milliseconds(50));
    // Has to come before the check of `ended`, which is true in this case as well.
    if (engine_ended) {
      ADD_FAILURE() << "the engine ended before job " << id << ":\n" << engine_->output();
      return json{{"status", "engine_ended"}};
    }
    if (!ended) {
      ADD_FAILURE() << "job " << id << " did not end: " << job.dump();
      return json{{"status", "not_ended"}};
    }
    return job;
  }

  // Waits until the engine's standard output holds `text`.
  bool output_shows(const std::string& text) {
    // Searches everything the output holds, so a line left by an earlier request satisfies it too.
    // To wait for a new line, compare occurrences before and after.
    return ondara::test::eventually(
        [&] { return engine_->output().find(text) != std::string::npos; });
  }

  // Works on one copy of the output, so lines arriving meanwhile cannot disturb the count. The
  // search resumes one character after each hit, so overlapping hits count: "aa" in "aaaa" is
  // found at 0, 1 and 2 and gives 3.
  std::size_t occurrences(const std::string& text) {
    const std::string out = engine_->output();
    std::size_t count = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
    return count;
  }

  // A running transcription job other than `other`, from the engine's state database.
  std::string processing_job(const std::string& other) {
    // A synchronous request has not answered yet while its job runs, so the test cannot learn the
    // id from the reply and reads it from the database. An empty string means no such job, or that
    // the database could not be opened or queried at this moment; callers poll until they get an
    // id.
    sqlite3* db = nullptr;
    std::string found;
    // Opened read-only, since the running engine owns this file and the test must not change it.
    if (sqlite3_open_v2(home_.database_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT id FROM jobs WHERE task = 'stt.transcribe' AND status IN "
                             "('queued', 'processing') AND id <> ?",
                             -1, &statement, nullptr) == SQLITE_OK) {
        // Parameters count from 1 while result columns count from 0. SQLITE_TRANSIENT makes SQLite
        // keep its own copy of the id.
        sqlite3_bind_text(statement, 1, other.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) {
          // The column's text belongs to the statement and dies with it, so it is copied into
          // `found` before the finalize below.
          found = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
      }
      // The statement must be finalized before the connection is closed, or sqlite3_close refuses
      // with SQLITE_BUSY. Both calls accept a null pointer, so the paths where opening or
      // preparing failed need no branch of their own.
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
  }

  // Counts the entries whose names begin with "session-" in the engine's model input folder. Tests
  // expect 0 once their requests are over, whether these completed, were refused or were canceled.
  // The error_code form of the iterator makes an absent folder count as 0 instead of throwing.
  std::size_t session_folders() {
    const fs::path root = home_.state_dir() / "model-inputs";
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
      if (entry.path().filename().string().rfind("session-", 0) == 0) ++count;
    }
    return count;
  }
};

void expect_timeline(const json& list, double duration) {
  double previous_end = 0.0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]["id"], static_cast<int>(i)) << list.dump();
    const double start = list[i]["start"];
    const double end = list[i]["end"];
    EXPECT_GE(start, previous_end - 1e-6) << list[i].dump();
    EXPECT_GT(end, start) << list[i].dump();
    EXPECT_LE(end, duration + 1e-6) << list[i].dump();
    previous_end = end;
  }
}

// Without the aligner the recogniser's own segments are the finest timing there is. The test
// follows one good request, one that asks for more than this set-up can give, and one that carries
// no audio, all against the same engine.
TEST_F(Qwen3AsrTest, SinglePassAnswersTheModelsOwnSegments) {
  write_snapshots(false);
  start(false);
  const auto response =
      transcribe("/v1/audio/transcriptions", wav(), {{"model", "qwen3-asr"}, {"language", "en"}});
  // An ASSERT leaves the test here on any other status, so the parse below never meets a missing
  // reply.
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_GE(words_heard(body["text"]), 2) << body.dump();
  EXPECT_EQ(body["timestamp_source"], "adapter");
  EXPECT_EQ(body["timestamp_granularity"], "segment");
  EXPECT_FALSE(body.contains("timing_units"));
  const std::string out = engine_->output();
  EXPECT_NE(out.find("qwen3_asr.model.load_started model_ref=" + std::string(kAsrRepo) +
                     " source=local_cache"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("qwen3_asr.transcribe.started model_ref=" + std::string(kAsrRepo) +
                     " audio_seconds="),
            std::string::npos);
  // The fields are matched as one run of text, so their order and spacing in the log line are part
  // of what is checked.
  EXPECT_NE(out.find("timestamp_granularity=segment language=en forced_aligner=false"),
            std::string::npos);
  EXPECT_NE(out.find("qwen3_asr.transcribe.completed"), std::string::npos);

  // Unit timings need the aligner.
  const auto units = transcribe("/v1/audio/transcriptions?timestamp_granularity=unit", wav(),
                                {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(units), 400);
  const json error = json::parse(units->body);
  EXPECT_EQ(error.dump().find("alignment_not_enabled") != std::string::npos, true) << error.dump();
  EXPECT_NE(error.dump().find("Unit-level timestamps require Qwen3-ForcedAligner."),
            std::string::npos);
  // The recogniser loaded for the first request is still held, so the later one finds it in the
  // cache, although it ends in a refusal.
  EXPECT_NE(engine_->output().find("qwen3_asr.model.cache_hit"), std::string::npos);
  // A request without a language says so with a dash.
  EXPECT_NE(engine_->output().find("timestamp_granularity=unit language=- forced_aligner=false\n"),
            std::string::npos)
      << engine_->output();
  EXPECT_EQ(session_folders(), 0u);

  // Bytes that are no WAV never reach a model.
  const auto bad =
      client().post("/v1/audio/transcriptions?model=qwen3-asr", "not audio at all", "audio/wav");
  EXPECT_EQ(ondara::test::status_of(bad), 400);
  EXPECT_NE(bad->body.find("invalid_audio"), std::string::npos) << bad->body;
}

// Asks twice with the aligner on: first for units, then with no granularity, which answers
// sentences and keeps the units beside them. The second request also shows that the loaded aligner
// is used again.
TEST_F(Qwen3AsrTest, ForcedAlignerTimesUnitsAndSentences) {
  write_snapshots(true);
  start(true);
  const auto response = transcribe("/v1/audio/transcriptions", wav(),
                                   {{"model", "qwen3-asr"}, {"timestamp_granularity", "unit"}});
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_EQ(body["timestamp_source"], "forced_aligner");
  EXPECT_EQ(body["timestamp_granularity"], "unit");
  const json& segments = body["segments"];
  int words = 0;
  // At this granularity the recognised words are spread over many small segments, so the hits are
  // added up segment by segment.
  for (const auto& segment : segments) words += words_heard(segment["text"]);
  EXPECT_GE(words, 2) << segments.dump();
  // When units are what was asked for, the segments are the units, and both lists must be equal.
  EXPECT_EQ(body["timing_units"], segments);
  expect_timeline(segments, body["duration"]);
  EXPECT_NE(engine_->output().find("qwen3_asr.aligner.load_completed model_ref=" +
                                   std::string(kAlignerRepo)),
            std::string::npos);

  const auto sentences = transcribe("/v1/audio/transcriptions", wav(), {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(sentences), 200) << sentences->body;
  const json level = json::parse(sentences->body);
  EXPECT_EQ(level["timestamp_source"], "forced_aligner");
  EXPECT_EQ(level["timestamp_granularity"], "segment");
  ASSERT_TRUE(level.contains("timing_units"));
  // Must be strictly greater: a sentence is made of several units, so equal sizes would mean that
  // no grouping took place.
  EXPECT_GT(level["timing_units"].size(), level["segments"].size());
  expect_timeline(level["segments"], level["duration"]);
  EXPECT_NE(engine_->output().find("qwen3_asr.aligner.cache_hit"), std::string::npos);
  EXPECT_EQ(session_folders(), 0u);
}

// Starts the engine on an empty model cache: it comes up all the same, and the lack shows as a 503
// on the request.
TEST_F(Qwen3AsrTest, MissingSnapshotsAreUnavailable) {
  start(true);
  const auto response = transcribe("/v1/audio/transcriptions", wav(), {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(response), 503);
  EXPECT_NE(response->body.find("model_unavailable"), std::string::npos);
  EXPECT_NE(
      response->body.find("Qwen3-ASR model '" + std::string(kAsrRepo) + "' is not available."),
      std::string::npos)
      << response->body;
  // The recogniser's snapshot is added while the engine runs. The next request finds it without a
  // restart, so the refusal moves on to the aligner and carries another error code.
  write_snapshots(false);
  const auto aligner = transcribe("/v1/audio/transcriptions", wav(), {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(aligner), 503);
  EXPECT_NE(aligner->body.find("aligner_model_unavailable"), std::string::npos) << aligner->body;
}

// The configured references reach the adapter: a recogniser under another repository id and an
// aligner in a folder of its own, with no snapshot under either default.
TEST_F(Qwen3AsrTest, ConfiguredModelReferencesAreTheOnesLoaded) {
  const std::string asr_repo = "ondara-tests/qwen3-asr-custom";
  ondara::test::write_whisper_snapshot(model_cache(), asr_repo, {{"family", "qwen3_asr"}});
  const fs::path aligner_folder = ondara::test::write_whisper_snapshot(
      model_cache(), "ondara-tests/qwen3-aligner-custom", {{"family", "qwen3_aligner"}});
  // The recogniser is named by repository id and the aligner by the path of its folder, so both
  // forms of reference are covered in one run.
  start_engine({{"ONDARA_QWEN3_ASR_MODEL", asr_repo},
                {"ONDARA_QWEN3_ENABLE_ALIGNMENT", "1"},
                {"ONDARA_QWEN3_ALIGNER_MODEL", aligner_folder.string()}});
  const auto response = transcribe("/v1/audio/transcriptions", wav(),
                                   {{"model", "qwen3-asr"}, {"timestamp_granularity", "unit"}});
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  const json body = json::parse(response->body);
  EXPECT_EQ(body["timestamp_source"], "forced_aligner") << body.dump();
  EXPECT_GE(words_heard(body["text"]), 2) << body.dump();
  const std::string out = engine_->output();
  // The space after the reference makes sure the whole name was logged and not a longer one that
  // begins with it.
  EXPECT_NE(out.find("qwen3_asr.model.load_started model_ref=" + asr_repo + " "), std::string::npos)
      << out;
  EXPECT_NE(out.find("qwen3_asr.transcribe.started model_ref=" + asr_repo + " "),
            std::string::npos);
  EXPECT_NE(out.find("qwen3_asr.aligner.load_completed model_ref=" + aligner_folder.string()),
            std::string::npos)
      << out;
  // Neither default name may appear anywhere in the output, which rules out a silent fall back to
  // the defaults.
  EXPECT_EQ(out.find(kAsrRepo), std::string::npos);
  EXPECT_EQ(out.find(kAlignerRepo), std::string::npos);
}

// Sends a recording longer than one alignment window and checks that the results of the windows
// are joined into one timeline in the recording's own time.
TEST_F(Qwen3AsrTest, LongRecordingRunsThroughTwoWindows) {
  write_snapshots(true);
  start(true);
  const auto header = ondara::sidecar::support::read_wav_header(long_wav());
  // The cast comes before the division, as dividing two integers would drop the fraction:
  // 1,936,800 frames at 16,000 a second are 121.05 s, not 121.
  const double duration = static_cast<double>(header.frame_count) / header.frame_rate;
  // Above 100 s the first window, logged below as 0.00 to 100.00, cannot be the final one.
  ASSERT_GT(duration, 100.0);
  ASSERT_LT(duration, 190.0);
  const auto submitted = transcribe("/v1/jobs/audio/transcriptions?timestamp_granularity=unit",
                                    long_wav(), {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(submitted), 202) << submitted->body;
  const json job = finished_job(json::parse(submitted->body)["id"]);
  ASSERT_EQ(job["status"], "completed") << job.dump();
  const std::string out = engine_->output();
  EXPECT_NE(
      out.find("qwen3_asr.transcribe.alignment_window_started model_ref=" + std::string(kAsrRepo) +
               " start_seconds=0.00 end_seconds=100.00 "
               "final_window=false"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("qwen3_asr.transcribe.alignment_window_completed"), std::string::npos);
  EXPECT_NE(out.find("final_window=true"), std::string::npos);
  const json& transcript = job["result"];
  // The words of the first sentence lie near the start, those of the last near the end.
  std::string first;
  std::string last;
  for (const auto& unit : transcript["segments"]) {
    // The space keeps neighbouring units apart, so that two fragments cannot join into a word
    // nobody recognised.
    if (unit["end"].get<double>() < 6.0) first += " " + unit["text"].get<std::string>();
    // For a recording of 121 s this takes the units that start after 115 s. Times counted from the
    // start of the second window would fall far short of that, so the closing words are found only
    // if the window's offset was added.
    if (unit["start"].get<double>() > duration - 6.0) last += " " + unit["text"].get<std::string>();
  }
  EXPECT_GE(words_heard(first), 2) << transcript.dump();
  EXPECT_GE(words_heard(last), 2) << transcript.dump();
  expect_timeline(transcript["segments"], duration);
  EXPECT_EQ(session_folders(), 0u);
}

// Cancels the long recording twice, once as a job and once as a synchronous call. The delay given
// to the recogniser stretches each run, so that the cancellation arrives while the work is still
// going on.
TEST_F(Qwen3AsrTest, CancellingDuringTheWindowRoad) {
  write_snapshots(true, {{"generate_delay_ms", 1500}});
  start(true);
  const auto submitted =
      transcribe("/v1/jobs/audio/transcriptions", quiet_long_wav(), {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(submitted), 202) << submitted->body;
  const std::string id = json::parse(submitted->body)["id"];
  // Waiting for the first window makes sure that a running job is canceled, not one still in the
  // queue.
  ASSERT_TRUE(output_shows("alignment_window_started"));
  ASSERT_EQ(ondara::test::status_of(client().post("/v1/jobs/" + id + "/cancel", "", "text/plain")),
            200);
  EXPECT_EQ(finished_job(id)["status"], "canceled");

  // The synchronous road: its job is cancelled while the first window runs.
  std::optional<httplib::Result> sync;
  std::thread caller([&] {
    // Until the cancelled job has stopped and let the runtime go, the engine answers
    // runtime_busy.
    ondara::test::eventually(
        [&] {
          sync.emplace(
              transcribe("/v1/audio/transcriptions", quiet_long_wav(), {{"model", "qwen3-asr"}}));
          // A failed exchange ends the retries as well, and it is tested first because such a
          // result has no body to look into.
          return !*sync || (*sync)->body.find("runtime_busy") == std::string::npos;
        },
        120, std::chrono::milliseconds(100));
  });
  std::string sync_id;
  const std::size_t windows_before = occurrences("alignment_window_started");
  ondara::test::eventually(
      [&] {
        // The first job has already left window lines in the output, so a higher count is what
        // shows that the synchronous call has reached its window. Its id is then looked up with
        // the first job excluded.
        if (occurrences("alignment_window_started") > windows_before) sync_id = processing_job(id);
        return !sync_id.empty();
      },
      240);
  if (!sync_id.empty()) {
    client().post("/v1/jobs/" + sync_id + "/cancel", "", "text/plain");
  }
  // The join must come before the ASSERTs: they return from the test on failure, and destroying a
  // thread that is still joinable terminates the whole process.
  caller.join();
  ASSERT_FALSE(sync_id.empty());
  ASSERT_TRUE(sync.has_value());
  EXPECT_EQ(ondara::test::status_of(*sync), 499) << ((*sync) ? (*sync)->body : "");
  EXPECT_NE((*sync)->body.find("job_canceled"), std::string::npos);
  EXPECT_EQ(session_folders(), 0u);
}

// A recognition cancelled in the middle of its search frees the runtime, and the recogniser it
// used hears the next recording, asynchronous or synchronous.
TEST_F(Qwen3AsrTest, ARecognitionCancelledMidSearchLeavesTheRecogniserHearing) {
  write_snapshots(false);
  start(false);
  // Round 0 follows the cancellation with a synchronous request, round 1 with a job. Both rounds
  // use the same engine, so the second cancellation hits a recogniser that has been interrupted
  // before.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Taken before the submission, as the lines of earlier requests stay in the output and would
    // end the wait at once in round 1.
    const std::size_t started = occurrences("qwen3_asr.transcribe.started");
    const auto submitted =
        transcribe("/v1/jobs/audio/transcriptions", long_wav(), {{"model", "qwen3-asr"}});
    ASSERT_EQ(ondara::test::status_of(submitted), 202) << submitted->body;
    const std::string id = json::parse(submitted->body)["id"];
    ASSERT_TRUE(ondara::test::eventually(
        [&] { return occurrences("qwen3_asr.transcribe.started") > started; }));
    // Well into the search of the first seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(
        ondara::test::status_of(client().post("/v1/jobs/" + id + "/cancel", "", "text/plain")),
        200);
    EXPECT_EQ(finished_job(id)["status"], "canceled");
    // A canceled status alone does not show that the runtime is free. Until the active job is
    // null, the next request could be turned away as busy.
    EXPECT_TRUE(ondara::test::eventually([&] {
      const auto health = client().get("/health");
      return health && json::parse(health->body)["runtime"]["active_job_id"].is_null();
    }));

    const auto heard = round == 0 ? transcribe("/v1/audio/transcriptions", wav(),
                                               {{"model", "qwen3-asr"}, {"language", "en"}})
                                  : transcribe("/v1/jobs/audio/transcriptions", wav(),
                                               {{"model", "qwen3-asr"}, {"language", "en"}});
    ASSERT_TRUE(heard) << engine_->output();
    json text;
    if (round == 0) {
      ASSERT_EQ(heard->status, 200) << heard->body;
      text = json::parse(heard->body)["text"];
    } else {
      ASSERT_EQ(heard->status, 202) << heard->body;
      const json job = finished_job(json::parse(heard->body)["id"]);
      ASSERT_EQ(job["status"], "completed") << job.dump();
      text = job["result"]["text"];
    }
    EXPECT_GE(words_heard(text.get<std::string>()), 2) << text;
  }
  EXPECT_EQ(session_folders(), 0u);
}

}  // namespace

namespace {

// Runs the diagnostic as a synchronous call and then as a queued job. The synchronous answer is
// the report itself and names its job in a header; the queued one answers a short receipt, and the
// report becomes the job's result.
TEST_F(Qwen3AsrTest, RealModelDiagnosticAnswersTheRecordAndItsJob) {
  write_snapshots(true);
  start(true);
  const auto response = client().post("/v1/diagnostics/stt/real-model", "", "application/json");
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  // ordered_json keeps the keys as they were sent, whereas json sorts them by name. The
  // comparisons of key lists below therefore check the order of the fields as well as their
  // presence.
  const ordered_json body = ordered_json::parse(response->body);
  const auto keys_of = [](const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  };
  EXPECT_EQ(keys_of(body),
            (std::vector<std::string>{"model", "model_ref", "configured", "alignment_enabled",
                                      "aligner_model_ref", "dependency", "asr_model",
                                      "forced_aligner", "smoke_test"}));
  for (const char* check : {"dependency", "asr_model", "forced_aligner"}) {
    EXPECT_EQ(keys_of(body[check]), (std::vector<std::string>{"status", "message", "detail"}))
        << check;
  }
  EXPECT_EQ(keys_of(body["smoke_test"]),
            (std::vector<std::string>{
                "status", "message", "detail", "request_timestamp_granularity", "text",
                "segment_count", "timestamp_source", "timestamp_granularity", "duration", "note"}));
  EXPECT_EQ(body["configured"], true);
  EXPECT_EQ(body["dependency"]["status"], "ok");
  EXPECT_EQ(body["asr_model"]["status"], "ok");
  EXPECT_EQ(body["forced_aligner"]["status"], "ok");
  const std::string smoke = body["smoke_test"]["status"];
  // Either status will do: the smoke test depends on what the recogniser makes of its sample,
  // while the three checks above must be ok.
  EXPECT_TRUE(smoke == "ok" || smoke == "warning") << body.dump();
  EXPECT_EQ(body["smoke_test"].size(), 10u);
  const std::string id = response->get_header_value("X-Ondara-Job-ID");
  ASSERT_FALSE(id.empty());
  const json job = finished_job(id);
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["task"], "stt.diagnostics.real_model");

  const auto queued = client().post("/v1/jobs/diagnostics/stt/real-model", "", "application/json");
  ASSERT_EQ(ondara::test::status_of(queued), 202) << queued->body;
  const json answer = json::parse(queued->body);
  // Compares the receipt as text, so an extra field or another order fails. The id is taken from
  // the answer itself, as it cannot be known beforehand.
  EXPECT_EQ(
      ordered_json::parse(queued->body).dump(),
      ordered_json(
          {{"id", answer["id"]}, {"task", "stt.diagnostics.real_model"}, {"status", "queued"}})
          .dump());
  const json done = finished_job(answer["id"]);
  EXPECT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["result"]["asr_model"]["status"], "ok");
}

}  // namespace

namespace {

// Queued diagnostics run after their answers on the engine's small task pool: however many are
// asked for, no more of them are under way at once than the pool has threads.
TEST_F(Qwen3AsrTest, QueuedDiagnosticsRunOnTheBoundedTaskPool) {
  // The delay keeps each diagnostic under way long enough for the frequent polling below to catch
  // it.
  write_snapshots(true, {{"generate_delay_ms", 400}});
  start(true);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    const auto queued =
        client().post("/v1/jobs/diagnostics/stt/real-model", "", "application/json");
    ASSERT_EQ(ondara::test::status_of(queued), 202) << (queued ? queued->body : "");
    ids.push_back(json::parse(queued->body)["id"]);
  }
  // The peak over all sweeps, whereas `done` starts again at 0 in each sweep and so holds the
  // latest count for the failure message. With five jobs, a sweep that sees two processing and
  // three queued raises the peak to 2.
  std::size_t most_under_way = 0;
  std::size_t done = 0;
  EXPECT_TRUE(ondara::test::eventually(
      [&] {
        std::size_t under_way = 0;
        done = 0;
        for (const std::string& id : ids) {
          const auto response = client().get("/v1/jobs/" + id);
          const std::string status =
              response ? json::parse(response->body).value("status", "") : "";
          under_way += status == "processing" ? 1 : 0;
          done += status == "completed" || status == "failed" ? 1 : 0;
        }
        most_under_way = std::max(most_under_way, under_way);
        return done == ids.size();
      },
      240, std::chrono::milliseconds(20)))
      << done << " of " << ids.size() << " ended";
  // The lower bound shows that the sampling saw a job at work; without it, a peak of 0 would
  // satisfy the upper bound and prove nothing.
  EXPECT_GE(most_under_way, 1u);
  EXPECT_LE(most_under_way, 2u);
  for (const std::string& id : ids) EXPECT_EQ(finished_job(id)["status"], "completed") << id;
}

// Covers three things in turn: two finished calls get different jobs, both leave audit records,
// and a call whose client hangs up has its job canceled. The job stream supplies the id in the
// last case, since the abandoned call never reads a reply.
TEST_F(Qwen3AsrTest, EachSynchronousDiagnosticHasItsOwnJobAndAnAbandonedOneIsCanceled) {
  write_snapshots(true, {{"generate_delay_ms", 1500}});
  start(true);
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    // The body is malformed JSON on purpose: the diagnostic must still answer 200, so it does not
    // depend on what is sent.
    const auto response =
        client().post("/v1/diagnostics/stt/real-model", "{\"ignored\": [}", "application/json");
    ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
    ids.push_back(response->get_header_value("X-Ondara-Job-ID"));
    EXPECT_EQ(json::parse(response->body)["model_ref"], kAsrRepo);
  }
  EXPECT_FALSE(ids[0].empty());
  EXPECT_NE(ids[0], ids[1]);

  // Each call leaves an audit record naming the configured recognition model.
  const httplib::Headers app{{"X-Ondara-Caller", "Ondara App"}};
  json audited;
  EXPECT_TRUE(ondara::test::eventually([&] {
    const auto listed =
        client().get("/v1/audit/requests?capability_id=stt.diagnostics.real_model", app);
    if (ondara::test::status_of(listed) != 200) return false;
    audited = json::parse(listed->body)["data"];
    // Waits for exactly two records, one for each call above, so a missing or doubled record lets
    // the wait run out.
    return audited.size() == 2;
  })) << audited.dump();
  for (const json& record : audited) {
    EXPECT_EQ(record["path"], "/v1/diagnostics/stt/real-model");
    EXPECT_EQ(record["status_code"], 200);
    EXPECT_EQ(record["input_summary"], json({{"model", kAsrRepo}})) << record.dump();
  }

  // The job stream names the next run's job; its client leaves while the run goes on.
  ondara::test::RawConnection events(port_);
  ASSERT_TRUE(events.send(
      ondara::test::build_request("GET", "/v1/jobs/events?task=stt.diagnostics.real_model",
                                  {{"Host", ondara::test::loopback_host(port_)},
                                   {"X-Ondara-Token", *client().current_token()}})));
  ASSERT_EQ(events.read_head().status, 200);
  // The snapshot comes once the stream is subscribed: a job created before it would be in the
  // snapshot, never announced as created.
  std::string seen;
  // Chunks are gathered into one string, since an event's name may be split between two of them.
  while (seen.find("event: job_snapshot") == std::string::npos) {
    const auto chunk = events.read_chunk();
    ASSERT_TRUE(chunk) << seen;
    seen += *chunk;
  }
  seen.clear();
  ondara::test::RawConnection caller(port_);
  ASSERT_TRUE(
      caller.send(ondara::test::build_request("POST", "/v1/diagnostics/stt/real-model",
                                              {{"Host", ondara::test::loopback_host(port_)},
                                               {"X-Ondara-Token", *client().current_token()},
                                               {"Content-Length", "0"}})));
  std::string job_id;
  // Heartbeats keep each read alive, so the wait for the announcement has its own bound.
  const auto announced_by = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (job_id.empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), announced_by) << seen;
    const auto chunk = events.read_chunk();
    ASSERT_TRUE(chunk) << seen;
    seen += *chunk;
    const auto created = seen.find("event: job_created");
    if (created == std::string::npos) continue;
    const auto data = seen.find("data: ", created);
    const auto end = data == std::string::npos ? data : seen.find('\n', data);
    // The data line may have arrived in part. Without its line break the loop reads on and
    // searches the longer text again, so the parser gets a complete line.
    if (end == std::string::npos) continue;
    // Skips the 6 characters of "data: ". With `data` at 20 and `end` at 50, the JSON starts at 26
    // and is 24 characters long.
    job_id = json::parse(seen.substr(data + 6, end - data - 6))["job_id"];
  }
  // Hangs up before the answer, which the recogniser's delay holds back. This is what must turn
  // the job to canceled.
  caller.close();
  const json job = finished_job(job_id);
  EXPECT_EQ(job["status"], "canceled") << job.dump();
  events.close();
}

// The provisioning tool's stand-in snapshots serve the default models; an earlier stand-in
// gains what it lacks.
TEST_F(Qwen3AsrTest, StandInSnapshotsTranscribeWithTheDefaultModels) {
  ondara::test::Environment environment = home_.environment();
  // Points the tool at the cache folder this fixture uses, so that the engine started later finds
  // what the tool wrote.
  environment["ONDARA_MODEL_CACHE_ROOT"] = model_cache().string();
  const std::string tool =
      (fs::path(ONDARA_SIDECAR_BIN).parent_path() / "ondara-stand-ins").string();
  // Runs the tool as a process of its own, waits for it to end and returns its exit code, so the
  // files are in place when the next step looks at them.
  const auto provision = [&] {
    ondara::test::EngineProcess run(environment, home_.output_file("stand-ins"), tool);
    return run.wait_exit(60);
  };
  ASSERT_EQ(provision(), 0);
  const fs::path aligner = model_cache() / "models--mlx-community--Qwen3-ForcedAligner-0.6B-4bit" /
                           "snapshots" / "stand-in" / "config.json";
  ASSERT_TRUE(fs::exists(aligner));
  // Puts back a configuration with neither weights nor a note. The second run has to fill in both,
  // although the file already exists.
  ondara::test::write_text(aligner, R"({"stand_in": true, "family": "qwen3_aligner"})");
  ASSERT_EQ(provision(), 0);
  const json completed = json::parse(ondara::test::read_text(aligner));
  EXPECT_EQ(completed["weights"], "model.safetensors");
  EXPECT_TRUE(completed.contains("note"));

  // Starts after both runs and sets no model reference, so the request succeeds only if the tool's
  // folders match the default names.
  start(true);
  const auto response = transcribe("/v1/audio/transcriptions?timestamp_granularity=unit", wav(),
                                   {{"model", "qwen3-asr"}});
  ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
  EXPECT_EQ(json::parse(response->body)["timestamp_source"], "forced_aligner");
}

}  // namespace
