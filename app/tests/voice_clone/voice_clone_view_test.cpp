// The voice clone screen offscreen over the scripted engine, with a file-backed capture input
// on the manual clock and a scripted open panel: the record flow and its locked mode picker, the
// upload's measured duration, the save flow (duplicate notice, confirmation, success notice), the
// managed-folder rule for the confirmation and the deletion, the name draft, and the fill button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/reference_playback_button.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/voice_view_model_fixture.hpp"
#include "support/wav_fixture.hpp"
#include "support/press_shape.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;

// One call of the presentTopNotice callback, as the fixture recorded it. The fields stand in the
// order of the callback's arguments because screen() fills them by position.
struct Notice {
  QString message;
  OndaraAppNotice::Style style;
  double seconds;
};

// The model, the manual clock, the defaults, the capture input, the open panel and the scripted
// engine come from the base fixture. Each test holds its screen in a local, so the screen is gone
// before the fixture members its callbacks write to.
class VoiceCloneView : public core::test::VoiceViewModelTest {
 protected:
  // Builds a shown screen on the fixture's model and hands it to the caller, who owns it. Whatever
  // must be in place when the screen first appears, such as a language or an uploaded file, is set
  // on the model before this call.
  std::unique_ptr<VoiceCloneWorkspaceView> screen() {
    VoiceWorkspaceHostActions host;
    host.presentTopNotice = [this](const QString& message, OndaraAppNotice::Style style,
                                   double seconds) {
      // Recorded instead of shown, so a test can read the number, order, style and duration of the
      // notices.
      notices_.push_back({message, style, seconds});
    };
    host.useVoiceInSpeech = [this](const QString& id, bool) { used_.push_back(id); };
    // The screen gets the fixture's clock and defaults, so a test moves the elapsed time with
    // clock().advance and switches settings through defaults_.
    auto view = std::make_unique<VoiceCloneWorkspaceView>(
        *model_, std::move(host), VoiceScreenEnvironment{&clock(), &defaults_});
    view->resize(1180, 760);
    view->show();
    return view;
  }
  // Asks the model again at every call, so a condition passed to spinUntil sees each change. A
  // test that wants another state copies this one, edits the copy and gives it to setState.
  const core::SidecarDisplayState& state() const { return model_->state(); }
  // Looks a descendant up by object name and type. The result is null when the name is missing or
  // belongs to a widget of another type, which is also how a test shows that a control is absent.
  template <typename Widget = QAbstractButton>
  Widget* find(VoiceCloneWorkspaceView& view, const QString& name) {
    return view.findChild<Widget*>(name);
  }
  // The microphone input plays 44.1 kHz files.
  QString tone(const QString& name, double seconds, int rate = 24000) {
    // The default rate serves uploads and system audio; a call that feeds the microphone passes
    // 44100.
    const QString path = home_.file(name);
    core::test::writeToneWav(path, seconds, rate);
    return path;
  }
  // Delivers what is queued; what the measuring thread brings is waited for with spinUntil.
  void spin() { core::test::drainEvents(); }

  // Grows through the whole test without being cleared, so a later notice is checked by its index
  // and the total count.
  std::vector<Notice> notices_;
  QStringList used_;
};

// The parts built once with the screen (the details card's labels, the transcript's prompt) take
// a new appearance's inks.
TEST_F(VoiceCloneView, PartsBuiltOnceFollowAnAppearanceChange) {
  // A named local, so this setting lives to the end of the test, while the dark one below lives
  // only for its block.
  const test::StoredAppearance light(AppAppearanceMode::light);
  spin();
  auto view = screen();
  spin();
  // Finds a label by its shown text and reads its ink. With no such label it returns an invalid
  // colour, which equals no real tone, so a missing label fails the comparison instead of
  // crashing.
  const auto ink = [&view](const QString& text) {
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (label->text() == text) return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  const QString nameLabel = localizedString(QStringLiteral("voice_clone.field.name"));
  const QString tipText = localizedString(QStringLiteral("voice_clone.tips.clean_sample"));
  const QColor before = ink(nameLabel);
  EXPECT_EQ(before, tones::secondaryText(ColorScheme::light));
  // Looks the label up again at each call, so the value read is the one on screen at that moment.
  const auto warningInk = [this, &view] {
    auto* warning = find<QLabel>(*view, "approvalWarning");
    return warning ? warning->palette().color(QPalette::WindowText) : QColor();
  };
  const QColor lightOrange = warningInk();
  // orange() is asked again at every comparison because its value follows the current appearance.
  // The kept light value serves the last check of the dark block, which a label stuck on its old
  // ink would fail.
  EXPECT_EQ(lightOrange, system_colors::orange());
  // The tips card stays the same widget: it restyles in place.
  QPointer<QWidget> tips = find<QWidget>(*view, "tipsCard");
  ASSERT_TRUE(tips);
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    // The change reaches the widgets through queued events, so they are delivered before any ink
    // is read.
    spin();
    // Stops the test if the scheme did not switch, since the comparisons below would then mean
    // nothing.
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(ink(nameLabel), tones::secondaryText(ColorScheme::dark));
    // Guards against the two schemes sharing one tone, in which case the check above could not
    // tell an updated label from an old one.
    EXPECT_NE(ink(nameLabel), before);
    // A QPointer clears itself when its widget is destroyed, so a card that was rebuilt would fail
    // here.
    EXPECT_TRUE(tips);
    EXPECT_EQ(ink(tipText), tones::secondaryText(ColorScheme::dark));
    // The card's title takes the full ink, unlike its tips, which take the secondary tone.
    EXPECT_EQ(ink(localizedString(QStringLiteral("voice_clone.tips.title"))), currentInk());
    auto* prompt = find<QLabel>(*view, "transcriptPlaceholder");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
    auto* gender = find<SymbolButton>(*view, "genderMenu");
    ASSERT_NE(gender, nullptr);
    EXPECT_EQ(gender->look().symbolColor, tones::secondaryText(ColorScheme::dark));
    EXPECT_EQ(warningInk(), system_colors::orange());
    EXPECT_NE(warningInk(), lightOrange);
  }
  // Delivers what the end of the dark block queued while the screen still exists.
  spin();
}

// The left column scrolls under a scroller that floats over its cards, which keep the width.
TEST_F(VoiceCloneView, TheLeftColumnScrollerFloatsOverItsCards) {
  auto view = screen();
  // Only the height shrinks; the width stays at 1180, so the column overflows downwards.
  view->resize(1180, 360);
  spin();
  auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("leftColumnScroll"));
  ASSERT_NE(scroll, nullptr);
  // With no bar on show the width checks below would hold trivially, so its visibility is required
  // first.
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the column overflows 360 points";
  // A bar that takes up space narrows the viewport by its own width. Equal widths mean that it
  // lies over the content.
  EXPECT_EQ(scroll->viewport()->width(), scroll->width());
  EXPECT_EQ(scroll->widget()->width(), scroll->width());
}

// A chip toggles its tag and stays the same chip, checked and coloured by the stored tags.
TEST_F(VoiceCloneView, StyleTagChipsToggleInPlace) {
  auto view = screen();
  spin();
  // Guarded pointers, so a chip that is rebuilt after a click shows up as null in the steps below.
  QPointer<QAbstractButton> deep = find(*view, "tag:Deep");
  QPointer<QAbstractButton> calm = find(*view, "tag:Calm");
  ASSERT_TRUE(deep && calm);
  // Each step clicks one chip and names the stored tags expected afterwards: Deep gives "Deep",
  // Calm makes it "Deep, Calm", and a second click on Deep leaves "Calm". The table points at the
  // guarded pointers, so a lost chip is noticed in the step that lost it.
  const struct {
    QPointer<QAbstractButton>* chip;
    const char* stored;
  } steps[] = {{&deep, "Deep"}, {&calm, "Deep, Calm"}, {&deep, "Calm"}};
  for (const auto& step : steps) {
    (*step.chip)->click();
    spin();
    EXPECT_EQ(state().voiceCloneStyleTags, step.stored);
    ASSERT_TRUE(deep && calm) << step.stored;
    EXPECT_EQ(find(*view, "tag:Deep"), deep.data());
    // Both chips are checked after every click, so a click that also changed the other chip is
    // caught. The cast gives access to look(), which QAbstractButton does not have.
    for (auto* chip : {static_cast<SymbolButton*>(deep.data()),
                       static_cast<SymbolButton*>(calm.data())}) {
      // mid(4) drops the "tag:" prefix, so "tag:Calm" is searched as "Calm" and found in "Deep,
      // Calm". A plain substring search is enough because neither of the two names contains the
      // other.
      const bool selected = QString::fromLatin1(step.stored)
                                .contains(chip->objectName().mid(4));
      EXPECT_EQ(chip->isChecked(), selected) << step.stored;
      EXPECT_EQ(chip->look().fill, selected ? withOpacity(currentAccentColor(), 0.95)
                                            : withOpacity(currentInk(), 0.04))
          << step.stored;
    }
  }
}

// Speech generating elsewhere publishes the state several times a second: an open menu stays
// open and the controls stay the ones the pointer is on.
TEST_F(VoiceCloneView, OpenMenusAndControlsLiveThroughOtherChanges) {
  // Fixes the starting choice, so the row picked further down is certain to be a different
  // language.
  model_->setVoiceCloneLanguage(QStringLiteral("English"));
  auto view = screen();
  spin();
  QPointer<QAbstractButton> language = find(*view, "languageMenu");
  QPointer<QMenu> menu = find<QMenu>(*view, "languageMenu.menu");
  ASSERT_TRUE(language && menu);
  // The actions' own pointers are kept, so a later comparison holds only for the same rows in the
  // same order, not for rebuilt rows with equal texts.
  const QList<QAction*> rows = menu->actions();
  // The gender menu must stay first in this list: the last check of the test reads it as
  // controls[0].
  QList<QPointer<QWidget>> controls;
  for (const char* name : {"genderMenu", "mode:record", "chooseUpload", "saveVoice", "randomName",
                           "tipsCard"}) {
    QWidget* control = find<QWidget>(*view, QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    controls.append(control);
  }
  language->click();
  spin();
  ASSERT_TRUE(menu->isVisible());
  // Publishes the whole state with progress 0.25, 0.5 and 0.75. Each value differs from the one
  // before, so every pass is a real change, though of a field that belongs to speech generation.
  for (int tick = 1; tick <= 3; ++tick) {
    core::SidecarDisplayState other = state();
    // Only this field differs from the current state; the clone fields keep their values, so
    // nothing in the screen has a reason to be replaced.
    other.speechSegmentsJobProgress = 0.25 * tick;
    model_->setState(other);
    spin();
  }
  ASSERT_TRUE(language && menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->actions(), rows);
  for (const QPointer<QWidget>& control : controls) {
    // The guarded pointer shows that the old widget still lives; the lookup by name then shows
    // that no replacement has been put in front of it.
    ASSERT_TRUE(control);
    EXPECT_EQ(find<QWidget>(*view, control->objectName()), control.data());
  }
  // The rows are triggered directly from here on, which needs no open popup.
  menu->hide();
  // A choice is shown on the same button and rows; only its row draws the check mark, at the
  // row's trailing end, and no row is a check box.
  QString other;
  // Takes the first language row other than English from the menu itself, so the test does not
  // depend on which languages are listed. The prefix leaves out separators and the row for more
  // languages.
  for (QAction* row : rows) {
    if (row->objectName().startsWith("language:") && row->objectName() != "language:English") {
      other = row->objectName();
      break;
    }
  }
  ASSERT_FALSE(other.isEmpty());
  // Triggers the action as a choice from the menu would, without needing a position on screen.
  menu->findChild<QAction*>(other)->trigger();
  spin();
  EXPECT_EQ(find(*view, "languageMenu"), language.data());
  EXPECT_EQ(menu->actions(), rows);
  for (QAction* row : menu->actions()) {
    SCOPED_TRACE(row->objectName().toStdString());
    EXPECT_FALSE(row->isCheckable());
    // The check mark is painted by the row's widget. As a character in the text it would shift the
    // title and be read out as part of it.
    EXPECT_FALSE(row->text().contains(QChar(0x2713)));
    if (row->objectName() == "moreLanguages") {
      // The row that leads on to the other languages ends in the chevron symbol.
      auto* item = qobject_cast<QWidgetAction*>(row);
      ASSERT_NE(item, nullptr);
      // defaultWidget() returns a plain QWidget, so the cast also proves that the row is drawn by
      // the entry type whose mark and title areas are measured here.
      const auto* entry = dynamic_cast<const CheckedMenuEntry*>(item->defaultWidget());
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->markSymbol(), QStringLiteral("chevron.right"));
      // The chevron takes the place of the check mark here, so this row reports itself checked
      // without being the chosen language.
      EXPECT_TRUE(entry->isChecked());
      EXPECT_FALSE(row->text().contains(QChar(0x203A)));
      // The mark must end in the last quarter of the row: in an entry 200 wide, its right edge
      // must lie beyond 150.
      EXPECT_GT(entry->markRect().right(), entry->width() * 3 / 4);
      continue;
    }
    if (!row->objectName().startsWith("language:")) continue;
    auto* item = qobject_cast<QWidgetAction*>(row);
    ASSERT_NE(item, nullptr);
    const auto* entry = dynamic_cast<const CheckedMenuEntry*>(item->defaultWidget());
    ASSERT_NE(entry, nullptr);
    // Exactly the triggered row is checked, so the earlier choice, English, must have lost its
    // mark.
    EXPECT_EQ(entry->isChecked(), row->objectName() == other);
    EXPECT_EQ(entry->markWeight(), QFont::Normal);
    // Positions are compared only for the chosen row, the one language row that draws a mark.
    if (entry->isChecked()) {
      EXPECT_GT(entry->markRect().left(), entry->titleRect().right());
      EXPECT_GT(entry->markRect().right(), entry->width() * 3 / 4);
    }
  }
  // The change comes from the model instead of a click. The button must take the new text and
  // still be the same object.
  model_->setVoiceCloneGender(QStringLiteral("Female"));
  spin();
  EXPECT_EQ(static_cast<SymbolButton*>(find(*view, "genderMenu"))->look().text,
            localizedString(cloneGenderLabelKey(QStringLiteral("Female"))));
  EXPECT_EQ(find<QWidget>(*view, "genderMenu"), controls[0].data());
}

// Follows one take from entering record mode to a sample that can be saved, checking at each stage
// what the mode picker, the guidance and the save button allow.
TEST_F(VoiceCloneView, RecordFlowLocksTheModePickerAndShowsTheTake) {
  model_->setVoiceCloneLanguage(QStringLiteral("English"));
  auto view = screen();
  view->selectInputMode(VoiceCloneInputMode::record);
  // Entering record mode fills the reading text and the note.
  EXPECT_EQ(state().voiceCloneRecordedReferenceText, *suggestedReadingText("English"));
  EXPECT_EQ(state().voiceCloneSourceAudioNote, "Recorded in Ondara Voice Clone.");
  EXPECT_EQ(find<QLabel>(*view, "readingTitle")->text(),
            localizedString("voice_clone.record.read_this_text"));
  // The editor shows the text of the selected source, so the suggested reading text appears in it
  // as soon as record mode is entered.
  EXPECT_EQ(view->transcriptEditor()->toPlainText(), *suggestedReadingText("English"));

  // The file lasts 9 seconds and the clock moves only 7, so the stop button ends the take before
  // the input runs out.
  capture_.setMicrophoneFile(tone("mic.wav", 9.0, 44100));
  find(*view, "startRecording")->click();
  // The capture starts asynchronously, so the flag is waited for; if it does not come, the model's
  // error message is printed.
  ASSERT_TRUE(core::test::spinUntil([&] { return state().isRecordingVoiceClone; }))
      << state().errorMessage.value_or("").toStdString();
  spin();
  for (const char* mode : {"mode:upload", "mode:record", "mode:systemAudio"}) {
    EXPECT_FALSE(find(*view, mode)->isEnabled()) << mode;
  }
  // Asks for the mode directly, past the disabled buttons. The view must refuse as well, because a
  // change of mode during a take would swap the source under it.
  view->selectInputMode(VoiceCloneInputMode::upload);
  EXPECT_EQ(view->inputMode(), VoiceCloneInputMode::record);
  EXPECT_FALSE(find(*view, "saveVoice")->isEnabled());
  // The clock alone decides the length: 7000 ms shows as "7.0s", with one decimal, both on the
  // running label and on the finished sample.
  clock().advance(7000ms);
  spin();
  EXPECT_EQ(view->elapsedText(), localizedString("voice_clone.record.stop") + " \u00B7 7.0s");
  find(*view, "stopRecording")->click();
  // Stopping is asynchronous too; the status and the guidance are read only after the flag has
  // dropped and its events are delivered.
  ASSERT_TRUE(core::test::spinUntil([&] { return !state().isRecordingVoiceClone; }));
  spin();
  EXPECT_EQ(find<QLabel>(*view, "sampleStatus")->text(),
            localizedString("voice_clone.status.ready") + " \u00B7 7.0s");
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.in_range");
  EXPECT_TRUE(find(*view, "mode:upload")->isEnabled());
  // Without a name nothing can be saved; with one it can.
  EXPECT_FALSE(find(*view, "saveVoice")->isEnabled());
  // The name was the last thing missing: the take is 7.0 seconds, within range, and the reading
  // text already serves as its transcript.
  QTest::keyClicks(view->nameField(), "Morning take");
  EXPECT_TRUE(view->canSave());
  EXPECT_TRUE(find(*view, "saveVoice")->isEnabled());
  // Typing stays a draft until a commit.
  EXPECT_EQ(state().voiceCloneName, QString());
  // Switching to an empty upload keeps the take for later.
  view->selectInputMode(VoiceCloneInputMode::upload);
  // The guidance describes the source of the shown mode, so the upload mode reports no audio
  // although a usable take exists.
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.upload_no_audio");
  EXPECT_NE(find(*view, "chooseUpload"), nullptr);
  view->selectInputMode(VoiceCloneInputMode::record);
  // The guidance returns without a new recording, which shows that the take was kept.
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.in_range");
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
 public:
  // Set back to zero by the test just before the stretch it wants to observe.
  int paints = 0;

 protected:
  // Sees each event before the watched widget does. Returning false passes the event on, so the
  // widget still paints as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Leaving the screen (another module shown) stops the elapsed label's and the fill indicator's
// loops; coming back while the recording or the fill still runs starts them again.
TEST_F(VoiceCloneView, ElapsedLabelAndFillIndicatorRunAgainWhenTheScreenShowsAgain) {
  model_->setVoiceCloneLanguage(QStringLiteral("English"));
  auto view = screen();
  view->selectInputMode(VoiceCloneInputMode::record);
  capture_.setMicrophoneFile(tone("mic.wav", 9.0, 44100));
  find(*view, "startRecording")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return state().isRecordingVoiceClone; }))
      << state().errorMessage.value_or("").toStdString();
  spin();
  const QString stop = localizedString("voice_clone.record.stop");
  // The label shows 2.0s before the screen is hidden, which gives the later readings a known
  // start.
  clock().advance(2000ms);
  spin();
  EXPECT_EQ(view->elapsedText(), stop + " \u00B7 2.0s");
  view->hide();
  spin();
  view->show();
  spin();
  // One more second gives 3.0s, so the label counts from the start of the take and not from the
  // moment the screen came back.
  clock().advance(1000ms);
  spin();
  EXPECT_EQ(view->elapsedText(), stop + " \u00B7 3.0s");
  // A second step, to 3.5s, shows that the loop keeps running: a single refresh on showing would
  // have left the label behind.
  clock().advance(500ms);
  spin();
  EXPECT_EQ(view->elapsedText(), stop + " \u00B7 3.5s");
  find(*view, "stopRecording")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !state().isRecordingVoiceClone; }));
  spin();

  // The running fill is put into a copied state, so the indicator appears without any engine work.
  core::SidecarDisplayState filling = state();
  filling.isAutoFillingVoiceCloneTranscript = true;
  model_->setState(filling);
  spin();
  auto* indicator = find<QWidget>(*view, "fillIndicator");
  ASSERT_NE(indicator, nullptr);
  PaintCounter counter;
  indicator->installEventFilter(&counter);
  view->hide();
  spin();
  view->show();
  spin();
  // The event filter sits on this one object, so the count means something only if the indicator
  // was not replaced.
  ASSERT_EQ(find<QWidget>(*view, "fillIndicator"), indicator);
  // Discards the paints caused by showing the screen again; from here on only the indicator's own
  // loop should add any.
  counter.paints = 0;
  // Three steps of 160 ms with events delivered after each, so a timer armed by one step can fire
  // in the next.
  for (int tick = 0; tick < 3; ++tick) {
    clock().advance(160ms);
    spin();
  }
  EXPECT_TRUE(core::test::spinUntil([&] { return counter.paints > 0; }));
  // The counter is declared after the screen and is therefore destroyed before it, so it is taken
  // off first.
  indicator->removeEventFilter(&counter);
}

// Destroys the screen in the middle of a capture, once for the microphone and once for system
// audio, then repeats it with a capture started outside the screen.
TEST_F(VoiceCloneView, TheScreenThatStartedACaptureEndsItWhenItGoes) {
  capture_.setMicrophoneFile(tone("mic.wav", 9.0, 44100));
  capture_.setSystemAudioFile(tone("monitor.wav", 9.0));
  for (const char* button : {"startRecording", "startCapture"}) {
    SCOPED_TRACE(button);
    auto view = screen();
    // Compared as a std::string because two char pointers would compare addresses and not text.
    view->selectInputMode(button == std::string("startCapture") ? VoiceCloneInputMode::systemAudio
                                                                : VoiceCloneInputMode::record);
    spin();
    ASSERT_NE(find(*view, button), nullptr);
    find(*view, button)->click();
    ASSERT_TRUE(core::test::spinUntil([&] { return state().isRecordingVoiceClone; }))
        << state().errorMessage.value_or("").toStdString();
    clock().advance(3000ms);
    spin();
    // The screen goes while its capture is three seconds in; nothing else asks for a stop.
    view.reset();
    // Ending is asynchronous, and both the model's flag and the recording service must be idle.
    // The next pass would otherwise start its capture on top of a running one.
    ASSERT_TRUE(core::test::spinUntil([&] {
      return !state().isRecordingVoiceClone && !model_->voiceCloneRecordingService().isRecording();
    }));
  }
  // A capture another screen started is not this one's to end.
  auto bystander = screen();
  // Started on the model itself, so the screen on show has no part in it.
  core::test::runTask(model_->startVoiceCloneRecording());
  ASSERT_TRUE(state().isRecordingVoiceClone);
  bystander.reset();
  spin();
  // The flag and the service are both checked, so neither may have been stopped behind the other.
  EXPECT_TRUE(state().isRecordingVoiceClone);
  EXPECT_TRUE(model_->voiceCloneRecordingService().isRecording());
  // The test started this capture, so it ends it too instead of leaving it running into teardown.
  core::test::runTask(model_->stopVoiceCloneRecording());
}

// Takes the upload through three files in turn: one that cannot be decoded, one of 7 seconds and
// one of 30. The guidance has to follow the length of the current file.
TEST_F(VoiceCloneView, UploadDurationIsMeasuredAndAnUndecodableFileBlocksSaving) {
  auto view = screen();
  openPanel_.answer = home_.file("notes.wav");
  // The name ends in .wav but the content is plain text, so the choice is accepted while no length
  // can be measured.
  home_.write("notes.wav", "not audio at all");
  find(*view, "chooseUpload")->click();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return state().voiceCloneUploadedAudioURL.has_value(); }));
  spin();
  // An unknown length is an empty optional, and the guidance then treats the upload as if it had
  // no audio.
  EXPECT_FALSE(view->uploadedReferenceAudioDuration());
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.upload_no_audio");
  ASSERT_NE(find<QLabel>(*view, "approvalWarning"), nullptr);
  // isHidden() reads the label's own flag, so the answer does not depend on whether the widgets
  // around it are visible.
  EXPECT_FALSE(find<QLabel>(*view, "approvalWarning")->isHidden());

  // Choosing again replaces the file; the new length arrives from the measuring thread.
  openPanel_.answer = tone("sample.wav", 7.0);
  // Removing the sample brings the choose button back. The events are delivered in between so that
  // the next lookup finds it.
  find(*view, "deleteSample")->click();
  spin();
  find(*view, "chooseUpload")->click();
  // An empty optional does not equal 7.0, so this waits until a length has really arrived.
  ASSERT_TRUE(core::test::spinUntil([&] { return view->uploadedReferenceAudioDuration() == 7.0; }));
  spin();
  EXPECT_EQ(view->guidanceKey(), "voice_clone.guidance.in_range");
  ASSERT_NE(find<QLabel>(*view, "approvalWarning"), nullptr);
  EXPECT_TRUE(find<QLabel>(*view, "approvalWarning")->isHidden());

  // A longer file in its place: the old file's length is never shown for it (the measuring
  // thread may already have answered by the time the view is read).
  model_->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(tone("long.wav", 30.0)));
  // Holds for an empty length as well as for 30.0, so the outcome does not depend on how fast the
  // measuring thread is.
  EXPECT_NE(view->uploadedReferenceAudioDuration(), std::optional<double>(7.0));
  EXPECT_NE(view->guidanceKey(), "voice_clone.guidance.in_range");
  ASSERT_TRUE(
      core::test::spinUntil([&] { return view->uploadedReferenceAudioDuration() == 30.0; }));
  spin();
  // A measured length is not enough by itself: 7.0 was in range, 30.0 is not.
  EXPECT_NE(view->guidanceKey(), "voice_clone.guidance.in_range");
}

// A long file name stays on one line, cut at its end, and does not widen the row; the level bars
// are not offered to assistive technology; the summary labels are 72 wide and wrap a longer text.
TEST_F(VoiceCloneView, LongNamesStayInsideTheirRowsAndTheBarsAreSilent) {
  // Stored before the screen is built and kept for the whole test, so its texts are German from
  // the start.
  test::StoredLanguage german(AppLanguage::german);
  auto view = screen();
  // With the extension the name has 164 characters, which is wider than its row can show.
  const QString name = QString(160, QLatin1Char('n')) + QStringLiteral(".wav");
  model_->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(tone(name, 7.0)));
  spin();
  auto* title = find<ElidingLabel>(*view, "sampleTitle");
  ASSERT_NE(title, nullptr);
  // text() still returns the whole name; only what is drawn is cut.
  EXPECT_EQ(title->text(), name);
  EXPECT_TRUE(title->isElided());
  EXPECT_LT(find<QWidget>(*view, "sampleRow")->width(), view->width());

  // Records that at least one label really needed a second line; without that, the wrapping check
  // would never have been put to use.
  bool wrapped = false;
  for (const char* row : {"voice", "audio", "script", "binding", "next_step"}) {
    SCOPED_TRACE(row);
    auto* label = find<QLabel>(*view, QStringLiteral("summaryLabel:") + row);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->width(), 72);
    EXPECT_TRUE(label->wordWrap());
    // A text wider than 72 on one line has to make its label taller than a single line of its
    // font.
    if (label->fontMetrics().horizontalAdvance(label->text()) > 72) {
      EXPECT_GT(label->height(), label->fontMetrics().height());
      wrapped = true;
    }
  }
  EXPECT_TRUE(wrapped) << "no German summary label is longer than 72";

  // The level bars belong to record mode, so they are looked up only after the switch.
  view->selectInputMode(VoiceCloneInputMode::record);
  spin();
  auto* bars = find<QWidget>(*view, "streamingWaveform");
  ASSERT_NE(bars, nullptr);
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(bars);
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(element->state().invisible);
  EXPECT_EQ(element->role(), QAccessible::NoRole);
}

TEST_F(VoiceCloneView, TheWholeEmptyUploadPanelChoosesAFile) {
  auto view = screen();
  spin();
  QWidget* panel = find<QWidget>(*view, "samplePanel");
  QWidget* prompt = find<QWidget>(*view, "chooseUpload");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(prompt, nullptr);
  // The edge of the panel, outside the prompt button; the cut-off corner is no part of it.
  const QPoint edge(3, panel->height() / 2);
  // The click point must lie outside the prompt, or the test would say nothing about the panel
  // around it.
  ASSERT_FALSE(prompt->geometry().contains(edge));
  EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
  // One point from the left and two from the bottom lies in the corner that the rounded shape cuts
  // off.
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(1, panel->height() - 2));
  spin();
  // The open panel records each request, so an empty record proves that the corner press asked for
  // nothing.
  EXPECT_FALSE(openPanel_.lastRequest.has_value());
  // From here on an opened panel has a file to return, so the same kind of click further in fills
  // the upload.
  openPanel_.answer = tone("corner.wav", 6.0);
  QTest::mouseClick(panel, Qt::LeftButton, {}, edge);
  ASSERT_TRUE(
      core::test::spinUntil([&] { return state().voiceCloneUploadedAudioURL.has_value(); }));
  spin();
  // With a file the panel is no button any more.
  QWidget* filled = find<QWidget>(*view, "samplePanel");
  ASSERT_NE(filled, nullptr);
  EXPECT_NE(filled->cursor().shape(), Qt::PointingHandCursor);
  // A different file is on offer now. If the filled panel still opened the chooser, the upload
  // would change to other.wav, which the last check would notice.
  openPanel_.answer = tone("other.wav", 8.0);
  QTest::mouseClick(filled, Qt::LeftButton, {}, QPoint(3, filled->height() - 3));
  spin();
  EXPECT_EQ(state().voiceCloneUploadedAudioURL->fileName(), QStringLiteral("corner.wav"));
}

// The name of an icon button must come from its caption, or a screen reader would speak the
// symbol's name. The start, stop and delete buttons are each checked in the state that shows them.
TEST_F(VoiceCloneView, RecorderButtonsReadTheirCaptionsNotTheirSymbols) {
  const struct {
    VoiceCloneInputMode mode;
    const char* button;
    const char* key;
  } cases[] = {
      {VoiceCloneInputMode::record, "startRecording", "voice_clone.record.start"},
      {VoiceCloneInputMode::systemAudio, "startCapture", "voice_clone.system_audio.start"},
  };
  capture_.setMicrophoneFile(tone("mic.wav", 9.0, 44100));
  auto view = screen();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.button);
    // Each start button is looked up in its own mode, after the events that build that mode's
    // recorder have been delivered.
    view->selectInputMode(row.mode);
    spin();
    ASSERT_NE(find(*view, row.button), nullptr);
    EXPECT_EQ(find(*view, row.button)->accessibleName(), localizedString(row.key));
  }
  view->selectInputMode(VoiceCloneInputMode::record);
  find(*view, "startRecording")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return state().isRecordingVoiceClone; }));
  spin();
  EXPECT_EQ(find(*view, "stopRecording")->accessibleName(),
            localizedString("voice_clone.record.stop"));
  // Six seconds of clock time give the take some length before the stop, after which the delete
  // button appears.
  clock().advance(6000ms);
  find(*view, "stopRecording")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !state().isRecordingVoiceClone; }));
  spin();
  EXPECT_EQ(find(*view, "deleteSample")->accessibleName(),
            localizedString("voice_clone.action.delete"));
}

// Runs the save twice: first with a name that is already taken, which ends in a warning, then with
// a free one, which goes through the confirmation to the engine and back.
TEST_F(VoiceCloneView, SaveFlowWarnsOfDuplicatesConfirmsAndSaves) {
  core::VoiceAsset ryan = core::test::edited(
      core::test::managedVoice("preset-ryan", core::VoiceSourceType::preset),
      [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Ryan"); });
  // The existing voice is in the library before the screen opens, so its name is already taken at
  // the first save.
  model_->applyVoiceAssets({ryan});
  const QString sample = tone("sample.wav", 7.0);
  model_->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(sample));
  auto view = screen();
  // Saving stays blocked until the length is known, so the test waits for it before touching the
  // other fields.
  ASSERT_TRUE(core::test::spinUntil([&] { return view->uploadedReferenceAudioDuration() == 7.0; }));
  view->transcriptEditor()->setPlainText(QStringLiteral("The words of the sample."));
  EXPECT_EQ(state().voiceCloneUploadedReferenceText, "The words of the sample.");
  EXPECT_EQ(state().voiceCloneReferenceText, "The words of the sample.");
  // Typing updates the save card in place: its button stays the one under the pointer.
  QPointer<QAbstractButton> saveButton = find(*view, "saveVoice");
  ASSERT_FALSE(saveButton.isNull());
  // Audio and transcript are present but the name is missing, which is enough to keep the button
  // disabled.
  EXPECT_FALSE(saveButton->isEnabled());
  // Spaces and capitals differ from the stored "Ryan", yet it must count as the same name: the
  // comparison ignores surrounding spaces and case.
  QTest::keyClicks(view->nameField(), "  RYAN ");
  spin();
  EXPECT_EQ(find(*view, "saveVoice"), saveButton.data());
  EXPECT_TRUE(saveButton->isEnabled());
  // The summary shows the draft exactly as typed, spaces included; only the duplicate test looks
  // past them.
  EXPECT_EQ(find<QLabel>(*view, "summary:voice")->text(), "  RYAN ");
  find(*view, "saveVoice")->click();
  // The duplicate is found during the click itself, so no waiting is needed.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::warning);
  EXPECT_EQ(notices_[0].seconds, 1.6);
  EXPECT_TRUE(notices_[0].message.contains("RYAN"));
  EXPECT_EQ(view->openSheet(), nullptr);
  EXPECT_EQ(state().voiceCloneName, "  RYAN ");  // committed before the test
  // A duplicate stops the save before the confirmation and before the engine is asked.
  EXPECT_EQ(sidecar_->callCount("saveVoiceClone"), 0);

  view->nameField()->clear();
  QTest::keyClicks(view->nameField(), "Ryan Two");
  find(*view, "saveVoice")->click();
  // A free name leads to the confirmation; the engine is called only after that is accepted.
  ASSERT_TRUE(view->isShowingSaveConfirmation());
  ASSERT_NE(view->openSheet(), nullptr);
  EXPECT_EQ(view->saveConfirmationMessageKey(), "voice_clone.save.confirmation_approved");
  // The title has a text of its own in the tables.
  auto* title = view->openSheet()->findChild<QLabel*>("sheetTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), localizedString("voice_clone.save.title"));
  // If the lookup gave back the key for a missing text, both sides of the check above would be
  // equal, so the key itself is ruled out as well.
  EXPECT_NE(title->text(), "voice_clone.save.title");
  core::VoiceAsset stored = core::test::edited(
      core::test::managedVoice("cloned:new"),
      [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Ryan Two"); });
  // The engine's answer must be queued before the confirmation is pressed, because the save it
  // answers starts there.
  sidecar_->saveVoiceCloneScript.pushValue(stored);
  view->openSheet()->findChild<QAbstractButton*>("confirm")->click();
  // The second notice marks the end of the save, which runs asynchronously after the sheet is
  // confirmed.
  ASSERT_TRUE(core::test::spinUntil([&] { return notices_.size() == 2u; }));
  EXPECT_FALSE(view->isShowingSaveConfirmation());
  ASSERT_EQ(sidecar_->voiceCloneSaves.size(), 1);
  EXPECT_EQ(sidecar_->voiceCloneSaves[0].displayName, "Ryan Two");
  EXPECT_EQ(sidecar_->voiceCloneSaves[0].referenceText, "The words of the sample.");
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_[1].seconds, 1.0);
  spin();
  // The drafts are cleared and the name draft follows.
  EXPECT_EQ(view->cloneNameDraft(), QString());
  EXPECT_EQ(view->nameField()->text(), QString());
  // With the draft cleared the summary falls back to the text that asks for a name.
  EXPECT_EQ(find<QLabel>(*view, "summary:voice")->text(),
            localizedString("voice_clone.info.required_before_save"));
  // front() on an empty list is undefined, so emptiness stops the test first. The new voice must
  // come at the front.
  ASSERT_FALSE(view->recentVoices().isEmpty());
  EXPECT_EQ(view->recentVoices().front().id(), "cloned:new");
}

// With source recordings not to be kept, saves once from a user's own file and once from a take
// the app recorded, and checks which of the two survives.
TEST_F(VoiceCloneView, KeepRecordingsOffDeletesOnlyTheManagedTake) {
  defaults_.setValue(QString::fromLatin1(core::OndaraSettingKeys::keepSourceRecordingsAfterClone),
                     false);
  // Confirmation is off for the first save, so the click alone carries it through.
  defaults_.setValue(QString::fromLatin1(core::OndaraSettingKeys::voiceCloneConfirmation), false);
  // A user's own file in a folder that merely has the managed folder's name.
  const QString foreign = home_.file("backup/voice-clone-recordings/voice-clone-me.wav");
  // The folders must exist before the file can be written into them.
  QDir().mkpath(QFileInfo(foreign).absolutePath());
  core::test::writeToneWav(foreign, 7.0, 24000);
  model_->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(foreign));
  model_->setVoiceCloneUploadedReferenceText(QStringLiteral("Mine."));
  auto view = screen();
  ASSERT_TRUE(core::test::spinUntil([&] { return view->uploadedReferenceAudioDuration() == 7.0; }));
  QTest::keyClicks(view->nameField(), "Mine");
  sidecar_->saveVoiceCloneScript.pushValue(core::test::managedVoice("cloned:mine"));
  find(*view, "saveVoice")->click();
  // No confirmation asked: saved at once.
  EXPECT_EQ(view->openSheet(), nullptr);
  // The engine call comes first and the end of the save later. Both are waited for, so the file is
  // checked after any deletion tied to the save would be due.
  ASSERT_TRUE(core::test::spinUntil([&] { return sidecar_->voiceCloneSaves.size() == 1; }));
  ASSERT_TRUE(core::test::spinUntil([&] { return !state().isSavingVoiceClone; }));
  EXPECT_TRUE(QFile::exists(foreign));
  // A file outside the managed folder gets the ordinary message, as nothing of it will be removed.
  EXPECT_EQ(view->saveConfirmationMessageKey(), "voice_clone.save.confirmation_approved");

  // A take of the managed folder is announced and deleted.
  capture_.setMicrophoneFile(tone("mic.wav", 9.0, 44100));
  view->selectInputMode(VoiceCloneInputMode::record);
  find(*view, "startRecording")->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return state().isRecordingVoiceClone; }));
  clock().advance(6000ms);
  find(*view, "stopRecording")->click();
  ASSERT_TRUE(
      core::test::spinUntil([&] { return state().voiceCloneReferenceAudioURL.has_value(); }));
  // The path is copied before saving, because a successful save clears the drafts and the address
  // with them.
  const QString take = state().voiceCloneReferenceAudioURL->toLocalFile();
  QTest::keyClicks(view->nameField(), "Take");
  // The setting changes while the screen is open, and the next press of the save button must
  // already follow it.
  defaults_.setValue(QString::fromLatin1(core::OndaraSettingKeys::voiceCloneConfirmation), true);
  spin();
  find(*view, "saveVoice")->click();
  ASSERT_TRUE(view->isShowingSaveConfirmation());
  EXPECT_EQ(view->saveConfirmationMessageKey(), "voice_clone.save.confirmation_keep_recordings");
  sidecar_->saveVoiceCloneScript.pushValue(core::test::managedVoice("cloned:take"));
  // Confirms through the view's own method; the sheet's button is covered by the save flow test.
  view->confirmSave();
  ASSERT_TRUE(core::test::spinUntil([&] { return sidecar_->voiceCloneSaves.size() == 2; }));
  // The take is removed after the engine has answered, so its disappearance is waited for.
  ASSERT_TRUE(core::test::spinUntil([&] { return !QFile::exists(take); }));
}

TEST_F(VoiceCloneView, NameDraftIsCommittedOnLeavingAndFollowsTheViewModel) {
  auto view = screen();
  QTest::keyClicks(view->nameField(), "Draft");
  EXPECT_EQ(state().voiceCloneName, QString());
  // Hiding commits the draft at once, without waiting for queued events.
  view->hide();
  EXPECT_EQ(state().voiceCloneName, "Draft");
  // A name set on the model replaces the draft, so the field does not hold on to what was typed
  // before.
  model_->setVoiceCloneName(QStringLiteral("From elsewhere"));
  EXPECT_EQ(view->cloneNameDraft(), "From elsewhere");
  EXPECT_EQ(view->nameField()->text(), "From elsewhere");
}

// Whatever changes the field's text (typing, its clear, an undo) is the draft; a cleared
// field commits an empty name rather than the one it showed before.
TEST_F(VoiceCloneView, TheNameFieldIsTheDraftHoweverItsTextChanges) {
  auto view = screen();
  model_->setVoiceCloneName(QStringLiteral("Shuffled"));
  ASSERT_EQ(view->nameField()->text(), "Shuffled");
  // Clears the text without a key press, so the draft has to follow the text itself and not the
  // typing.
  view->nameField()->clear();
  EXPECT_EQ(view->cloneNameDraft(), QString());
  view->commitCloneNameDraft();
  EXPECT_EQ(state().voiceCloneName, QString());
  QTest::keyClicks(view->nameField(), "Second");
  EXPECT_EQ(view->cloneNameDraft(), "Second");
  EXPECT_EQ(view->nameField()->text(), "Second");
  // How much one undo takes back is the field's own affair, so the draft is compared with the
  // field instead of a fixed text.
  view->nameField()->undo();
  EXPECT_EQ(view->cloneNameDraft(), view->nameField()->text());
  // Text set by code counts as a draft too, and hiding the screen commits it.
  view->nameField()->setText(QStringLiteral("Third"));
  view->hide();
  EXPECT_EQ(state().voiceCloneName, "Third");
}

// Covers when the fill button exists, when it is enabled, and where typed text goes while a fill
// is running.
TEST_F(VoiceCloneView, FillButtonFollowsLanguageAudioAndTheRunningFill) {
  model_->setVoiceCloneLanguage(QStringLiteral("Arabic"));
  auto view = screen();
  EXPECT_EQ(find(*view, "fillScript"), nullptr);
  model_->setVoiceCloneLanguage(QStringLiteral("English"));
  spin();
  // The language decides whether the button exists at all: absent for Arabic, present for English.
  // It stays disabled until there is audio to work from.
  ASSERT_NE(find(*view, "fillScript"), nullptr);
  EXPECT_FALSE(find(*view, "fillScript")->isEnabled());
  model_->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(tone("sample.wav", 7.0)));
  spin();
  EXPECT_TRUE(find(*view, "fillScript")->isEnabled());
  EXPECT_FALSE(view->transcriptEditor()->isReadOnly());
  // While a fill runs, the editor stays editable: typing reaches the shown source, in either
  // mode (the result overwrites it later).
  core::SidecarDisplayState filling = state();
  filling.isAutoFillingVoiceCloneTranscript = true;
  model_->setState(filling);
  spin();
  EXPECT_FALSE(find(*view, "fillScript")->isEnabled());
  EXPECT_FALSE(view->transcriptEditor()->isReadOnly());
  view->transcriptEditor()->setFocus();
  // The cursor goes to the end so that the typed text is appended to what the editor holds.
  view->transcriptEditor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view->transcriptEditor(), "Typed");
  // The upload had no transcript, so the typed word is the whole text.
  EXPECT_EQ(state().voiceCloneUploadedReferenceText, "Typed");
  view->selectInputMode(VoiceCloneInputMode::systemAudio);
  spin();
  EXPECT_FALSE(view->transcriptEditor()->isReadOnly());
  view->transcriptEditor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view->transcriptEditor(), " more");
  // Only the ending is checked, because this source may already hold text of its own.
  EXPECT_TRUE(state().voiceCloneSystemAudioReferenceText.endsWith(" more"));
  // Each source keeps its own transcript, so typing for system audio leaves the upload's
  // untouched.
  EXPECT_EQ(state().voiceCloneUploadedReferenceText, "Typed");
  view->selectInputMode(VoiceCloneInputMode::upload);
  spin();
  // An empty or automatic language is replaced on appearing.
  core::SidecarDisplayState automatic = state();
  // Capital letters show that the automatic value is recognised whatever its case.
  automatic.voiceCloneLanguage = QStringLiteral("AUTO");
  automatic.isAutoFillingVoiceCloneTranscript = false;
  model_->setState(automatic);
  // Hiding and showing again makes the screen appear once more, which is when the language is
  // replaced.
  view->hide();
  view->show();
  EXPECT_NE(state().voiceCloneLanguage.toLower(), "auto");
  EXPECT_FALSE(state().voiceCloneLanguage.trimmed().isEmpty());
}

TEST_F(VoiceCloneView, ReferencePlayButtonIsNamedForWhatAPressDoes) {
  const QUrl sample = QUrl::fromLocalFile(tone("sample.wav", 2.0));
  // Built directly on the model without a screen, so the button alone has to follow the playback
  // state.
  VoiceCloneReferencePlaybackButton button(*model_, sample);
  const QString play = localizedString("speech.action.play");
  const QString pause = localizedString("speech.action.pause");
  // Named from the start, by the text and not the symbol.
  EXPECT_EQ(button.accessibleName(), play);
  button.click();
  // Playback starts within the click, so the state is read straight away; the symbol, the name and
  // the tooltip must switch together.
  ASSERT_TRUE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_EQ(button.symbolName(), QStringLiteral("pause.fill"));
  EXPECT_EQ(button.accessibleName(), pause);
  EXPECT_EQ(button.toolTip(), pause);
  button.click();
  EXPECT_FALSE(model_->playbackSession().playbackState().isPlaying());
  EXPECT_EQ(button.accessibleName(), play);
}

// A rounded control takes presses on its shape only: one in a corner the shape cuts off does
// nothing, one inside runs it. A segment of the mode picker is pressed anywhere in it.
TEST_F(VoiceCloneView, RoundedControlsArePressedOnTheirShapeOnly) {
  auto view = screen();
  spin();
  // The screen is the parent and therefore owns the button, which also lets the lookup by name
  // find it.
  auto* play = new VoiceCloneReferencePlaybackButton(
      *model_, QUrl::fromLocalFile(tone("sample.wav", 2.0)), view.get());
  // A child added to a parent that is already visible stays hidden until it is shown.
  play->show();
  // The flag says whether a press in the outermost corner counts: it does for a mode segment and
  // does not for the three rounded controls.
  const struct {
    const char* name;
    bool cornerPresses;
  } cases[] = {
      {"randomName", false},
      {"tag:Warm", false},
      {"referencePlayback", false},
      {"mode:upload", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expectPressedOnItsShape(find(*view, QString::fromLatin1(c.name)), c.cornerPresses);
  }
  // Delivers what the presses queued while the screen and its button still exist.
  spin();
}

}  // namespace
}  // namespace ondara::app
