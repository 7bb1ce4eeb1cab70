// The voice conversion screen offscreen, over a scripted services table: the one history request,
// the convert button's clicks, the two-step removal, the result card and the progress panel.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/press_shape.hpp"

namespace ondara::app {
namespace {

using core::VoiceSwapHistoryEntry;

// The services the tests script: counted calls and awaitable deletions.
struct ScriptedServices {
  int historyRequests = 0;
  int conversions = 0;
  int cancels = 0;
  QList<QList<QString>> deletions;
  QList<QList<QString>> prunes;
  // Read when the deletion runs, not when the table is made, so a test can turn it to false after
  // the screen has been built and the next deletion then fails.
  bool deletionSucceeds = true;

  // The callbacks capture this, so the returned table can be moved into a screen, but the
  // ScriptedServices it came from must stay at its address for as long as that screen may call it.
  // The fixture holds it as a member and the screens are locals of the test bodies, so the screens
  // go first.
  VoiceSwapWorkspaceServices table() {
    VoiceSwapWorkspaceServices services;
    // The body has no co_await, so it runs to its end in one go and its use of the captured this
    // does not outlast the call. A scripted answer that waits needs more care with its captures.
    // The cancel token is ignored here: cancelling is tested over the view model's own services.
    services.refreshVoiceSwapHistory = [this](bool, core::CancelToken) -> QCoro::Task<bool> {
      ++historyRequests;
      co_return true;
    };
    services.convertSelectedAudioToVoice = [this]() -> QCoro::Task<void> {
      ++conversions;
      co_return;
    };
    services.cancelVoiceSwap = [this]() -> QCoro::Task<void> {
      ++cancels;
      co_return;
    };
    services.deleteVoiceSwapHistoryEntries = [this](QList<QString> ids) -> QCoro::Task<bool> {
      // Noted before the result is given, so a deletion that is scripted to fail counts as well.
      // Comparing the sizes of deletions and prunes then tells whether a failure was followed by a
      // prune.
      deletions.push_back(ids);
      co_return deletionSucceeds;
    };
    services.pruneVoiceSwapWorkspaceAfterHistoryDeletion = [this](const QList<QString>& ids) {
      prunes.push_back(ids);
    };
    return services;
  }
};

// Entries differ by id and creation time alone; the names and the model are the same in each. The
// time is UTC text with milliseconds, and it decides a row's place in the list, so give entries
// distinct times when a test looks at their order.
VoiceSwapHistoryEntry historyEntry(const QString& id, const QString& createdAt) {
  VoiceSwapHistoryEntry entry;
  entry.id = id;
  entry.createdAt = createdAt;
  entry.sourceDisplayName = QStringLiteral("take.wav");
  entry.targetVoiceDisplayName = QStringLiteral("Alice");
  entry.result.speechModelID = QStringLiteral("chatterbox-vc");
  return entry;
}

// Gives each test a view model with one usable voice, one available model and two history entries.
// A test builds its screen itself, so it can change the state or the services before the first
// drawing, and it must call setActive, since a screen from view() starts out inactive.
class VoiceSwapView : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp keeps the test body from running, so a folder or file that can't
    // be made shows up here and not as a puzzling failure of a control further on.
    ASSERT_TRUE(folder_.isValid());
    const QString reference = folder_.filePath(QStringLiteral("ref.wav"));
    QFile file(reference);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes are enough for the reference to exist and not be empty. There is no sound in it,
    // so a test that really decodes or plays the reference needs a proper file.
    file.write("RIFF");
    file.close();
    // The id "clone-a" ties the tests together: chooseSourceAndTarget selects it and the results
    // name it as their target. The display name "Alice" is what the target card and the caption
    // "Converted to Alice" are checked against.
    core::VoiceAsset clone = core::test::edited(core::test::managedVoice(QStringLiteral("clone-a")),
                                                [&](core::test::VoiceFields& f) {
                                                  f.displayName = QStringLiteral("Alice");
                                                  f.referenceAudioPath = reference;
                                                });
    core::TTSModelOption model;
    model.id = QStringLiteral("chatterbox-vc");
    model.displayName = QStringLiteral("Chatterbox VC");
    model.task = core::ModelLibraryTask::voiceSwap;
    model.status = core::ModelStatus::available;
    change([&](core::SidecarDisplayState& state) {
      state.voiceAssets = {clone};
      state.models = {model};
      state.selectedVoiceSwapModelID = model.id;
      // Stored oldest first: h1 is from 09:00 and h2 from 10:00. Tests that index recentVoiceSwaps
      // go by this stored order, so index 1 is h2, whatever place its row has on the screen.
      state.recentVoiceSwaps = {historyEntry(QStringLiteral("h1"), "2026-12-19T09:00:00.000Z"),
                                historyEntry(QStringLiteral("h2"), "2026-12-19T10:00:00.500Z")};
    });
  }

  // Edits a copy of the whole state and hands it over with one setState, so fields changed in the
  // same edit reach the screen together. Two calls are two updates, and some tests depend on that:
  // a progress change on its own is drawn differently from one that comes with a new entry.
  template <typename Change>
  void change(Change edit) {
    core::SidecarDisplayState state = fixture_.viewModel().state();
    edit(state);
    fixture_.viewModel().setState(std::move(state));
  }

  // The screen is sized but neither shown nor active, so tests that need real clicks, focus or
  // scrolling call show() themselves. Each call makes a new table over the same services_, so the
  // counters run on when a test builds several screens.
  std::unique_ptr<VoiceSwapWorkspaceView> view() {
    auto screen = std::make_unique<VoiceSwapWorkspaceView>(
        fixture_.viewModel(), VoiceSwapWorkspaceInputs{}, services_.table(),
        VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
    screen->resize(1200, 800);
    return screen;
  }

  // Puts just the URL and the name of in.wav into the state; the file itself is not written. The
  // voice counts as chosen only while voiceAssets still holds "clone-a", so clearing the voices
  // first leaves a selected id without a voice.
  void chooseSourceAndTarget() {
    change([&](core::SidecarDisplayState& state) {
      state.selectedVoiceSwapAudioURL =
          QUrl::fromLocalFile(folder_.filePath(QStringLiteral("in.wav")));
      state.selectedVoiceSwapAudioDisplayName = QStringLiteral("in.wav");
      state.selectedVoiceSwapVoiceAssetID = QStringLiteral("clone-a");
    });
  }

  // Members are destroyed in reverse order, so the folder with ref.wav goes last, after the view
  // model whose state names that path.
  QTemporaryDir folder_;
  test::UiFixture fixture_;
  ScriptedServices services_;
};

TEST_F(VoiceSwapView, OneHistoryRequestAcrossShowHideShowAndNoneWhileInactive) {
  auto screen = view();
  fixture_.spin();
  // Events have run and the count is still 0, so the request hangs on setActive and not on
  // building the screen.
  EXPECT_EQ(services_.historyRequests, 0);
  screen->setActive(true);
  fixture_.spin();
  // Hidden and shown again with no events run in between. The count stays at 1 because the screen
  // remembers that it has asked, not because an answer is still awaited: the first request had
  // already finished in the spin before.
  screen->setActive(false);
  screen->setActive(true);
  fixture_.spin();
  EXPECT_EQ(services_.historyRequests, 1);
  EXPECT_EQ(screen->recentRowCount(), 2);
}

// Over the view model's own services: leaving the screen while the engine has not answered ends
// the request, so its list never lands; the flag stays set and showing the screen again asks
// nothing.
TEST_F(VoiceSwapView, LeavingCancelsAWaitingHistoryRequest) {
  const VoiceSwapHistoryEntry fetched =
      historyEntry(QStringLiteral("late"), "2026-12-19T11:00:00.000Z");
  // The answer is due an hour later on the fixture's clock. Advancing by two hours further down
  // goes well past that, so a request that had survived the cancel would have put "late" into the
  // list by then.
  fixture_.fake().voiceSwapHistoryScript.pushValue(QList<VoiceSwapHistoryEntry>{fetched},
                                                   std::chrono::hours(1));
  auto screen = std::make_unique<VoiceSwapWorkspaceView>(
      fixture_.viewModel(), VoiceSwapWorkspaceInputs{},
      VoiceSwapWorkspaceServices::of(fixture_.viewModel()),
      VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
  screen->setActive(true);
  fixture_.spin();
  EXPECT_EQ(fixture_.fake().calls.count(QStringLiteral("fetchVoiceSwapHistory")), 1);
  screen->setActive(false);
  EXPECT_TRUE(fixture_.settle([&] { return !fixture_.fake().cancelledCalls.isEmpty(); }));
  EXPECT_EQ(fixture_.fake().cancelledCalls, QStringList{"fetchVoiceSwapHistory"});
  EXPECT_TRUE(screen->hasRequestedVoiceSwapHistory());
  fixture_.advance(std::chrono::hours(2));
  QStringList shown;
  for (const VoiceSwapHistoryEntry& entry : fixture_.viewModel().state().recentVoiceSwaps)
    shown << entry.id;
  EXPECT_EQ(shown, (QStringList{"h1", "h2"}));
  screen->setActive(true);
  fixture_.spin();
  EXPECT_EQ(fixture_.fake().calls.count(QStringLiteral("fetchVoiceSwapHistory")), 1);
  // A cancelled request is not a failure to the user: leaving the screen must not leave an error
  // message behind.
  EXPECT_FALSE(fixture_.viewModel().state().errorMessage);
}

// A pixel check: the shadow is faint (a light panel casts it at 0.025) and hides in a picture.
TEST_F(VoiceSwapView, RecentRowsAndTheEmptyListCastASoftShadow) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  for (const bool empty : {false, true}) {
    // Clearing the history can't be undone within the loop, so the round with rows has to come
    // first. In the second round the "recentEmpty" panel stands where the rows were.
    if (empty) change([](core::SidecarDisplayState& state) { state.recentVoiceSwaps.clear(); });
    auto screen = view();
    screen->setActive(true);
    fixture_.spin();
    // Takes the lowest panel because the samples are read from the backdrop under it. Below an
    // upper row the point 60 further down could land on the next row and compare the wrong things.
    QWidget* lowest = nullptr;
    for (QWidget* panel : screen->findChildren<QWidget*>()) {
      const QString name = panel->objectName();
      if (!(name.startsWith(QStringLiteral("recent:")) || name == QStringLiteral("recentEmpty")))
        continue;
      if (!lowest || panel->mapTo(screen.get(), QPoint()).y() >
                         lowest->mapTo(screen.get(), QPoint()).y())
        lowest = panel;
    }
    ASSERT_NE(lowest, nullptr) << empty;
    EXPECT_EQ(lowest->objectName() == QStringLiteral("recentEmpty"), empty);
    screen->grab();
    const QImage picture = screen->grab().toImage();
    // Mapped after the grabs, since grabbing a widget that was never shown can itself carry out a
    // pending layout. Read earlier, the position might not match the picture.
    const QPoint bottom =
        lowest->mapTo(screen.get(), QPoint(lowest->width() / 2, lowest->height()));
    // Adds the three channels, so the result runs from 0 to 765. The picture is in device pixels:
    // at a ratio of 2, a point at y = 304 is read from row 608. The window must reach at least 60
    // below the panel, since a point outside the picture reads as 0 and fails the check.
    const auto lightness = [&](int below) {
      const QColor color = picture.pixelColor(
          (QPointF(bottom.x(), bottom.y() + below) * picture.devicePixelRatio()).toPoint());
      return color.red() + color.green() + color.blue();
    };
    // Just below the panel the backdrop is darkened; further down it is not.
    EXPECT_LT(lightness(4), lightness(60)) << empty;
  }
}

// The rows follow a change of appearance on a shown screen; an armed row keeps its mark.
TEST_F(VoiceSwapView, RecentRowsTakeTheLookOfTheAppearanceShown) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  auto screen = view();
  screen->setActive(true);
  fixture_.spin();
  screen->pressRemove(fixture_.viewModel().state().recentVoiceSwaps[1]);
  // Finds the row anew on each call, because a change of appearance may replace it. The sample
  // lies 6 below the top edge at half the width, so it reads the panel's own fill.
  const auto panelTop = [&] {
    QWidget* row = screen->findChild<QWidget*>(QStringLiteral("recent:h2"));
    EXPECT_NE(row, nullptr);
    const QImage picture = screen->grab().toImage();
    const QPoint inside = row->mapTo(screen.get(), QPoint(row->width() / 2, 6));
    return picture.pixelColor((QPointF(inside) * picture.devicePixelRatio()).toPoint()).lightness();
  };
  const int lightTop = panelTop();
  test::keepPicture(*screen, QStringLiteral("voice_swap_recent_light.png"));
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    fixture_.spin();
    // Lightness runs from 0 to 255, so a fall of more than 100 can't come from a small shift of
    // tint. A light panel at 240, for example, would have to drop below 140.
    EXPECT_LT(panelTop(), lightTop - 100);
    EXPECT_EQ(screen->pendingVoiceSwapRemovalID(), QStringLiteral("h2"));
    test::keepPicture(*screen, QStringLiteral("voice_swap_recent_dark.png"));
  }
}

// The state checks follow the changes without a spin, so the screen has to take over a new state
// before setState returns. The hint and the button must move together: a hint while something is
// missing, none once the button can be pressed.
TEST_F(VoiceSwapView, HintsFollowTheChoices) {
  auto screen = view();
  screen->setActive(true);
  EXPECT_EQ(screen->hintText(), QStringLiteral("Choose a source recording and a target voice."));
  ASSERT_NE(screen->control(QStringLiteral("convert")), nullptr);
  EXPECT_FALSE(screen->control(QStringLiteral("convert"))->isEnabled());
  chooseSourceAndTarget();
  EXPECT_TRUE(screen->control(QStringLiteral("convert"))->isEnabled());
  EXPECT_TRUE(screen->hintText().isEmpty());
}

// The scripted services just count, so the test plays the view model's part and sets the running
// state itself. What a press does depends on isVoiceConverting at that moment, not on how the
// button was drawn when the pointer went down or on how many presses came before.
TEST_F(VoiceSwapView, EachPressConvertsOrCancelsByWhatHoldsWhenItRuns) {
  auto screen = view();
  screen->show();
  screen->setActive(true);
  chooseSourceAndTarget();
  SymbolButton* convert = screen->control(QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  QTest::mouseClick(convert, Qt::LeftButton, {}, convert->rect().center());
  fixture_.spin();
  EXPECT_EQ(services_.conversions, 1);
  // The view model now reports the running conversion. The second click of a double click,
  // at once and at the same place, cancels it: no press is swallowed.
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = 0;
  });
  // Fetched again after the state change, because a redraw may have put a new button in place of
  // the old one.
  convert = screen->control(QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  QTest::mouseClick(convert, Qt::LeftButton, {}, convert->rect().center());
  fixture_.spin();
  EXPECT_EQ(services_.cancels, 1);
  EXPECT_EQ(services_.conversions, 1);
  // A cancel only asks: the conversion still runs, and the next press asks again.
  screen->pressConvertButton();
  fixture_.spin();
  EXPECT_EQ(services_.cancels, 2);
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = false;
    state.voiceSwapJobProgress.reset();
  });
  // With the conversion over, the same press converts again: conversions goes from 1 to 2 while
  // cancels stays at 2.
  screen->pressConvertButton();
  fixture_.spin();
  EXPECT_EQ(services_.conversions, 2);
  EXPECT_EQ(services_.cancels, 2);
}

TEST_F(VoiceSwapView, ProgressPanelReplacesTheResultWhileConverting) {
  auto screen = view();
  screen->setActive(true);
  // The result carries the voice's id and no name, so the caption's "Alice" has to come from
  // looking up "clone-a" among the stored voices.
  core::VoiceSwapResult result;
  result.targetVoiceAssetID = QStringLiteral("clone-a");
  change([&](core::SidecarDisplayState& state) { state.lastVoiceSwap = result; });
  EXPECT_TRUE(screen->isResultCardShown());
  EXPECT_EQ(screen->resultCaption(), QStringLiteral("Converted to Alice"));
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = 0;
  });
  EXPECT_TRUE(screen->isProgressPanelShown());
  // lastVoiceSwap is still set here: the running conversion merely hides the card. That is why the
  // card is back at the end of the test without a new result.
  EXPECT_FALSE(screen->isResultCardShown());
  // In a column wider than 780 the panel is 780 wide and centred in it.
  screen->resize(1900, 900);
  screen->show();
  auto* panel = screen->findChild<QWidget*>(QStringLiteral("progressPanel"));
  ASSERT_NE(panel, nullptr);
  QWidget* column = panel->parentWidget();
  // The new size is laid out as events run, so this waits for up to 5 seconds. The column's width
  // is part of the condition because a panel of 780 shows the limit only when the column leaves
  // room for more.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->width() == 780 && column->width() > 900; },
                              5000));
  const QRect placed(panel->mapTo(column, QPoint(0, 0)), panel->size());
  // One pixel of slack for odd widths. A column 1001 wide leaves 221 beside the panel, which can't
  // be halved evenly, so the panel starts at 110 or 111.
  EXPECT_LE(std::abs(placed.center().x() - column->rect().center().x()), 1);
  change([](core::SidecarDisplayState& state) { state.voiceSwapJobProgress = 20; });
  // The smoothing's target is not the reported figure itself: a report of 20 gives a target of
  // 32.6. The tolerance is there because these are doubles.
  EXPECT_NEAR(screen->conversionProgressSmoothing().targetValue, 32.6, 1e-9);
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = false;
    state.voiceSwapJobProgress.reset();
  });
  EXPECT_TRUE(screen->isResultCardShown());
}

// No progress reads as 0: only a change of that value feeds the smoothing, so none turning into 0
// (or back) keeps the anchor, while a progress going away from 20 anchors again at 0.
TEST_F(VoiceSwapView, OnlyAChangeOfTheProgressReadAsZeroMovesTheSmoothingAnchor) {
  auto screen = view();
  screen->setActive(true);
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress.reset();
  });
  struct Case {
    std::optional<double> progress;
    bool anchorsAgain;
  };
  // The order matters, as each case starts from the progress the one before it left. None to 0
  // reads 0 to 0, and 0 to none reads the same, so both keep the anchor. None to 20 reads 0 to 20,
  // and 20 to none reads 20 to 0, so both set it again.
  for (const Case& c : {Case{0.0, false}, Case{std::nullopt, false}, Case{20.0, true},
                        Case{std::nullopt, true}}) {
    const QDateTime before = screen->conversionProgressSmoothing().anchorDate;
    // Three seconds pass before each change so that a new anchor differs from the old one. On a
    // clock that stands still both would be the same time and the check could not tell them apart.
    fixture_.clock().advance(std::chrono::seconds(3));
    change([&c](core::SidecarDisplayState& state) { state.voiceSwapJobProgress = c.progress; });
    EXPECT_EQ(screen->conversionProgressSmoothing().anchorDate,
              c.anchorsAgain ? fixture_.clock().wallNow() : before)
        << c.progress.value_or(-1);
  }
}

TEST_F(VoiceSwapView, AProgressReportRedrawsTheProgressAndKeepsTheRows) {
  auto screen = view();
  screen->setActive(true);
  chooseSourceAndTarget();
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = 0;
  });
  // These look the widgets up on each call, while shownPercent, shownRow and convert keep the
  // first ones. Equal pointers afterwards mean the report was written into the existing widgets
  // and the screen was not built again.
  const auto percent = [&] { return screen->findChild<QLabel*>(QStringLiteral("percent")); };
  const auto row = [&] { return screen->findChild<QWidget*>(QStringLiteral("recent:h1")); };
  QLabel* const shownPercent = percent();
  QWidget* const shownRow = row();
  SymbolButton* const convert = screen->control(QStringLiteral("convert"));
  ASSERT_NE(shownPercent, nullptr);
  ASSERT_NE(shownRow, nullptr);
  for (const double progress : {20.0, 45.0}) {
    // The shown value is smoothed over time, so the clock moves along with each report. The label
    // must equal the rounded value at that moment: 32.6 would read "33%".
    fixture_.clock().advance(std::chrono::seconds(2));
    const QString before = shownPercent->text();
    change([progress](core::SidecarDisplayState& state) { state.voiceSwapJobProgress = progress; });
    EXPECT_EQ(percent(), shownPercent);
    EXPECT_NE(shownPercent->text(), before);
    EXPECT_EQ(
        shownPercent->text(),
        QString::number(std::lround(screen->displayedConversionProgress())) + QLatin1Char('%'));
    EXPECT_EQ(row(), shownRow);
    EXPECT_EQ(screen->control(QStringLiteral("convert")), convert);
  }
  // Any other change is drawn afresh.
  change([](core::SidecarDisplayState& state) {
    // A new entry and a new progress in one edit. The shortcut for progress reports must not be
    // taken here, or the third row would be missing; the full redraw must still show the new
    // percentage.
    state.recentVoiceSwaps.append(historyEntry(QStringLiteral("h3"), "2026-12-19T11:00:00.000Z"));
    state.voiceSwapJobProgress = 60;
  });
  EXPECT_EQ(screen->recentRowCount(), 3);
  EXPECT_NE(row(), shownRow);
  ASSERT_NE(percent(), nullptr);
  EXPECT_EQ(percent()->text(),
            QString::number(std::lround(screen->displayedConversionProgress())) + QLatin1Char('%'));
}

TEST_F(VoiceSwapView, EmptyCardsShowTheirTitleAndSubtitle) {
  auto screen = view();
  screen->setActive(true);
  // Returns the title and the subtitle, or an empty list if the card is not there, so a missing
  // card fails the comparison instead of ending the run.
  const auto emptyTexts = [&](const QString& name) {
    SymbolButton* empty = screen->control(QStringLiteral("empty:") + name);
    if (!empty) return QStringList();
    return QStringList{empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                       empty->findChild<QLabel*>(QStringLiteral("emptySubtitle"))->text()};
  };
  EXPECT_EQ(
      emptyTexts(QStringLiteral("source")),
      (QStringList{localizedString(QStringLiteral("voice_swap.action.import_audio")),
                   localizedString(QStringLiteral("voice_swap.subtitle.source_audio_clip"))}));
  EXPECT_TRUE(screen->control(QStringLiteral("empty:source"))->look().dashedOutline);
  EXPECT_EQ(emptyTexts(QStringLiteral("target")),
            (QStringList{localizedString(QStringLiteral("voice_swap.action.select_voice")),
                         localizedString(QStringLiteral("voice_swap.action.open_voice_library"))}));
  EXPECT_EQ(screen->control(QStringLiteral("change:source")), nullptr);
  // Without conversion targets the target card says so.
  change([](core::SidecarDisplayState& state) { state.voiceAssets.clear(); });
  EXPECT_EQ(emptyTexts(QStringLiteral("target")).value(1),
            localizedString(QStringLiteral("voice_swap.status.no_managed_voice")));
  // The voices are gone by now, so "clone-a" names none and the target stays without a voice. The
  // checks that follow therefore look at the source card alone, which goes from the empty card to
  // one with a Change button.
  chooseSourceAndTarget();
  EXPECT_EQ(screen->control(QStringLiteral("empty:source")), nullptr);
  EXPECT_NE(screen->control(QStringLiteral("change:source")), nullptr);
}

// A rounded control takes presses on its shape only: one in a corner the shape cuts off does
// nothing, one inside runs it. The Change button, a plain label, is pressed anywhere in it.
TEST_F(VoiceSwapView, RoundedControlsArePressedOnTheirShapeOnly) {
  // Chosen before the screen is built, so the first drawing already has the play, preview and
  // change controls that the cases name.
  chooseSourceAndTarget();
  auto screen = view();
  screen->setActive(true);
  screen->show();
  fixture_.spin();
  const struct {
    const char* name;
    bool cornerPresses;
  } cases[] = {
      {"sourcePlayback", false},
      {"targetPreview", false},
      {"reuse:h1", false},
      {"recentPlay:h1", false},
      {"change:source", true},
  };
  for (const auto& c : cases) {
    // Names the control in the messages of checks that fail inside the shared helper, which would
    // otherwise not say which case it was.
    SCOPED_TRACE(c.name);
    test::expectPressedOnItsShape(screen->control(QString::fromLatin1(c.name)), c.cornerPresses);
  }
}

// The model row: the name, the badge by the selected variant else the model, the size chips
// only for two or more variants; the status green and orange are those of the appearance shown.
TEST_F(VoiceSwapView, ModelRowNameBadgeAndSizeChips) {
  const auto variant = [](const char* ref, core::ModelStatus status) {
    core::ModelVariant v;
    v.modelRef = QString::fromLatin1(ref);
    v.displayName = QString::fromLatin1(ref).toUpper();
    v.status = status;
    return v;
  };
  // The model itself is available in these cases while the large variant lacks a dependency. The
  // two differ so that the badge shows which status it was taken from.
  const core::ModelVariant small = variant("small", core::ModelStatus::available);
  const core::ModelVariant large = variant("large", core::ModelStatus::dependencyMissing);
  struct Case {
    const char* name;
    bool hasModel;
    QList<core::ModelVariant> variants;
    std::optional<QString> rememberedRef;
    QString badgeKey;
    bool green;
    QStringList chips;
    QString checked;
  };
  // With "large" remembered, the badge reads that variant's missing dependency although the model
  // is available. "gone" matches no variant, so the badge falls back to the model's available
  // status and no chip is checked. A single variant gives no chips. Without a model, the row shows
  // a fixed name and counts as not installed.
  const QList<Case> cases = {
      {"no model", false, {}, std::nullopt, "status.model.not_installed", false, {}, {}},
      {"one variant", true, {small}, std::nullopt, "status.model.available", true, {}, {}},
      {"variant not available", true, {small, large}, QStringLiteral("large"),
       "status.model.dependency_missing", false, {"size:small", "size:large"}, "size:large"},
      {"unknown remembered ref", true, {small, large}, QStringLiteral("gone"),
       "status.model.available", true, {"size:small", "size:large"}, {}},
  };
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    const test::StoredAppearance look(mode);
    const bool light = mode == AppAppearanceMode::light;
    for (const Case& c : cases) {
      // The state lives on across the cases and both appearances, so each case with a model sets
      // its variants and its remembered ref in full. The case without a model returns early and
      // keeps the ref of the case before it: in the second appearance that is "gone", which must
      // make no difference.
      change([&](core::SidecarDisplayState& state) {
        if (!c.hasModel) {
          state.models.clear();
          return;
        }
        core::TTSModelOption model;
        model.id = QStringLiteral("chatterbox-vc");
        model.displayName = QStringLiteral("Chatterbox VC");
        model.task = core::ModelLibraryTask::voiceSwap;
        model.status = core::ModelStatus::available;
        model.variants = c.variants;
        state.models = {model};
        state.selectedVoiceSwapModelVariantRef = c.rememberedRef;
      });
      auto screen = view();
      screen->setActive(true);
      fixture_.spin();
      const auto* name = screen->findChild<QLabel*>(QStringLiteral("modelName"));
      ASSERT_NE(name, nullptr) << c.name;
      EXPECT_EQ(name->text(), c.hasModel ? QStringLiteral("Chatterbox VC")
                                         : QStringLiteral("Chatterbox Voice Conversion"))
          << c.name;
      const auto* badge = screen->findChild<QLabel*>(QStringLiteral("statusBadge"));
      ASSERT_NE(badge, nullptr) << c.name;
      EXPECT_EQ(badge->text(), localizedString(c.badgeKey)) << c.name;
      // Written out as numbers and not taken from the theme, so that using one appearance's colour
      // in the other is caught. The two greens, and likewise the two oranges, are close enough to
      // be mixed up by eye.
      const QColor ink = c.green ? (light ? QColor(52, 199, 89) : QColor(48, 209, 88))
                                 : (light ? QColor(255, 149, 0) : QColor(255, 159, 10));
      EXPECT_EQ(badge->palette().color(QPalette::WindowText), ink) << c.name << light;
      QStringList chips;
      QString checked;
      for (SymbolButton* button : screen->findChildren<SymbolButton*>()) {
        if (!button->objectName().startsWith(QStringLiteral("size:"))) continue;
        chips.append(button->objectName());
        if (button->isChecked()) checked = button->objectName();
      }
      EXPECT_EQ(chips, c.chips) << c.name;
      EXPECT_EQ(checked, c.checked) << c.name;
      // c.name is a plain character pointer, so comparing it with the literal directly would
      // compare addresses. Wrapping both sides compares the text.
      if (QStringLiteral("variant not available") == QLatin1String(c.name)) {
        test::keepPicture(*screen, light ? QStringLiteral("voice_swap_model_row_light.png")
                                         : QStringLiteral("voice_swap_model_row_dark.png"));
      }
    }
  }
}

// A new appearance builds the sections again in its inks.
TEST_F(VoiceSwapView, SectionsFollowAnAppearanceChange) {
  const test::StoredSetting light(core::OndaraSettingKeys::appAppearanceMode,
                                  rawValue(AppAppearanceMode::light));
  fixture_.spin();
  auto screen = view();
  screen->setActive(true);
  // Gives an invalid colour when the card or its title is missing, which differs from the current
  // ink and so fails the check. The title is looked up each time because the section is built
  // again.
  const auto titleInk = [&] {
    SymbolButton* empty = screen->control(QStringLiteral("empty:source"));
    auto* title = empty ? empty->findChild<QLabel*>(QStringLiteral("emptyTitle")) : nullptr;
    return title ? title->palette().color(QPalette::WindowText) : QColor();
  };
  EXPECT_EQ(titleInk(), currentInk());
  const QColor before = titleInk();
  {
    const test::StoredSetting dark(core::OndaraSettingKeys::appAppearanceMode,
                                   rawValue(AppAppearanceMode::dark));
    fixture_.spin();
    // Makes sure the stored setting has reached the appearance before the inks are compared. If it
    // had not, titleInk() and currentInk() could agree on the old colour.
    ASSERT_EQ(AppearanceContext::shared().appearanceMode(), AppAppearanceMode::dark);
    EXPECT_EQ(titleInk(), currentInk());
    EXPECT_NE(titleInk(), before);
  }
  fixture_.spin();
}

// The target card's header: the accent circle with "person.fill", the name on at most two lines;
// below it one row per fact: the label in the secondary style, a 3-point dot, the value.
TEST_F(VoiceSwapView, TheTargetHeaderShowsTheAccentAvatarAndFactRowsWithADot) {
  change([](core::SidecarDisplayState& state) {
    // Replaces the voice with an edited copy under the same id, so the selection by "clone-a"
    // still finds it. Language and gender are set to give those facts a row; the source row needs
    // nothing from the test.
    state.voiceAssets[0] =
        core::test::edited(state.voiceAssets[0], [&](core::test::VoiceFields& f) {
          f.primaryLanguage = QStringLiteral("xx-Unknown");
          f.gender = QStringLiteral("female");
        });
  });
  chooseSourceAndTarget();
  auto screen = view();
  screen->setActive(true);
  screen->show();
  QWidget* avatar = screen->findChild<QWidget*>(QStringLiteral("targetAvatar"));
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->size(), QSize(60, 60));
  EXPECT_EQ(avatar->property("symbol").toString(), QStringLiteral("person.fill"));
  // The circle is a faint wash of the accent over the card, and the figure stands out of it.
  const QImage picture = avatar->grab().toImage();
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  // At a device pixel ratio of 1 the picture is 60 by 60 with the circle's centre at (30, 30). The
  // point (1, 1) is about 41 away, outside the radius of 30, and shows the card. The rim sample
  // (30, 5) is 25 away, inside the circle and above the figure; (30, 24) falls on the figure.
  const QColor card = picture.pixelColor(1, 1);
  const QColor rim = picture.pixelColor(picture.width() / 2, picture.height() / 12);
  const QColor figure = picture.pixelColor(picture.width() / 2, picture.height() * 2 / 5);
  const QColor accent = currentAccentColor();
  EXPECT_GT(distance(rim, card), 8);
  // The rim must lie nearer to the accent than the bare card does, which shows the wash is tinted
  // with it and is not a plain grey.
  EXPECT_LT(distance(rim, accent), distance(card, accent));
  EXPECT_GT(distance(figure, card), 2 * distance(rim, card));
  auto* name = screen->findChild<QLabel*>(QStringLiteral("targetName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Alice"));
  EXPECT_TRUE(name->wordWrap());

  const auto rows = screen->findChildren<QWidget*>(QStringLiteral("targetVoiceDetail"));
  QStringList labels;
  for (QWidget* row : rows) {
    auto* label = row->findChild<QLabel*>(QStringLiteral("targetVoiceDetailLabel"));
    auto* dot = row->findChild<QWidget*>(QStringLiteral("targetVoiceDetailDot"));
    auto* value = row->findChild<QLabel*>(QStringLiteral("targetVoiceDetailValue"));
    ASSERT_TRUE(label && dot && value);
    labels.append(label->text());
    EXPECT_EQ(dot->size(), QSize(3, 3));
    EXPECT_LT(dot->x(), value->x());
    EXPECT_GT(dot->x(), label->x());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), currentMutedText());
    // The dot is a widget of its own, so the value's text must not carry a separator as well, or
    // the row would show two.
    EXPECT_FALSE(value->text().contains(QStringLiteral(" · ")));
  }
  EXPECT_EQ(labels, (QStringList{localizedString(QStringLiteral("voice_swap.field.language")),
                                 localizedString(QStringLiteral("voice_swap.field.gender")),
                                 localizedString(QStringLiteral("voice_swap.field.source"))}));
  // A language without a translation is shown as stored.
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("targetVoiceDetailValue"))->text(),
            QStringLiteral("xx-Unknown"));
}

TEST_F(VoiceSwapView, TheConvertingButtonAnimatesAndOffersTheCancel) {
  auto screen = view();
  screen->setActive(true);
  chooseSourceAndTarget();
  SymbolButton* convert = screen->control(QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  EXPECT_EQ(convert->findChild<OndaraAnimatedWaveformGlyph*>(), nullptr);
  EXPECT_EQ(convert->look().text,
            localizedString(QStringLiteral("voice_swap.action.convert_voice")));
  change([](core::SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = 0;
  });
  convert = screen->control(QStringLiteral("convert"));
  ASSERT_NE(convert, nullptr);
  // The button stays enabled while converting, because pressing it is how the conversion is
  // cancelled.
  EXPECT_TRUE(convert->isEnabled());
  EXPECT_NE(convert->findChild<OndaraAnimatedWaveformGlyph*>(), nullptr);
  ASSERT_NE(convert->findChild<QLabel*>(QStringLiteral("convertCancel")), nullptr);
  EXPECT_EQ(convert->findChild<QLabel*>(QStringLiteral("convertCancel"))->text(),
            localizedString(QStringLiteral("voice_swap.action.cancel")));
  // The Cancel text is a child label and not part of the button's own text, so the accessible name
  // has to join both: the converting text, a space, then the cancel text.
  EXPECT_EQ(convert->accessibleName(),
            localizedString(QStringLiteral("voice_swap.action.converting")) + QLatin1Char(' ') +
                localizedString(QStringLiteral("voice_swap.action.cancel")));
  EXPECT_TRUE(screen->hintText().isEmpty());
}

TEST_F(VoiceSwapView, AnActiveRuntimeInstallShowsTheBadgeInPlaceOfTheHint) {
  core::JobStatus status = core::JobStatus::processing;
  VoiceSwapWorkspaceServices services = services_.table();
  // Reads status through a reference each time the screen asks, so the test can finish the install
  // later by changing the variable. An unknown capability gets no job, so the badge appears only
  // if the screen asks with the id from the model's runtime description.
  services.runtimeInstallJob =
      [&status](const std::optional<QString>& capability) -> std::optional<core::JobResponse> {
    if (capability != QStringLiteral("chatterbox-runtime")) return std::nullopt;
    core::JobResponse job;
    job.status = status;
    return job;
  };
  change([](core::SidecarDisplayState& state) {
    core::RuntimeManagementDescriptor runtime;
    runtime.capabilityID = QStringLiteral("chatterbox-runtime");
    state.models.front().runtimeManagement = runtime;
    // The model is not installed, which would otherwise call for the hint and the shortcut to the
    // model library. The running install must take the place of both.
    state.models.front().status = core::ModelStatus::notInstalled;
  });
  VoiceSwapWorkspaceView screen(fixture_.viewModel(), {}, std::move(services),
                                VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
  screen.resize(1200, 800);
  screen.setActive(true);
  chooseSourceAndTarget();
  const auto badge = [&] {
    return screen.findChild<RuntimeInstallingStatusBadge*>(QStringLiteral("installingBadge"));
  };
  ASSERT_NE(badge(), nullptr);
  EXPECT_TRUE(screen.hintText().isEmpty());
  EXPECT_EQ(screen.control(QStringLiteral("modelLibraryShortcut")), nullptr);
  // A finished install gives the hint line back.
  status = core::JobStatus::completed;
  // Changing status alone tells the screen nothing. An edit of an unrelated field makes it draw
  // again and ask for the job once more; the new name "b" has no meaning beyond being different.
  change([](core::SidecarDisplayState& state) { state.selectedVoiceSwapAudioDisplayName = "b"; });
  EXPECT_EQ(badge(), nullptr);
  EXPECT_FALSE(screen.hintText().isEmpty());
}

TEST_F(VoiceSwapView, RemovalArmsThenConfirmsAndAFailureDisarms) {
  auto screen = view();
  screen->setActive(true);
  const auto& entries = fixture_.viewModel().state().recentVoiceSwaps;
  // Copied out of the state, so both entries stay usable for the later presses whatever happens to
  // the list that entries refers to.
  const VoiceSwapHistoryEntry a = entries[0];
  const VoiceSwapHistoryEntry b = entries[1];
  screen->pressRemove(a);
  EXPECT_EQ(screen->pendingVoiceSwapRemovalID(), a.id);
  screen->pressRemove(b);  // arming B disarms A
  EXPECT_EQ(screen->pendingVoiceSwapRemovalID(), b.id);
  screen->leaveRemove(b);
  EXPECT_FALSE(screen->pendingVoiceSwapRemovalID().has_value());
  screen->pressRemove(b);
  // The second press on the same armed entry confirms it and starts the deletion. The armed id was
  // cleared by leaveRemove, so the press before this one had to arm it again.
  screen->pressRemove(b);
  fixture_.spin();
  ASSERT_EQ(services_.deletions.size(), 1);
  EXPECT_EQ(services_.deletions.first(), QList<QString>{b.id});
  EXPECT_EQ(services_.prunes.size(), 1);
  EXPECT_TRUE(screen->removingVoiceSwapIDs().isEmpty());

  // The scripted deletion leaves the state as it is, so the row of entry a is still there for the
  // second half. Deletions then go from 1 to 2 while prunes stays at 1: a failed deletion must not
  // prune.
  services_.deletionSucceeds = false;
  screen->pressRemove(a);
  screen->pressRemove(a);
  fixture_.spin();
  EXPECT_EQ(services_.deletions.size(), 2);
  EXPECT_EQ(services_.prunes.size(), 1);
  EXPECT_FALSE(screen->pendingVoiceSwapRemovalID().has_value());
  ASSERT_NE(screen->control(QStringLiteral("remove:") + a.id), nullptr);
  // After a failure the row must be usable again: disarmed, so a retry takes two presses, and
  // enabled, so it can be pressed at all.
  EXPECT_TRUE(screen->control(QStringLiteral("remove:") + a.id)->isEnabled());
  test::keepPicture(*screen, QStringLiteral("voice_swap_offscreen.png"));
}

// A deletion still awaited when the screen goes (a language change builds every page again)
// prunes the workspace once it succeeds.
TEST_F(VoiceSwapView, ADeletionThatEndsAfterTheScreenIsGoneStillPrunes) {
  // Holds the deletion open until the test starts it. Declared before the screen, it outlives it,
  // and the awaiting coroutine still has its timer when the screen has gone.
  QTimer release;
  release.setSingleShot(true);
  VoiceSwapWorkspaceServices services = services_.table();
  services.deleteVoiceSwapHistoryEntries = [&](QList<QString>) -> QCoro::Task<bool> {
    // Captures are read before the wait and not after it. The closure lies in the table moved into
    // the screen, so once the coroutine resumes the closure may be gone; touching a capture there
    // would read freed memory.
    co_await qCoro(&release, &QTimer::timeout);
    co_return true;
  };
  auto screen = std::make_unique<VoiceSwapWorkspaceView>(
      fixture_.viewModel(), VoiceSwapWorkspaceInputs{}, std::move(services),
      VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
  screen->setActive(true);
  const VoiceSwapHistoryEntry entry = fixture_.viewModel().state().recentVoiceSwaps.first();
  screen->pressRemove(entry);
  screen->pressRemove(entry);
  // The screen goes while the deletion is waiting, and the timer is started afterwards. In the
  // other order the deletion could finish first and the test would prove nothing.
  screen.reset();
  release.start(0);
  EXPECT_TRUE(core::test::spinUntil([&] { return services_.prunes.size() == 1; }));
  ASSERT_EQ(services_.prunes.size(), 1);
  EXPECT_EQ(services_.prunes.first(), QList<QString>{entry.id});
}

// Forty entries, newest first as "r00" ... "r39".
QList<VoiceSwapHistoryEntry> manyEntries() {
  QList<VoiceSwapHistoryEntry> entries;
  for (int i = 39; i >= 0; --i) {
    // r39 is at 09:21 and r00 at 10:00, one minute apart from row to row. The loop counts down, so
    // the list is stored oldest first, and a newest-first display must come from the screen. The
    // ids are padded to two digits: 7 gives "r07".
    const QDateTime at = QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC).addSecs(-60 * i);
    entries.append(historyEntry(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')),
                                at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))));
  }
  return entries;
}

TEST_F(VoiceSwapView, RecentRowsAreBuiltAsTheListScrollsToThem) {
  change([](core::SidecarDisplayState& state) { state.recentVoiceSwaps = manyEntries(); });
  auto screen = view();
  screen->show();
  screen->setActive(true);
  fixture_.spin();
  const int first = screen->recentRowCount();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 40);
  // The rows that are built are the newest, in order.
  ASSERT_NE(screen->findChild<QWidget*>(QStringLiteral("recent:r00")), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("recent:r39")), nullptr);
  QScrollBar* bar = screen->recentScrollArea()->verticalScrollBar();
  // Each scroll to the end builds the next batch once the list's new height is laid out.
  EXPECT_TRUE(core::test::spinUntil([&] {
    // The maximum is read again on each pass, since a new batch makes the list longer and moves
    // its end. One scroll to the first maximum would bring in just one batch.
    bar->setValue(bar->maximum());
    return screen->recentRowCount() == 40;
  }));
  EXPECT_EQ(screen->recentRowCount(), 40);
  fixture_.spin();
  const auto top = [&](const char* id) {
    return screen->findChild<QWidget*>(QStringLiteral("recent:") + QLatin1String(id))
        ->mapTo(screen.get(), QPoint())
        .y();
  };
  // Checks one neighbouring pair at each end: the first comes from the first batch, the last from
  // the final one. Later batches must go below the rows already there and keep the same order.
  EXPECT_LT(top("r00"), top("r01"));
  EXPECT_LT(top("r38"), top("r39"));
}

// Arming rebuilds the screen: the list keeps its rows and offset, so the second click lands on
// the same control, and the rebuild under the pointer does not count as leaving it.
TEST_F(VoiceSwapView, ARowFarDownIsArmedAndConfirmedWithTwoRealClicks) {
  change([](core::SidecarDisplayState& state) { state.recentVoiceSwaps = manyEntries(); });
  auto screen = view();
  screen->show();
  screen->setActive(true);
  fixture_.spin();
  QScrollBar* bar = screen->recentScrollArea()->verticalScrollBar();
  // Three scrolls to the end, each laid out before the next: three batches below the first.
  for (int scroll = 0; scroll < 3; ++scroll) {
    bar->setValue(bar->maximum());
    fixture_.spin();
  }
  const int built = screen->recentRowCount();
  const int offset = bar->value();
  // An offset of 0 would also survive a rebuild that lost the position, so the later comparison
  // would mean nothing without this.
  ASSERT_GT(offset, 0);
  // The lowest row whose remove control is in view.
  QString id;
  QWidget* viewport = screen->recentScrollArea()->viewport();
  // Rows are built from the top down, so the first missing control marks the end of what is built.
  // A later match overwrites an earlier one, which leaves the lowest visible row in id.
  for (int i = 0; i < 40; ++i) {
    const QString candidate = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
    SymbolButton* remove = screen->control(QStringLiteral("remove:") + candidate);
    if (!remove) break;
    const QPoint centre = remove->mapTo(viewport, remove->rect().center());
    if (viewport->rect().contains(centre)) id = candidate;
  }
  ASSERT_FALSE(id.isEmpty());
  ASSERT_NE(id, QStringLiteral("r00"));
  // Looks the control up for each click, because the first click rebuilds the list and its
  // widgets. The pointer is moved onto the control first, so the rebuild happens under it, which
  // is the case that must not disarm the row.
  const auto click = [&] {
    SymbolButton* remove = screen->control(QStringLiteral("remove:") + id);
    ASSERT_NE(remove, nullptr);
    QTest::mouseMove(remove, remove->rect().center());
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    fixture_.spin();
  };
  click();
  EXPECT_EQ(screen->pendingVoiceSwapRemovalID(), id);
  // The rebuild made a new list: its bar is another one.
  EXPECT_EQ(screen->recentScrollArea()->verticalScrollBar()->value(), offset);
  EXPECT_GE(screen->recentRowCount(), built);
  click();
  ASSERT_EQ(services_.deletions.size(), 1);
  EXPECT_EQ(services_.deletions.first(), QList<QString>{id});
}

// Each play button is named by its texts from the first drawing on, and renamed as the shared
// player starts: never the symbol's name.
TEST_F(VoiceSwapView, PlayButtonsAreNamedByTheirTextsInEachState) {
  // One flag answers for all three players and is read by reference, so a single change flips
  // every button the test looks at. It is declared before the screen, which may ask for it as long
  // as it lives.
  bool playing = false;
  ScriptedServices& scripted = services_;
  VoiceSwapWorkspaceServices services = scripted.table();
  services.isPreviewingSelectedVoiceSwapAudio = [&] { return playing; };
  services.isPlayingVoiceAssetPreview = [&](const QString&) { return playing; };
  services.isPlayingAudioArtifact = [&](const QString&) { return playing; };
  VoiceSwapWorkspaceView screen(fixture_.viewModel(), VoiceSwapWorkspaceInputs{},
                                std::move(services),
                                VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
  screen.resize(1200, 800);
  chooseSourceAndTarget();
  screen.setActive(true);
  const auto names = [&] {
    QStringList shown;
    for (const char* name : {"sourcePlayback", "targetPreview", "recentPlay:h1"}) {
      SymbolButton* button = screen.control(QString::fromLatin1(name));
      shown.append(button ? button->accessibleName() : QStringLiteral("(none)"));
    }
    return shown;
  };
  const auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
  EXPECT_EQ(names(),
            (QStringList{text("voice_swap.action.play_audio"), text("voice_swap.action.play_audio"),
                         text("voice_swap.action.play_result")}));
  playing = true;
  // Setting the flag goes unnoticed by itself; the change of the shared session's state is what
  // makes the screen ask its callbacks again. The names are compared without a spin, so they must
  // be renamed before this call returns.
  fixture_.viewModel().playbackSession().setPlaybackState(core::PlaybackState::playing());
  EXPECT_EQ(names(), (QStringList{text("voice_swap.action.pause_audio"),
                                  text("voice_swap.action.pause_audio"),
                                  text("voice_swap.action.pause_result")}));
}

// The left column scrolled to the result card: pressing its play button redraws that button in
// place (same widget, still focused) and the column stays where it was; a change that draws the
// sections again keeps the offset too and hands the focus to the new button.
TEST_F(VoiceSwapView, APlayPressLeavesTheScrolledColumnAndTheFocusWhereTheyWere) {
  bool playing = false;
  VoiceSwapWorkspaceServices services = services_.table();
  services.isPlayingLatestVoiceSwapResult = [&] { return playing; };
  services.toggleLatestVoiceSwapResultPlayback = [&] {
    // The flag has to flip before the session reports its new state. The screen asks
    // isPlayingLatestVoiceSwapResult in response to that report and would otherwise draw the
    // button with the old answer.
    playing = !playing;
    fixture_.viewModel().playbackSession().setPlaybackState(playing ? core::PlaybackState::playing()
                                                                    : core::PlaybackState::ready());
  };
  VoiceSwapWorkspaceView screen(fixture_.viewModel(), VoiceSwapWorkspaceInputs{},
                                std::move(services),
                                VoiceScreenEnvironment{&fixture_.clock(), &fixture_.defaults()});
  chooseSourceAndTarget();
  core::VoiceSwapResult result;
  result.targetVoiceAssetID = QStringLiteral("clone-a");
  change([&](core::SidecarDisplayState& state) { state.lastVoiceSwap = result; });
  // Short enough that the result card is below the fold.
  screen.resize(1200, 420);
  screen.show();
  // A widget has the keyboard focus only while its window is the active one, so without this the
  // hasFocus checks could fail for a reason that has nothing to do with redrawing.
  screen.activateWindow();
  screen.setActive(true);
  fixture_.spin();
  auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("conversionScroll"));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(core::test::spinUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  const int offset = bar->value();
  // Becomes null if the button is deleted, so the check after the click can tell a button redrawn
  // in place from a replacement without touching a dead object.
  QPointer<SymbolButton> play = screen.control(QStringLiteral("resultPlayback"));
  ASSERT_NE(play, nullptr);
  play->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(play->hasFocus());
  QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
  fixture_.spin();
  ASSERT_TRUE(playing);
  ASSERT_FALSE(play.isNull());
  EXPECT_EQ(screen.control(QStringLiteral("resultPlayback")), play.data());
  EXPECT_EQ(play->accessibleName(),
            localizedString(QStringLiteral("voice_swap.action.pause_result")));
  EXPECT_TRUE(play->hasFocus());
  EXPECT_EQ(scroll, screen.findChild<QScrollArea*>(QStringLiteral("conversionScroll")));
  EXPECT_EQ(bar->value(), offset);
  // A new recent conversion draws the sections again.
  change([](core::SidecarDisplayState& state) {
    state.recentVoiceSwaps.append(historyEntry(QStringLiteral("h3"), "2026-12-19T11:00:00.000Z"));
  });
  fixture_.spin();
  // The sections have been built again, so the button, the scroll area and its bar are found anew
  // by name and the earlier pointers are left alone. The name must still be the pause text, since
  // the result is playing throughout.
  SymbolButton* again = screen.control(QStringLiteral("resultPlayback"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->hasFocus());
  EXPECT_EQ(again->accessibleName(),
            localizedString(QStringLiteral("voice_swap.action.pause_result")));
  EXPECT_EQ(screen.findChild<QScrollArea*>(QStringLiteral("conversionScroll"))
                ->verticalScrollBar()
                ->value(),
            offset);
}

}  // namespace
}  // namespace ondara::app
