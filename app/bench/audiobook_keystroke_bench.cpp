// One character typed at the end of a 100,000-character chapter (the engine's chapter limit) until
// the audiobook screen's reactions (the edit mark and draft, the character count, the save state)
// have run, beside the same key into a bare QPlainTextEdit holding that text in the same font at
// the same viewport size, wrapping the same way (the floor: it lays out the same lines). The
// chapter is one paragraph without a word break, so both editors wrap it anywhere, and laying out
// that whole paragraph again is most of the floor. The chapter comes from a small loopback server
// standing in for the engine's chapter routes. Prints both medians and their ratio; the aim is at
// most 2x and under 16 ms.

#include <httplib.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/bench/type_one_key.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "engine/bench/bench_summary.hpp"

namespace {

using namespace ondara;
using nlohmann::json;

constexpr int kRounds = 41;

using bench::typeOneKey;

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const std::string text(100000, 'w');
  const json book = {{"id", "b1"},
                     {"title", "Book"},
                     {"revision", 1},
                     {"structure_revision", 1},
                     {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
  const json chapter = {{"id", "c1"},         {"title", "One"}, {"revision", 1},
                        {"text_revision", 1}, {"text", text},   {"scalar_count", text.size()}};
  httplib::Server server;
  const auto reply = [](const json& body) {
    return [body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body.dump(), "application/json");
    };
  };
  server.Get("/v1/audiobooks", reply(json{{"data", {book}}}));
  server.Get("/v1/audiobooks/b1", reply(book));
  server.Get("/v1/audiobooks/b1/chapters", reply(json{{"data", {chapter}}}));
  server.Get("/v1/audiobooks/b1/chapters/c1", reply(chapter));
  server.Get("/v1/audiobooks/b1/runs", reply(json{{"data", json::array()}}));
  server.Get("/v1/audiobooks/b1/exports/latest", reply(json{{"data", json::array()}}));
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const QUrl baseURL(QStringLiteral("http://127.0.0.1:%1").arg(port));

  // An engine controller that is never started: the screen talks to the stand-in server only.
  core::AppViewModel viewModel(std::make_shared<core::SidecarProcessController>(
      baseURL, std::nullopt, std::make_shared<core::URLSessionSidecarHTTPClient>()));
  core::AudiobookWorkspaceModel model(
      std::make_shared<core::Session>(
          core::URLSessionSidecarHTTPClient::makeSessionConfiguration()),
      home.filePath("drafts"));
  app::DurableAudiobookView view(model, viewModel);
  view.resize(1200, 900);
  view.show();
  while (!model.chapter() || model.busy())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  auto* editor =
      view.findChild<app::OndaraStableTextEditor*>(QStringLiteral("audiobookChapterText"));
  editor->setFocus();

  QPlainTextEdit bare;
  bare.resize(1100, 500);
  bench::matchShownText(bare, *editor);

  const auto medians = bench::alternate(
      kRounds, [&] { return typeOneKey(*editor); }, [&] { return typeOneKey(bare); });
  std::printf("audiobook keystroke %.3f ms, bare QPlainTextEdit %.3f ms, ratio %.2f\n",
              medians.ours, medians.floor, medians.ratio);
  bench::report_row({"audiobook keystroke (ms)", medians.ours, medians.floor, medians.ratio,
                     "<= 2x, < 16 ms", medians.ratio <= 2 && medians.ours < 16});
  model.suspend();
  server.stop();
  serving.join();
  return 0;
}
