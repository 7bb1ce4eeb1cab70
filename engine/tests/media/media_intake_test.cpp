// The media intake in process: the tool runner with fake tools (shell scripts on a temporary
// search path), the WAV checks, the input vocabulary, and the conversions with the real ffmpeg.

#include "ondara_sidecar/media/media_intake.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/env_overlay.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::media_intake {
namespace {

namespace fs = std::filesystem;

// ---- WAV bytes ----

std::string le16(std::uint16_t value) {
  // Low byte first, as RIFF numbers are little-endian: 24000 is 0x5DC0 and gives the bytes C0 5D.
  // The string is built from a list of characters, so a zero byte does not end it.
  return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}
// Low half first: 96000 is 0x00017700, so the halves 0x7700 and 0x0001 give 00 77 01 00.
std::string le32(std::uint32_t value) {
  return le16(static_cast<std::uint16_t>(value & 0xffff)) +
         le16(static_cast<std::uint16_t>(value >> 16));
}

// A declared size replaces the size field and leaves the body alone, so a case can promise more
// than it holds: an empty body with 4000 declared is eight bytes that claim 4000 more.
std::string chunk(const std::string& id, const std::string& body,
                  std::optional<std::uint32_t> declared = std::nullopt) {
  std::string out = id + le32(declared.value_or(static_cast<std::uint32_t>(body.size()))) + body;
  // RIFF chunks begin at even offsets, so an odd body gets a pad byte that the size field does not
  // count. "abc" declares 3 but takes 12 bytes with its header.
  if (body.size() % 2 == 1) out += '\0';
  return out;
}

// Sixteen bytes, the shortest fmt body that the checks accept. The tag is 1 for PCM; the tests
// also use 3 for float and 65534 for extensible.
std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits) {
  // Bits are rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2 bytes, so a 12-bit mono
  // frame is as wide as a 16-bit one. Zero bits give an align of 0.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// "RIFF", L (the real length unless given), "WAVE", the chunks.
std::string riff(const std::string& chunks, std::optional<std::uint32_t> length = std::nullopt,
                 const std::string& id = "RIFF") {
  // The RIFF length leaves out the first eight bytes, and the 4 stands for "WAVE". An empty PCM
  // file has 24 bytes of fmt chunk and 8 of data header, so L is 36 in a file of 44 bytes.
  return id + le32(length.value_or(static_cast<std::uint32_t>(4 + chunks.size()))) + "WAVE" +
         chunks;
}

std::string pcm_wav(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                    const std::string& samples) {
  return riff(chunk("fmt ", fmt_body(1, channels, rate, bits)) + chunk("data", samples));
}

// Defaults to 480 mono frames, 20 ms at 24000 Hz. The samples are a ramp in steps of 37 that wraps
// at 16 bits (sample 1772 is 28), so shifted or lost samples change the bytes, which silence would
// hide.
std::string pcm16_wav(std::size_t frames = 480, std::uint16_t channels = 1) {
  std::string samples;
  for (std::size_t i = 0; i < frames * channels; ++i)
    samples += le16(static_cast<std::uint16_t>(i * 37));
  return pcm_wav(16, channels, 24000, samples);
}

// ---- fixture: a temporary home with a tool folder and TMPDIR, through the environment overlay
// (never setenv) ----

class MediaIntakeTest : public ::testing::Test {
 protected:
  // The tool folder comes first on PATH, so a fake hides an installed tool of the same name.
  // TMPDIR points into the test's own home, which lets TearDown see which working folders were
  // left there.
  void SetUp() override {
    fs::create_directories(tools());
    fs::create_directories(temporary());
    use_path(tools().string() + ":/usr/bin:/bin");
    env_overlay::env_overlay().set("TMPDIR", temporary().string());
  }
  // The overlay is cleared first so that PATH and TMPDIR do not carry over into the next test. The
  // loop then makes cleanup part of the tests built on this fixture, those that end in an error or
  // a cancellation included.
  void TearDown() override {
    env_overlay::env_overlay().clear();
    for (const auto& entry : fs::directory_iterator(temporary())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("ondara-"))
          << "left behind: " << entry.path();
    }
  }

  fs::path tools() const { return home_.root() / "bin"; }
  fs::path temporary() const { return home_.root() / "tmp"; }
  // The log that the fake tools append to. It does not exist until one of them starts, and
  // recorded_starts turns that into an empty string, so comparing with "" means that no fake ran.
  fs::path starts() const { return home_.root() / "starts"; }
  // Replaces the whole search path rather than adding to it, so naming the tool folder alone hides
  // /usr/bin.
  void use_path(const std::string& path) { env_overlay::env_overlay().set("PATH", path); }

  // A shell script `name` in the tool folder; it records each start (its arguments, one line).
  fs::path fake_tool(const std::string& name, const std::string& body) {
    const fs::path path = tools() / name;
    // The log line comes before the body, so a start is recorded even when the body fails, hangs
    // or is killed. The arguments are joined by spaces, which is the form that the later checks on
    // the command line search for.
    test::write_text(path, "#!/bin/sh\necho \"$@\" >> '" + starts().string() + "'\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string recorded_starts() const {
    return fs::exists(starts()) ? test::read_text(starts()) : std::string();
  }

  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = home_.root() / name;
    test::write_text(path, content);
    return path;
  }

  // Members are destroyed after TearDown has run, so the folders are still in place when it looks
  // for leftovers.
  test::TempEngineHome home_;
};

// A tool stopped before it wrote its pid file is gone as well: the runner reaps what it starts.
bool process_gone(const fs::path& pid_file) {
  std::error_code error;
  if (!fs::exists(pid_file, error)) return true;
  const std::string text = test::read_text(pid_file);
  // The shell creates the file before echo fills it, so a tool stopped in between leaves it empty.
  // Without this check std::stoi would throw for want of a digit.
  if (text.find_first_of("0123456789") == std::string::npos) return true;
  const pid_t pid = std::stoi(text);
  // Signal 0 delivers nothing and just asks whether the process exists. A child that has ended but
  // was not reaped still answers with success, so ESRCH shows that the runner stopped the tool and
  // waited for it too.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Turns the expected throw into a value, so that a test can look at several fields of one error.
// Exceptions of another type pass through. When nothing is thrown, the failure is recorded and a
// blank error returned, so the checks that follow still run.
template <typename Call>
OndaraError error_from(Call&& call) {
  try {
    call();
  } catch (const OndaraError& error) {
    return error;
  }
  ADD_FAILURE() << "no OndaraError";
  return OndaraError({});
}

// ---- runner ----

using RunnerTest = MediaIntakeTest;

TEST_F(RunnerTest, NonZeroExitAndSignalDeathAreReturnedOnBothRoads) {
  const fs::path failing =
      fake_tool("failing", "printf 'out\\377\\000'; echo 'bad input' >&2; exit 1");
  const fs::path killed = fake_tool("killed", "kill -9 $$");
  const CancellationChecker never = [] { return false; };
  // One round has no checker and one has a checker that answers false. The runner treats time-outs
  // differently in these two cases, so plain results are compared for both.
  for (const CancellationChecker& checker : {CancellationChecker(), never}) {
    const MediaToolResult result =
        run_media_tool({failing.string(), "-x"}, {.cancellation_checker = checker});
    EXPECT_EQ(result.command, (std::vector<std::string>{failing.string(), "-x"}));
    EXPECT_EQ(result.returncode, 1);
    // The length 5 is given because the output ends in a NUL, which would otherwise cut the
    // expected string to four bytes.
    EXPECT_EQ(result.stdout_bytes, std::string("out\377\0", 5));
    EXPECT_EQ(result.stderr_bytes, "bad input\n");
    // Death by a signal is reported as the negated signal number: SIGKILL is 9, so the return code
    // is -9.
    EXPECT_EQ(run_media_tool({killed.string()}, {.cancellation_checker = checker}).returncode, -9);
  }
}

TEST_F(RunnerTest, PlainTimeOutDropsTheOutputAndRoundsHalfToEven) {
  const fs::path pid = home_.root() / "pid";
  // exec puts sleep in the place of the shell under the same process id, so the number written by
  // echo $$ belongs to the process that the runner has to stop.
  const fs::path slow =
      fake_tool("slow", "echo $$ > '" + pid.string() +
                            "'; printf partial; printf err >&2; exec /bin/sleep 5");
  // 0.5 lies midway between 0 and 1 and goes to the even 0, hence "0s" in the message. Without a
  // checker the text already written to both streams is dropped and the message stands alone.
  const MediaToolResult result = run_media_tool({slow.string(), "a"}, {.timeout_seconds = 0.5});
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(result.returncode, 124);
  EXPECT_EQ(result.stdout_bytes, "");
  EXPECT_EQ(result.stderr_bytes, "Timed out after 0s: " + slow.string() + " a");
}

TEST_F(RunnerTest, CancellableTimeOutKeepsTheOutputAndAppendsTheMessage) {
  const fs::path pid = home_.root() / "pid";
  const fs::path slow =
      fake_tool("slow", "echo $$ > '" + pid.string() +
                            "'; printf partial; printf err >&2; exec /bin/sleep 5");
  const CancellationChecker never = [] { return false; };
  // 2.5 goes to the even 2, where rounding half up would print 3. With a checker the output
  // survives and the message follows "err" after a newline.
  const MediaToolResult result =
      run_media_tool({slow.string()}, {.timeout_seconds = 2.5, .cancellation_checker = never});
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(result.returncode, 124);
  EXPECT_EQ(result.stdout_bytes, "partial");
  EXPECT_EQ(result.stderr_bytes, "err\nTimed out after 2s: " + slow.string());

  // No time at all: the tool starts and is stopped at the first look.
  const fs::path lasting = fake_tool("lasting", "exec /bin/sleep 5");
  const MediaToolResult none =
      run_media_tool({lasting.string()}, {.timeout_seconds = -2.5, .cancellation_checker = never});
  EXPECT_EQ(none.returncode, 124);
  // -2.5 rounds to -2. The newline comes first even though the tool wrote nothing to standard
  // error.
  EXPECT_EQ(none.stderr_bytes, "\nTimed out after -2s: " + lasting.string());
}

TEST_F(RunnerTest, CancellationBeforeDuringAndJustAfterTheRunRaises) {
  const fs::path tool =
      fake_tool("tool", "echo $$ > '" + (home_.root() / "pid").string() + "'; exec /bin/sleep 5");
  const fs::path quick = fake_tool("quick", "exit 0");

  // The checker answers true at the first look, which comes before the start, so the log of starts
  // stays empty. The pid file must not exist after this step either, because the next step takes
  // it as the sign that the tool is running.
  const OndaraError before = error_from(
      [&] { run_media_tool({tool.string()}, {.cancellation_checker = [] { return true; }}); });
  EXPECT_EQ(before.code(), "job_canceled");
  EXPECT_EQ(before.status_code(), 409);
  EXPECT_EQ(before.message(), "Media preparation was canceled.");
  EXPECT_EQ(before.type(), "invalid_request_error");
  EXPECT_EQ(before.fallback_capability(), "stt.transcribe");
  EXPECT_FALSE(before.retryable());
  EXPECT_EQ(recorded_starts(), "");

  // During: the checker reads an event set once the tool is running.
  std::atomic<bool> canceled{false};
  const fs::path pid = home_.root() / "pid";
  // The flag is set once the tool has created its pid file, so the cancellation is bound to arrive
  // during the run and not before it. No sleep or guess at timing is needed.
  const OndaraError during = error_from([&] {
    run_media_tool({tool.string()}, {.cancellation_checker = [&] {
                     if (fs::exists(pid)) canceled = true;
                     return canceled.load();
                   }});
  });
  EXPECT_EQ(during.code(), "job_canceled");
  EXPECT_TRUE(process_gone(pid));

  // After: only the look that follows the start answers true.
  std::atomic<int> calls{0};
  const OndaraError after = error_from([&] {
    // The look before the start makes calls 1 and answers false; the next one makes it 2 and
    // cancels. quick exits with status 0 at once, yet the run still ends as canceled.
    run_media_tool({quick.string()}, {.cancellation_checker = [&] { return ++calls > 1; }});
  });
  EXPECT_EQ(after.code(), "job_canceled");
}

TEST_F(RunnerTest, AToolIgnoringTermIsKilledAndAFailingCheckerPropagates) {
  const fs::path pid = home_.root() / "pid";
  // The empty trap makes the shell ignore SIGTERM, and the loop uses builtins alone, so there is
  // no child process whose death could end it. The trap is set before the pid file is written, so
  // once the file exists SIGTERM no longer works.
  const fs::path stubborn =
      fake_tool("stubborn", "trap '' TERM; echo $$ > '" + pid.string() + "'; while :; do :; done");
  // The checker's own exception must reach the caller with its type intact, and the pid check
  // afterwards shows that the tool was not left running behind it.
  EXPECT_THROW(
      run_media_tool({stubborn.string()}, {.cancellation_checker =
                                               [&] {
                                                 if (fs::exists(pid))
                                                   throw std::runtime_error("checker broke");
                                                 return false;
                                               }}),
      std::runtime_error);
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(RunnerTest, LargeOutputCompletesAndAMissingProgramRaises) {
  // Both amounts are far beyond what a pipe holds, and standard output is filled before standard
  // error begins. A runner that waited for the exit before reading, or read standard error to its
  // end first, would hang here.
  const fs::path chatty = fake_tool(
      "chatty", "/usr/bin/head -c 3000000 /dev/zero; /usr/bin/head -c 2000000 /dev/zero >&2");
  for (const CancellationChecker& checker :
       {CancellationChecker(), CancellationChecker([] { return false; })}) {
    const MediaToolResult result =
        run_media_tool({chatty.string()}, {.cancellation_checker = checker});
    EXPECT_EQ(result.returncode, 0);
    EXPECT_EQ(result.stdout_bytes.size(), 3000000u);
    EXPECT_EQ(result.stderr_bytes.size(), 2000000u);
  }
  // A program that cannot be started is an exception and not a return code, so callers must handle
  // it apart from a tool that ran and failed.
  EXPECT_THROW(run_media_tool({(tools() / "absent").string()}), std::system_error);
}

TEST_F(RunnerTest, ToolsGetTheEngineEnvironmentWithoutSecrets) {
  env_overlay::env_overlay().set("ONDARA_MARK", "kept");
  // The variable is recognised by its name, while the check below searches for its value, so the
  // test would also fail if the value turned up under another name.
  env_overlay::env_overlay().set("SERVICE_API_KEY", "secret");
  const fs::path tool = fake_tool("tool", "/usr/bin/env");
  const std::string environment = run_media_tool({tool.string()}).stdout_bytes;
  EXPECT_NE(environment.find("ONDARA_MARK=kept\n"), std::string::npos);
  EXPECT_NE(environment.find("PATH=" + tools().string()), std::string::npos);
  EXPECT_EQ(environment.find("secret"), std::string::npos);
}

TEST_F(RunnerTest, ToolLookupSkipsEmptyAndRelativeEntries) {
  const fs::path tool = fake_tool("ffmpeg", "exit 0");
  const fs::path here = fs::current_path();
  // An empty PATH entry traditionally means the current folder, just like ".". Standing in the
  // tool folder, both would find ffmpeg if the lookup honoured them.
  fs::current_path(tools());  // "./ffmpeg" exists from here
  use_path(":.:bin:/nonexistent");
  EXPECT_EQ(find_media_tool("ffmpeg"), std::nullopt);
  use_path(":.:" + tools().string());
  EXPECT_EQ(find_media_tool("ffmpeg"), tool);
  // The current folder belongs to the whole process, so it is put back before later tests run and
  // before the temporary home goes away.
  fs::current_path(here);
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(find_media_tool("ffmpeg"), std::nullopt);  // not executable
}

// ---- WAV checks ----

struct WavCase {
  // The two answers are separate: 8-bit and 24-bit PCM are valid WAV, yet have no 16-bit
  // parameters. The reverse does not occur in the table; frames are given just for valid bytes.
  const char* name;
  std::string bytes;
  bool valid;
  std::optional<std::uint64_t> pcm16_frames;  // none: _pcm16_wav_params answers none
};

TEST(WavChecksTest, EdgeCases) {
  // With their headers fmt16 takes 24 bytes and data4 takes 12. The hand-written lengths below
  // rest on this: 4 + 24 ends just before the data chunk, and 4 + 12 + 24 + 12 covers a LIST chunk
  // of 12 bytes as well.
  const std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 24000, 16));
  const std::string data4 = chunk("data", std::string(4, '\1'));
  // Frames come from the declared data size, not from the bytes present: 4000 declared at 2 bytes
  // a frame gives 2000 although the body is empty. For stereo, 8 bytes at 4 a frame give 2. A
  // 12-bit file fills 2 bytes a sample and so counts as 16-bit here. A sample rate of zero is
  // accepted, while zero channels or zero bits are refused.
  const std::vector<WavCase> cases = {
      {"44-byte header only", pcm_wav(16, 1, 24000, ""), true, 0},
      {"truncated data", riff(fmt16 + chunk("data", "", 4000)), true, 2000},
      {"stereo", pcm_wav(16, 2, 48000, std::string(8, '\0')), true, 2},
      {"8-bit", pcm_wav(8, 1, 8000, std::string(4, '\x80')), true, std::nullopt},
      {"24-bit", pcm_wav(24, 1, 48000, std::string(6, '\0')), true, std::nullopt},
      {"12-bit", pcm_wav(12, 1, 8000, std::string(4, '\0')), true, 2},
      {"float", riff(chunk("fmt ", fmt_body(3, 1, 24000, 32)) + data4), false, std::nullopt},
      {"extensible",
       riff(chunk("fmt ", fmt_body(65534, 1, 24000, 16) + le16(22) + std::string(22, '\0')) +
            data4),
       false, std::nullopt},
      {"odd LIST before fmt", riff(chunk("LIST", "abc") + fmt16 + data4), true, 2},
      {"data before fmt", riff(data4 + fmt16), false, std::nullopt},
      {"L ends before data", riff(fmt16 + data4, 4 + 24), false, std::nullopt},
      {"L = 0", riff(fmt16 + data4, 0), false, std::nullopt},
      {"chunk past L", riff(chunk("LIST", "abcd", 100) + fmt16 + data4, 4 + 12 + 24 + 12), false,
       std::nullopt},
      {"fmt shorter than 16", riff(chunk("fmt ", fmt_body(1, 1, 24000, 16).substr(0, 14)) + data4),
       false, std::nullopt},
      {"later fmt wins", riff(chunk("fmt ", fmt_body(1, 1, 8000, 8)) + fmt16 + data4), true, 2},
      {"shorter than 12 bytes", "RIFF\4\0\0\0WAV", false, std::nullopt},
      {"empty", "", false, std::nullopt},
      {"RIFX", riff(fmt16 + data4, std::nullopt, "RIFX"), false, std::nullopt},
      {"RF64", riff(fmt16 + data4, 0xffffffff, "RF64"), false, std::nullopt},
      {"MP3", std::string("ID3\4\0\0\0\0\0\0\xff\xfb\x90\x44", 14), false, std::nullopt},
      {"Ogg", std::string("OggS\0\2\0\0\0\0\0\0\0\0", 14), false, std::nullopt},
      {"zero channels", riff(chunk("fmt ", fmt_body(1, 0, 24000, 16)) + data4), false,
       std::nullopt},
      {"zero sample rate", riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + data4), true, 2},
      {"zero bits", riff(chunk("fmt ", fmt_body(1, 1, 24000, 0)) + data4), false, std::nullopt},
      {"no data chunk", riff(fmt16), false, std::nullopt},
  };
  for (const WavCase& c : cases) {
    EXPECT_EQ(is_valid_wav_bytes(c.bytes), c.valid) << c.name;
    const auto params = _pcm16_wav_params(c.bytes);
    EXPECT_EQ(params.has_value(), c.pcm16_frames.has_value()) << c.name;
    // A mismatch has been reported by the line above, so this guard just keeps the test from
    // reading an empty optional.
    if (params && c.pcm16_frames) {
      EXPECT_EQ(params->nframes, *c.pcm16_frames) << c.name;
      EXPECT_EQ(params->sampwidth, 2u) << c.name;
      EXPECT_EQ(params->comptype, "NONE") << c.name;
    }
  }
}

// ---- vocabulary ----

struct ExtensionCase {
  std::optional<std::string> content_type;
  std::optional<std::string> filename;
  std::string extension;
};

// A suffix of the file name wins over the content type and is lowercased; then comes the type
// without its parameters, then "bin". A dot counts when there is a name before it and text after
// it in the last path part, so ".wav", "clip." and "folder.d/take" have no suffix.
TEST(MediaVocabularyTest, ExtensionOfAStoredInput) {
  // One literal is split before "AB" because a hex escape takes in the hex digits that follow it;
  // unsplit, \xfeAB would be read as a single escape.
  const std::vector<ExtensionCase> cases = {
      {"video/quicktime", std::nullopt, "mov"},
      {"audio/x-flac; foo=bar", std::nullopt, "flac"},
      {"audio/mpeg", "clip.wav", "wav"},
      {"audio/mpeg", ".wav", "mp3"},
      {"audio/mpeg", "clip.", "mp3"},
      {"audio/mpeg", "clip", "mp3"},
      {std::nullopt, ".wav", "bin"},
      {"", std::nullopt, "bin"},
      {"audio/wav", "folder.d/take.Opus", "opus"},
      {"audio/wav", "folder.d/take", "wav"},
      {"video/mp4", "talk.MOV", "mov"},
      {"audio/wav", "notes.txt", "txt"},
      // Any suffix, compared with no list.
      {"audio/wav", "a.m4a10charsx", "m4a10charsx"},
      {"audio/wav", "a.abcdefghij", "abcdefghij"},
      {"audio/wav", "take.tar-gz", "tar-gz"},
      {"audio/wav", "take.mp3 ", "mp3 "},
      {"audio/wav", "TAKE.W\xc3\x84V", "w\xc3\xa4v"},
      {"audio/wav", "take.mp\x01", "mp\x01"},
      {"audio/wav", "take.\xff\xfe" "AB", "\xff\xfe" "ab"},  // no UTF-8: bytes kept
      {"audio/wav", "take.x/y", "wav"},
      // A suffix that cannot end a file name: longer than 128 bytes, or holding a NUL.
      {"audio/wav", "a." + std::string(128, 'x'), std::string(128, 'x')},
      {"audio/wav", "a." + std::string(129, 'x'), "wav"},
      {std::nullopt, "a." + std::string(300, 'x'), "bin"},
      {"audio/mpeg", std::string("take.w\0v", 8), "mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_extension_for_media_input(c.content_type, c.filename), c.extension)
        << c.content_type.value_or("-") << " " << c.filename.value_or("-");
  }
}

TEST(MediaVocabularyTest, ListsAreOrderedFreshCopies) {
  std::vector<std::string> all = supported_transcription_input_media_types();
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all.front(), "audio/wav");
  EXPECT_EQ(all.back(), "video/webm");
  // The 16 audio types and 4 video types make up the 20 transcription types, with audio first, so
  // a new type changes two of these counts.
  EXPECT_EQ(supported_audio_input_media_types().size(), 16u);
  EXPECT_EQ(supported_audio_input_media_types()[15], "audio/webm");
  EXPECT_EQ(
      supported_video_input_media_types(),
      (std::vector<std::string>{"video/mp4", "video/quicktime", "video/x-matroska", "video/webm"}));
  // Clearing the returned vector must not shorten what the next call returns, so callers are free
  // to change their copy.
  all.clear();
  EXPECT_EQ(supported_transcription_input_media_types().size(), 20u);
  EXPECT_EQ(supported_audio_output_formats(),
            (std::vector<std::string>{"wav", "mp3", "ogg", "opus", "flac"}));
  EXPECT_TRUE(is_supported_transcription_input_media_type("video/x-matroska"));
  // The lookup compares exactly. A header value has to go through _normalized_content_type first,
  // which drops parameters, trims spaces and lowercases.
  EXPECT_FALSE(is_supported_transcription_input_media_type("Audio/WAV"));
  EXPECT_EQ(_normalized_content_type(" Audio/MPEG ; charset=utf-8"), "audio/mpeg");
  EXPECT_EQ(_normalized_content_type(std::nullopt), "");
}

TEST(MediaVocabularyTest, ErrorBuilders) {
  const OndaraError invalid = _invalid_media_error();
  EXPECT_EQ(invalid.code(), "invalid_media");
  EXPECT_EQ(invalid.status_code(), 400);
  EXPECT_EQ(invalid.message(), "Media input must be a valid supported audio or video file.");
  EXPECT_EQ(invalid.suggestion(),
            "Use WAV, MP3, M4A, AAC, FLAC, AIFF, OGG/Opus audio, or MP4/MOV/MKV/WebM video.");
  // The capability is absent unless the caller names one, which is how a shared error can still
  // tell the client which feature was in use.
  EXPECT_EQ(invalid.fallback_capability(), std::nullopt);
  const OndaraError conversion = _audio_output_conversion_error("mp3", "tts.speech");
  EXPECT_EQ(conversion.code(), "audio_output_conversion_failed");
  EXPECT_EQ(conversion.message(), "Ondara could not convert WAV output into 'mp3'.");
  EXPECT_EQ(conversion.status_code(), 500);
  EXPECT_EQ(conversion.type(), "server_error");
  EXPECT_EQ(conversion.suggestion(), "Install ffmpeg, or use response_format='wav'.");
  EXPECT_EQ(conversion.fallback_capability(), "tts.speech");
}

// ---- normalisation ----

class NormaliseTest : public MediaIntakeTest {
 protected:
  // A file made by the real ffmpeg from a sine tone: `arguments` go between input and output.
  std::string made_media(const std::string& name, double seconds,
                         const std::vector<std::string>& arguments) {
    const fs::path out = home_.root() / name;
    // The absolute path bypasses the search path, so a fake ffmpeg in the tool folder is not
    // picked up when a test needs genuine media.
    std::vector<std::string> command{"/usr/bin/ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:duration=" + std::to_string(seconds)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(out.string());
    const MediaToolResult result = run_media_tool(command);
    EXPECT_EQ(result.returncode, 0) << result.stderr_bytes;
    return files::read_file(out);
  }
  // A fake ffmpeg first on the search path that fails and records its start.
  void failing_ffmpeg() { fake_tool("ffmpeg", "exit 1"); }
  // Leaves the tool folder as the single entry, which hides an ffmpeg installed in /usr/bin.
  void no_ffmpeg() { use_path(tools().string()); }
};

// Looks at the same absolute path that made_media runs, whatever the overlay's PATH says at that
// moment.
bool real_ffmpeg() { return ::access("/usr/bin/ffmpeg", X_OK) == 0; }

TEST_F(NormaliseTest, Pcm16WavPassesThroughWithoutATool) {
  // The fake is a tripwire: had a conversion been tried, it would have failed and left a line in
  // the log.
  failing_ffmpeg();
  const std::string wav = pcm16_wav(960, 2);
  const char* kept = nullptr;
  std::string data = wav;
  // The address is taken before the move. The 960 stereo frames make 3840 bytes plus a 44-byte
  // header, too long for the storage inside a string object, so a moved string keeps this heap
  // buffer and a copied one does not.
  kept = data.data();
  const std::string back =
      normalize_media_bytes_to_wav(std::move(data), {.content_type = "video/mp4"});
  EXPECT_EQ(back, wav);
  EXPECT_EQ(back.data(), kept);  // moved, not copied
  EXPECT_EQ(normalize_media_file_to_wav(file("take.wav", wav)), wav);
  // The bytes decide before the declared type does: a video type is refused for other content, but
  // 16-bit PCM WAV gets through with it.
  EXPECT_EQ(normalize_voice_reference_bytes(wav, "video/mp4"), wav);
  EXPECT_EQ(recorded_starts(), "");
}

TEST_F(NormaliseTest, EmptyInputAndCancelledJobs) {
  const OndaraError empty = error_from(
      [] { normalize_media_bytes_to_wav("", {.fallback_capability = "stt.transcribe"}); });
  EXPECT_EQ(empty.code(), "invalid_media");
  EXPECT_EQ(empty.message(), "Media input must not be empty.");
  EXPECT_EQ(empty.suggestion(), "Upload a non-empty audio or video file.");
  EXPECT_EQ(empty.status_code(), 400);
  EXPECT_EQ(empty.fallback_capability(), "stt.transcribe");
  const CancellationChecker canceled = [] { return true; };
  // The same empty input now reports the cancellation, so the checker is asked before the length
  // is looked at. Swapping the two would show a canceled job as bad media.
  EXPECT_EQ(error_from([&] {
              normalize_media_bytes_to_wav("", {.cancellation_checker = canceled});
            }).code(),
            "job_canceled");
  EXPECT_EQ(error_from([&] {
              normalize_media_file_to_wav(file("x.mp3", "ID3"), std::nullopt, canceled);
            }).code(),
            "job_canceled");
  // The checker-less road ignores one.
  EXPECT_EQ(error_from([&] {
              normalize_audio_bytes_to_wav("", {.cancellation_checker = canceled});
            }).code(),
            "invalid_media");
}

TEST_F(NormaliseTest, TheToolGetsGuardedAbsoluteInputsNamedAfterTheType) {
  fake_tool("ffmpeg", "exit 1");
  // These pairs follow the input's name on its way into the working folder. A file name suffix
  // beats the type, and a suffix that is too long or holds a NUL falls back to "source.bin", as
  // neither could end a file name.
  for (const auto& [input, name] : std::vector<std::pair<MediaInput, std::string>>{
           {{.content_type = "audio/mpeg"}, "source.mp3"},
           {{}, "source.bin"},
           {{.filename = "x." + std::string(300, 'a')}, "source.bin"},
           {{.content_type = "audio/mpeg", .filename = "Take.Tar-GZ"}, "source.tar-gz"},
           {{.filename = std::string("a.w\0v", 5)}, "source.bin"}}) {
    // The fakes append to the log, so it is removed to keep each round's check to a single start.
    fs::remove(starts());
    MediaInput failing = input;
    failing.fallback_capability = "voice.clone";
    const OndaraError error =
        error_from([&] { normalize_media_bytes_to_wav("ID3 not audio", failing); });
    EXPECT_EQ(error.code(), "invalid_media");
    EXPECT_EQ(error.fallback_capability(), "voice.clone");
    const std::string line = recorded_starts();
    // ffmpeg applies options to the file that follows them, so the two whitelists have to stand
    // before -i; placed after it they would not restrict the input.
    EXPECT_TRUE(line.starts_with("-nostdin -y -v error -protocol_whitelist file,pipe "
                                 "-format_whitelist wav,"))
        << line;
    EXPECT_NE(line.find(",avi,mpegts,mpeg,flv,asf,"), std::string::npos) << line;
    EXPECT_NE(line.find(" -i " + temporary().string() + "/ondara-media-"), std::string::npos)
        << line;
    EXPECT_NE(line.find("/" + name + " -acodec pcm_s16le "), std::string::npos) << line;
  }
  // A voice sample keeps to the common audio containers.
  fs::remove(starts());
  EXPECT_EQ(error_from([] { normalize_voice_reference_bytes("ID3 not audio", "audio/mpeg"); })
                .code(),
            "invalid_media");
  EXPECT_NE(recorded_starts().find(
                " -format_whitelist wav,mp3,mov,aac,flac,aiff,ogg,matroska,webm -i /"),
            std::string::npos)
      << recorded_starts();
  // ffmpeg reads "pipe:0" as standard input. As an absolute path the name no longer begins with a
  // protocol prefix, so it means a file of that name in the current folder.
  const std::vector<std::string> arguments = media_input_arguments("pipe:0");
  EXPECT_EQ(arguments.back(), (fs::current_path() / "pipe:0").string());
}

TEST_F(NormaliseTest, WithoutFfmpegOrWhenItFails) {
  no_ffmpeg();
  // The media road reports a missing converter as invalid_media, the same as input that cannot be
  // decoded. The voice road below tells the two apart with dependency_missing.
  const OndaraError error = error_from(
      [] { normalize_media_bytes_to_wav("not audio", {.fallback_capability = "stt.transcribe"}); });
  EXPECT_EQ(error.code(), "invalid_media");
  EXPECT_EQ(error.fallback_capability(), "stt.transcribe");
  EXPECT_EQ(error_from([&] { normalize_media_file_to_wav(file("a.mp3", "not audio")); }).code(),
            "invalid_media");
  // A path that cannot be read, because it is absent or a folder, raises std::system_error and not
  // OndaraError, so callers of the file road have two kinds of failure to handle.
  EXPECT_THROW(normalize_media_file_to_wav(home_.root() / "missing.mp3"), std::system_error);
  EXPECT_THROW(normalize_media_file_to_wav(tools()), std::system_error);

  // Voice samples: empty first, then a video type, then the missing tool.
  EXPECT_EQ(error_from([] { normalize_voice_reference_bytes(""); }).fallback_capability(),
            "voice.clone");
  // The type is matched without regard to case, and its refusal comes before the search for a
  // converter, which is absent here and would give another code.
  const OndaraError video = error_from([] { normalize_voice_reference_bytes("mp4", "Video/MP4"); });
  EXPECT_EQ(video.code(), "invalid_media");
  EXPECT_EQ(video.message(), "Provide an audio-only reference sample.");
  const OndaraError missing =
      error_from([] { normalize_voice_reference_bytes("ID3", "audio/mpeg"); });
  EXPECT_EQ(missing.code(), "dependency_missing");
  EXPECT_EQ(missing.status_code(), 503);
  EXPECT_EQ(missing.message(), "FFmpeg is required for compressed voice samples.");
  EXPECT_EQ(missing.suggestion(), "Upload a 16-bit PCM WAV or prepare FFmpeg.");
}

TEST_F(NormaliseTest, AnOutputOf4GiBIsRefusedUnread) {
  // The fake writes a sparse file of 4 GiB as its last argument.
  fake_tool("ffmpeg", "for last; do :; done; /usr/bin/truncate -s 4G \"$last\"");
  // The fake exits with 0, so the refusal must come from the size of the output. 4 GiB is 2^32,
  // one more than the 32-bit length field of a WAV can state. A sparse file has that size without
  // filling the disk.
  const OndaraError error = error_from([] { normalize_media_bytes_to_wav("not audio"); });
  EXPECT_EQ(error.code(), "invalid_media");
}

TEST_F(NormaliseTest, CancellationDuringTheToolRun) {
  const fs::path pid = home_.root() / "pid";
  fake_tool("ffmpeg", "echo $$ > '" + pid.string() + "'; exec /bin/sleep 5");
  std::atomic<bool> canceled{false};
  const CancellationChecker checker = [&] {
    // Waiting for the pid file means the conversion is under way when the flag turns true.
    // TearDown then checks that the canceled run left no working folder.
    if (fs::exists(pid)) canceled = true;
    return canceled.load();
  };
  EXPECT_EQ(error_from([&] {
              normalize_media_bytes_to_wav("not audio", {.cancellation_checker = checker});
            }).code(),
            "job_canceled");
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(NormaliseTest, RealFfmpegDecodesMp3AndMp4) {
  if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string mp3 = made_media("tone.mp3", 1.0, {"-ac", "1"});
  const std::string mp4 = made_media("tone.mp4", 1.0, {"-c:a", "aac"});
  // 24-bit PCM is a valid WAV but not the form that passes through untouched, so this input has to
  // go through the converter like the other two.
  const std::string wav24 = made_media("tone24.wav", 0.5, {"-acodec", "pcm_s24le"});
  for (const auto& [data, type] : std::vector<std::pair<std::string, std::string>>{
           {mp3, "audio/mpeg"}, {mp4, "video/mp4"}, {wav24, "audio/wav"}}) {
    const std::string wav = normalize_media_bytes_to_wav(data, {.content_type = type});
    const auto params = _pcm16_wav_params(wav);
    ASSERT_TRUE(params) << type;
    // MP3 and AAC encoders pad the sound to whole frames, so the length is compared within 0.1 s
    // and not exactly.
    EXPECT_NEAR(static_cast<double>(params->nframes) / params->framerate,
                type == "audio/wav" ? 0.5 : 1.0, 0.1)
        << type;
  }
  EXPECT_TRUE(_pcm16_wav_params(normalize_media_file_to_wav(file("tone.mp4", mp4))));
}

TEST_F(NormaliseTest, FileRoadSendsEmptyFilesToTheToolAndRefusesLongHeaders) {
  failing_ffmpeg();
  const fs::path empty_file = file("empty.wav", "");
  // Empty bytes get a message of their own, but the file road has no such step: an empty file goes
  // to the converter and comes back with the general message. The log below confirms that the
  // converter was started on the original path.
  const OndaraError empty = error_from([&] {
    normalize_media_file_to_wav(empty_file, {.fallback_capability = "audio.analyze.silence"});
  });
  EXPECT_EQ(empty.code(), "invalid_media");
  EXPECT_EQ(empty.message(), "Media input must be a valid supported audio or video file.");
  EXPECT_EQ(empty.fallback_capability(), "audio.analyze.silence");
  EXPECT_NE(recorded_starts().find(" -i " + empty_file.string() + " -acodec pcm_s16le "),
            std::string::npos)
      << recorded_starts();
  use_path("/usr/bin:/bin");  // the real ffmpeg, when installed
  // 24000 frames at 24000 Hz last exactly 1.0 s. A limit of 0.5 refuses the file and a limit of
  // 1.0 lets it through, so the limit itself still counts as allowed.
  const std::string second = pcm16_wav(24000);
  const fs::path wav = file("second.wav", second);
  const OndaraError long_wav = error_from([&] {
    normalize_media_file_to_wav(
        wav, {.fallback_capability = "audio.analyze.silence", .max_duration_seconds = 0.5});
  });
  EXPECT_EQ(long_wav.code(), "invalid_media");
  EXPECT_EQ(long_wav.message(), "Media input is too long to analyse.");
  EXPECT_EQ(long_wav.status_code(), 400);
  EXPECT_EQ(long_wav.fallback_capability(), "audio.analyze.silence");
  EXPECT_EQ(normalize_media_file_to_wav(wav, {.max_duration_seconds = 1.0}), second);
  if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The converter's output is measured from its header too.
  const fs::path mp3 = file("tone.mp3", made_media("tone.mp3", 1.0, {"-ac", "1"}));
  // This MP3 holds about 1 s, so it is refused after conversion, while the limit of 5 s below
  // accepts it.
  EXPECT_EQ(error_from([&] {
              normalize_media_file_to_wav(mp3, {.max_duration_seconds = 0.5});
            }).message(),
            "Media input is too long to analyse.");
  EXPECT_TRUE(_pcm16_wav_params(normalize_media_file_to_wav(mp3, {.max_duration_seconds = 5.0})));
}

TEST_F(NormaliseTest, RealFfmpegRefusesAPlaylistAndReadsProtocolLikeNamesAsFiles) {
  if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string wav24 = made_media("tone24.wav", 0.5, {"-acodec", "pcm_s24le"});
  // The playlist points at a file that exists and can be decoded, so a refusal cannot be put down
  // to a missing segment.
  const fs::path target = file("segment.wav", wav24);
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + target.string() + "\n#EXT-X-ENDLIST\n";
  // The misleading suffix ends up in the name of the tool's input, so this also shows that
  // ffmpeg's own look at the content does not get the playlist accepted.
  EXPECT_EQ(
      error_from([&] { normalize_media_bytes_to_wav(playlist, {.filename = "list.mp3"}); }).code(),
      "invalid_media");
  EXPECT_EQ(error_from([&] { normalize_media_file_to_wav(file("list.mp3", playlist)); }).code(),
            "invalid_media");

  // "concat:" is the prefix of an ffmpeg protocol. Passed on as it stands, the name would ask for
  // that protocol; turned into an absolute path, it opens the file created here.
  file("concat:tone24.wav", wav24);
  const fs::path here = fs::current_path();
  fs::current_path(home_.root());
  std::string wav;
  // The macro catches a throw, so the next line still restores the current folder for the rest of
  // the process.
  EXPECT_NO_THROW(wav = normalize_media_file_to_wav("concat:tone24.wav"));
  fs::current_path(here);
  EXPECT_TRUE(_pcm16_wav_params(wav));
}

TEST_F(NormaliseTest, RealFfmpegCutsAVoiceSampleTo21SecondsMono24k) {
  if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // Forty seconds of stereo at 44100 Hz differ from the target in length, channels and rate, so
  // the cut, the downmix and the resampling must each take effect for the checks to pass.
  const std::string mp3 = made_media("long.mp3", 40.0, {"-ac", "2", "-ar", "44100"});
  const auto params = _pcm16_wav_params(normalize_voice_reference_bytes(mp3, "audio/mpeg"));
  ASSERT_TRUE(params);
  EXPECT_EQ(params->nchannels, 1);
  EXPECT_EQ(params->framerate, 24000u);
  // 21 s at 24000 Hz are 504000 frames; the tolerance of 0.05 s allows 1200 either way.
  EXPECT_NEAR(static_cast<double>(params->nframes) / 24000.0, 21.0, 0.05);
  // A container outside the allowed list.
  EXPECT_EQ(error_from([] {
              normalize_voice_reference_bytes("#EXTM3U\nfile.wav\n");
            }).fallback_capability(),
            "voice.clone");
}

// The converter succeeds, and what it wrote decides: only 16-bit PCM WAV comes back.
TEST_F(NormaliseTest, AVoiceSampleIsRefusedUnlessTheConverterWrotePcm16) {
  const std::string pcm16 = pcm16_wav(240);
  for (const auto& [written, accepted] : std::vector<std::pair<std::string, bool>>{
           {pcm16, true},
           {pcm_wav(24, 1, 24000, std::string(9, '\x01')), false},
           {riff(chunk("fmt ", fmt_body(3, 1, 24000, 32)) + chunk("data", "abcd")), false},
           {"not a wav at all", false}}) {
    const fs::path output = file("converted.wav", written);
    // A for loop without a list walks the script's arguments and leaves the last one in the
    // variable, which is the output path. Copying prepared bytes there plays a converter that
    // succeeds with whatever the case wants.
    fake_tool("ffmpeg", "for last; do :; done; cp '" + output.string() + "' \"$last\"");
    if (accepted) {
      EXPECT_EQ(normalize_voice_reference_bytes("ID3", "audio/mpeg"), pcm16);
      continue;
    }
    const OndaraError error =
        error_from([] { normalize_voice_reference_bytes("ID3", "audio/mpeg"); });
    EXPECT_EQ(error.code(), "invalid_media") << written.size();
    EXPECT_EQ(error.message(), "Media input must be a valid supported audio or video file.");
    EXPECT_EQ(error.fallback_capability(), "voice.clone");
  }
  // The sample went in as "source.bin" and came out of "reference.wav", in the working folder.
  const std::regex line(" -i (\\S+)/source\\.bin -vn -t 21 -ac 1 -ar 24000 -acodec pcm_s16le "
                        "(\\S+)/reference\\.wav\n$");
  std::smatch match;
  const std::string starts = recorded_starts();
  ASSERT_TRUE(std::regex_search(starts, match, line)) << starts;
  // Input and output share one working folder, so removing that folder clears both; TearDown looks
  // for what remains.
  EXPECT_EQ(match[1].str(), match[2].str());
  EXPECT_TRUE(match[1].str().starts_with((temporary() / "ondara-voice-import-").string()));
}

TEST_F(NormaliseTest, MaterialisingCopiesWavAndLeavesNothingOnFailure) {
  failing_ffmpeg();
  // Neither "refs" nor "nested" exists yet, so the first call also has to create the folders on
  // the way to the root.
  const fs::path root = home_.root() / "refs" / "nested";
  // A ".wav" name is copied as it is, whatever it holds: no tool looks at it.
  const std::string floats = riff(chunk("fmt ", fmt_body(3, 1, 24000, 32)) + chunk("data", "ab"));
  std::vector<fs::path> copies;
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"Take.WAV", pcm16_wav()}, {"float.wav", floats}, {"damaged.Wav", "RIFF junk"}}) {
    const fs::path source = file(name, content);
    // Group read gives mode 0640, which differs from a plain 0600 or 0644, so the check on the
    // copy proves that the mode was carried over and did not just come from a default.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path copy = materialize_audio_file_as_wav(source, root);
    EXPECT_EQ(copy.parent_path(), root);
    // The name is 32 characters plus ".wav" and owes nothing to the source's name. The mixed-case
    // suffixes of the sources come out in lower case.
    EXPECT_EQ(copy.filename().string().size(), 32u + 4u);
    EXPECT_TRUE(copy.filename().string().ends_with(".wav"));
    EXPECT_EQ(test::read_text(copy), content) << name;
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source));
    EXPECT_EQ(test::file_mode(copy), 0640u);
    copies.push_back(copy);
  }
  EXPECT_EQ(recorded_starts(), "");

  try {
    materialize_audio_file_as_wav(home_.root() / "gone.wav", root);
    ADD_FAILURE() << "no error";
  } catch (const ReferenceFileNotFound& error) {
    EXPECT_EQ(std::string(error.what()),
              "Reference audio file not found: " + (home_.root() / "gone.wav").string());
  }
  {
    // A leading "~" is the home folder; the error names the path as it was given.
    const test::ScopedEnvironment home({{"HOME", home_.home().string()}});
    const std::string wav = pcm16_wav(240);
    test::write_text(home_.home() / "voices" / "Take.WAV", wav);
    const fs::path copy = materialize_audio_file_as_wav("~/voices/Take.WAV", root);
    EXPECT_EQ(copy.parent_path(), root);
    EXPECT_EQ(copy.filename().string().size(), 32u + 4u);
    EXPECT_EQ(test::read_text(copy), wav);
    copies.push_back(copy);
    try {
      materialize_audio_file_as_wav("~/voices/gone.wav", root);
      ADD_FAILURE() << "no error";
    } catch (const ReferenceFileNotFound& error) {
      EXPECT_EQ(std::string(error.what()), "Reference audio file not found: ~/voices/gone.wav");
    }
  }
  EXPECT_EQ(recorded_starts(), "");
  // A conversion that writes half a file and fails.
  fake_tool("ffmpeg", "for last; do :; done; printf RIFF > \"$last\"; exit 1");
  // The fake has already written "RIFF" to the output when it fails, so there is a partial file to
  // get rid of. The error carries no capability, as this road is given none.
  EXPECT_EQ(error_from([&] {
              materialize_audio_file_as_wav(file("take.mp3", "ID3"), root);
            }).fallback_capability(),
            std::nullopt);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path());
  // A directory is listed in no fixed order, so both lists are sorted before they are compared.
  // Equality means that the four good copies remain and that the failed conversion added nothing.
  std::sort(left.begin(), left.end());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(left, copies);
}

// ---- output ----

TEST_F(NormaliseTest, OutputConversionFailures) {
  failing_ffmpeg();
  const OndaraError failed = error_from([] { transcode_wav_bytes("RIFF", "mp3", "tts.speech"); });
  EXPECT_EQ(failed.code(), "audio_output_conversion_failed");
  EXPECT_EQ(failed.message(), "Ondara could not convert WAV output into 'mp3'.");
  EXPECT_EQ(failed.fallback_capability(), "tts.speech");
  fake_tool("ffmpeg", "for last; do :; done; : > \"$last\"");  // succeeds, writes nothing
  // An exit status of 0 is not enough: an output file without bytes is treated as a failed
  // conversion.
  EXPECT_EQ(error_from([] { transcode_wav_bytes("RIFF", "flac"); }).status_code(), 500);
  no_ffmpeg();
  EXPECT_EQ(error_from([] { transcode_wav_bytes("RIFF", "ogg"); }).code(),
            "audio_output_conversion_failed");
  // A request for WAV hands the bytes back unexamined, so even text that is no WAV comes through
  // unchanged.
  EXPECT_EQ(transcode_wav_bytes("not a wav", "WAV").data, "not a wav");
  std::string wav = pcm16_wav(960);
  const char* bytes = wav.data();
  // The name is stripped of its spaces and leading dot and lowercased before the comparison with
  // "wav". The 960 frames take 1964 bytes with the header, enough to live on the heap, so an equal
  // address shows that the buffer was moved through.
  EXPECT_EQ(transcode_wav_bytes(std::move(wav), " .WAV ").data.data(), bytes);  // not copied
}

// Each format's encoder settings, and the output name that picks its container.
TEST_F(NormaliseTest, OutputFormatsReachTheEncoderWithTheirSettings) {
  fake_tool("ffmpeg", "for last; do :; done; printf encoded > \"$last\"");
  // requested is the name as a caller might type it and format its cleaned form, which serves as
  // both the reported extension and the suffix of the output file.
  struct Case {
    std::string requested;
    std::string format;
    std::string encoder;
    std::string media_type;
  };
  const std::vector<Case> cases = {
      {"mp3", "mp3", "-acodec libmp3lame -q:a 2", "audio/mpeg"},
      {"ogg", "ogg", "-acodec libopus -b:a 96k", "audio/ogg"},
      {"Opus", "opus", "-acodec libopus -b:a 96k", "audio/ogg"},
      {" .FLAC", "flac", "-acodec flac", "audio/flac"},
  };
  for (const auto& c : cases) {
    // Starts each round with an empty log, because the regular expression below has to match the
    // whole text and a second line would break it.
    fs::remove(starts());
    const TranscodedAudio encoded = transcode_wav_bytes("RIFF", c.requested);
    EXPECT_EQ(encoded.data, "encoded") << c.format;
    EXPECT_EQ(encoded.media_type, c.media_type) << c.format;
    EXPECT_EQ(encoded.extension, c.format);
    // ogg and opus share encoder settings and media type, so the output name is all that differs
    // between their commands. No format whitelist is expected here, unlike on the intake side.
    const std::regex line("-nostdin -y -v error -i (\\S+)/source\\.wav -vn " + c.encoder +
                          " (\\S+)/output\\." + c.format + "\n");
    std::smatch match;
    const std::string starts = recorded_starts();
    ASSERT_TRUE(std::regex_match(starts, match, line)) << starts;
    EXPECT_EQ(match[1].str(), match[2].str());
    EXPECT_TRUE(match[1].str().starts_with((temporary() / "ondara-output-").string())) << starts;
  }
  // The log is cleared once more so that the WAV request can be shown to start no tool at all.
  fs::remove(starts());
  EXPECT_EQ(transcode_wav_bytes("RIFF", "wav").data, "RIFF");
  EXPECT_EQ(recorded_starts(), "");
}

TEST_F(NormaliseTest, RealFfmpegEncodesANormalisedFormatName) {
  if (!real_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // One second of ramp samples at 24000 Hz goes through the real encoder. The checks stay with
  // name, type and a non-empty result, since the encoded bytes depend on the installed ffmpeg.
  const TranscodedAudio mp3 = transcode_wav_bytes(pcm16_wav(24000), " .MP3 ");
  EXPECT_EQ(mp3.extension, "mp3");
  EXPECT_EQ(mp3.media_type, "audio/mpeg");
  EXPECT_FALSE(mp3.data.empty());
  // The media type lookup cleans up the case of its argument by itself, so it can be asked without
  // a conversion first.
  EXPECT_EQ(audio_output_media_type("oPuS"), "audio/ogg");
}

}  // namespace
}  // namespace ondara::sidecar::media_intake
