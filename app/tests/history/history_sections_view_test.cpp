// The history sections as the workspace builds them from the display state: a transcription whose
// source is missing is dimmed and ignores preview and reuse but still selects, the export menu's
// sections and items, the speech chips, the playback control's symbols, the grid's columns, and
// the press areas of the rounded controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHoverEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <memory>

#include "app/history/history_section_views.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/user_defaults.hpp"
#include "support/event_wait.hpp"
#include "support/model_options.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

core::TranscriptionHistoryEntry transcription(const QString& id, bool available,
                                              std::optional<QString> mediaType) {
  core::TranscriptionHistoryEntry entry;
  entry.id = id;
  entry.sourceDisplayName = id + QStringLiteral(".wav");
  entry.modelID = QStringLiteral("whisper");
  entry.isSourceAvailable = available;
  entry.sourceInputMediaType = std::move(mediaType);
  entry.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/") + id);
  return entry;
}

// The opacity `widget` is drawn at through the opacity effects of it and its parents.
double sectionDrawnOpacity(const QWidget* widget) {
  double opacity = 1.0;
  for (; widget; widget = widget->parentWidget())
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
      opacity *= effect->opacity();
  return opacity;
}

// Moves the pointer onto `widget` and off it again.
void hoverThenLeave(QWidget& widget) {
  const QPointF inside(widget.width() / 2.0, widget.height() / 2.0);
  QEnterEvent enter(inside, widget.mapTo(widget.window(), inside), widget.mapToGlobal(inside));
  QApplication::sendEvent(&widget, &enter);
  QHoverEvent hoverEnter(QEvent::HoverEnter, inside, widget.mapToGlobal(inside), QPointF());
  QApplication::sendEvent(&widget, &hoverEnter);
  QHoverEvent hoverLeave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), inside);
  QApplication::sendEvent(&widget, &hoverLeave);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&widget, &leave);
}

class HistorySectionsViewTest : public ::testing::Test {
 protected:
  void open(HistorySection section, QSize size = {1300, 800}) {
    HistoryWorkspaceInputs inputs;
    inputs.clock = &viewClock_;
    inputs.openTranscribe = [this] { ++transcribeOpened_; };
    inputs.openSpeech = [this] { ++speechOpened_; };
    view_ = std::make_unique<HistoryWorkspaceView>(fixture_.viewModel(), std::move(inputs));
    view_->resize(size);
    view_->show();
    // Created active as the window creates it (that loads nothing), then left and shown again,
    // which loads the section.
    view_->setActive(true);
    view_->setActive(false);
    view_->selectSection(section);
    view_->setActive(true);
    ASSERT_TRUE(fixture_.settle([&] { return !view_->shownEntryIDs().isEmpty(); }));
  }

  // The engine's first transcription page holds `entries`.
  void serveTranscriptions(const QList<core::TranscriptionHistoryEntry>& entries) {
    core::TranscriptionHistoryPage page;
    page.entries = entries;
    page.total = entries.size();
    fixture_.fake().transcriptionHistoryScript.always(page);
  }

  QWidget* row(const QString& id) {
    return view_->findChild<QWidget*>(QStringLiteral("history.row.") + id);
  }

  test::UiFixture fixture_;
  core::ManualClock viewClock_;
  std::unique_ptr<HistoryWorkspaceView> view_;
  int transcribeOpened_ = 0;
  int speechOpened_ = 0;
};

TEST_F(HistorySectionsViewTest, AMissingSourceDimsAndIgnoresPreviewAndReuseButSelects) {
  serveTranscriptions({transcription(QStringLiteral("gone"), false, QStringLiteral("audio/wav")),
                       transcription(QStringLiteral("here"), true, QStringLiteral("audio/wav"))});
  open(HistorySection::transcribe);
  ASSERT_TRUE(row(QStringLiteral("gone")));

  auto* reuse = view_->findChild<QPushButton*>(QStringLiteral("history.transcription.reuse.gone"));
  ASSERT_TRUE(reuse);
  EXPECT_DOUBLE_EQ(sectionDrawnOpacity(reuse), 0.35);
  auto* dimmedPlay =
      row(QStringLiteral("gone"))->findChild<QPushButton*>(QStringLiteral("history.row.play"));
  ASSERT_TRUE(dimmedPlay);
  EXPECT_DOUBLE_EQ(sectionDrawnOpacity(dimmedPlay), 0.35);
  // Hovering shows the hover's shadow and leaves the dim in place, the first time and after.
  const ScopedAnimations instant(false);
  for (int pass = 0; pass < 2; ++pass) {
    hoverThenLeave(*reuse);
    hoverThenLeave(*dimmedPlay);
    EXPECT_DOUBLE_EQ(sectionDrawnOpacity(reuse), 0.35) << pass;
    EXPECT_DOUBLE_EQ(sectionDrawnOpacity(dimmedPlay), 0.35) << pass;
  }
  EXPECT_EQ(reuse->toolTip(), localizedString(QStringLiteral("history.source_file_not_found")));
  EXPECT_TRUE(row(QStringLiteral("gone"))
                  ->findChild<QLabel*>(QStringLiteral("history.row.source_missing")));
  reuse->click();
  EXPECT_EQ(transcribeOpened_, 0);
  auto* play =
      row(QStringLiteral("gone"))->findChild<QPushButton*>(QStringLiteral("history.row.play"));
  play->click();
  EXPECT_FALSE(fixture_.viewModel().playbackSession().currentPlaybackSource());

  auto* other = view_->findChild<QPushButton*>(QStringLiteral("history.transcription.reuse.here"));
  ASSERT_TRUE(other);
  EXPECT_DOUBLE_EQ(sectionDrawnOpacity(other), 1.0);
  EXPECT_TRUE(other->toolTip().isEmpty());

  // Selection still works through the dimmed control.
  view_->toggleSelectionMode();
  row(QStringLiteral("gone"))->findChild<QPushButton*>(QStringLiteral("history.row.play"))->click();
  EXPECT_TRUE(view_->selectedIDs().contains(QStringLiteral("gone")));
  EXPECT_EQ(row(QStringLiteral("gone"))
                ->findChild<QPushButton*>(QStringLiteral("history.row.play"))
                ->property("symbol"),
            QStringLiteral("checkmark.circle.fill"));
  EXPECT_EQ(row(QStringLiteral("here"))
                ->findChild<QPushButton*>(QStringLiteral("history.row.play"))
                ->property("symbol"),
            QStringLiteral("circle"));
  // Neither an audit nor an artifact button without their ids.
  EXPECT_FALSE(
      row(QStringLiteral("here"))->findChild<QPushButton*>(QStringLiteral("history.action.audit")));
  EXPECT_FALSE(row(QStringLiteral("here"))
                   ->findChild<QPushButton*>(QStringLiteral("history.action.artifact")));
}

// Every selected row shows the accent wash, whatever characters its id holds (a local file
// path stands in as the id of an entry without a job id).
TEST_F(HistorySectionsViewTest, ASelectedRowShowsTheWashWhateverItsId) {
  const QStringList ids{QStringLiteral("job_abc"), QStringLiteral("/tmp/a b.wav"),
                        QStringLiteral("{x} #y.z"), QStringLiteral("plain")};
  QList<core::TranscriptionHistoryEntry> entries;
  for (const QString& id : ids)
    entries.append(transcription(id, true, QStringLiteral("audio/wav")));
  serveTranscriptions(entries);
  open(HistorySection::transcribe);
  // The shown row of an id (rows left behind by a rebuild stay hidden until they are deleted).
  const auto shownRow = [this](const QString& id) -> QWidget* {
    for (QWidget* candidate : view_->findChildren<QWidget*>(QStringLiteral("history.row.") + id))
      if (candidate->isVisible()) return candidate;
    return nullptr;
  };
  view_->toggleSelectionMode();
  for (const QString& id : ids.first(3)) {
    ASSERT_TRUE(fixture_.settle([&] { return shownRow(id) != nullptr; })) << id.toStdString();
    shownRow(id)->findChild<QPushButton*>(QStringLiteral("history.row.play"))->click();
  }
  ASSERT_TRUE(fixture_.settle([&] {
    return view_->selectedIDs().size() == 3 &&
           std::ranges::all_of(ids, [&](const QString& id) { return shownRow(id) != nullptr; });
  }));

  // The colour drawn in a row's left padding, in the window's picture.
  const auto padding = [&](const QString& id) {
    QWidget* shown = shownRow(id);
    if (!shown) return QColor();
    const QPoint at = shown->mapTo(view_.get(), QPoint(4, shown->height() / 2));
    return view_->grab().toImage().pixelColor(at);
  };
  const QColor unselected = padding(QStringLiteral("plain"));
  const QColor accent = overlay::accent();
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  for (const QString& id : ids.first(3)) {
    const QColor shown = padding(id);
    ASSERT_TRUE(shown.isValid()) << id.toStdString();
    EXPECT_NE(shown.rgb(), unselected.rgb()) << id.toStdString();
    EXPECT_LT(distance(shown, accent), distance(unselected, accent)) << id.toStdString();
  }
}

TEST_F(HistorySectionsViewTest, ExportMenuSections) {
  auto audio = transcription(QStringLiteral("audio"), true, QStringLiteral("audio/wav"));
  auto video = transcription(QStringLiteral("video"), true, QStringLiteral("VIDEO/MP4"));
  core::EditedTranscriptionHistorySnapshot clipped;
  clipped.transcript = core::TranscriptResult{};
  video.editedMedia = clipped;
  serveTranscriptions({audio, video});
  open(HistorySection::transcribe);

  const auto menuOf = [&](const QString& id) {
    return row(id)->findChild<QToolButton*>(QStringLiteral("history.action.export"))->menu();
  };
  // Each item's text, a heading marked "#" and a separator "|".
  const auto items = [&](const QString& id) {
    QStringList texts;
    for (QAction* action : menuOf(id)->actions()) {
      if (action->isSeparator())
        texts.append(QStringLiteral("|") + action->text());
      else if (qobject_cast<QWidgetAction*>(action))
        texts.append(QStringLiteral("#") + action->text());
      else
        texts.append(action->text());
    }
    return texts;
  };
  const auto text = [](const char* key) { return localizedString(QLatin1String(key)); };
  const QStringList formats = {text("history.export.format.txt"), text("history.export.format.srt"),
                               text("history.export.format.vtt"),
                               text("history.export.format.json")};
  const QString source = QStringLiteral("#") + text("transcribe.export.source_transcript");
  const QString edited = QStringLiteral("#") + text("transcribe.export.edited_media");
  EXPECT_EQ(items(QStringLiteral("audio")),
            QStringList({source, text("transcribe.export.media")}) + formats);
  EXPECT_EQ(items(QStringLiteral("video")),
            QStringList({source}) + formats + QStringList({QStringLiteral("|"), edited}) + formats);

  // The headings show under any style, also one that draws no titles of menu sections.
  std::unique_ptr<QStyle> sectionless(QStyleFactory::create(QStringLiteral("Windows")));
  ASSERT_NE(sectionless, nullptr);
  ASSERT_EQ(sectionless->styleHint(QStyle::SH_Menu_SupportsSections), 0);
  for (const QString& id : {QStringLiteral("audio"), QStringLiteral("video")}) {
    QMenu* menu = menuOf(id);
    menu->setStyle(sectionless.get());
    menu->ensurePolished();
    menu->adjustSize();
    int headings = 0;
    for (QAction* action : menu->actions()) {
      auto* heading = qobject_cast<QWidgetAction*>(action);
      if (!heading) continue;
      ++headings;
      auto* label = qobject_cast<QLabel*>(heading->defaultWidget());
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), action->text());
      EXPECT_FALSE(action->isEnabled());
      EXPECT_GE(menu->actionGeometry(action).height(), label->fontMetrics().height())
          << id.toStdString();
      EXPECT_GE(menu->actionGeometry(action).width(),
                label->fontMetrics().horizontalAdvance(label->text()))
          << id.toStdString();
      EXPECT_EQ(label->palette().color(QPalette::WindowText), overlay::secondaryColor());
    }
    EXPECT_EQ(headings, id == QStringLiteral("audio") ? 1 : 2);
    menu->setStyle(nullptr);
  }
  menuOf(QStringLiteral("video"))->adjustSize();
  test::keepPicture(*menuOf(QStringLiteral("video")), QStringLiteral("history_export_menu.png"));
  // The accented video chip.
  bool videoChip = false;
  for (auto* chip :
       row(QStringLiteral("video"))->findChildren<QLabel*>(QStringLiteral("history.chip")))
    if (chip->text() == localizedString(QStringLiteral("history.media_type.video")))
      videoChip = chip->property("accent").toBool();
  EXPECT_TRUE(videoChip);
}

TEST_F(HistorySectionsViewTest, SpeechChipsAndTheGridColumns) {
  core::SpeechHistoryEntry entry;
  entry.id = QStringLiteral("s1");
  entry.inputText = QStringLiteral("Hello");
  entry.modelID = QStringLiteral("unknown-model");
  entry.voiceDisplayName = QStringLiteral("Harbour");
  entry.artifact.path = QStringLiteral("/nowhere/s1.wav");
  entry.artifact.durationSeconds = 3725.9;
  entry.artifact.sampleRate = 22050;
  core::SpeechSegmentResult segments({}, {}, 2, 0, 1, {}, {}, {}, {}, {});
  entry.speechSegments = segments;
  core::SpeechHistoryPage page;
  page.entries = {entry};
  page.total = 1;
  fixture_.fake().speechHistoryScript.always(page);
  open(HistorySection::speech);
  QStringList chips;
  for (auto* chip :
       row(QStringLiteral("s1"))->findChildren<QLabel*>(QStringLiteral("history.chip")))
    chips.append(chip->text());
  EXPECT_TRUE(chips.contains(QStringLiteral("1:02:05")));
  EXPECT_TRUE(chips.contains(QStringLiteral("22.1 kHz")));
  EXPECT_TRUE(chips.contains(QStringLiteral("unknown-model")));
  EXPECT_TRUE(chips.contains(localizedString(QStringLiteral("speech.inspector.segments"))));
  auto* failure =
      row(QStringLiteral("s1"))->findChild<QLabel*>(QStringLiteral("history.row.failure"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text(), localizedString(QStringLiteral("speech.generation.completed")) +
                                 QStringLiteral(" \u00B7 1 ") +
                                 localizedString(QStringLiteral("speech.generation.failed")));
  EXPECT_EQ(row(QStringLiteral("s1"))
                ->findChild<QPushButton*>(QStringLiteral("history.row.play"))
                ->property("symbol"),
            QStringLiteral("play.circle.fill"));

  view_->setLayoutMode(HistoryLayoutMode::grid);
  auto* card = view_->findChild<HistoryGridCard*>(QStringLiteral("history.card.s1"));
  ASSERT_TRUE(card);
  // The actions show only while the pointer is over the card, as a tray over its bottom edge
  // 8 inside it: hovering never changes the card's size.
  EXPECT_FALSE(card->actions()->isVisible());
  view_->show();
  QApplication::processEvents();
  card = view_->findChild<HistoryGridCard*>(QStringLiteral("history.card.s1"));
  ASSERT_TRUE(card);
  const QSize before = card->size();
  const ScopedAnimations animated(true);
  // The tray fades in and out over 0.15 s, easing out.
  const auto easesOut = [](const QObject* faded) {
    auto* fade = faded ? faded->findChild<QPropertyAnimation*>() : nullptr;
    return fade && fade->duration() == 150 && fade->easingCurve() == easeOutCurve();
  };
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(easesOut(card->actions()));
  QApplication::processEvents();
  EXPECT_TRUE(card->actions()->isVisible());
  EXPECT_EQ(card->size(), before);
  EXPECT_EQ(card->actions()->parentWidget(), card);
  EXPECT_EQ(card->actions()->geometry().bottom(), card->height() - 1 - 8);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  EXPECT_FALSE(card->actions()->isVisible());
  EXPECT_TRUE(easesOut(card->findChild<QLabel*>(QStringLiteral("history.card.actions.fading"))));
  EXPECT_TRUE(playbackControlSymbol(false, true, [] { return true; }) ==
              QStringLiteral("pause.circle.fill"));
  EXPECT_TRUE(playbackControlSymbol(true, false, [] { return true; }) == QStringLiteral("circle"));
}

// An appearance change gives the rows the new scheme's ink.
TEST_F(HistorySectionsViewTest, RowsFollowAnAppearanceChange) {
  core::SpeechHistoryEntry entry;
  entry.id = QStringLiteral("s1");
  entry.inputText = QStringLiteral("Hello");
  entry.artifact.path = QStringLiteral("/nowhere/s1.wav");
  core::SpeechHistoryPage page;
  page.entries = {entry};
  page.total = 1;
  fixture_.fake().speechHistoryScript.always(page);
  open(HistorySection::speech);
  const auto titleInk = [this] {
    auto* title =
        row(QStringLiteral("s1"))->findChild<QLabel*>(QStringLiteral("history.row.title"));
    return title ? title->palette().color(QPalette::WindowText) : QColor();
  };
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredAppearance stored(mode);
    QApplication::processEvents();
    EXPECT_EQ(AppearanceContext::shared().appearanceMode(), mode);
    EXPECT_EQ(titleInk(), currentInk(0.94)) << rawValue(mode).toStdString();
    test::keepPicture(*view_, QStringLiteral("history_speech_%1.png").arg(rawValue(mode)));
  }
}

// A catalogue that loads after the rows were built renames their model chips.
TEST_F(HistorySectionsViewTest, ModelChipsFollowACatalogueLoadedLater) {
  core::SpeechHistoryEntry speech;
  speech.id = QStringLiteral("s1");
  speech.inputText = QStringLiteral("Hello");
  speech.modelID = QStringLiteral("tts-one");
  core::SpeechHistoryPage page;
  page.entries = {speech};
  page.total = 1;
  fixture_.fake().speechHistoryScript.always(page);
  core::VoiceSwapHistoryEntry swap;
  swap.id = QStringLiteral("v1");
  swap.result.speechModelID = QStringLiteral("swap-one");
  fixture_.fake().voiceSwapHistoryScript.always({swap});
  const struct Case {
    HistorySection section;
    const char* rowID;
    const char* modelID;
    core::ModelLibraryTask task;
  } cases[] = {
      {HistorySection::speech, "s1", "tts-one", core::ModelLibraryTask::speech},
      {HistorySection::voiceSwap, "v1", "swap-one", core::ModelLibraryTask::voiceSwap},
  };
  // Each case's model joins the catalogue only after its section shows the raw id.
  core::ModelCatalog catalog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowID);
    open(c.section);
    QStringList texts;
    const auto shows = [&](const QString& name) {
      texts.clear();
      if (QWidget* shown = row(QString::fromLatin1(c.rowID)))
        for (auto* chip : shown->findChildren<QLabel*>(QStringLiteral("history.chip")))
          texts.append(chip->text());
      return texts.contains(name);
    };
    EXPECT_TRUE(shows(QString::fromLatin1(c.modelID)))
        << texts.join(QLatin1Char('|')).toStdString();
    auto option = test::taskOption(c.modelID, c.task);
    option.displayName = QStringLiteral("Named ") + option.id;
    catalog.speechModels.append(option);
    fixture_.fake().catalogScript.always(catalog);
    [](core::AppViewModel& vm) -> QCoro::Task<void> {
      co_await vm.refreshModels(true, false);
    }(fixture_.viewModel());
    EXPECT_TRUE(fixture_.settle([&] { return shows(QStringLiteral("Named ") + option.id); }))
        << texts.join(QLatin1Char('|')).toStdString();
  }
}

// A page of twenty speech entries "s00".."s19" in the voice `voice`.
core::SpeechHistoryPage twentyEntries(const QString& voice) {
  core::SpeechHistoryPage page;
  for (int i = 0; i < 20; ++i) {
    core::SpeechHistoryEntry entry;
    entry.id = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
    entry.inputText = QStringLiteral("Entry ") + entry.id;
    entry.voiceDisplayName = voice;
    entry.artifact.path = QStringLiteral("/nowhere/") + entry.id + QStringLiteral(".wav");
    page.entries.append(entry);
  }
  page.total = 20;
  return page;
}

// A page's rows, or lines of cards, are built as the scroll area reaches them: at first only those
// in view and a screenful beyond; scrolling builds the rest, the list closing with one hairline
// after its last row. Rows built late keep their selection wiring, and a rebuild at the bottom
// keeps the offset.
TEST_F(HistorySectionsViewTest, RowsAreBuiltAsTheListScrollsToThem) {
  const core::SpeechHistoryPage page = twentyEntries(QStringLiteral("Harbour"));
  fixture_.fake().speechHistoryScript.always(page);
  const struct Case {
    HistoryLayoutMode layout;
    const char* prefix;
  } cases[] = {{HistoryLayoutMode::list, "history.row."},
               {HistoryLayoutMode::grid, "history.card."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    open(HistorySection::speech, {1000, 560});
    view_->setLayoutMode(c.layout);
    fixture_.spin();
    auto* scroll = view_->findChild<QScrollArea*>(QStringLiteral("history.scroll"));
    ASSERT_TRUE(scroll);
    QWidget* viewport = scroll->viewport();
    const auto piece = [&](int i) {
      return view_->findChild<QWidget*>(QString::fromLatin1(c.prefix) +
                                        QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
    };
    const auto builtCount = [&] {
      int count = 0;
      while (count < 20 && piece(count)) ++count;
      return count;
    };
    const int first = builtCount();
    ASSERT_GT(first, 0);
    ASSERT_LT(first, 20);
    for (int i = first; i < 20; ++i) EXPECT_FALSE(piece(i)) << i;
    // What is built covers the viewport and a screenful below it, and ends within a row of that.
    QWidget* last = piece(first - 1);
    EXPECT_GE(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height());
    EXPECT_LT(last->mapTo(viewport, QPoint(0, 0)).y(), 2 * viewport->height() + last->height());
    EXPECT_FALSE(view_->findChild<QWidget*>(QStringLiteral("history.list.end")));

    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(core::test::spinUntil([&] {
      bar->setValue(bar->maximum());
      return piece(19) != nullptr;
    }));
    ASSERT_EQ(builtCount(), 20);
    // The last rows' layout reaches the scroll range over a few passes.
    core::test::drainEvents();
    bar->setValue(bar->maximum());
    fixture_.spin();
    test::keepPicture(*view_, QStringLiteral("history_scrolled_%1.png").arg(rawValue(c.layout)));
    if (c.layout == HistoryLayoutMode::list) {
      EXPECT_EQ(view_->findChildren<QWidget*>(QStringLiteral("history.row.separator")).size(), 19);
      const auto ends = view_->findChildren<QWidget*>(QStringLiteral("history.list.end"));
      ASSERT_EQ(ends.size(), 1);
      EXPECT_GT(ends[0]->mapTo(view_.get(), QPoint()).y(),
                piece(19)->mapTo(view_.get(), QPoint()).y());
      // The text column sits in the middle of the row's height, as the trailing column does.
      QWidget* shown = piece(19);
      auto* title = shown->findChild<QWidget*>(QStringLiteral("history.row.title"));
      auto* chip = shown->findChild<QWidget*>(QStringLiteral("history.chip"));
      const int above = title->mapTo(shown, QPoint()).y() - 16;
      const int below = shown->height() - 16 - chip->mapTo(shown, QPoint(0, chip->height())).y();
      EXPECT_LE(std::abs(above - below), 1) << above << " " << below;
      EXPECT_EQ(title->height(), title->sizeHint().height());
    }

    // The last entry's control, built late, selects it; the rebuild keeps the list where it was.
    const int offset = bar->value();
    ASSERT_GT(offset, 0);
    view_->toggleSelectionMode();
    fixture_.spin();
    ASSERT_TRUE(piece(19));
    piece(19)->findChild<QPushButton*>(QStringLiteral("history.row.play"))->click();
    fixture_.spin();
    EXPECT_TRUE(view_->selectedIDs().contains(QStringLiteral("s19")));
    EXPECT_EQ(bar->value(), offset);
    ASSERT_TRUE(piece(19));
    EXPECT_EQ(
        piece(19)->findChild<QPushButton*>(QStringLiteral("history.row.play"))->property("symbol"),
        QStringLiteral("checkmark.circle.fill"));
    EXPECT_GE(piece(19)->mapTo(viewport, QPoint(0, piece(19)->height())).y(), 0);
    view_.reset();
  }
}

// A change of look and theme restyles the shown rows and cards in place: the pieces built as the
// list scrolled stay the same objects, the list keeps its offset, and their inks and accent are
// those of the new look.
TEST_F(HistorySectionsViewTest, AChangeOfLookKeepsTheRowsAndTheirScroll) {
  const core::SpeechHistoryPage page = twentyEntries(QStringLiteral("Voice"));
  fixture_.fake().speechHistoryScript.always(page);
  const test::StoredAppearance keptAppearance(AppAppearanceMode::light);
  const test::StoredSetting keptTheme(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  const auto store = [](AppAppearanceMode mode, AppTheme theme) {
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appAppearanceMode,
                                            rawValue(mode));
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appTheme, rawValue(theme));
    QApplication::processEvents();
  };
  const struct Case {
    HistoryLayoutMode layout;
    const char* prefix;
  } cases[] = {{HistoryLayoutMode::list, "history.row."},
               {HistoryLayoutMode::grid, "history.card."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    store(AppAppearanceMode::light, AppTheme::coral);
    open(HistorySection::speech, {1000, 560});
    view_->setLayoutMode(c.layout);
    fixture_.spin();
    auto* scroll = view_->findChild<QScrollArea*>(QStringLiteral("history.scroll"));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    const QString last = QString::fromLatin1(c.prefix) + QStringLiteral("s19");
    ASSERT_TRUE(core::test::spinUntil([&] {
      bar->setValue(bar->maximum());
      return view_->findChild<QWidget*>(last) != nullptr;
    }));
    core::test::drainEvents();
    bar->setValue(bar->maximum());
    fixture_.spin();
    const int offset = bar->value();
    ASSERT_GT(offset, 0);
    QList<QPointer<QWidget>> pieces;
    for (int i = 0; i < 20; ++i) {
      auto* piece = view_->findChild<QWidget*>(
          QString::fromLatin1(c.prefix) + QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
      ASSERT_TRUE(piece) << i;
      pieces.append(piece);
    }
    const auto title = [&] {
      return pieces.last() ? pieces.last()->findChild<QLabel*>(QStringLiteral("history.row.title"))
                           : nullptr;
    };
    const auto accentChip = [&]() -> QLabel* {
      if (!pieces.last()) return nullptr;
      for (auto* chip : pieces.last()->findChildren<QLabel*>(QStringLiteral("history.chip")))
        if (chip->property("accent").toBool()) return chip;
      return nullptr;
    };
    const QString lightChip = accentChip() ? accentChip()->styleSheet() : QString();

    store(AppAppearanceMode::dark, AppTheme::ocean);
    fixture_.spin();
    ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(pieces[i]) << i;
    EXPECT_EQ(bar->value(), offset);
    ASSERT_TRUE(title());
    EXPECT_EQ(title()->palette().color(QPalette::WindowText), currentInk(0.94));
    ASSERT_TRUE(accentChip());
    EXPECT_NE(accentChip()->styleSheet(), lightChip);
    EXPECT_TRUE(accentChip()->styleSheet().contains(styleSheetColor(overlay::accent())))
        << accentChip()->styleSheet().toStdString();
    view_.reset();
  }
}

// A rounded control takes a press inside its shape and none in the corner outside it.
TEST_F(HistorySectionsViewTest, RoundedControlsTakePressesInsideTheirShapeOnly) {
  serveTranscriptions({transcription(QStringLiteral("gone"), false, QStringLiteral("audio/wav"))});
  open(HistorySection::transcribe);
  const auto inRow = [this](const char* name) -> QAbstractButton* {
    QWidget* shown = row(QStringLiteral("gone"));
    return shown ? shown->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
  };
  const auto inView = [this](const char* name) {
    return view_->findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  // In this order: the layout switch and select rebuild the rows.
  const struct {
    const char* what;
    std::function<QAbstractButton*()> find;
  } cases[] = {
      {"playback control (circle)", [&] { return inRow("history.row.play"); }},
      {"row action (radius 8)", [&] { return inView("history.transcription.reuse.gone"); }},
      {"section tab (radius 8)", [&] { return inView("history.section.Transcribe"); }},
      {"refresh (radius 8)", [&] { return inView("history.refresh"); }},
      {"layout switch (radius 8)", [&] { return inView("history.layout.grid"); }},
      {"select (radius 8)", [&] { return inView("history.select"); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fixture_.settle([&] {
      QAbstractButton* shown = c.find();
      return shown && shown->isVisible();
    })) << c.what;
    QPointer<QAbstractButton> button = c.find();
    ASSERT_TRUE(button->isEnabled()) << c.what;
    QSignalSpy clicks(button.data(), &QAbstractButton::clicked);
    // (1, 1): QTest takes a null point for the centre.
    QTest::mouseClick(button.data(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.size(), 0) << c.what;
    QTest::mouseClick(button.data(), Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicks.size(), 1) << c.what;
    fixture_.spin();
  }
}

// A click on the chosen tab keeps it chosen, in the accent with a white title; another tab takes
// the choice from it.
TEST_F(HistorySectionsViewTest, AClickOnTheChosenTabKeepsItChosen) {
  serveTranscriptions({transcription(QStringLiteral("one"), true, QStringLiteral("audio/wav"))});
  open(HistorySection::transcribe);
  const auto tab = [this](const char* raw) {
    return view_->findChild<QPushButton*>(QStringLiteral("history.section.") +
                                          QString::fromLatin1(raw));
  };
  const auto expectChosen = [&](const char* raw, const char* when) {
    for (const char* other : {"Speech", "Voice Conversion", "Transcribe", "Request Audit"}) {
      QPushButton* shown = tab(other);
      ASSERT_TRUE(shown) << other;
      const bool chosen = QString::fromLatin1(other) == QString::fromLatin1(raw);
      EXPECT_EQ(shown->isChecked(), chosen) << other << " " << when;
      const auto colors = continuousSurfaceColors(*shown);
      ASSERT_TRUE(colors) << other;
      EXPECT_EQ(colors->fill.color().alpha() > 0, chosen) << other << " " << when;
      auto* title = shown->findChild<QLabel*>(QStringLiteral("history.tab.title"));
      ASSERT_TRUE(title) << other;
      EXPECT_EQ(title->palette().color(QPalette::WindowText) == QColor(Qt::white), chosen)
          << other << " " << when;
    }
  };
  expectChosen("Transcribe", "at first");
  QTest::mouseClick(tab("Transcribe"), Qt::LeftButton, {}, tab("Transcribe")->rect().center());
  fixture_.spin();
  EXPECT_EQ(view_->selectedSection(), HistorySection::transcribe);
  expectChosen("Transcribe", "after a click on it");
  QTest::mouseClick(tab("Speech"), Qt::LeftButton, {}, tab("Speech")->rect().center());
  fixture_.spin();
  EXPECT_EQ(view_->selectedSection(), HistorySection::speech);
  expectChosen("Speech", "after a click on another");
}

// The actions of a row read reuse, audit, artifact, export from left to right, each only when
// offered and export always last; a card puts reuse and audit above artifact and export, and a
// lone button of a card's line takes the whole line.
TEST_F(HistorySectionsViewTest, ActionsKeepTheirOrderInRowsAndCards) {
  const struct Case {
    const char* id;
    bool audit;
    bool artifact;
    QStringList row;
    QList<QStringList> card;
  } cases[] = {
      {"all",
       true,
       true,
       {"reuse", "audit", "artifact", "export"},
       {{"reuse", "audit"}, {"artifact", "export"}}},
      {"noaudit",
       false,
       true,
       {"reuse", "artifact", "export"},
       {{"reuse"}, {"artifact", "export"}}},
      {"noartifact", true, false, {"reuse", "audit", "export"}, {{"reuse", "audit"}, {"export"}}},
      {"bare", false, false, {"reuse", "export"}, {{"reuse"}, {"export"}}},
  };
  QList<core::TranscriptionHistoryEntry> entries;
  for (const Case& c : cases) {
    auto entry = transcription(QString::fromLatin1(c.id), true, QStringLiteral("audio/wav"));
    if (c.audit) entry.requestID = QStringLiteral("req_") + entry.id;
    if (c.artifact) entry.artifact.id = QStringLiteral("art_") + entry.id;
    entries.append(entry);
  }
  serveTranscriptions(entries);
  open(HistorySection::transcribe);
  // The action buttons inside `holder` as "reuse", "audit", "artifact", "export" with their
  // places in `holder`, in reading order.
  struct Shown {
    QString name;
    QRect place;
  };
  const auto actionsIn = [](QWidget& holder) {
    QList<Shown> shown;
    for (auto* button : holder.findChildren<QAbstractButton*>()) {
      const QString name = button->objectName();
      if (!button->isVisible()) continue;
      for (const char* action : {"reuse", "audit", "artifact", "export"})
        if (name.startsWith(QStringLiteral("history.action.") + QString::fromLatin1(action)) ||
            (QString::fromLatin1(action) == QStringLiteral("reuse") &&
             name.startsWith(QStringLiteral("history.transcription.reuse."))))
          shown.append({QString::fromLatin1(action),
                        QRect(button->mapTo(&holder, QPoint()), button->size())});
    }
    // Lines by their vertical centres (a menu button and a push button differ in height).
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
      const int lineA = a.place.center().y() / 16, lineB = b.place.center().y() / 16;
      return lineA != lineB ? lineA < lineB : a.place.x() < b.place.x();
    });
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QWidget* shownRow = row(QString::fromLatin1(c.id));
    ASSERT_TRUE(shownRow);
    QStringList names;
    // The buttons show once the lazily built row is shown.
    fixture_.settle([&] {
      names.clear();
      for (const Shown& shown : actionsIn(*shownRow)) names.append(shown.name);
      return names == c.row;
    });
    EXPECT_EQ(names, c.row);
    // The export menu wears the same chip as the buttons beside it.
    for (const Shown& shown : actionsIn(*shownRow))
      EXPECT_EQ(shown.place.height(), actionsIn(*shownRow).first().place.height())
          << shown.name.toStdString();
  }

  view_->setLayoutMode(HistoryLayoutMode::grid);
  QApplication::processEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto* card = view_->findChild<HistoryGridCard*>(QStringLiteral("history.card.") + c.id);
    ASSERT_TRUE(card);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(card, &enter);
    QWidget* tray = card->actions();
    ASSERT_TRUE(fixture_.settle([&] { return tray->isVisible(); }));
    tray->layout()->activate();
    const QList<Shown> shown = actionsIn(*tray);
    QList<QStringList> lines;
    QList<QList<Shown>> placed;
    for (const Shown& one : shown) {
      if (placed.isEmpty() || one.place.top() > placed.last().first().place.bottom()) {
        lines.append(QStringList());
        placed.append(QList<Shown>());
      }
      lines.last().append(one.name);
      placed.last().append(one);
    }
    // Alone on its line: the tray's whole width inside its 10 of padding.
    for (const auto& line : placed) {
      if (line.size() == 1) {
        EXPECT_EQ(line.first().place.width(), tray->width() - 20)
            << line.first().name.toStdString();
      }
    }
    EXPECT_EQ(lines, c.card);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
  }
}

// Stretched across a card's line, the export menu keeps its symbol and title in the middle, as
// the push buttons beside it do.
TEST_F(HistorySectionsViewTest, AStretchedExportMenuCentresItsLabel) {
  serveTranscriptions({transcription(QStringLiteral("bare"), true, QStringLiteral("audio/wav"))});
  open(HistorySection::transcribe);
  view_->setLayoutMode(HistoryLayoutMode::grid);
  QApplication::processEvents();
  auto* card = view_->findChild<HistoryGridCard*>(QStringLiteral("history.card.bare"));
  ASSERT_TRUE(card);
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(card, &enter);
  QWidget* tray = card->actions();
  ASSERT_TRUE(fixture_.settle([&] { return tray->isVisible(); }));
  tray->layout()->activate();
  auto* button = tray->findChild<QToolButton*>(QStringLiteral("history.action.export"));
  ASSERT_TRUE(button);
  ASSERT_GT(button->width(), button->sizeHint().width() + 40) << "stretched across the line";
  // On a mid grey, where the label shows in either appearance and the tile's faint fill does not.
  QImage drawn(button->size(), QImage::Format_ARGB32);
  drawn.fill(QColor(128, 128, 128));
  button->render(&drawn);
  // The columns holding the label's ink: far from the fill inside the leading padding.
  const QColor fill = drawn.pixelColor(4, drawn.height() / 2);
  int first = -1, last = -1;
  for (int x = 0; x < drawn.width(); ++x) {
    for (int y = 2; y < drawn.height() - 2; ++y) {
      const QColor c = drawn.pixelColor(x, y);
      if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
              std::abs(c.blue() - fill.blue()) > 120) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  ASSERT_GE(first, 0) << "the label is drawn";
  EXPECT_LT(last - first, button->sizeHint().width()) << "symbol, title and arrow kept together";
  EXPECT_NEAR((first + last) / 2.0, button->width() / 2.0, 4.0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
}

}  // namespace
}  // namespace ondara::app
