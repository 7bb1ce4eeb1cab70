// The media preview pane over a fake player and a manual clock: playlists of ranges, requests
// that wait for their item or file, the controls' hiding, the switcher and the time texts.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "app/transcribe/logic/media_preview_pane_model.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using Request = core::TranscribeMediaPreviewPlaybackRequest;

// Seeks land at once; the test moves the position and fires the observer itself.
class FakePlayer final : public PreviewPlayer {
 public:
  std::optional<QUrl> url;
  bool playing = false;
  double time = 0;
  std::optional<double> length;
  QList<double> seeks;
  std::function<void(double)> tick;

  std::optional<QUrl> currentURL() const override { return url; }
  void setSource(const std::optional<QUrl>& value) override {
    url = value;
    time = 0;
    playing = false;
  }
  void play() override { playing = true; }
  void pause() override { playing = false; }
  bool isPlaying() const override { return playing; }
  double currentTime() const override { return time; }
  std::optional<double> duration() const override { return length; }
  void seek(double seconds, std::function<void(bool)> completion) override {
    seeks.append(seconds);
    time = seconds;
    if (completion) completion(true);
  }
  void setTimeObserver(std::function<void(double)> value) override { tick = std::move(value); }

  // Plays on to `seconds` and delivers one observer tick.
  void reach(double seconds) {
    time = seconds;
    if (tick) tick(seconds);
  }
};

TranscribeMediaPreviewItem item(const char* id, const char* path, bool inSwitcher = true) {
  return {QString::fromLatin1(id), QStringLiteral("Title ") + QString::fromLatin1(id),
          QString::fromLatin1(path), QUrl::fromLocalFile(QString::fromLatin1(path)), inSwitcher};
}

class PreviewPaneTest : public ::testing::Test {
 protected:
  PreviewPaneTest() {
    clock_.setAutoAdvance(false);
    MediaPreviewPaneModel::Bindings bindings;
    bindings.selectedID = [this] { return selected_; };
    bindings.setSelectedID = [this](const QString& id) { selected_ = id; };
    bindings.playbackRequest = [this] { return request_; };
    bindings.setPlaybackRequest = [this](const std::optional<MediaPreviewPaneModel::Request>& r) {
      request_ = r;
    };
    bindings.openLargePreview = [this](const TranscribeMediaPreviewItem& shown, double start) {
      opened_.append({shown.id, start});
    };
    model_ = std::make_unique<MediaPreviewPaneModel>(player_, clock_, bindings);
    player_.length = 30;
    model_->appear();
  }
  void request(const char* itemID, double start, std::optional<double> end,
               QList<core::TranscribeMediaPreviewPlaybackSegment> segments = {},
               std::optional<QString> path = std::nullopt) {
    request_.emplace(QString::fromLatin1(itemID), start, end, std::move(segments), std::move(path));
    model_->playbackRequestChanged();
  }
  void advance(core::Clock::Duration by) {
    clock_.advance(by);
    core::test::drainEvents();
  }

  FakePlayer player_;
  core::ManualClock clock_;
  QString selected_ = QStringLiteral("missing");
  std::optional<Request> request_;
  QList<std::pair<QString, double>> opened_;
  std::unique_ptr<MediaPreviewPaneModel> model_;
};

TEST_F(PreviewPaneTest, APlaylistPlaysItsRangesInOrderAndPausesAtTheLastEnd) {
  model_->setItems({item("source", "/m/a.mp4"), item("cut", "/m/b.mp4")});
  // An unknown selection selects and loads the first item, paused at 0.
  EXPECT_EQ(selected_, QStringLiteral("source"));
  EXPECT_EQ(player_.url, QUrl::fromLocalFile(QStringLiteral("/m/a.mp4")));
  EXPECT_FALSE(model_->isPlaying());
  EXPECT_TRUE(model_->controlsVisible());

  request("source", 0, std::nullopt, {{5, 8}, {20, 22}, {30, 30.005}});
  EXPECT_EQ(request_, std::nullopt);
  EXPECT_EQ(player_.seeks.last(), 5);
  EXPECT_TRUE(player_.playing);
  EXPECT_EQ(model_->activePlaybackSegments().size(), 2);
  player_.reach(7.9);
  EXPECT_EQ(player_.seeks.size(), 1);
  player_.reach(8.1);
  EXPECT_EQ(player_.seeks.last(), 20);
  player_.reach(22.05);
  EXPECT_FALSE(player_.playing);
  EXPECT_FALSE(model_->isPlaying());
  EXPECT_DOUBLE_EQ(model_->playbackTime(), 22);
  EXPECT_TRUE(model_->activePlaybackSegments().isEmpty());

  // Ranges of 0.01 s or less and an end too close play freely from the start; a negative start
  // plays from 0.
  request("source", 10, 10.005, {{3, 3.01}});
  EXPECT_EQ(player_.seeks.last(), 10);
  EXPECT_TRUE(model_->activePlaybackSegments().isEmpty());
  EXPECT_TRUE(model_->isPlaying());
  request("source", -4, std::nullopt);
  EXPECT_EQ(player_.seeks.last(), 0);
  // A start and an end make a one-range playlist.
  request("source", 2, 4);
  EXPECT_EQ(model_->activePlaybackSegments().size(), 1);
  // The centre button drops the playlist and pauses.
  model_->togglePlayback(*model_->selectedItem());
  EXPECT_FALSE(player_.playing);
  EXPECT_TRUE(model_->activePlaybackSegments().isEmpty());
}

TEST_F(PreviewPaneTest, ARequestWaitsForItsItemAndItsFile) {
  model_->setItems({item("source", "/m/a.mp4")});
  request("cut", 1, std::nullopt);
  EXPECT_TRUE(request_.has_value());
  EXPECT_TRUE(player_.seeks.isEmpty());
  request("source", 1, std::nullopt, {}, QStringLiteral("/m/other.mp4"));
  EXPECT_TRUE(request_.has_value());
  // The list gains the item: the request is carried out once, and selects it.
  request("cut", 1, std::nullopt);
  model_->setItems({item("source", "/m/a.mp4"), item("cut", "/m/b.mp4")});
  EXPECT_EQ(request_, std::nullopt);
  EXPECT_EQ(selected_, QStringLiteral("cut"));
  EXPECT_EQ(player_.url, QUrl::fromLocalFile(QStringLiteral("/m/b.mp4")));
  EXPECT_EQ(player_.seeks, QList<double>{1});
  model_->playbackRequestChanged();
  EXPECT_EQ(player_.seeks.size(), 1);
  // An empty list leaves the player without media.
  model_->setItems({});
  EXPECT_EQ(player_.url, std::nullopt);
  EXPECT_FALSE(model_->activePlaybackURL());
}

// A pane out of view (its page left but kept) plays nothing: the request waits for it to appear.
TEST_F(PreviewPaneTest, ARequestWaitsWhileThePaneIsOutOfView) {
  model_->setItems({item("source", "/m/a.mp4")});
  model_->disappear();
  request("source", 3, std::nullopt);
  model_->setItems({item("source", "/m/a.mp4"), item("cut", "/m/b.mp4")});
  EXPECT_TRUE(request_.has_value());
  EXPECT_TRUE(player_.seeks.isEmpty());
  EXPECT_FALSE(player_.playing);
  model_->appear();
  EXPECT_EQ(request_, std::nullopt);
  EXPECT_EQ(player_.seeks, QList<double>{3});
  EXPECT_TRUE(model_->isPlaying());
}

TEST_F(PreviewPaneTest, ControlsHideAfterPlaybackStartsUnlessThePointerIsInside) {
  model_->setItems({item("source", "/m/a.mp4")});
  model_->togglePlayback(*model_->selectedItem());
  advance(2199ms);
  EXPECT_TRUE(model_->controlsVisible());
  advance(1ms);
  EXPECT_FALSE(model_->controlsVisible());
  // The pointer brings them back and keeps them; leaving hides them 0.9 s later.
  model_->pointerBecameActive();
  EXPECT_TRUE(model_->controlsVisible());
  advance(5s);
  EXPECT_TRUE(model_->controlsVisible());
  model_->pointerExited();
  advance(500ms);
  model_->pointerBecameActive();
  advance(1s);
  EXPECT_TRUE(model_->controlsVisible());
  model_->pointerExited();
  advance(900ms);
  EXPECT_FALSE(model_->controlsVisible());
  // A pause while a hide waits cancels it.
  model_->pointerBecameActive();
  model_->pointerExited();
  model_->togglePlayback(*model_->selectedItem());
  advance(1s);
  EXPECT_TRUE(model_->controlsVisible());
}

TEST_F(PreviewPaneTest, ScrubbingHoldsThePositionAndTheLargePreviewOpensThere) {
  model_->setItems({item("source", "/m/a.mp4")});
  request("source", 0, std::nullopt, {{1, 5}});
  model_->beginScrubbing();
  model_->scrub(12);
  player_.reach(6);
  EXPECT_DOUBLE_EQ(model_->playbackTime(), 12);
  EXPECT_EQ(model_->activePlaybackSegments().size(), 1);
  model_->endScrubbing();
  EXPECT_EQ(player_.seeks.last(), 12);
  model_->openLargePreview(*model_->selectedItem());
  EXPECT_FALSE(player_.playing);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].second, 12);
}

TEST(PreviewPaneTimeTest, TimesReadAsMinutesAndSeconds) {
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(0), QStringLiteral("00:00"));
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(-3), QStringLiteral("00:00"));
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(std::nan("")), QStringLiteral("00:00"));
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(59.9), QStringLiteral("00:59"));
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(60), QStringLiteral("01:00"));
  EXPECT_EQ(MediaPreviewPaneModel::formatTime(3605), QStringLiteral("60:05"));
}

TEST(PreviewPaneWidgetTest, TheSwitcherListsOnlyItemsShownInIt) {
  core::ManualClock clock;
  auto player = std::make_unique<FakePlayer>();
  FakePlayer* fake = player.get();
  TranscribeMediaPreviewPane pane(std::move(player), clock, 18);
  pane.resize(520, 240);
  pane.show();
  pane.setItems({item("source", "/m/a.mp4")}, QStringLiteral("source"));
  EXPECT_FALSE(pane.switcher()->isVisible());
  EXPECT_TRUE(pane.loadPlaceholder()->isVisible() || pane.model().showsPlayerSurface());
  pane.setItems({item("source", "/m/a.mp4"), item("preview", "/m/p.mp4", false)},
                QStringLiteral("source"));
  EXPECT_TRUE(pane.switcher()->isVisible());
  EXPECT_EQ(pane.switcher()->findChildren<QAbstractButton*>().size(), 1);
  EXPECT_EQ(pane.selectedTitle(), QStringLiteral("Title source"));
  EXPECT_EQ(pane.timeLabel()->text(), QStringLiteral("00:00 / 00:00"));
  EXPECT_FALSE(pane.positionSlider()->isEnabled());
  fake->length = 75;
  pane.centreButton()->click();
  EXPECT_TRUE(fake->playing);
  fake->reach(61);
  EXPECT_EQ(pane.timeLabel()->text(), QStringLiteral("01:01 / 01:15"));
  EXPECT_TRUE(pane.positionSlider()->isEnabled());
  pane.hide();
  EXPECT_FALSE(fake->playing);
  EXPECT_FALSE(fake->tick);
}

// A title wider than the row stays on one line, cut with an ellipsis inside the row's padding;
// a new title (as a change of language brings) is cut again.
TEST(PreviewPaneWidgetTest, ASwitchRowCutsALongTitleOnOneLine) {
  core::ManualClock clock;
  TranscribeMediaPreviewPane pane(std::make_unique<FakePlayer>(), clock, 18);
  pane.resize(520, 240);
  pane.show();
  const auto titled = [](const char* id, const QString& title) {
    const QString path = QStringLiteral("/m/") + QString::fromLatin1(id) + QStringLiteral(".mp4");
    return TranscribeMediaPreviewItem{QString::fromLatin1(id), title, QString(),
                                      QUrl::fromLocalFile(path), true};
  };
  const QString longTitle = QStringLiteral("Schnittergebnis mit wiederhergestellten Stellen");
  const auto rowOf = [&](const char* id) {
    return pane.switcher()->findChild<QAbstractButton*>(QStringLiteral("MediaPreviewSwitch.") +
                                                        QString::fromLatin1(id));
  };
  const auto expectCut = [&](const char* id, const QString& title) {
    QAbstractButton* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    // Laid out in the switcher, whose width the row takes.
    ASSERT_TRUE(core::test::spinUntil(
        [&] { return row->width() == pane.switcher()->width() && row->text() != title; }, 5s))
        << row->width() << " in " << pane.switcher()->width() << ": " << row->text().toStdString();
    const QString shown = row->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(title.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    // Inside the row, 8 from each side.
    EXPECT_LE(row->fontMetrics().horizontalAdvance(shown), row->width() - 16);
    EXPECT_EQ(row->accessibleName(), title);
  };
  pane.setItems({titled("source", longTitle), titled("cut", QStringLiteral("Cut"))},
                QStringLiteral("source"));
  expectCut("source", longTitle);
  EXPECT_EQ(rowOf("cut")->text(), QStringLiteral("Cut")) << "a title that fits stays whole";
  const QString other = QStringLiteral("Resultado del recorte con partes restauradas");
  pane.setItems({titled("source", other), titled("cut", QStringLiteral("Cut"))},
                QStringLiteral("source"));
  expectCut("source", other);
}

// A click on a row selects its item and restyles the rows it has: the row that was clicked
// sends its signal to the end. New items make new rows, the old ones deleted afterwards.
TEST(PreviewPaneWidgetTest, AClickOnASwitcherRowSelectsItAndKeepsTheRows) {
  core::ManualClock clock;
  TranscribeMediaPreviewPane pane(std::make_unique<FakePlayer>(), clock, 18);
  QString stored;
  pane.setSelectionBinding([&] { return stored; }, [&](const QString& id) { stored = id; });
  pane.resize(520, 240);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  pane.setItems({item("source", "/m/a.mp4"), item("edited", "/m/e.mp4"), item("clip", "/m/c.mp4")},
                QStringLiteral("source"));
  const auto rows = pane.switcher()->findChildren<QAbstractButton*>();
  ASSERT_EQ(rows.size(), 3);
  QList<QPointer<QAbstractButton>> kept(rows.begin(), rows.end());
  const auto rowOf = [&](const char* id) {
    return pane.switcher()->findChild<QAbstractButton*>(QStringLiteral("MediaPreviewSwitch.") +
                                                        QString::fromLatin1(id));
  };
  for (const char* id : {"edited", "clip", "source"}) {
    QAbstractButton* row = rowOf(id);
    ASSERT_NE(row, nullptr) << id;
    ASSERT_TRUE(core::test::spinUntil([&] { return row->isVisible() && row->height() > 0; }, 5s));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_EQ(stored, QString::fromLatin1(id));
    EXPECT_EQ(pane.selectedTitle(), QStringLiteral("Title ") + QString::fromLatin1(id));
    core::test::drainEvents();
    for (int index = 0; index < kept.size(); ++index) {
      ASSERT_FALSE(kept[index].isNull()) << "row " << index << " after a click on " << id;
      EXPECT_EQ(kept[index]->parentWidget(), pane.switcher());
      EXPECT_EQ(kept[index]->isChecked(), kept[index] == row) << id;
    }
  }
  // Another list of media: rows of its own.
  pane.setItems({item("source", "/m/a.mp4"), item("other", "/m/o.mp4")}, QStringLiteral("source"));
  ASSERT_NE(rowOf("other"), nullptr);
  EXPECT_EQ(pane.switcher()->findChildren<QAbstractButton*>().size(), 2);
  EXPECT_TRUE(core::test::spinUntil(
      [&] { return std::all_of(kept.begin(), kept.end(), [](const auto& row) { return row.isNull(); }); },
      5s));
}

// The subtitle (the media's file name) takes at most two lines and the height of those it
// shows: a name without spaces breaks inside itself, and whatever does not fit ends in "…".
TEST(PreviewPaneWidgetTest, TheSubtitleTakesAtMostTwoLinesAndTheHeightItNeeds) {
  core::ManualClock clock;
  TranscribeMediaPreviewPane pane(std::make_unique<FakePlayer>(), clock, 18);
  pane.resize(520, 240);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  struct Case {
    QString subtitle;
    int lines;
    bool cut;
  };
  const Case cases[] = {
      {QStringLiteral("clip.mp4"), 1, false},
      {QStringLiteral("Interview_2024-05-17_final_master_take_three_rendered.mp4"), 2, true},
      {QStringLiteral("an interview with many words in its name that need more than two lines.mp4"),
       2, true},
  };
  QLabel* label = pane.subtitleLabel();
  ASSERT_NE(label, nullptr);
  int oneLineHeight = 0;
  for (const auto& [subtitle, lines, cut] : cases) {
    pane.setItems({TranscribeMediaPreviewItem{QStringLiteral("source"), QStringLiteral("Source"),
                                              subtitle, QUrl::fromLocalFile("/m/a.mp4"), true}},
                  QStringLiteral("source"));
    const QString shown = [&] {
      QString text;
      // Laid out at the side column's width, inside its padding of 4 and 8.
      EXPECT_TRUE(core::test::spinUntil(
          [&] {
            text = label->text();
            return label->width() == label->parentWidget()->width() - 12 &&
                   text.count(QLatin1Char('\n')) + 1 == lines &&
                   label->height() >= label->sizeHint().height();
          },
          5s))
          << subtitle.toStdString() << ": " << label->text().toStdString() << " at "
          << label->width();
      return text;
    }();
    const QStringList shownLines = shown.split(QLatin1Char('\n'));
    ASSERT_EQ(shownLines.size(), lines) << shown.toStdString();
    for (const QString& line : shownLines) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
    }
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), cut) << shown.toStdString();
    QString joined = shownLines.join(QString());
    if (cut) joined.chop(1);
    QString whole = subtitle;
    whole.remove(QLatin1Char(' '));
    EXPECT_TRUE(whole.startsWith(joined.remove(QLatin1Char(' ')))) << shown.toStdString();
    EXPECT_EQ(label->accessibleName(), subtitle);
    // As high as the lines shown, no more.
    EXPECT_LE(label->height(), lines * label->fontMetrics().lineSpacing() + 2);
    if (lines == 1) oneLineHeight = label->height();
    if (lines == 2) {
      EXPECT_GT(label->height(), oneLineHeight);
    }
  }
}

TEST(PreviewPaneWidgetTest, TheControlsFadeOutAndBackIn) {
  const ScopedAnimations animations(true);
  core::ManualClock clock;
  clock.setAutoAdvance(false);
  auto player = std::make_unique<FakePlayer>();
  player->length = 30;
  TranscribeMediaPreviewPane pane(std::move(player), clock, 18);
  pane.resize(520, 240);
  pane.show();
  pane.setItems({item("source", "/m/a.mp4")}, QStringLiteral("source"));
  pane.centreButton()->click();
  ASSERT_TRUE(pane.controlBar()->isVisible());
  pane.model().pointerExited();  // wherever the platform's pointer is
  clock.advance(2200ms);
  ASSERT_FALSE(pane.model().controlsVisible());
  EXPECT_FALSE(pane.controlBar()->isVisible());
  EXPECT_FALSE(pane.centreButton()->isVisible());
  // Their pictures stay over their places while they fade.
  EXPECT_EQ(pane.controlBar()->parentWidget()->findChildren<QWidget*>("ondaraFadingPicture").size(),
            2);
  pane.model().pointerBecameActive();
  EXPECT_TRUE(pane.controlBar()->isVisible());
  EXPECT_LT(fadeOpacity(*pane.controlBar()), 1.0) << "fades in from transparent";
  EXPECT_LT(fadeOpacity(*pane.centreButton()), 1.0);
}

TEST(PreviewPaneWidgetTest, AMinimizedWindowPlaysOnAndALeftPagePauses) {
  core::ManualClock clock;
  clock.setAutoAdvance(false);
  auto player = std::make_unique<FakePlayer>();
  player->length = 30;
  FakePlayer* fake = player.get();
  QWidget window;
  auto* page = new QWidget(&window);
  auto* pane = new TranscribeMediaPreviewPane(std::move(player), clock, 18, page);
  pane->resize(520, 240);
  page->resize(520, 240);
  window.resize(520, 240);
  window.show();
  pane->setItems({item("source", "/m/a.mp4")}, QStringLiteral("source"));
  pane->centreButton()->click();
  ASSERT_TRUE(fake->playing);
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  EXPECT_TRUE(fake->playing);
  EXPECT_TRUE(fake->tick) << "the observer stays";
  EXPECT_TRUE(pane->model().isPlaying());
  window.showNormal();
  EXPECT_TRUE(fake->playing);
  EXPECT_TRUE(pane->model().isPlaying());
  // The pane that leaves the view pauses, also while the window is minimized.
  window.showMinimized();
  page->hide();
  EXPECT_FALSE(fake->playing);
  EXPECT_FALSE(fake->tick);
}

TEST(PreviewPaneWidgetTest, APressOnTheTrackSeeksToItsPoint) {
  core::ManualClock clock;
  clock.setAutoAdvance(false);
  auto player = std::make_unique<FakePlayer>();
  player->length = 100;
  FakePlayer* fake = player.get();
  TranscribeMediaPreviewPane pane(std::move(player), clock, 18);
  pane.resize(620, 260);
  pane.show();
  pane.setItems({item("source", "/m/a.mp4")}, QStringLiteral("source"));
  pane.centreButton()->click();
  fake->reach(1);
  QSlider* slider = pane.positionSlider();
  ASSERT_TRUE(slider->isEnabled());
  ASSERT_TRUE(slider->isVisible());
  ASSERT_GT(slider->width(), 150);
  const int middle = slider->height() / 2;
  const auto pointAt = [&](double share) { return QPoint(int(slider->width() * share), middle); };

  // A click at three quarters of the track: one seek there, and the playback goes on from it.
  const auto seeksBefore = fake->seeks.size();
  QTest::mouseClick(slider, Qt::LeftButton, {}, pointAt(0.75));
  ASSERT_EQ(fake->seeks.size(), seeksBefore + 1);
  EXPECT_NEAR(fake->seeks.last(), 75, 5);
  EXPECT_NEAR(pane.model().playbackTime(), fake->seeks.last(), 0.01);
  EXPECT_TRUE(fake->playing);
  EXPECT_FALSE(slider->isSliderDown());
  fake->reach(fake->seeks.last() + 0.2);
  EXPECT_NEAR(slider->value() / 1000.0, fake->seeks.last() + 0.2, 0.01);

  // Pressed at a quarter and dragged to the middle: the ticks meanwhile leave the handle alone,
  // and the release seeks once, to the middle.
  const auto seeksBeforeDrag = fake->seeks.size();
  QTest::mousePress(slider, Qt::LeftButton, {}, pointAt(0.25));
  EXPECT_TRUE(slider->isSliderDown());
  EXPECT_NEAR(pane.model().playbackTime(), 25, 5);
  fake->reach(80);
  EXPECT_NEAR(pane.model().playbackTime(), 25, 5);
  QTest::mouseMove(slider, pointAt(0.5));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, pointAt(0.5));
  ASSERT_EQ(fake->seeks.size(), seeksBeforeDrag + 1);
  EXPECT_NEAR(fake->seeks.last(), 50, 5);

  // A step of the keys seeks at once.
  slider->setFocus();
  const double before = pane.model().playbackTime();
  QTest::keyClick(slider, Qt::Key_Right);
  ASSERT_EQ(fake->seeks.size(), seeksBeforeDrag + 2);
  EXPECT_GT(fake->seeks.last(), before);
}

// A silent 16-bit mono PCM file of the given length.
bool writeSilentWav(const QString& path, int seconds) {
  constexpr quint32 rate = 8000;
  const quint32 bytes = rate * 2 * quint32(seconds);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + bytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << bytes;
  out.writeRawData(QByteArray(int(bytes), '\0').constData(), int(bytes));
  return out.status() == QDataStream::Ok;
}

// The platform player playing real files. On a heavily loaded machine its back end now and then
// leaves a file loaded with no length and no seekability, so these run only where an audio
// output exists: CI's playback stage runs them one at a time on a null sink of its own.
TEST(PreviewPanePlaybackTest, TheLargePreviewStartsWhereThePaneStands) {
  if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("source.wav"));
  // Long enough that a loaded machine cannot play it out before the wait below looks.
  ASSERT_TRUE(writeSilentWav(path, 50));
  core::ManualClock clock;
  auto player = std::make_unique<FakePlayer>();
  player->length = 8;
  player->url = QUrl::fromLocalFile(path);
  TranscribeMediaPreviewPane pane(std::move(player), clock, 18);
  pane.resize(520, 240);
  pane.show();
  pane.setItems(
      {{QStringLiteral("source"), QStringLiteral("Source"), path, QUrl::fromLocalFile(path), true}},
      QStringLiteral("source"));
  // The pane plays, then is scrubbed to the middle of the file.
  pane.centreButton()->click();
  pane.model().beginScrubbing();
  pane.model().scrub(4);
  pane.model().endScrubbing();
  ASSERT_DOUBLE_EQ(pane.model().playbackTime(), 4);
  pane.openLargeButton()->click();
  auto& large = FloatingMediaPreviewWindowController::shared();
  const QMediaPlayer& media = large.player().mediaPlayer();
  ASSERT_TRUE(core::test::spinUntil(
      [&] {
        return large.player().isPlaying() && media.position() >= 3900 &&
               (media.mediaStatus() == QMediaPlayer::BufferedMedia ||
                media.mediaStatus() == QMediaPlayer::EndOfMedia);
      },
      std::chrono::seconds(30)))
      << "status " << int(media.mediaStatus()) << ", playing " << large.player().isPlaying()
      << ", position " << media.position() << ", seekable " << media.isSeekable() << ", error "
      << media.errorString().toStdString();
  EXPECT_GE(large.player().currentTime(), 3.9);
  // Its own controls: the time over the length, and a volume that sets the player's output.
  auto* time = large.window()->findChild<QLabel*>(QStringLiteral("FloatingMediaPreviewTime"));
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(time->text().startsWith(QStringLiteral("00:0"))) << time->text().toStdString();
  EXPECT_TRUE(time->text().contains(QStringLiteral(" / 00:"))) << time->text().toStdString();
  auto* volume = large.window()->findChild<QSlider*>(QStringLiteral("FloatingMediaPreviewVolume"));
  ASSERT_NE(volume, nullptr);
  volume->setValue(40);
  ASSERT_NE(media.audioOutput(), nullptr);
  EXPECT_NEAR(media.audioOutput()->volume(), 0.4, 1e-3);
  volume->setValue(100);
  EXPECT_TRUE(large.window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  large.window()->close();
}

TEST(PreviewPanePlaybackTest, APressOnTheLargePreviewsTrackSeeksToItsPoint) {
  if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("large.wav"));
  // Long enough that a loaded machine cannot play it out before the wait below looks.
  ASSERT_TRUE(writeSilentWav(path, 50));
  auto& large = FloatingMediaPreviewWindowController::shared();
  large.show({QStringLiteral("source"), QStringLiteral("Source"), path, QUrl::fromLocalFile(path),
              true},
             4);
  const QMediaPlayer& media = large.player().mediaPlayer();
  auto* slider = large.window()->findChild<QSlider*>(QStringLiteral("FloatingMediaPreviewPosition"));
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return large.player().isPlaying() && media.position() >= 3900 && slider->maximum() > 0; },
      std::chrono::seconds(30)))
      << "status " << int(media.mediaStatus()) << ", playing " << large.player().isPlaying()
      << ", position " << media.position() << ", seekable " << media.isSeekable() << ", error "
      << media.errorString().toStdString();
  large.player().pause();
  ASSERT_GT(slider->width(), 150);
  const auto pointAt = [&](double share) {
    return QPoint(int(slider->width() * share), slider->height() / 2);
  };

  // A click at a quarter of the track seeks there (the base slider would step by a page).
  QTest::mouseClick(slider, Qt::LeftButton, {}, pointAt(0.25));
  EXPECT_FALSE(slider->isSliderDown());
  EXPECT_TRUE(core::test::spinUntil([&] { return std::abs(media.position() - 12500) < 1000; },
                                    std::chrono::seconds(10)))
      << "position " << media.position();

  // A key step is a whole move: it seeks at once.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_TRUE(core::test::spinUntil([&] { return media.position() > 48000; },
                                    std::chrono::seconds(10)))
      << "position " << media.position();
  large.window()->close();
}

// Seeks made while the media loads are held; a later one replaces an earlier one, whose
// completion never runs and whose position never lands.
TEST(PreviewPanePlaybackTest, ASeekMadeWhileTheMediaLoadsReplacesTheOneHeldBefore) {
  if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("held.wav"));
  ASSERT_TRUE(writeSilentWav(path, 50));
  QtPreviewPlayer player;
  player.setSource(QUrl::fromLocalFile(path));
  QList<int> completions;
  player.seek(10, [&](bool finished) { completions.append(finished ? 10 : -10); });
  player.seek(30, [&](bool finished) { completions.append(finished ? 30 : -30); });
  ASSERT_TRUE(core::test::spinUntil([&] { return !completions.isEmpty(); }, 30s))
      << "status " << int(player.mediaPlayer().mediaStatus());
  EXPECT_EQ(completions, QList<int>{30});
  // The player stands at the later position and stays there (a back end that tells seekability
  // only once the media plays gets the position then).
  if (!player.mediaPlayer().isSeekable()) player.play();
  ASSERT_TRUE(core::test::spinUntil([&] { return player.mediaPlayer().position() >= 29900; }, 30s))
      << "position " << player.mediaPlayer().position();
  core::test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_GE(player.mediaPlayer().position(), 29900);
  EXPECT_EQ(completions, QList<int>{30});
}

// The observer of the platform player ticks only while the media plays; the pane still learns
// the length of media that waits, the pause and the end.
TEST(PreviewPanePlaybackTest, ThePlayersObserverRunsOnlyDuringPlayback) {
  if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("observed.wav"));
  ASSERT_TRUE(writeSilentWav(path, 2));
  core::ManualClock clock;
  clock.setAutoAdvance(false);
  auto player = std::make_unique<QtPreviewPlayer>();
  QtPreviewPlayer* qt = player.get();
  TranscribeMediaPreviewPane pane(std::move(player), clock, 18);
  pane.resize(520, 240);
  pane.show();
  pane.setItems(
      {{QStringLiteral("source"), QStringLiteral("Source"), path, QUrl::fromLocalFile(path), true}},
      QStringLiteral("source"));
  // Loaded and idle: the length shows, the timer stands.
  ASSERT_TRUE(core::test::spinUntil([&] { return pane.model().playbackDuration() > 0; }, 30s))
      << "error " << qt->mediaPlayer().errorString().toStdString();
  EXPECT_EQ(pane.timeLabel()->text(), QStringLiteral("00:00 / 00:02"));
  EXPECT_FALSE(qt->isObserving());
  // Nothing plays: the timer must stay stopped for a while (several of its periods).
  QTest::qWait(500);
  EXPECT_FALSE(qt->isObserving());

  pane.centreButton()->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return qt->isPlaying() && qt->isObserving(); }, 30s));
  pane.centreButton()->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return !qt->isObserving(); }, 10s));
  EXPECT_FALSE(pane.model().isPlaying());

  // Played to its end, the media stops the timer and the pane shows play again.
  pane.centreButton()->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return qt->isObserving(); }, 30s));
  ASSERT_TRUE(core::test::spinUntil(
      [&] { return !qt->isPlaying() && !qt->isObserving() && !pane.model().isPlaying(); }, 30s))
      << "status " << int(qt->mediaPlayer().mediaStatus());
  EXPECT_EQ(pane.centreButton()->toolTip(),
            localizedString(QStringLiteral("transcribe_preview.action.play")));
}

}  // namespace
}  // namespace ondara::app
