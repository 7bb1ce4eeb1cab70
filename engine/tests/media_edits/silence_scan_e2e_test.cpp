// The audio-analysis routes of the engine binary: libespeak-ng speech around exactly placed
// digital silence is analysed for silence candidates and speech activity, with the WebRTC
// detector and without it, from raw paths and from an imported MP4 artifact; bad requests get
// their refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/media_edits/silence_scan.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/json_keys.hpp"
#include "support/pcm_wav.hpp"
#include "support/response_json.hpp"
#include "support/silence_keys.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Samples = std::vector<std::int16_t>;

constexpr char kSilence[] = "/v1/audio/analyze/silence";
constexpr char kActivity[] = "/v1/audio/analyze/speech-activity";

// One second of `text` spoken, its quiet start cut off and the rest resampled to `rate`.
Samples one_second_of(const std::string& text, int rate) {
  // The speech arrives at the synthesiser's own rate, which `read_wav_mono_pcm16` returns with the
  // samples; the resampling below needs it as the source rate.
  auto [spoken_rate, samples] = silence_scan::detail::read_wav_mono_pcm16(test::spoken_wav(text));
  // Cuts to the first sample louder than 2000 in either direction. A quiet lead-in left in place
  // would lengthen the silence before the second sentence and move its end past 3.5 s.
  const auto loud = std::find_if(samples.begin(), samples.end(),
                                 [](std::int16_t s) { return std::abs(s) > 2000; });
  const Samples trimmed(loud, samples.end());
  Samples resampled = silence_scan::detail::resample_pcm16_mono(trimmed, spoken_rate, rate);
  // Makes the result exactly `rate` samples long: longer speech is cut, shorter speech is filled
  // up with zeros. The tests' 1.0 s and 3.5 s marks depend on this length.
  resampled.resize(static_cast<std::size_t>(rate), 0);
  return resampled;
}

void write_wav(const fs::path& file, const Samples& samples, int rate) {
  std::vector<float> audio;
  audio.reserve(samples.size());
  // The writer takes floats, so full scale 32767 becomes 1.0.
  for (std::int16_t s : samples) audio.push_back(static_cast<float>(s) / 32767.0f);
  test::write_pcm16_wav(file, audio, rate);
}

using test::body_object;
using test::keys_of;

// Builds the recordings before an engine runs. Each test starts the engine itself, because several
// need their own environment for it.
class SilenceScanE2E : public test::SpeechEngineTest {
 protected:
  void SetUp() override {
    media_ = home_.root() / "media";
    fs::create_directories(media_);
    const Samples first =
        one_second_of("Open the door and turn on all the lights in the kitchen", 48000);
    const Samples second =
        one_second_of("Close the window and draw the curtains in the bedroom", 48000);
    Samples recording = first;
    // 48000 + 120000 + 48000 samples are 216000, or 4.5 s at 48 kHz, with the hole from 1.0 to 3.5
    // s.
    recording.insert(recording.end(), 120000, 0);  // 2.5 s of digital silence
    recording.insert(recording.end(), second.begin(), second.end());
    wav_ = media_ / "speech.wav";
    write_wav(wav_, recording, 48000);
    wav44_ = media_ / "speech44.wav";
    // The same recording at a rate the WebRTC detector doesn't take directly, used to see the
    // resampling reported.
    write_wav(wav44_, silence_scan::detail::resample_pcm16_mono(recording, 48000, 44100), 44100);
  }

  // Posts `body` and returns the parsed answer. The status is checked with EXPECT because ASSERT
  // can't be used in a function that returns a value, so a test goes on with the body after a
  // wrong status.
  ordered_json post(const char* route, const ordered_json& body, int status = 200) {
    const auto response = client().post(route, body.dump());
    EXPECT_EQ(test::status_of(response), status) << (response ? response->body : "no answer");
    return body_object(response);
  }

  ordered_json source(const fs::path& path) { return {{"path", path.string()}}; }

  // Also the text that the audit and refusal tests search for: a record or refusal containing this
  // folder has leaked a path.
  fs::path media_;
  fs::path wav_;
  fs::path wav44_;
};

TEST_F(SilenceScanE2E, SilenceBetweenTwoSpokenSecondsIsOneCandidate) {
  start_engine();
  // Only the source is sent, so the parameters compared below are the route's defaults.
  const ordered_json answer = post(kSilence, {{"source_media", source(wav_)}});
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"schema_version", "source", "summary", "parameters",
                                      "source_media", "suggestions"}));
  EXPECT_EQ(answer["schema_version"], "ondara.silence_candidates.v1");
  EXPECT_EQ(answer["summary"], "Detected 1 reviewable long silence candidate.");
  EXPECT_EQ(answer["parameters"], (ordered_json{{"threshold_db", -42.0},
                                                {"minimum_duration_ms", 2000},
                                                {"padding_ms", 200},
                                                {"frame_duration_ms", 20}}));
  EXPECT_EQ(answer["source_media"]["path"], wav_.string());
  EXPECT_EQ(answer["source_media"]["media_type"], "audio/wav");
  EXPECT_DOUBLE_EQ(answer["source_media"]["duration"].get<double>(), 4.5);
  ASSERT_EQ(answer["suggestions"].size(), 1u) << answer.dump();
  const ordered_json& silence = answer["suggestions"][0];
  EXPECT_EQ(keys_of(silence), test::fused_silence_candidate_keys());
  EXPECT_EQ(silence["id"], "silence_0001");
  const double raw_start = silence["raw_start"].get<double>();
  const double raw_end = silence["raw_end"].get<double>();
  // The digital silence is exact but the edges found are not: analysis works in 20 ms frames and
  // the spoken sounds may fade near the cut. Hence 0.15 s of tolerance here, while the padded
  // bounds must follow the measured raw ones to 1e-6.
  EXPECT_NEAR(raw_start, 1.0, 0.15);
  EXPECT_NEAR(raw_end, 3.5, 0.15);
  EXPECT_NEAR(silence["start"].get<double>(), raw_start + 0.2, 1e-6);
  EXPECT_NEAR(silence["end"].get<double>(), raw_end - 0.2, 1e-6);
  EXPECT_EQ(silence["reason"], "VAD and low audio energy both indicate a non-speech region.");
  EXPECT_EQ(silence["source_signals"], ordered_json({"energy", "vad"}));
  EXPECT_EQ(silence["confidence"], 1.0);
  EXPECT_EQ(silence["analysis_mode"], "parallel_fusion");
  EXPECT_EQ(silence["timeline_anchor"], "range");
  EXPECT_TRUE(silence["peak_db"].is_number());

  const std::string log = engine_log();
  // The blank after candidate_count=1 is part of the match, so that a count such as 10 would not
  // pass.
  EXPECT_NE(log.find("audio_silence_analysis.completed sample_rate=48000 duration_seconds=4.500 "
                     "frame_duration_ms=20 threshold_db=-42.0 minimum_duration_ms=2000 "
                     "padding_ms=200 source_media_type=audio/wav vad_available=True "
                     "vad_used=True vad_reason=None vad_backend=webrtcvad vad_aggressiveness=3 "
                     "fallback_mode=parallel_fusion candidate_count=1 "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("completed_detail"), std::string::npos);
}

// Sends one accepted silence request, one refused for its padding and one activity request, then
// reads what was recorded of each. The refused one must still carry its capability.
TEST_F(SilenceScanE2E, AuditRecordsNameTheCapabilityButNoPath) {
  start_engine();
  post(kSilence, {{"source_media", source(wav_)}});
  post(kSilence, {{"source_media", source(wav_)}, {"padding_ms", 5000}}, 422);
  post(kActivity, {{"source_media", source(wav_)}, {"minimum_gap_ms", 300}});
  auto connection = sqlite::Connection::open(home_.database_file());
  // The requests ran one after another, so ordering by start time puts them in the order of the
  // posts. The columns are read by position below: 1 is the status, 2 the capability, 3 the input
  // summary.
  const auto rows = connection
                        .execute(
                            "SELECT path, status_code, capability_id, input_summary_json FROM "
                            "request_audit_logs WHERE path LIKE '/v1/audio/analyze/%' "
                            "ORDER BY started_at")
                        .fetchall();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].optional_text(2), "audio.analyze.silence");
  EXPECT_EQ(rows[1].integer(1), 422);
  EXPECT_EQ(rows[1].optional_text(2), "audio.analyze.silence");
  EXPECT_EQ(rows[2].optional_text(2), "audio.analyze.speech_activity");
  const ordered_json summary = ordered_json::parse(rows[2].text(3));
  EXPECT_EQ(summary["raw_path"], true);
  EXPECT_EQ(summary["minimum_gap_ms"], 300);
  for (const auto& row : rows) {
    // A record may have no summary; it then counts as an empty text, which can't contain the
    // folder.
    EXPECT_EQ(row.optional_text(3).value_or("").find(media_.string()), std::string::npos);
  }
}

// A valid WAV with no samples is a normal request with an empty result. A file of zero bytes is a
// different matter and is refused with invalid_media in the last test.
TEST_F(SilenceScanE2E, RecordingWithoutSamplesIsAnsweredEmpty) {
  start_engine();
  const fs::path empty = media_ / "no-samples.wav";
  write_wav(empty, {}, 48000);
  const ordered_json silence = post(kSilence, {{"source_media", source(empty)}});
  EXPECT_EQ(silence["summary"], "Detected 0 reviewable long silence candidates.");
  EXPECT_EQ(silence["source_media"]["duration"], 0.0);
  // The two routes word this case differently: silence analysis logs empty_audio and falls back to
  // energy, speech activity answers not_evaluated.
  EXPECT_NE(engine_log().find("vad_reason=empty_audio vad_backend=webrtcvad vad_aggressiveness=3 "
                              "fallback_mode=energy candidate_count=0"),
            std::string::npos);
  const ordered_json activity = post(kActivity, {{"source_media", source(empty)}});
  EXPECT_EQ(activity["summary"], "Detected 0 speech regions and 0 non-speech gaps.");
  EXPECT_EQ(activity["signals"]["vad"]["reason"], "not_evaluated");
  EXPECT_EQ(activity["regions"], ordered_json::array());
}

// Runs the engine with no detector available. The same hole is still found, but with the single
// signal "energy" and a confidence of 0.85 instead of the 1.0 given when both signals agree.
TEST_F(SilenceScanE2E, WithoutTheDetectorEnergyAloneDecides) {
  start_engine({{"ONDARA_VAD_LIBRARY", ""}});
  const ordered_json answer = post(kSilence, {{"source_media", source(wav_)}});
  ASSERT_EQ(answer["suggestions"].size(), 1u) << answer.dump();
  const ordered_json& silence = answer["suggestions"][0];
  EXPECT_EQ(silence["reason"], "Low audio energy detected.");
  EXPECT_EQ(silence["confidence"], 0.85);
  EXPECT_EQ(silence["source_signals"], ordered_json({"energy"}));
  const std::string log = engine_log();
  EXPECT_NE(log.find("vad_available=False vad_used=False vad_reason=dependency_missing "
                     "vad_backend=None vad_aggressiveness=3"),
            std::string::npos)
      << log;

  // The missing detector is reported before the frame length it could not take.
  post(kSilence, {{"source_media", source(wav_)}, {"frame_duration_ms", 25}});
  EXPECT_NE(engine_log().find("frame_duration_ms=25 threshold_db=-42.0 minimum_duration_ms=2000 "
                              "padding_ms=200 source_media_type=audio/wav vad_available=False "
                              "vad_used=False vad_reason=dependency_missing"),
            std::string::npos)
      << engine_log();

  const ordered_json activity = post(kActivity, {{"source_media", source(wav_)}});
  // The missing backend is null in the answer and None in the log line. The aggressiveness is 2 on
  // this route and 3 in silence analysis, and both are reported even though no detector runs.
  EXPECT_EQ(activity["signals"]["vad"], (ordered_json{{"requested", true},
                                                      {"available", false},
                                                      {"used", false},
                                                      {"backend", nullptr},
                                                      {"aggressiveness", 2},
                                                      {"reason", "dependency_missing"}}));
}

TEST_F(SilenceScanE2E, TheDetectorLibraryCanBeNamedAndMustBeComplete) {
  struct Case {
    const char* library;
    bool available;
  };
  // The second library exists and can be loaded but is no voice detector; the third doesn't exist.
  // Both must end as dependency_missing, not as a failed request. The first case needs the library
  // at its x86-64 multiarch path.
  for (const Case& c :
       {Case{"/usr/lib/x86_64-linux-gnu/libwebrtc_audio_processing.so.1", true},
        Case{"/lib/x86_64-linux-gnu/libm.so.6", false}, Case{"/nonexistent/libvad.so", false}}) {
    SCOPED_TRACE(c.library);
    start_engine({{"ONDARA_VAD_LIBRARY", c.library}});
    const ordered_json answer = post(kActivity, {{"source_media", source(wav_)}});
    EXPECT_EQ(answer["signals"]["vad"]["available"], c.available);
    // Both branches are wrapped in `ordered_json` because a null pointer constant and a text would
    // otherwise give the conditional a plain pointer, not a JSON null to compare with.
    EXPECT_EQ(answer["signals"]["vad"]["reason"],
              c.available ? ordered_json(nullptr) : ordered_json("dependency_missing"));
    // Each round needs a fresh engine, as the library is named in the environment it is started
    // with; exit code 0 shows that a detector that failed to load doesn't disturb the shutdown.
    EXPECT_EQ(engine_->stop(), 0);
  }
}

// The first segment ends at 1.0 s and the next starts at 3.5 s, just where the hole lies. Gap,
// detector and energy give a support count of 3, and the raw bounds are then the transcript's
// exact times instead of the measured edges.
TEST_F(SilenceScanE2E, TranscriptGapAroundTheSilenceIsConfirmed) {
  start_engine();
  const ordered_json transcript{
      {"text", "Hello world. Turn it on."},
      {"segments",
       {{{"id", 0}, {"start", 0.0}, {"end", 1.0}, {"text", "Hello world."}},
        {{"id", 1}, {"start", 3.5}, {"end", 4.5}, {"text", "Turn it on."}}}}};
  const ordered_json answer =
      post(kSilence, {{"source_media", source(wav_)}, {"transcript", transcript}});
  ASSERT_EQ(answer["suggestions"].size(), 1u) << answer.dump();
  const ordered_json& silence = answer["suggestions"][0];
  EXPECT_EQ(silence["reason"], "Transcript timing gap confirmed by VAD and low audio energy.");
  EXPECT_EQ(silence["segment_ids"], ordered_json({0, 1}));
  EXPECT_EQ(silence["timeline_anchor"], "gap");
  EXPECT_EQ(silence["support_count"], 3);
  EXPECT_DOUBLE_EQ(silence["raw_start"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(silence["raw_end"].get<double>(), 3.5);
}

TEST_F(SilenceScanE2E, SpeechActivityMapsSpeechAndGaps) {
  start_engine();
  const ordered_json answer = post(kActivity, {{"source_media", source(wav_)}});
  EXPECT_EQ(keys_of(answer),
            (std::vector<std::string>{"schema_version", "source", "summary", "parameters",
                                      "source_media", "signals", "regions"}));
  EXPECT_EQ(answer["schema_version"], "ondara.speech_activity.v1");
  EXPECT_EQ(answer["parameters"], (ordered_json{{"threshold_db", -42.0},
                                                {"frame_duration_ms", 30},
                                                {"padding_ms", 120},
                                                {"minimum_speech_ms", 150},
                                                {"minimum_gap_ms", 200}}));
  const ordered_json& regions = answer["regions"];
  // At least three, because pauses between the words of the second sentence may add regions. Only
  // the first two are pinned by id; the numbering runs across both kinds, so the gap in second
  // place is gap_0002.
  ASSERT_GE(regions.size(), 3u) << answer.dump();
  EXPECT_EQ(regions[0]["id"], "speech_0001");
  EXPECT_EQ(regions[1]["id"], "gap_0002");
  EXPECT_EQ(regions[1]["kind"], "non_speech");
  EXPECT_NEAR(regions[1]["raw_start"].get<double>(), 1.0, 0.15);
  EXPECT_NEAR(regions[1]["raw_end"].get<double>(), 3.5, 0.15);
  const ordered_json& vad = answer["signals"]["vad"];
  EXPECT_EQ(vad["used"], true);
  EXPECT_EQ(vad["aggressiveness"], 2);
  EXPECT_TRUE(vad["reason"].is_null());
  EXPECT_EQ(answer["signals"]["sample_rate"], 48000);

  const ordered_json resampled = post(kActivity, {{"source_media", source(wav44_)}});
  // A reason doesn't mean the detector was left out: here it names the resampling while `used` is
  // true, and the sample rate reported remains that of the file.
  EXPECT_EQ(resampled["signals"]["vad"]["reason"], "resampled_from_44100");
  EXPECT_EQ(resampled["signals"]["vad"]["used"], true);
  EXPECT_EQ(resampled["signals"]["sample_rate"], 44100);

  // A 25 ms frame is valid for the request but not for the detector, so the regions come from
  // energy alone.
  const ordered_json odd =
      post(kActivity, {{"source_media", source(wav_)}, {"frame_duration_ms", 25}});
  EXPECT_EQ(odd["signals"]["vad"]["reason"], "unsupported_frame_duration");
  EXPECT_EQ(odd["signals"]["vad"]["used"], false);
  EXPECT_FALSE(odd["regions"].empty());
}

// Covers the way from a stored video to its sound: ffmpeg joins a test picture with the recording,
// the file's bytes are imported, and both routes then get only the artifact's id.
TEST_F(SilenceScanE2E, VideoArtifactIsAnalysedThroughItsAudio) {
  start_engine();
  const fs::path mp4 = media_ / "clip.mp4";
  const std::string make_mp4 =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=4.5:size=160x120:rate=25 -i '" +
      wav_.string() + "' -c:v libx264 -preset ultrafast -c:a aac -shortest '" + mp4.string() + "'";
  ASSERT_EQ(std::system(make_mp4.c_str()), 0);
  const auto imported = client().post("/v1/artifacts/import", test::read_text(mp4), "video/mp4");
  ASSERT_EQ(test::status_of(imported), 200) << (imported ? imported->body : "");
  const std::string id = body_object(imported)["id"].get<std::string>();

  const ordered_json answer = post(kActivity, {{"source_media", {{"artifact_id", id}}}});
  EXPECT_EQ(answer["source_media"]["media_type"], "video/mp4");
  // The analysis must report the engine's own file for the artifact, not the one the test uploaded
  // from.
  EXPECT_NE(answer["source_media"]["path"].get<std::string>(), mp4.string());
  EXPECT_FALSE(answer["regions"].empty());
  // AAC is lossy, so the hole is no longer pure digital silence; it must still be found as one
  // candidate.
  const ordered_json silence = post(kSilence, {{"source_media", {{"artifact_id", id}}}});
  EXPECT_EQ(silence["summary"], "Detected 1 reviewable long silence candidate.");
}

TEST_F(SilenceScanE2E, HighRateAndSurroundRecordingsAreAnalysed) {
  // ffmpeg writes both as extensible WAV files, the 24-bit one after converting it to 16 bits.
  struct Case {
    const char* name;
    const char* options;
    int sample_rate;
  };
  start_engine();
  // The options go into the shell command unquoted so that they split into arguments. The pan
  // filter has its own quotes, since the shell would take its | signs for pipes.
  for (const Case& c :
       {Case{"96k.wav", "-ar 96000 -c:a pcm_s24le", 96000},
        Case{"surround.wav", "-af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a pcm_s16le",
             48000}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = media_ / c.name;
    const std::string convert = "ffmpeg -nostdin -v error -y -i '" + wav_.string() + "' " +
                                c.options + " '" + file.string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const ordered_json silence = post(kSilence, {{"source_media", source(file)}});
    EXPECT_EQ(silence["summary"], "Detected 1 reviewable long silence candidate.")
        << silence.dump();
    // Duration counts frames, not single values: the six channels of the surround file hold 27 s
    // worth of mono samples but last 4.5 s.
    EXPECT_DOUBLE_EQ(silence["source_media"]["duration"].get<double>(), 4.5);
    const ordered_json activity = post(kActivity, {{"source_media", source(file)}});
    // The file's own rate is reported, 96000 too, although the detector is used and doesn't take
    // that rate directly.
    EXPECT_EQ(activity["signals"]["sample_rate"], c.sample_rate);
    EXPECT_EQ(activity["signals"]["vad"]["used"], true);
  }
}

// Files in a folder.
std::size_t count_in(const fs::path& folder) {
  // A folder that doesn't exist counts as 0 instead of throwing.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Three requests run at once against an ffmpeg that blocks. Exactly two may have started before
// the release, and all three must have started and succeeded after it.
TEST_F(SilenceScanE2E, AThirdAnalysisWaitsForOneOfTwoSlots) {
  const fs::path mp3 = media_ / "speech.mp3";
  const std::string make_mp3 =
      "ffmpeg -nostdin -v error -y -i '" + wav_.string() + "' '" + mp3.string() + "'";
  ASSERT_EQ(std::system(make_mp3.c_str()), 0);
  // An ffmpeg that notes each start and holds every conversion until it is released.
  const fs::path gate = home_.root() / "gate";
  const fs::path started = gate / "started";
  fs::create_directories(started);
  // Each start leaves one file named after the script's process id, which is what `count_in`
  // counts. The real ffmpeg is called by its full path, because a lookup through PATH would find
  // this script again.
  test::write_text(gate / "ffmpeg", "#!/bin/sh\ntouch '" + started.string() +
                                        "'/$$\nwhile [ ! -e '" + (gate / "release").string() +
                                        "' ]; do sleep 0.01; done\nexec /usr/bin/ffmpeg \"$@\"\n");
  fs::permissions(gate / "ffmpeg", fs::perms::owner_all);
  // The gate folder comes first so that its ffmpeg is found before the real one; the other two
  // folders supply the shell, `touch` and `sleep`.
  start_engine({{"PATH", gate.string() + ":/usr/bin:/bin"}});

  const std::string body = ordered_json{{"source_media", source(mp3)}}.dump();
  std::vector<int> statuses(3, 0);
  std::vector<std::thread> requests;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it. Each thread writes only its
    // own element of a vector that is no longer resized, and the joins below come before `body`
    // and `statuses` go out of scope.
    requests.emplace_back([this, &body, &statuses, i] {
      statuses[i] = test::status_of(client().post(kActivity, body));
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_in(started) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // EXPECT and not ASSERT: leaving the test here would destroy threads that are still joinable,
  // which ends the whole process, and the waiting scripts would not be released.
  EXPECT_EQ(count_in(started), 2u);
  // The third conversion must not start: a fixed while gives it the chance to.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(count_in(started), 2u) << "a third conversion started while two analyses ran";
  // Must come before the joins, since every held conversion waits for this file and its request
  // can't answer until then.
  test::write_text(gate / "release", "");
  for (auto& request : requests) request.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
  EXPECT_EQ(count_in(started), 3u);
}

TEST_F(SilenceScanE2E, BadRequestsAreRefusedWithoutPaths) {
  start_engine();
  const fs::path empty = media_ / "empty.wav";
  test::write_text(empty, "");
  const fs::path junk = media_ / "junk.mp3";
  test::write_text(junk, "this is not audio at all");
  // A header that declares 7 hours of 8 kHz audio in front of a few samples.
  const fs::path endless = media_ / "endless.wav";
  std::string header = "RIFF\xff\xff\xff\x7fWAVEfmt ";
  // The length 20 is given because the text contains NUL bytes; without it the string would end at
  // the first one.
  header += std::string("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 20);
  // 7 * 3600 * 8000 * 2 = 403200000 bytes, which fits in 32 bits. Only 64 bytes of sample data
  // follow, so the refusal as too long has to come from the declared size.
  const std::uint32_t declared = 7u * 3600u * 8000u * 2u;
  header += "data";
  // WAV sizes are little-endian, so the lowest byte goes first whatever the byte order of the
  // machine.
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(declared >> (8 * i)));
  test::write_text(endless, header + std::string(64, '\0'));
  const fs::path text = media_ / "notes.txt";
  test::write_text(text, "notes");
  struct Case {
    const char* route;
    ordered_json body;
    int status;
    const char* code;
    // Null where only status and code are compared, as for the 422 answers.
    const char* message;
  };
  // The last three cases use the good recording, so just the one parameter can be the cause of the
  // refusal. The cases with a media type show that the message repeats it trimmed and in lower
  // case.
  const std::vector<Case> cases = {
      {kSilence,
       {{"source_media", ordered_json::object()}},
       400,
       "media_source_missing",
       "A source media artifact_id or path is required."},
      {kActivity,
       {{"source_media", {{"artifact_id", "art_missing"}}}},
       404,
       "artifact_not_found",
       "Artifact 'art_missing' was not found."},
      {kSilence,
       {{"source_media", source(media_ / "gone.wav")}},
       404,
       "media_source_not_found",
       "The source media file was not found."},
      {kSilence,
       {{"source_media", {{"path", text.string()}, {"media_type", " Text/Plain "}}}},
       400,
       "unsupported_media_edit_source",
       "Media type 'text/plain' cannot be edited."},
      // Lower-cased as text: the accented capital too.
      {kSilence,
       {{"source_media", {{"path", text.string()}, {"media_type", "\u00a0VID\u00c9O/MP4 "}}}},
       400,
       "unsupported_media_edit_source",
       "Media type 'vid\u00e9o/mp4' cannot be edited."},
      {kSilence,
       {{"source_media", source(empty)}},
       400,
       "invalid_media",
       "Media input must not be empty."},
      {kActivity,
       {{"source_media", source(endless)}},
       400,
       "invalid_media",
       "Media input is too long to analyse."},
      {kActivity,
       {{"source_media", source(junk)}},
       400,
       "invalid_media",
       "Media input must be a valid supported audio or video file."},
      {kSilence,
       {{"source_media", source(wav_)}, {"threshold_db", 0.5}},
       422,
       "invalid_request",
       nullptr},
      {kSilence,
       {{"source_media", source(wav_)}, {"minimum_duration_ms", 50}},
       422,
       "invalid_request",
       nullptr},
      {kActivity,
       {{"source_media", source(wav_)}, {"frame_duration_ms", 40}},
       422,
       "invalid_request",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const ordered_json answer = post(c.route, c.body, c.status);
    EXPECT_EQ(answer["error"]["code"], c.code);
    // Comparing with a null `message` would build a text from a null pointer, so the check is left
    // out for those cases.
    if (c.message) {
      EXPECT_EQ(answer["error"]["message"], c.message);
    }
    // Holds for each refusal, including those for files that lie in this folder and for the one
    // that doesn't exist.
    EXPECT_EQ(answer.dump().find(media_.string()), std::string::npos);
  }
  // The body "{}" names no source either, yet the answer is about the key: a request without one
  // is refused before its content is judged.
  const auto untokened = test::EngineClient(port_, std::nullopt).post(kSilence, "{}");
  EXPECT_EQ(test::status_of(untokened), 403);
  EXPECT_EQ(body_object(untokened)["error"]["code"], "local_key_required");
}

}  // namespace
}  // namespace ondara::sidecar
