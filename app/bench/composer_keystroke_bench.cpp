// One character typed at the end of a 10,000-character composer text until the speech
// workspace's reactions have run, beside the same key into a bare QPlainTextEdit holding that
// text in the same font at the same viewport size (the floor: it lays out the same lines). Prints
// both medians and their ratio; the aim is at most 2x and under 16 ms.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/bench/type_one_key.hpp"
#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"
#include "core/engine_control/sidecar_process_controller.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"
#include "engine/bench/bench_summary.hpp"

namespace {

using namespace ondara;

constexpr int kRounds = 41;

using bench::typeOneKey;

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const QString text = QString(10000, QLatin1Char('w'));
  // An engine controller that is never started: the keystroke path does not reach it.
  core::AppViewModel viewModel(std::make_shared<core::SidecarProcessController>(
      QUrl(QStringLiteral("http://127.0.0.1:9")), std::nullopt,
      std::make_shared<core::URLSessionSidecarHTTPClient>()));
  app::ModalPresentationState modal;
  app::SpeechWorkspaceScreen screen(viewModel, modal, {},
                                    app::SpeechWorkspaceServices::of(viewModel));
  screen.resize(1200, 900);
  screen.show();
  screen.editComposerText(text);
  screen.refresh();
  auto* editor =
      screen.findChild<app::OndaraStableTextEditor*>(QStringLiteral("speechComposerEditor"));

  QPlainTextEdit bare;
  bare.resize(1100, 500);
  bench::matchShownText(bare, *editor);

  const auto medians = bench::alternate(
      kRounds, [&] { return typeOneKey(*editor); }, [&] { return typeOneKey(bare); });
  std::printf("composer keystroke %.3f ms, bare QPlainTextEdit %.3f ms, ratio %.2f\n", medians.ours,
              medians.floor, medians.ratio);
  bench::report_row({"composer keystroke (ms)", medians.ours, medians.floor, medians.ratio,
                     "<= 2x, < 16 ms", medians.ratio <= 2 && medians.ours < 16});
  return 0;
}
