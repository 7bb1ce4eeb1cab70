// The workspace column hands the speech inspector its inputs: the generations tab and the history
// source follow the speech mode, whether the panel stays or is built again, and the panel's
// actions open the shell's sheets as asked.
#include "app/content_view/window_layout.hpp"

#include <gtest/gtest.h>

#include "app/workspaces/workspaces.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

class WindowLayoutTest : public ::testing::Test {
 protected:
  WindowLayoutTest() : shell_(fixture_.defaults(), fixture_.clock()) {
    // The column takes the router among its children.
    router_ = new WorkspaceRouter(WorkspaceRouter::Parts{&fixture_.viewModel(),
                                                         &shell_,
                                                         &drafts_,
                                                         &fixture_.clock(),
                                                         ViewModelActions::of(fixture_.viewModel()),
                                                         {},
                                                         {},
                                                         {}});
    column_ =
        std::make_unique<WorkspaceColumn>(fixture_.viewModel(), shell_, *router_, drafts_, nullptr);
    column_->resize(1200, 700);
    column_->show();
  }

  SpeechWorkspaceView& speech() {
    return *qobject_cast<SpeechWorkspaceView*>(router_->page(ProductShellModule::speech));
  }

  test::UiFixture fixture_;
  ShellState shell_;
  TranscribeWorkspaceDraftStore drafts_;
  WorkspaceRouter* router_;
  std::unique_ptr<WorkspaceColumn> column_;
};

TEST_F(WindowLayoutTest, TheInspectorsTabsAndHistorySourceFollowTheSpeechMode) {
  struct Case {
    const char* name;
    SpeechMode mode;
    // The panel is built again: the audiobook settings are folded and unfolded.
    bool rebuilt;
    bool generations;
    std::optional<QString> history;
  };
  const Case cases[] = {
      {"single", SpeechMode::single, false, true, QStringLiteral("single")},
      {"script", SpeechMode::script, false, true, QStringLiteral("script")},
      {"audiobook", SpeechMode::audiobook, false, false, std::nullopt},
      {"audiobook, built again", SpeechMode::audiobook, true, false, std::nullopt},
      {"single again", SpeechMode::single, false, true, QStringLiteral("single")},
  };
  // Built with the column, in the start mode.
  ASSERT_NE(column_->inspector(), nullptr);
  EXPECT_TRUE(column_->inspector()->inputs().allowsGenerationsTab);
  EXPECT_EQ(column_->inspector()->inputs().speechHistorySourceMode, QStringLiteral("single"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    speech().chooseMode(c.mode);
    if (c.rebuilt) {
      router_->toggleAudiobookSettingsInspector();
      ASSERT_EQ(column_->inspector(), nullptr);
      router_->toggleAudiobookSettingsInspector();
    }
    ASSERT_NE(column_->inspector(), nullptr);
    const auto& inputs = column_->inspector()->inputs();
    EXPECT_EQ(inputs.allowsGenerationsTab, c.generations);
    EXPECT_EQ(inputs.speechHistorySourceMode, c.history);
  }
}

TEST_F(WindowLayoutTest, TheInspectorsActionsOpenTheShellsSheets) {
  ASSERT_NE(column_->inspector(), nullptr);
  const auto& inputs = column_->inspector()->inputs();
  auto& modal = shell_.modal();

  // A role's voice: the speaker waits for the library opened for roles.
  inputs.openVoiceLibraryForSpeechRole(QStringLiteral("speaker-4"));
  EXPECT_TRUE(modal.showingVoiceLibrary());
  EXPECT_EQ(modal.voiceLibraryEntryContext(), VoiceLibraryEntryContext::speechRole);
  EXPECT_EQ(modal.voiceLibrarySpeechRoleSpeakerID(), QStringLiteral("speaker-4"));
  modal.dismissVoiceLibrary();

  inputs.openVoiceLibrary();
  EXPECT_TRUE(modal.showingVoiceLibrary());
  EXPECT_EQ(modal.voiceLibraryEntryContext(), VoiceLibraryEntryContext::speech);
  modal.dismissVoiceLibrary();

  // Segments: regeneration only for the current segments; the editable view always allows it.
  core::SpeechSegmentResult result({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  struct Case {
    const char* name;
    bool editable;
    bool withResult;
    bool regeneration;
  };
  const Case cases[] = {{"current segments", false, false, true},
                        {"a given result", false, true, false},
                        {"editable, a given result", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = c.withResult ? std::optional(result) : std::nullopt;
    if (c.editable) {
      inputs.openEditableSpeechSegments(shown);
    } else {
      inputs.openSpeechSegments(shown);
    }
    EXPECT_TRUE(modal.showingSpeechSegments());
    EXPECT_EQ(modal.speechSegmentsPresentation().has_value(), c.withResult);
    EXPECT_EQ(modal.speechSegmentsAllowsRegeneration(), c.regeneration);
    modal.setShowingSpeechSegments(false);
  }

  inputs.openModelLibrary();
  EXPECT_TRUE(modal.showingModelLibrary());
  EXPECT_EQ(modal.modelLibraryInitialEntryID(), std::nullopt);
  EXPECT_EQ(modal.modelLibraryFocusedTask(), std::nullopt);
  inputs.openJobsAndProgress();
  EXPECT_TRUE(modal.showingJobsAndProgress());
  EXPECT_FALSE(modal.showingModelLibrary());
}

}  // namespace
}  // namespace ondara::app
