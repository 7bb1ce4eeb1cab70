// The new-voice chooser and workflow panel offscreen over the scripted engine: card order and the
// close-before-action rule, card texts that show whole or on hover, the error banner's presentation
// rule, the notice countdown on the manual clock, and the nested model library.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "app/new_voice/new_voice_chooser_overlay.hpp"
#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// The three lambdas append to one list, so its contents give the order in which the close action
// and the chosen action ran. It is cleared between the two clicks, so each comparison sees a
// single click. The second half leaves functions empty: an empty function means no card at all,
// not a card that does nothing.
TEST(NewVoiceChooser, CardsFollowTheGivenActionsAndCloseComesFirst) {
  QStringList calls;
  NewVoiceChooserOverlay both(
      {[&] { calls << "close"; }, [&] { calls << "design"; }, [&] { calls << "clone"; }});
  ASSERT_NE(both.card("designCard"), nullptr);
  ASSERT_NE(both.card("cloneCard"), nullptr);
  // Design first, then clone, left to right.
  both.resize(560, 320);
  both.show();
  EXPECT_LT(both.card("designCard")->x(), both.card("cloneCard")->x());
  both.card("cloneCard")->click();
  // Comparing the whole list also proves that the other card's action did not run.
  EXPECT_EQ(calls, (QStringList{"close", "clone"}));
  calls.clear();
  both.card("designCard")->click();
  EXPECT_EQ(calls, (QStringList{"close", "design"}));

  // The actions stand in the order close, design, clone; here the middle one is empty, so the
  // design card is missing while the clone card stays.
  NewVoiceChooserOverlay cloneOnly({[] {}, {}, [] {}});
  EXPECT_EQ(cloneOnly.card("designCard"), nullptr);
  EXPECT_NE(cloneOnly.card("cloneCard"), nullptr);
  // `calls` still holds "close" and "design" from the click above. The different word "closed"
  // makes sure that the last entry can come from this chooser's close control and from nothing
  // earlier.
  NewVoiceChooserOverlay none({[&] { calls << "closed"; }, {}, {}});
  EXPECT_EQ(none.card("designCard"), nullptr);
  EXPECT_EQ(none.card("cloneCard"), nullptr);
  EXPECT_NE(none.findChild<QLabel*>("chooserTitle"), nullptr);
  none.closeControl()->click();
  EXPECT_EQ(calls.last(), "closed");
}

TEST(NewVoiceChooser, CardTextsShowWholeOrOnHoverOverTheCard) {
  NewVoiceChooserOverlay chooser({[] {}, [] {}, [] {}});
  chooser.show();
  // Pending layout work has to run before sizes and texts are measured.
  QCoreApplication::processEvents();
  // The size is pinned first because the clipping check below holds for this size and says nothing
  // about a smaller one.
  EXPECT_EQ(chooser.size(), QSize(560, 320));
  // At its own size every text of the chooser shows whole.
  const QStringList clipped = test::clippedTexts(chooser);
  // On failure the message lists the clipped texts, one to a line.
  EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
  // Pairs the object name of a card with the string key of the description it must show.
  const struct {
    const char* card;
    const char* description;
  } cards[] = {{"designCard", "voices.new_voice.method.design_description"},
               {"cloneCard", "voices.new_voice.method.clone_description"}};
  for (const auto& c : cards) {
    SCOPED_TRACE(c.card);
    QAbstractButton* card = chooser.card(c.card);
    ASSERT_NE(card, nullptr);
    auto* description = card->findChild<ElidingLabel*>("cardDescription");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->shownText(), localizedString(c.description));
    // While the description shows whole, the card offers no tooltip; the narrowed state below must
    // add one.
    EXPECT_TRUE(test::hoverToolTip(*card).isEmpty());
    // Narrowed past four lines, the description ends in an ellipsis and the card, which takes the
    // pointer for its labels, offers it whole.
    card->resize(120, card->height());
    // The labels take their new width while events are processed, so elision is read after this
    // call.
    QCoreApplication::processEvents();
    EXPECT_TRUE(description->isElided());
    // The limit is four lines measured in the label's own font, so the check does not depend on
    // the font the machine supplies. The text has its own line breaks, which makes the 120 by
    // 10000 rectangle a mere frame.
    EXPECT_LE(
        description->height(),
        description->fontMetrics().boundingRect(QRect(0, 0, 120, 10000), 0, "M\nM\nM\nM").height());
    // The description is cut here, yet it must not be reported as clipped, since hovering over the
    // card gives the full text.
    EXPECT_TRUE(test::clippedTexts(*card).isEmpty());
    EXPECT_TRUE(test::hoverToolTip(*card).contains(localizedString(c.description)));
  }
}

// Reads the colour a label draws its text with. A missing label gives an invalid colour instead of
// a crash, so an equality check against a real tone fails. An inequality check would pass on it,
// so pair one with an equality check on the same label.
QColor ink(const QWidget& host, const char* name) {
  auto* label = host.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->palette().color(QPalette::WindowText) : QColor();
}

// A chooser built in one appearance shows the next one's inks.
TEST(NewVoiceChooser, InksFollowAnAppearanceChange) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  // Lets the stored appearance take effect before the chooser is built, so that it starts out in
  // the light inks.
  QApplication::processEvents();
  NewVoiceChooserOverlay chooser({[] {}, [] {}, [] {}});
  const QColor lightTitle = ink(chooser, "chooserTitle");
  EXPECT_EQ(lightTitle, adaptiveForegroundColor(currentColorScheme()));
  EXPECT_EQ(ink(chooser, "chooserSubtitle"), tones::secondaryText(ColorScheme::light));
  {
    // The chooser is not rebuilt in this block: the same labels must recolour themselves. When the
    // block ends, the guard gives the light appearance back.
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    QApplication::processEvents();
    // Without this stop, a switch that never took effect would show up as a string of confusing
    // ink failures.
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(ink(chooser, "chooserTitle"), adaptiveForegroundColor(ColorScheme::dark));
    EXPECT_NE(ink(chooser, "chooserTitle"), lightTitle);
    EXPECT_EQ(ink(chooser, "chooserSubtitle"), tones::secondaryText(ColorScheme::dark));
    // Its style sheet carries the colour, alpha rounded to a byte.
    const QColor description = ink(*chooser.card("cloneCard"), "cardDescription");
    // A QColor holds 16 bits per channel and its equality compares them all, so an alpha that went
    // through a byte can differ from the original tone. rgb() leaves alpha out and alpha() rounds
    // to 8 bits, so the two together compare what the style sheet can carry.
    EXPECT_EQ(description.rgb(), tones::secondaryText(ColorScheme::dark).rgb());
    EXPECT_EQ(description.alpha(), tones::secondaryText(ColorScheme::dark).alpha());
  }
  // Handles what the switch back to light has queued while the chooser still exists.
  QApplication::processEvents();
}

// Builds panels over one scripted view model, manual clock and settings store. The class has the
// same name as the workflow enum, so inside these tests the enum has to be written with its
// `app::` prefix. Panels are locals of the test bodies and are destroyed before the fixture they
// refer to.
class NewVoiceWorkflow : public testing::Test {
 protected:
  // Returns the panel sized but not shown, so a test can publish state before opening it and
  // decide when it appears. Just the close action is set, to count closings.
  std::unique_ptr<NewVoiceWorkflowOverlay> overlay(app::NewVoiceWorkflow workflow) {
    NewVoiceWorkflowOverlay::Actions actions;
    actions.close = [this] { ++closes_; };
    auto panel = std::make_unique<NewVoiceWorkflowOverlay>(
        workflow, fixture_.viewModel(), std::move(actions),
        VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
    panel->resize(1180, 790);
    return panel;
  }

  // Copies the current state, lets `edit` change the copy and sets it back whole. Fields the edit
  // leaves alone keep their values, including the error's presentation id, so an unrelated edit
  // publishes the same error again.
  template <typename Edit>
  void change(Edit edit) {
    core::SidecarDisplayState state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(std::move(state));
  }

  // The code and suggestion are fixed; the id and message vary. The id tells one presentation from
  // the next, and a message of nullopt stands for an error that has no text.
  void publishError(const QString& id, const std::optional<QString>& message) {
    change([&](core::SidecarDisplayState& state) {
      state.errorCode = QStringLiteral("voice_clone_name_required");
      state.errorMessage = message;
      state.suggestion = QStringLiteral("Enter a voice name.");
      state.errorPresentationID = id;
    });
  }

  test::UiFixture fixture_;
  // Counts the panel's close action; tests expect 0 where closing the nested library must leave
  // the panel open.
  int closes_ = 0;
};

TEST_F(NewVoiceWorkflow, HeaderNamesTheWorkflow) {
  auto clone = overlay(app::NewVoiceWorkflow::clone);
  EXPECT_EQ(clone->findChild<QLabel*>("workflowSymbol")->property("symbolName"),
            "waveform.badge.plus");
  EXPECT_EQ(clone->findChild<QLabel*>("workflowTitle")->text(),
            localizedString("voices.new_voice.method.clone_title"));
  EXPECT_EQ(clone->findChild<QLabel*>("workflowSubtitle")->text(),
            localizedString("voices.new_voice.workflow.clone_subtitle"));
  // The cast fails for another screen, which proves that the clone header stands over the clone
  // workspace.
  EXPECT_NE(qobject_cast<VoiceCloneWorkspaceView*>(clone->hostedWorkspace()), nullptr);
  auto design = overlay(app::NewVoiceWorkflow::design);
  EXPECT_EQ(design->findChild<QLabel*>("workflowSymbol")->property("symbolName"), "sparkles");
  EXPECT_EQ(design->findChild<QLabel*>("workflowTitle")->text(),
            localizedString("voices.new_voice.method.design_title"));
}

// The header and the error banner take a new appearance's inks while the panel is open.
TEST_F(NewVoiceWorkflow, InksFollowAnAppearanceChange) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  auto panel = overlay(app::NewVoiceWorkflow::design);
  EXPECT_EQ(ink(*panel, "workflowTitle"), adaptiveForegroundColor(ColorScheme::light));
  EXPECT_EQ(ink(*panel, "workflowSubtitle"), tones::secondaryText(ColorScheme::light));
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    QApplication::processEvents();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(ink(*panel, "workflowTitle"), adaptiveForegroundColor(ColorScheme::dark));
    EXPECT_EQ(ink(*panel, "workflowSubtitle"), tones::secondaryText(ColorScheme::dark));
    // This test publishes no error: the banner's labels exist and must take the new ink before the
    // banner is ever shown.
    EXPECT_EQ(ink(*panel, "errorSuggestion"), tones::secondaryText(ColorScheme::dark));
    // The banner's symbol takes the dark appearance's orange.
    EXPECT_EQ(panel->findChild<QLabel*>("errorSymbol")->property("ink").value<QColor>(),
              system_colors::orange());
    // orange() follows the current appearance, so the comparison above could match in either one.
    // The literal value pins it to the dark one.
    EXPECT_EQ(system_colors::orange(), QColor(255, 159, 10));
  }
  QApplication::processEvents();
}

TEST_F(NewVoiceWorkflow, BannerShowsOnlyNewPresentationsUntilClosed) {
  // Published before the panel is built, so "p0" is the presentation it finds at opening.
  publishError("p0", QStringLiteral("Old failure."));
  auto panel = overlay(app::NewVoiceWorkflow::clone);
  panel->show();
  // Present at opening: treated as closed.
  EXPECT_FALSE(panel->isErrorBannerShown());
  EXPECT_FALSE(panel->findChild<QWidget*>("workflowErrorBanner")->isVisible());
  // A new id, "p1", is what brings the banner up; the error code is the same as before.
  publishError("p1", QStringLiteral("Voice Clone needs a name before saving."));
  EXPECT_TRUE(panel->isErrorBannerShown());
  EXPECT_TRUE(panel->findChild<QWidget*>("workflowErrorBanner")->isVisible());
  // The code's texts of ours, not the published words.
  EXPECT_EQ(panel->errorBannerMessage(),
            localizedString("errors.sidecar.voice_clone_name_required.message"));
  EXPECT_EQ(panel->errorBannerSuggestion(),
            localizedString("errors.sidecar.voice_clone_name_required.suggestion"));
  EXPECT_NE(panel->errorBannerSuggestion(), "Enter a voice name.");
  panel->findChild<QAbstractButton*>("dismissError")->click();
  EXPECT_FALSE(panel->isErrorBannerShown());
  // Another change with the same presentation keeps it closed; a new one shows again.
  change([](core::SidecarDisplayState& s) { s.voiceCloneName = "x"; });
  EXPECT_FALSE(panel->findChild<QWidget*>("workflowErrorBanner")->isVisible());
  // The id is new, but without a message there is nothing to show, so the banner stays hidden.
  publishError("p2", std::nullopt);
  EXPECT_FALSE(panel->isErrorBannerShown());
  publishError("p3", QStringLiteral("Again."));
  EXPECT_TRUE(panel->findChild<QWidget*>("workflowErrorBanner")->isVisible());
}

// The notice slides down from above the top edge to 74 points while it fades in, and leaves the
// same way; the leaving banner no longer counts as the notice.
TEST_F(NewVoiceWorkflow, TheNoticeSlidesInAndOut) {
  // Animations must be on, or there would be no positions between start and end to observe.
  const ScopedAnimations animations(true);
  auto panel = overlay(app::NewVoiceWorkflow::clone);
  panel->resize(1180, 790);
  panel->show();
  // The 5 seconds run on the manual clock, which this test never advances, so the notice can leave
  // through dismissTopNotice() alone.
  panel->presentTopNotice("saved", OndaraAppNotice::Style::success, 5);
  // A guarded pointer, because the banner is deleted at the end of its way out and the test waits
  // for exactly that.
  QPointer<OndaraAppNoticeBanner> banner =
      panel->findChild<OndaraAppNoticeBanner*>("workflowNotice");
  ASSERT_NE(banner, nullptr);
  // Measured in the panel's coordinates, so the motion counts whichever widget between the two is
  // moved.
  const auto top = [&] { return banner->mapTo(panel.get(), QPoint(0, 0)).y(); };
  EXPECT_LT(top(), 74) << "it starts above its place";
  ASSERT_TRUE(core::test::spinUntil([&] { return top() == 74; }));
  panel->dismissTopNotice();
  // The name is given up at once although the widget still lives, so a lookup by name cannot
  // return a banner on its way out.
  EXPECT_EQ(panel->findChild<OndaraAppNoticeBanner*>("workflowNotice"), nullptr);
  ASSERT_FALSE(banner.isNull()) << "it leaves with its transition";
  EXPECT_TRUE(core::test::spinUntil([&] { return banner.isNull(); }));
}

// Worked on the manual clock: the first notice would end at 1600 ms. The second starts at 1000 ms
// and ends at 2600 ms. At 1700 ms a countdown left over from the first would have removed the
// second; at 2700 ms the second is gone by its own.
TEST_F(NewVoiceWorkflow, ASecondNoticeOutlivesTheFirstCountdown) {
  auto panel = overlay(app::NewVoiceWorkflow::clone);
  panel->show();
  panel->presentTopNotice("first", OndaraAppNotice::Style::warning, 1.6);
  const QUuid firstID = panel->topNotice()->id;
  fixture_.advance(1000ms);
  ASSERT_TRUE(panel->topNotice());
  panel->presentTopNotice("first", OndaraAppNotice::Style::warning, 1.6);
  EXPECT_NE(panel->topNotice()->id, firstID);  // a repeated message is a new notice
  fixture_.advance(700ms);                     // past the first one's end
  ASSERT_TRUE(panel->topNotice());
  EXPECT_EQ(panel->findChild<OndaraAppNoticeBanner*>("workflowNotice")->message(), "first");
  fixture_.advance(1000ms);
  EXPECT_FALSE(panel->topNotice());
  // A non-positive duration ends as soon as its task runs.
  panel->presentTopNotice("now", OndaraAppNotice::Style::success, -2);
  // Advancing by nothing still runs the tasks that are already due.
  fixture_.advance(0ms);
  EXPECT_FALSE(panel->topNotice());
  // Leaving the screen cancels the countdown.
  panel->presentTopNotice("kept", OndaraAppNotice::Style::info, 1.0);
  panel->hide();
  // Twice the notice's duration passes while the panel is hidden, and the notice is still there
  // because its countdown was dropped.
  fixture_.advance(2000ms);
  EXPECT_TRUE(panel->topNotice());
}

TEST_F(NewVoiceWorkflow, NestedLibraryOpensPerTaskAndKeepsTheDrafts) {
  change([](core::SidecarDisplayState& s) {
    s.voiceCloneName = QStringLiteral("Draft name");
    s.voiceCloneUploadedReferenceText = QStringLiteral("Draft text");
  });
  auto panel = overlay(app::NewVoiceWorkflow::clone);
  panel->show();
  // Without a task there is nothing to focus on, and no dialog opens.
  panel->openFocusedModelLibrary(std::nullopt);
  EXPECT_EQ(panel->nestedModelLibrary(), nullptr);
  panel->openFocusedModelLibrary(core::ModelLibraryTask::voiceDesign);
  QDialog* first = panel->nestedModelLibrary();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(panel->nestedModelLibraryTask(), core::ModelLibraryTask::voiceDesign);
  // Asking for the task already open must keep the same dialog, hence the comparison of pointers.
  // For another task, below, the test checks the task alone and leaves open whether the dialog is
  // reused.
  panel->openFocusedModelLibrary(core::ModelLibraryTask::voiceDesign);
  EXPECT_EQ(panel->nestedModelLibrary(), first);
  panel->openFocusedModelLibrary(core::ModelLibraryTask::transcription);
  EXPECT_EQ(panel->nestedModelLibraryTask(), core::ModelLibraryTask::transcription);
  panel->nestedModelLibrary()->reject();
  // Gives the rejected dialog's cleanup a turn before the panel is asked again.
  fixture_.spin();
  EXPECT_EQ(panel->nestedModelLibrary(), nullptr);
  EXPECT_EQ(closes_, 0);
  EXPECT_EQ(fixture_.viewModel().state().voiceCloneName, "Draft name");
  EXPECT_EQ(fixture_.viewModel().state().voiceCloneUploadedReferenceText, "Draft text");
}

TEST_F(NewVoiceWorkflow, TheDesignScreenSendsItsNoticeAndLibraryToThePanel) {
  core::TTSModelOption vox;
  vox.id = QStringLiteral("voxcpm");
  vox.displayName = QStringLiteral("VoxCPM");
  vox.task = core::ModelLibraryTask::voiceDesign;
  // Not being downloaded is what makes choosing this model lead to a notice and then the library,
  // instead of a plain selection.
  vox.status = core::ModelStatus::notDownloaded;
  fixture_.viewModel().applyModels({vox});
  fixture_.viewModel().setVoiceDesignInstructions(QStringLiteral("Draft description"));
  auto panel = overlay(app::NewVoiceWorkflow::design);
  panel->show();
  fixture_.spin();
  auto* design = qobject_cast<VoiceDesignWorkspaceView*>(panel->hostedWorkspace());
  ASSERT_NE(design, nullptr);
  design->selectOriginModel(QStringLiteral("voxcpm"));
  ASSERT_TRUE(panel->topNotice().has_value());
  EXPECT_EQ(panel->topNotice()->style, OndaraAppNotice::Style::warning);
  // The notice comes first and the library follows after a delay, so right after the selection
  // there must be no dialog.
  EXPECT_EQ(panel->nestedModelLibrary(), nullptr);
  fixture_.clock().advance(std::chrono::milliseconds(1350));
  fixture_.spin();
  ASSERT_NE(panel->nestedModelLibrary(), nullptr);
  EXPECT_EQ(panel->nestedModelLibraryTask(), core::ModelLibraryTask::voiceDesign);
  EXPECT_EQ(closes_, 0);
  EXPECT_EQ(fixture_.viewModel().state().voiceDesignInstructions, "Draft description");
}

// A save that ends after the panel closed reaches no panel: its notice shows on the open panel
// only (the closed one is freed memory by then).
TEST_F(NewVoiceWorkflow, ASaveEndingAfterThePanelClosedLeavesThePanelAlone) {
  // With the confirmation switched off, the click on save starts the save directly, with no
  // question in between.
  fixture_.defaults().setValue(QString::fromLatin1(core::OndaraSettingKeys::voiceCloneConfirmation),
                               false);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString sample = folder.filePath(QStringLiteral("sample.wav"));
  core::test::writeToneWav(sample, 7.0);
  // Counts notice hosts over all widgets of the application, because a panel that has been
  // destroyed can no longer be asked.
  const auto noticeHosts = [] {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
      count += widget->objectName() == QLatin1String("workflowNoticeHost") ? 1 : 0;
    }
    return count;
  };
  // The open pass runs first and shows that this save does produce a notice; without it, finding
  // none in the second pass would prove little. That panel is destroyed at the end of its pass, so
  // it adds nothing to the later count.
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closed during the save" : "open");
    fixture_.viewModel().setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(sample));
    fixture_.viewModel().setVoiceCloneUploadedReferenceText(QStringLiteral("The words."));
    auto panel = overlay(app::NewVoiceWorkflow::clone);
    panel->show();
    auto* clone = qobject_cast<VoiceCloneWorkspaceView*>(panel->hostedWorkspace());
    ASSERT_NE(clone, nullptr);
    // The sample is read asynchronously; its 7 seconds must be known before the save button is
    // checked.
    ASSERT_TRUE(fixture_.settle([&] { return clone->uploadedReferenceAudioDuration() == 7.0; }));
    clone->nameField()->setText(closes ? QStringLiteral("Late") : QStringLiteral("Early"));
    // The scripted answer arrives after 500 ms of manual time, which leaves a gap in which the
    // panel can be closed while the save runs.
    fixture_.fake().saveVoiceCloneScript.pushValue(
        core::test::managedVoice(closes ? "cloned:late" : "cloned:early"), 500ms);
    auto* save = clone->findChild<QAbstractButton*>(QStringLiteral("saveVoice"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_TRUE(fixture_.settle([&] { return fixture_.viewModel().state().isSavingVoiceClone; }));
    // Destroys the panel and its widgets, so `clone` and `save` must not be used after this line
    // in the closing pass.
    if (closes) panel.reset();
    fixture_.advance(500ms);
    // The view model must finish the save in both passes, whether or not a panel is left.
    ASSERT_TRUE(fixture_.settle([&] { return !fixture_.viewModel().state().isSavingVoiceClone; }));
    fixture_.spin();
    if (closes) {
      EXPECT_EQ(noticeHosts(), 0);
    } else {
      ASSERT_TRUE(panel->topNotice().has_value());
      EXPECT_EQ(panel->topNotice()->style, OndaraAppNotice::Style::success);
    }
  }
}

}  // namespace
}  // namespace ondara::app
