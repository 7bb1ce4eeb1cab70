// The factory voice studio in the application's window through a stream of view-model changes
// (a model download and a speech generation running): the staged record's language chooser
// stays open and the studio's controls stay the same objects.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "support/update_window.hpp"

namespace ondara::app {
namespace {

FactoryVoiceStagingRecord stagedDraft() {
  FactoryVoiceStagingRecord record;
  record.id = QStringLiteral("staged-1");
  record.displayName = QStringLiteral("Harbour Guide");
  record.status = QStringLiteral("draft");
  record.language = QStringLiteral("English");
  record.gender = QStringLiteral("Female");
  record.referenceText = QStringLiteral("Good morning and welcome to the harbour tour.");
  record.designPrompt = QStringLiteral("A clear, friendly guide.");
  record.summary = QStringLiteral("Friendly.");
  record.createdAt = QStringLiteral("2026-05-01T09:00:00Z");
  return record;
}

TEST(FactoryStudioUpdateStream, KeepsTheChooserOpenAndItsControls) {
  test::UpdateWindow window;
  window.fixture().fake().voicesScript.always({});
  window.fixture().fake().presetVoicesScript.always({});
  window.fixture().fake().factoryStagingScript.always({stagedDraft()});
  QToolButton* language = nullptr;
  auto* studio = window.open<FactoryVoiceStudioView>(
      ProductShellModule::factoryVoiceStudio, [&](FactoryVoiceStudioView& shown) {
        if (shown.state().isBatchBusy) return false;
        language = test::UpdateWindow::shownChild<QToolButton>(shown, QStringLiteral("editLanguage"));
        return language != nullptr;
      });
  ASSERT_NE(studio, nullptr);
  ASSERT_TRUE(window.popUp(*language->menu(), *language));
  test::expectKeptThroughAStream(window.viewModel(), language->menu(), {studio});
  language->menu()->hide();
}

}  // namespace
}  // namespace ondara::app
