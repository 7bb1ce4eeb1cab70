// An ffmpeg child never outlives the engine that started it: a media edit renders a minute of
// video with the real ffmpeg, the engine binary is killed while the render runs, and the render
// process ends with it instead of finishing its output.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace render_child {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process as /proc shows it: its state letter and start time (in clock ticks after boot).
struct ProcessMark {
  char state = '?';
  unsigned long long started = 0;
};

std::optional<ProcessMark> mark_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 2));
  ProcessMark mark;
  fields >> mark.state;
  std::string skipped;
  for (int field = 4; field < 22 && fields >> skipped; ++field) {
  }
  fields >> mark.started;
  return mark;
}

// The process started as `mark` still runs (not gone, not a zombie, not another process).
bool still_runs(pid_t pid, const ProcessMark& mark) {
  const auto now = mark_of(pid);
  return now && now->started == mark.started && now->state != 'Z' && now->state != 'X';
}

// The children of `pid` whose command name is `name`.
std::vector<pid_t> children_named(pid_t pid, const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::istringstream children(read_file(task.path() / "children"));
    for (pid_t child = 0; children >> child;) {
      if (read_file("/proc/" + std::to_string(child) + "/comm") == name + "\n") {
        found.push_back(child);
      }
    }
  }
  return found;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class RenderChildTest : public ondara::test::SpeechEngineTest {
 protected:
  void TearDown() override {
    if (engine_ && engine_->running()) engine_->stop(SIGKILL);
  }
};

TEST_F(RenderChildTest, KilledEngineTakesItsFfmpegRenderWithIt) {
  const fs::path video = home_.root() / "minute.mp4";
  const std::string make_video =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=duration=60:size=640x360:rate=25 -f lavfi "
      "-i sine=frequency=440:duration=60 -c:v mpeg4 -q:v 8 -c:a aac -shortest " +
      quoted(video);
  ASSERT_EQ(std::system(make_video.c_str()), 0);
  start_engine();
  const ordered_json body = {{"source_media", {{"path", video.string()}}},
                             {"operations", {{{"start", 1.0}, {"end", 2.0}}}}};
  const auto accepted = client().post("/v1/jobs/media/apply-edits", body.dump());
  ASSERT_EQ(ondara::test::status_of(accepted), 202) << (accepted ? accepted->body : "");

  // The render: the engine's ffmpeg child that encodes (the probes before it are short).
  pid_t render = 0;
  ASSERT_TRUE(ondara::test::eventually([&] {
    for (const pid_t child : children_named(engine_->pid(), "ffmpeg")) {
      if (read_file("/proc/" + std::to_string(child) + "/cmdline").find("libx264") !=
          std::string::npos) {
        render = child;
        return true;
      }
    }
    return false;
  })) << engine_->output();
  const auto mark = mark_of(render);
  ASSERT_TRUE(mark.has_value());

  engine_->send_signal(SIGKILL);
  ASSERT_TRUE(engine_->wait_exit().has_value());
  EXPECT_TRUE(ondara::test::eventually([&] { return !still_runs(render, *mark); }, 10))
      << "ffmpeg " << render << " outlived the engine";
  if (still_runs(render, *mark)) ::kill(render, SIGKILL);

  // Ended with the engine, not by finishing: the render in the working folder, if it began
  // writing, is no whole file.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(home_.root() / "tmp", error)) {
    if (entry.path().extension() != ".mp4") continue;
    const std::string probe = "ffprobe -v error -show_entries format=duration " +
                              quoted(entry.path()) + " >/dev/null 2>&1";
    EXPECT_NE(std::system(probe.c_str()), 0) << entry.path() << " was rendered to its end";
  }
}

}  // namespace
}  // namespace render_child
