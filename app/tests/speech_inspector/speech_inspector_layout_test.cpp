// The wrapping layouts and the running queue item's smoothed progress.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <limits>

#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/queue_progress.hpp"
#include "app/speech_inspector/role_voice_controls.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "speech_inspector/kept_controls.hpp"
#include "support/event_wait.hpp"
#include "support/fixed_values.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

QWidget* fixed(QWidget* parent, int w, int h) {
  auto* child = new QWidget(parent);
  child->setFixedSize(w, h);
  return child;
}

template <typename Layout>
void checkThreeChildren(double expectedWidth) {
  QWidget host;
  auto* layout = new Layout(6, &host);
  QList<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    children.append(fixed(&host, 40, 20));
    layout->addWidget(children.last());
  }
  EXPECT_EQ(layout->measure(100), QSizeF(expectedWidth, 46));
  layout->setGeometry(QRect(10, 5, 100, 46));
  EXPECT_EQ(children[0]->pos(), QPoint(10, 5));
  EXPECT_EQ(children[1]->pos(), QPoint(56, 5));
  EXPECT_EQ(children[2]->pos(), QPoint(10, 31));
  EXPECT_EQ(layout->heightForWidth(100), 46);
}

TEST(WrapLayouts, ArrangeAlikeAndDifferInTheirWidth) {
  checkThreeChildren<WrapLayout>(100);
  checkThreeChildren<SpeechWrapLayout>(86);
}

TEST(WrapLayouts, EdgesStayOnTheLineAndEmptyLayoutsMeasureNothing) {
  QWidget host;
  auto* layout = new SpeechWrapLayout(6, &host);
  QWidget* first = fixed(&host, 47, 20);
  QWidget* second = fixed(&host, 47, 30);
  layout->addWidget(first);
  layout->addWidget(second);
  layout->setGeometry(QRect(0, 0, 100, 30));
  EXPECT_EQ(second->pos(), QPoint(53, 0));
  EXPECT_EQ(layout->measure(std::nullopt), QSizeF(100, 30));
  QWidget empty;
  EXPECT_EQ((new WrapLayout(6, &empty))->measure(100), QSizeF(100, 0));
  EXPECT_EQ((new SpeechWrapLayout(6, &empty))->measure(100), QSizeF(0, 0));
}

// A hidden child is no child of the line: it takes neither room nor a gap.
TEST(WrapLayouts, AHiddenChildTakesNoRoomAndNoGap) {
  QWidget host;
  auto* layout = new WrapLayout(6, &host);
  QList<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    children.append(fixed(&host, 40, 20));
    layout->addWidget(children.last());
  }
  children[1]->hide();
  layout->setGeometry(QRect(10, 5, 100, 20));
  EXPECT_EQ(children[2]->pos(), QPoint(56, 5));
  EXPECT_EQ(layout->heightForWidth(100), 20);
}

core::SpeechGenerationQueueItem runningItem(std::optional<double> progress) {
  core::SpeechGenerationQueueItem item;
  item.id = QStringLiteral("q1");
  item.status = core::SpeechGenerationQueueStatus::generating;
  item.progress = progress;
  return item;
}

TEST(QueueProgress, FourSegmentsCreepFromTheFinishedOneTowardsTheCeiling) {
  core::SidecarDisplayState state;
  state.speechSegmentsExpectedItemCount = 4;
  const auto item = runningItem(40);
  ProgressSmoothingState smoothing(test::kStart);
  resetQueueSegmentSmoothing(smoothing, state, item, test::kStart);
  observeQueueSegmentSmoothing(smoothing, state, item, 40, test::kStart);
  EXPECT_DOUBLE_EQ(smoothing.anchorValue, 25);
  EXPECT_DOUBLE_EQ(smoothing.targetValue, 48.75);
  EXPECT_DOUBLE_EQ(displayedQueueProgress(smoothing, state, item, test::kStart), 25);
  const double afterTen = displayedQueueProgress(smoothing, state, item, test::kStart.addSecs(10));
  EXPECT_NEAR((afterTen - 25) / 10, 23.75 / 18, 1e-9);
  EXPECT_NEAR(23.75 / 18, 1.32, 0.005);
  EXPECT_DOUBLE_EQ(displayedQueueProgress(smoothing, state, item, test::kStart.addSecs(60)), 48.75);
}

TEST(QueueProgress, OddRawValuesAreBounded) {
  core::SidecarDisplayState state;
  state.speechSegmentsExpectedItemCount = 4;
  ProgressSmoothingState smoothing(test::kStart);
  const auto nan = runningItem(std::numeric_limits<double>::quiet_NaN());
  observeQueueSegmentSmoothing(smoothing, state, nan, std::numeric_limits<double>::quiet_NaN(),
                               test::kStart);
  EXPECT_DOUBLE_EQ(displayedQueueProgress(smoothing, state, nan, test::kStart), 100);
  ProgressSmoothingState fresh(test::kStart);
  const auto negative = runningItem(-std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(displayedQueueProgress(fresh, state, negative, test::kStart.addSecs(5)), 0);
  EXPECT_EQ(queueSegmentTotal(state, std::nullopt), 4);
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// Capsules, the accent button and the selected voice's texts take the colours of a new
// appearance: the accent capsule's dark text is white, its light one the accent.
TEST(SpeechKitViews, CapsulesAndTheAccentButtonFollowTheAppearance) {
  SpeechCapsule accent(QStringLiteral("Ready"), SpeechCapsule::Style::accent);
  SpeechCapsule plain(QStringLiteral("Plain"), SpeechCapsule::Style::plain);
  SpeechAccentButton button(QStringLiteral("Go"), {});
  SpeechSelectedVoiceInfoCard card(
      QStringLiteral("Heart"), QStringLiteral("English"),
      [] { return panelHighlightColor(currentColorScheme()); },
      [] { return panelShadeColor(currentColorScheme()); }, nullptr, nullptr);
  auto* title = card.findChild<QLabel*>(QStringLiteral("selectedVoiceTitle"));
  ASSERT_NE(title, nullptr);
  std::unique_ptr<QLineEdit> roleName(makeRoleNameField(QStringLiteral("Anna"), nullptr));
  const auto roleFill = [&roleName] {
    const auto colors = continuousSurfaceColors(*roleName);
    return colors ? colors->fill.color() : QColor();
  };
  const auto text = [](const QWidget& widget) {
    const QString sheet = widget.styleSheet();
    const qsizetype at = sheet.indexOf(QLatin1String("color: "));
    return sheet.mid(at, sheet.indexOf(QLatin1Char(';'), at) - at);
  };
  QString lightPlain;
  {
    test::StoredAppearance light(AppAppearanceMode::light);
    core::test::drainEvents();
    ASSERT_EQ(currentColorScheme(), ColorScheme::light);
    EXPECT_EQ(text(accent), QStringLiteral("color: ") + styleSheetColor(currentAccentColor()));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), tones::strongText(ColorScheme::light));
    lightPlain = plain.styleSheet();
    EXPECT_EQ(roleFill(), tones::ink(ColorScheme::light, 0.045, 0.05));
  }
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    core::test::drainEvents();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    EXPECT_EQ(text(accent), QStringLiteral("color: ") + styleSheetColor(QColor(Qt::white)));
    EXPECT_NE(plain.styleSheet(), lightPlain);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), tones::strongText(ColorScheme::dark));
    ASSERT_TRUE(continuousSurfaceColors(button));
    EXPECT_EQ(continuousSurfaceColors(button)->fill.color(), currentAccentColor());
    EXPECT_EQ(roleFill(), tones::ink(ColorScheme::dark, 0.045, 0.05));
  }
}

// The chooser's cards are built again in the tones of a new appearance while the sheet is open.
TEST(SpeechKitViews, TheModelChooserCardsFollowTheAppearance) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  ModelChooserSheetInputs inputs;
  inputs.title = QStringLiteral("Models");
  core::ModelLibraryEntry entry;
  entry.modelID = QStringLiteral("kokoro");
  entry.displayName = QStringLiteral("Kokoro");
  core::ModelLibraryEntry expanded = entry;
  expanded.modelID = QStringLiteral("qwen3-tts");
  expanded.displayName = QStringLiteral("Qwen3 TTS");
  expanded.status = core::ModelStatus::available;
  core::ModelVariant ready;
  ready.modelRef = QStringLiteral("mlx-community/Qwen3-TTS-0.6B-8bit");
  ready.displayName = QStringLiteral("0.6B 8bit");
  ready.status = core::ModelStatus::available;
  core::ModelVariant missing = ready;
  missing.modelRef = QStringLiteral("mlx-community/Qwen3-TTS-1.7B-bf16");
  missing.displayName = QStringLiteral("1.7B bf16");
  missing.status = core::ModelStatus::notDownloaded;
  expanded.variants = {ready, missing};
  inputs.models = {entry, expanded};
  inputs.currentModelID = expanded.modelID;
  inputs.currentVariantRef = ready.modelRef;
  ModelChooserSheet sheet(std::move(inputs));
  sheet.setExpanded(expanded.id(), true);
  const auto nameColor = [&sheet] {
    auto* name = sheet.findChild<QLabel*>(QStringLiteral("cardName"));
    return name ? name->palette().color(QPalette::WindowText) : QColor();
  };
  sheet.resize(760, 620);
  EXPECT_EQ(nameColor(), tones::strongText(ColorScheme::light));
  // The status text is drawn in its orange, not in the header's text colour.
  auto* status = sheet.findChild<QLabel*>(QStringLiteral("cardStatus"));
  ASSERT_NE(status, nullptr);
  const QImage drawn = status->grab().toImage();
  bool orange = false;
  for (int y = 0; y < drawn.height() && !orange; ++y) {
    for (int x = 0; x < drawn.width() && !orange; ++x) {
      const QColor pixel = drawn.pixelColor(x, y);
      orange = pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 190 && pixel.blue() < 90;
    }
  }
  EXPECT_TRUE(orange);
  test::keepPicture(sheet, QStringLiteral("model_chooser_light.png"));
  {
    test::StoredAppearance dark(AppAppearanceMode::dark);
    core::test::drainEvents();
    EXPECT_EQ(nameColor(), tones::strongText(ColorScheme::dark));
    test::keepPicture(sheet, QStringLiteral("model_chooser_dark.png"));
  }
}

// A variant of a chooser card, named by its reference.
core::ModelVariant chooserVariant(const QString& modelRef, core::ModelStatus status) {
  core::ModelVariant variant;
  variant.modelRef = modelRef;
  variant.displayName = modelRef.section(QLatin1Char('/'), -1);
  variant.status = status;
  return variant;
}

// The chooser's inputs over one model of one variant.
ModelChooserSheetInputs oneModelInputs(const core::ModelVariant& variant) {
  ModelChooserSheetInputs inputs;
  inputs.title = QStringLiteral("Models");
  core::ModelLibraryEntry entry;
  entry.modelID = QStringLiteral("model");
  entry.displayName = QStringLiteral("Model");
  entry.variants = {variant};
  inputs.models = {entry};
  return inputs;
}

// Shows the sheet with its one model's card open.
void showOpen(ModelChooserSheet& sheet, const ModelChooserSheetInputs& inputs) {
  sheet.setExpanded(inputs.models[0].id(), true);
  sheet.resize(760, 520);
  sheet.show();
  core::test::drainEvents();
}

// Closing a card fades its section out with the chevron's turn: the section stays on screen at
// first and is gone once the fade has run.
TEST(SpeechKitViews, AClosingChooserCardFadesItsSectionOut) {
  const ScopedAnimations on(true);
  const ModelChooserSheetInputs inputs =
      oneModelInputs(chooserVariant(QStringLiteral("org/model-8bit"), core::ModelStatus::available));
  ModelChooserSheet sheet(inputs);
  showOpen(sheet, inputs);
  auto* header = sheet.findChild<QAbstractButton*>(QStringLiteral("cardHeader"));
  ASSERT_NE(header, nullptr);
  header->click();
  core::test::drainEvents();
  auto* section = sheet.findChild<QWidget*>(QStringLiteral("expandedSection"));
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->isVisible());
  const QPointer<QWidget> fading(section);
  EXPECT_TRUE(core::test::spinUntil([&fading] { return !fading || fading->isHidden(); }));
  header = sheet.findChild<QAbstractButton*>(QStringLiteral("cardHeader"));
  ASSERT_NE(header, nullptr);
  header->click();
  core::test::drainEvents();
  section = sheet.findChild<QWidget*>(QStringLiteral("expandedSection"));
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->isVisible());
}

// A change of look while the chooser is open restyles its cards in place: every button stays the
// same object, the list keeps its scroll position, and the cards show the new tones.
TEST(SpeechKitViews, TheModelChooserKeepsItsControlsAndScrollThroughAChangeOfLook) {
  test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  ModelChooserSheetInputs inputs;
  inputs.title = QStringLiteral("Models");
  const core::ModelVariant ready =
      chooserVariant(QStringLiteral("org/model-a"), core::ModelStatus::available);
  const core::ModelVariant missing =
      chooserVariant(QStringLiteral("org/model-b"), core::ModelStatus::notDownloaded);
  for (int i = 0; i < 6; ++i) {
    core::ModelLibraryEntry entry;
    entry.modelID = QStringLiteral("model-%1").arg(i);
    entry.displayName = QStringLiteral("Model %1").arg(i);
    entry.status = core::ModelStatus::available;
    entry.variants = {ready, missing};
    inputs.models << entry;
  }
  inputs.currentModelID = inputs.models.at(4).modelID;
  inputs.currentVariantRef = ready.modelRef;
  const QString opened = inputs.models.at(4).id();
  ModelChooserSheet sheet(std::move(inputs));
  sheet.setExpanded(opened, true);
  sheet.resize(760, 520);
  sheet.show();
  core::test::drainEvents();
  auto* scroll = sheet.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const test::KeptControls kept(sheet, *scroll->verticalScrollBar());

  test::StoredAppearance dark(AppAppearanceMode::dark);
  kept.expectKept();
  const auto textColor = [&sheet](const QString& name) {
    auto* label = sheet.findChild<QLabel*>(name);
    return label ? label->palette().color(QPalette::WindowText) : QColor();
  };
  EXPECT_EQ(textColor(QStringLiteral("cardName")), tones::strongText(ColorScheme::dark));
  EXPECT_EQ(textColor(QStringLiteral("variantCurrentBullet")),
            withOpacity(tones::secondaryText(ColorScheme::dark), 0.4));
  auto* divider = sheet.findChild<QFrame*>(QStringLiteral("variantDivider"));
  ASSERT_NE(divider, nullptr);
  EXPECT_TRUE(divider->styleSheet().contains(
      styleSheetColor(withOpacity(adaptiveForegroundColor(ColorScheme::dark), 0.06))))
      << divider->styleSheet().toStdString();
  auto* rule = sheet.findChild<QFrame*>(QStringLiteral("chooserRule"));
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule->styleSheet().contains(styleSheetColor(tones::hairline(ColorScheme::dark))))
      << "the header's divider follows the look: " << rule->styleSheet().toStdString();
}

// The host hands its state in at every change of the view model: the same state keeps the cards
// and their buttons, a changed one shows at once.
TEST(SpeechKitViews, TheModelChooserBuildsItsCardsAgainOnlyForAChangeTheyShow) {
  ModelChooserSheetInputs inputs = oneModelInputs(
      chooserVariant(QStringLiteral("org/model-a"), core::ModelStatus::notDownloaded));
  ModelChooserSheet sheet(inputs);
  showOpen(sheet, inputs);
  const auto download = [&sheet] {
    return sheet.findChild<QWidget*>(QStringLiteral("inspector.model_chooser.action.download"));
  };
  const QPointer<QWidget> before = download();
  ASSERT_NE(before, nullptr);
  sheet.setInputs(inputs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(download(), before.data()) << "the same state keeps the row's button";

  inputs.models[0].variants[0].status = core::ModelStatus::available;
  sheet.setInputs(inputs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(download(), nullptr);
  EXPECT_NE(sheet.findChild<QWidget*>(QStringLiteral("inspector.model_chooser.action.use")),
            nullptr)
      << "a downloaded variant offers its use";
}

// A running download hands the chooser new progress every few tenths of a second: the bar and the
// byte count move in the row shown, its Cancel stays the same button (a press on it keeps its
// click), and a change of the download's state still shows at once.
TEST(SpeechKitViews, TheModelChooserMovesARunningDownloadInPlace) {
  core::ModelVariant variant =
      chooserVariant(QStringLiteral("org/model-a"), core::ModelStatus::notDownloaded);
  core::ModelDownloadState download;
  download.jobID = QStringLiteral("job-1");
  download.modelRef = variant.modelRef;
  download.status = core::JobStatus::processing;
  download.totalBytes = 400'000'000;
  download.downloadedBytes = 40'000'000;
  download.progress = 10;
  variant.download = download;
  ModelChooserSheetInputs inputs = oneModelInputs(variant);
  ModelChooserSheet sheet(inputs);
  showOpen(sheet, inputs);
  const auto cancel = [&sheet] {
    return sheet.findChild<QWidget*>(QStringLiteral("inspector.model_chooser.action.cancel"));
  };
  const auto bar = [&sheet] {
    return sheet.findChild<QProgressBar*>(QStringLiteral("downloadProgress"));
  };
  const auto size = [&sheet] {
    auto* label = sheet.findChild<QLabel*>(QStringLiteral("variantSizeSummary"));
    return label ? label->text() : QString();
  };
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->value(), 100);
  const QString sizeBefore = size();
  EXPECT_FALSE(sizeBefore.isEmpty());
  const QPointer<QWidget> before = cancel();
  ASSERT_NE(before, nullptr);

  for (int step = 1; step <= 3; ++step) {
    auto& moving = *inputs.models[0].variants[0].download;
    moving.downloadedBytes = 40'000'000 + step * 80'000'000;
    moving.progress = 10 + step * 20;
    moving.speedBytesPerSecond = 25'000'000.0 * step;
    sheet.setInputs(inputs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(cancel(), before.data()) << "step " << step;
    EXPECT_EQ(bar()->value(), (10 + step * 20) * 10) << "step " << step;
  }
  EXPECT_NE(size(), sizeBefore) << "the byte count follows the download";

  inputs.models[0].variants[0].download->status = core::JobStatus::paused;
  sheet.setInputs(inputs);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->property("tint").value<QColor>(), system_colors::orange())
      << "a paused download turns its bar orange";
}

// A quick-pick chip keeps the selection its caller gives whatever the click, and a long title
// first shrinks to 78 % and is only then cut.
TEST(SpeechKitViews, AQuickPickChipKeepsItsSelectionAndShrinksBeforeItCuts) {
  int picked = 0;
  SpeechVoiceQuickPickChip chip(
      false, QStringLiteral("Ava"), [&] { ++picked; }, nullptr);
  chip.resize(chip.sizeHint());
  chip.click();
  EXPECT_EQ(picked, 1);
  EXPECT_FALSE(chip.isChecked());
  EXPECT_EQ(chip.shownTitle(), QStringLiteral("Ava"));
  EXPECT_DOUBLE_EQ(chip.shownTitleSize(), 13);

  const QString name = QStringLiteral("Harbour Lighthouse Keeper");
  SpeechVoiceQuickPickChip a_little_long(true, name, {}, nullptr);
  a_little_long.resize(a_little_long.sizeHint().width() * 9 / 10, 40);
  EXPECT_LT(a_little_long.shownTitleSize(), 13);
  EXPECT_GE(a_little_long.shownTitleSize(), 13 * 0.78);
  EXPECT_EQ(a_little_long.shownTitle(), name);
  EXPECT_TRUE(a_little_long.isChecked());

  SpeechVoiceQuickPickChip too_long(false, name, {}, nullptr);
  too_long.resize(too_long.sizeHint().width() / 2, 40);
  EXPECT_DOUBLE_EQ(too_long.shownTitleSize(), 13 * 0.78);
  EXPECT_TRUE(too_long.shownTitle().endsWith(QChar(0x2026)));
}

// The inspector's rounded buttons take presses inside their drawn shape only: a press in the
// corner outside the rounded rectangle, the capsule or the circle does nothing, one in the middle
// clicks.
TEST(SpeechKitViews, RoundedButtonsTakePressesInsideTheirShapeOnly) {
  const struct {
    const char* name;
    std::function<QAbstractButton*()> make;
  } cases[] = {
      {"role voice", [] { return new RoleVoiceButton(QStringLiteral("Heart"), false, {}); }},
      {"role preview",
       [] {
         return new RoleSymbolButton(QStringLiteral("play.fill"), true, QStringLiteral("Preview"),
                                     {});
       }},
      {"add role", [] { return new AddRoleButton({}); }},
      {"accent button", [] { return new SpeechAccentButton(QStringLiteral("Change"), {}); }},
      {"voice preview", [] { return new SpeechVoicePreviewButton(false, {}); }},
      {"quick-pick chip",
       [] { return new SpeechVoiceQuickPickChip(false, QStringLiteral("Ava"), {}, nullptr); }},
      {"browse-all chip", [] { return new SpeechBrowseAllVoiceChip({}); }},
      {"language row",
       [] {
         SpeechLanguagePickerRowModel row;
         row.rawValue = QStringLiteral("en");
         row.title = QStringLiteral("English");
         return new SpeechLanguagePickerRow(row);
       }},
      {"language control", [] { return new SpeechSelectorLanguageControl({}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QAbstractButton> button(c.make());
    button->resize(button->sizeHint());
    int clicks = 0;
    QObject::connect(button.get(), &QAbstractButton::clicked, [&] { ++clicks; });
    // (0, 0) would be read as "no point", the centre.
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks, 1);
    if (auto* control = qobject_cast<SpeechSelectorLanguageControl*>(button.get())) {
      control->picker()->hide();
    }
  }
}

// The control's label is a view of its own: built alone it draws the face the control shows.
TEST(SpeechKitViews, TheLanguageLabelDrawsTheControlsFaceOnItsOwn) {
  SpeechLanguageControlSource source;
  source.options = {{QStringLiteral("fr")}};
  source.selectedLanguage = QStringLiteral("fr");
  SpeechSelectorLanguageControl control(std::move(source));
  const SpeechLanguageControlTitle shown = control.shown();
  ASSERT_TRUE(shown.flag);
  SpeechLanguageControlLabel label(shown.title, shown.flag);
  EXPECT_EQ(label.text(), *shown.flag + QLatin1Char(' ') + shown.title);
  EXPECT_EQ(label.sizeHint(), control.sizeHint());
  control.resize(control.sizeHint());
  label.resize(control.sizeHint());
  EXPECT_EQ(control.grab().toImage(), label.grab().toImage());
}

// The language control's popover: the automatic row first, the 36-point rows in a 224-point
// column, the checkmark on the selected language only; a choice runs the action while the
// popover is still open, then closes it.
TEST(SpeechKitViews, TheLanguagePopoverRunsTheChoiceThenCloses) {
  QWidget host;
  QStringList chosen;
  bool openWhileChoosing = false;
  SpeechSelectorLanguageControl* control = nullptr;
  SpeechLanguageControlSource source;
  source.options = {{QStringLiteral("en")}, {QStringLiteral("fr")}};
  source.selectedLanguage = QStringLiteral("fr");
  source.allowsAutoSelection = true;
  source.selectAuto = [&] {
    chosen << QStringLiteral("auto");
    openWhileChoosing = control->picker()->isVisible();
  };
  source.selectLanguage = [&](const QString& value) {
    chosen << value;
    openWhileChoosing = control->picker()->isVisible();
  };
  control = new SpeechSelectorLanguageControl(std::move(source), &host);
  host.show();
  control->click();
  core::test::drainEvents();
  SpeechLanguagePickerPopover* popover = control->picker();
  ASSERT_TRUE(popover->isVisible());
  EXPECT_EQ(popover->width(), 224);
  // Hung from the control: its arrow's tip on the control's bottom edge, under its middle.
  EXPECT_EQ(popover->mapToGlobal(QPoint(0, 0)).y(),
            control->mapToGlobal(QPoint(0, control->height())).y());
  EXPECT_EQ(popover->mapToGlobal(QPoint(popover->arrowX(), 0)).x(),
            control->mapToGlobal(QPoint(control->width() / 2, 0)).x());
  test::keepPicture(*popover, QStringLiteral("speech_language_popover.png"));
  const QList<SpeechLanguagePickerRow*> rows = popover->rows();
  ASSERT_EQ(rows.size(), 3);
  QStringList values;
  QList<bool> checked;
  for (SpeechLanguagePickerRow* row : rows) {
    values << row->row().rawValue.value_or(QStringLiteral("~"));
    checked << row->isChecked();
    EXPECT_EQ(row->height(), 36);
  }
  EXPECT_EQ(values, (QStringList{QStringLiteral("~"), QStringLiteral("en"), QStringLiteral("fr")}));
  EXPECT_EQ(checked, (QList<bool>{false, false, true}));
  rows[2]->click();
  EXPECT_EQ(chosen, QStringList{QStringLiteral("fr")});
  EXPECT_TRUE(openWhileChoosing);
  EXPECT_FALSE(popover->isVisible());
  control->click();
  core::test::drainEvents();
  rows[0]->click();
  EXPECT_EQ(chosen, (QStringList{QStringLiteral("fr"), QStringLiteral("auto")}));
  EXPECT_FALSE(popover->isVisible());
  // A press on the control while the popover is open closes it, and the press is not handed on
  // to the control to open it again.
  control->click();
  core::test::drainEvents();
  ASSERT_TRUE(popover->isVisible());
  const QPoint onControl = control->mapToGlobal(control->rect().center());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(popover->mapFromGlobal(onControl)),
                    QPointF(onControl), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(popover, &press);
  EXPECT_FALSE(popover->isVisible());
  EXPECT_TRUE(popover->testAttribute(Qt::WA_NoMouseReplay));
}

// The voice section routes the language control's choices: for "omnivoice" the automatic entry
// selects no language and "600+" opens the OmniVoice picker without selecting; that picker starts
// on "Auto" and maps it back to no language. Any other id, "OmniVoice" too, passes "600+" on.
TEST(SpeechKitViews, TheVoiceSectionRoutesItsLanguageChoices) {
  QWidget window;
  window.resize(900, 700);
  QList<std::optional<QString>> chosen;
  const auto record = [&chosen](const std::optional<QString>& value) { chosen.append(value); };
  const auto rowOf = [](SpeechSelectorLanguageControl& control,
                        const std::optional<QString>& value) -> SpeechLanguagePickerRow* {
    control.showPicker();
    for (SpeechLanguagePickerRow* row : control.picker()->rows()) {
      if (row->row().rawValue == value) return row;
    }
    return nullptr;
  };
  auto* omni = new SpeechVoiceSelectionSection(QStringLiteral("Voices"), 10,
                                               QStringLiteral("omnivoice"), {}, std::nullopt,
                                               record, &window);
  window.show();
  SpeechLanguagePickerRow* automatic = rowOf(*omni->languageControl(), std::nullopt);
  ASSERT_NE(automatic, nullptr);
  automatic->click();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.last(), std::nullopt);
  SpeechLanguagePickerRow* all = rowOf(*omni->languageControl(), QStringLiteral("600+"));
  ASSERT_NE(all, nullptr);
  all->click();
  EXPECT_EQ(chosen.size(), 1);
  QPointer<LanguagePickerOverlay> picker = omni->omniVoicePicker();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->size(), QSize(760, 620));
  auto* autoEntry = picker->findChild<QAbstractButton*>(QStringLiteral("automaticLanguage"));
  ASSERT_NE(autoEntry, nullptr);
  EXPECT_TRUE(autoEntry->property("selected").toBool());
  autoEntry->click();
  ASSERT_EQ(chosen.size(), 2);
  EXPECT_EQ(chosen.last(), std::nullopt);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(!picker || !picker->isVisible());
  omni->showOmniVoicePicker();
  picker = omni->omniVoicePicker();
  ASSERT_TRUE(picker);
  QAbstractButton* english = nullptr;
  for (QAbstractButton* cell : picker->cells()) {
    if (cell->property("language").toString() == QLatin1String("English")) english = cell;
  }
  ASSERT_NE(english, nullptr);
  english->click();
  ASSERT_EQ(chosen.size(), 3);
  EXPECT_EQ(chosen.last(), std::optional<QString>(QStringLiteral("English")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(!picker || !picker->isVisible());

  for (const QString& id : {QStringLiteral("OmniVoice"), QStringLiteral("house-tts")}) {
    SCOPED_TRACE(id.toStdString());
    chosen.clear();
    auto* other = new SpeechVoiceSelectionSection(
        QStringLiteral("Voices"), 10, id, {QStringLiteral("600+"), QStringLiteral("en")},
        std::nullopt, record, &window);
    other->show();
    EXPECT_EQ(rowOf(*other->languageControl(), std::nullopt), nullptr);
    SpeechLanguagePickerRow* row = rowOf(*other->languageControl(), QStringLiteral("600+"));
    ASSERT_NE(row, nullptr);
    row->click();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.last(), std::optional<QString>(QStringLiteral("600+")));
    EXPECT_EQ(other->omniVoicePicker(), nullptr);
  }
}

// The OmniVoice picker closes from its dismiss control and from a choice even after the
// section that opened it is gone (the inspector redraws its sections while the picker is open).
TEST(SpeechKitViews, TheOmniVoicePickerClosesAfterItsSectionIsRedrawn) {
  for (const bool byChoice : {false, true}) {
    SCOPED_TRACE(byChoice ? "choice" : "dismiss");
    QWidget window;
    window.resize(900, 700);
    QList<std::optional<QString>> chosen;
    auto* section = new SpeechVoiceSelectionSection(
        QStringLiteral("Voices"), 10, QStringLiteral("omnivoice"), {}, std::nullopt,
        [&](const std::optional<QString>& value) { chosen.append(value); }, &window);
    window.show();
    section->showOmniVoicePicker();
    QPointer<LanguagePickerOverlay> picker = section->omniVoicePicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->isVisible());
    delete section;
    if (byChoice) {
      ASSERT_FALSE(picker->cells().isEmpty());
      picker->cells().last()->click();
      EXPECT_EQ(chosen.size(), 1);
    } else {
      auto* dismiss = picker->findChild<QAbstractButton*>(QStringLiteral("pickerDismiss"));
      ASSERT_NE(dismiss, nullptr);
      dismiss->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!picker || !picker->isVisible());
  }
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// A description longer than a line wraps in full: the automatic entry grows to hold it and its
// picture shows no ellipsis.
TEST(LanguagePickerOverlays, TheAutomaticDescriptionWrapsWithoutALimit) {
  LanguagePickerOverlayInputs inputs;
  inputs.title = QStringLiteral("Languages");
  inputs.selectedLanguage = QStringLiteral("Auto");
  inputs.options = {{QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("eng"), 0, 1}};
  inputs.allowsAutomaticSelection = true;
  inputs.automaticSelectionValue = QStringLiteral("Auto");
  QStringList words;
  for (int i = 0; i < 60; ++i) words << QStringLiteral("detected");
  inputs.automaticDescription = words.join(QLatin1Char(' '));
  LanguagePickerOverlay picker(inputs);
  picker.resize(600, 760);
  picker.show();
  QCoreApplication::processEvents();
  auto* automatic = picker.findChild<QAbstractButton*>(QStringLiteral("automaticLanguage"));
  ASSERT_NE(automatic, nullptr);
  const QFontMetrics metrics(kitFont(automatic->font(), 12, QFont::Medium));
  const int lines = (metrics.horizontalAdvance(*inputs.automaticDescription) +
                     automatic->width() - 1) / automatic->width();
  ASSERT_GE(lines, 3);
  EXPECT_GE(automatic->height(), 64 + (lines - 1) * metrics.lineSpacing());
  EXPECT_EQ(automatic->height(), automatic->heightForWidth(automatic->width()));
  // A short description keeps the entry at its one-line height.
  inputs.automaticDescription = QStringLiteral("Detected from the text.");
  LanguagePickerOverlay shortPicker(inputs);
  shortPicker.resize(600, 760);
  shortPicker.show();
  QCoreApplication::processEvents();
  auto* shortEntry = shortPicker.findChild<QAbstractButton*>(QStringLiteral("automaticLanguage"));
  ASSERT_NE(shortEntry, nullptr);
  EXPECT_EQ(shortEntry->height(), 64);
}

// The automatic entry is marked only by its value in the same letter case, a cell by its name in
// any case; a search that matches nothing keeps the count of all languages; every opening starts
// with an empty search in focus.
TEST(LanguagePickerOverlays, MarkCountAndStartAfresh) {
  const QList<OmniVoiceLanguageOption> options = {
      {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("eng"), 0, 1},
      {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("fra"), 0, 2},
      {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("deu"), 0, 3}};
  const auto inputs = [&](const QString& selected) {
    LanguagePickerOverlayInputs given;
    given.title = QStringLiteral("Languages");
    given.selectedLanguage = selected;
    given.options = options;
    given.sectionTitle = QStringLiteral("Other languages");
    given.allowsAutomaticSelection = true;
    given.automaticSelectionValue = QStringLiteral("Auto");
    return given;
  };
  struct Case {
    const char* selected;
    bool automatic;
    const char* cell;
  };
  for (const Case& c : {Case{"Auto", true, ""}, Case{"auto", false, ""},
                        Case{"english", false, "English"}, Case{"FRENCH", false, "French"}}) {
    SCOPED_TRACE(c.selected);
    LanguagePickerOverlay picker(inputs(QString::fromLatin1(c.selected)));
    auto* automatic = picker.findChild<QAbstractButton*>(QStringLiteral("automaticLanguage"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->property("selected").toBool(), c.automatic);
    QStringList marked;
    for (QAbstractButton* cell : picker.cells()) {
      if (cell->property("selected").toBool()) marked << cell->property("language").toString();
    }
    EXPECT_EQ(marked, *c.cell ? QStringList{QString::fromLatin1(c.cell)} : QStringList{});
  }

  LanguagePickerOverlay picker(inputs(QStringLiteral("English")));
  picker.resize(1040, 760);
  picker.show();
  QCoreApplication::processEvents();
  // The cells span the list in line with the search field, edge to edge.
  const auto left = [&](QWidget* widget) { return widget->mapTo(&picker, QPoint(0, 0)).x(); };
  ASSERT_EQ(picker.cells().size(), 3);
  EXPECT_EQ(left(picker.cells().first()), left(picker.searchField()));
  // All of it sits on the modal card, which fills the sheet; the four columns share its width.
  auto* card = picker.findChild<AppModalCard*>(QStringLiteral("languagePickerCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isAncestorOf(picker.searchField()));
  EXPECT_EQ(card->geometry(), picker.rect());
  const int fieldWidth = picker.searchField()->width();
  EXPECT_EQ(fieldWidth, 1040 - 2 * 24);
  EXPECT_GE(picker.cells().first()->width(), (fieldWidth - 3 * 12) / 4 - 2);
  picker.searchField()->setText(QStringLiteral("no such language"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(picker.cells().isEmpty());
  auto* empty = picker.findChild<QWidget*>(QStringLiteral("emptyState"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->width(), fieldWidth) << "the empty-state box spans the card";
  // The empty-state box stands where the grid was, right under the section heading.
  auto* heading = picker.findChild<QLabel*>(QStringLiteral("sectionTitle"));
  ASSERT_NE(heading, nullptr);
  EXPECT_LE(empty->mapTo(&picker, QPoint(0, 0)).y(),
            heading->mapTo(&picker, QPoint(0, heading->height())).y() + 20);
  auto* count = picker.findChild<QLabel*>(QStringLiteral("sectionCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), QStringLiteral("3"));
  EXPECT_TRUE(count->isVisible());
  // The count in the secondary label colour, not the muted one of chips and pills.
  EXPECT_EQ(count->palette().color(QPalette::WindowText),
            tones::secondaryText(currentColorScheme()));
  EXPECT_NE(count->palette().color(QPalette::WindowText), tones::mutedText(currentColorScheme()));
  // Opened again: the whole list, the search empty and in focus.
  picker.hide();
  picker.searchField()->clearFocus();
  picker.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(picker.searchField()->text(), QString());
  EXPECT_EQ(picker.cells().size(), 3);
  EXPECT_EQ(picker.focusWidget(), picker.searchField());
}

}  // namespace
}  // namespace ondara::app
