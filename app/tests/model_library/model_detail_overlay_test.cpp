// The model detail card over a real view model and a scripted engine: closing by the backdrop and
// the dismiss control, the scaled entrance and exit, the deletion confirmation, the details of
// missing data and rows redrawn only where a variant changed.
#include "app/model_library/model_detail_overlay.hpp"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QTest>

#include "app/model_library/model_entry_labels.hpp"
#include "app/model_library/model_variant_row.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/qt_print.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;

core::ModelVariant detailVariant(const char* ref, ModelStatus status = ModelStatus::available) {
  core::ModelVariant v;
  v.modelRef = QString::fromLatin1(ref);
  v.displayName = QString::fromLatin1(ref);
  v.status = status;
  return v;
}

class ModelDetailOverlayTest : public core::test::FakeSidecarViewModelTest {
 protected:
  void SetUp() override {
    clock_.setAutoAdvance(false);
    entry_.modelID = QStringLiteral("custom");
    entry_.displayName = QStringLiteral("Custom Model");
    entry_.variants = {detailVariant("ref-a"), detailVariant("ref-b", ModelStatus::notDownloaded)};
    overlay_ = std::make_unique<ModelLibraryDetailOverlay>(
        *model_, [this] { ++closed_; }, ModelLibraryDetailOverlay::Geometry{});
    overlay_->resize(1100, 900);
    overlay_->setEntry(entry_, {entry_});
    overlay_->show();
  }
  void TearDown() override { overlay_.reset(); }

  template <typename Widget = QAbstractButton>
  Widget* child(const QString& name) const {
    return overlay_->findChild<Widget*>(name);
  }
  QString value(const char* key) const {
    auto* label = child<QLabel>(QStringLiteral("detailValue:") + QLatin1String(key));
    return label ? label->text() : QString();
  }

  core::ModelLibraryEntry entry_;
  std::unique_ptr<ModelLibraryDetailOverlay> overlay_;
  int closed_ = 0;
};

TEST_F(ModelDetailOverlayTest, BackdropAndDismissClose) {
  const QRect card = overlay_->card()->geometry();
  QTest::mouseClick(overlay_.get(), Qt::LeftButton, {}, card.center());
  EXPECT_EQ(closed_, 0) << "a press on the card is not a backdrop tap";
  // A press that starts on the backdrop and ends on the card, or the reverse, is no tap.
  QTest::mousePress(overlay_.get(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(closed_, 0) << "a press alone does not close";
  QTest::mouseRelease(overlay_.get(), Qt::LeftButton, {}, card.center());
  EXPECT_EQ(closed_, 0);
  QTest::mousePress(overlay_.get(), Qt::LeftButton, {}, card.center());
  QTest::mouseRelease(overlay_.get(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(closed_, 0);
  QTest::mouseClick(overlay_.get(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(closed_, 1);
  child(QStringLiteral("detailDismiss"))->click();
  EXPECT_EQ(closed_, 2);
}

TEST_F(ModelDetailOverlayTest, TheHeaderKeepsTwoGapsAndASpaceBeforeTheDismiss) {
  QApplication::processEvents();
  auto* title = child<QLabel>(QStringLiteral("detailTitle"));
  auto* dismiss = child<QWidget>(QStringLiteral("detailDismiss"));
  ASSERT_TRUE(title && dismiss);
  EXPECT_GE(dismiss->mapTo(overlay_.get(), QPoint()).x() -
                title->mapTo(overlay_.get(), QPoint(title->width(), 0)).x(),
            18 + 20 + 18);
}

// The fade: a fade-out keeps the overlay shown under an opacity effect until it ends, a fade-in
// takes it back; with no duration both act at once and leave no effect behind.
TEST_F(ModelDetailOverlayTest, FadesInAndOut) {
  EXPECT_GT(overlay_->fadeDuration(), 0);
  overlay_->fadeOut();
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_TRUE(overlay_->isFadingOut());
  EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(overlay_->graphicsEffect()), nullptr);
  overlay_->fadeIn();
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_FALSE(overlay_->isFadingOut());

  overlay_->setFadeDuration(0);
  overlay_->fadeOut();
  EXPECT_FALSE(overlay_->isVisible());
  EXPECT_FALSE(overlay_->isFadingOut());
  EXPECT_EQ(overlay_->graphicsEffect(), nullptr);
  overlay_->fadeIn();
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_EQ(overlay_->graphicsEffect(), nullptr);
  overlay_->fadeOut();
  overlay_->fadeOut();
  EXPECT_FALSE(overlay_->isVisible());
}

// Counts the resizes of a widget and of everything inside it: each one is a layout pass.
class ResizeCounter final : public QObject {
 public:
  explicit ResizeCounter(QWidget& root) : root_(root) { qApp->installEventFilter(this); }
  ~ResizeCounter() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Resize && widget &&
        (widget == &root_ || root_.isAncestorOf(widget)))
      ++count;
    return false;
  }

 private:
  QWidget& root_;
};

// The exit and the entrance draw the overlay's whole look, backdrop included, scaled about its
// centre between 98 % (clear) and full size (opaque) while it fades: half way, over a green host,
// the top rows show the host, then the backdrop, then the card from where the scale puts its
// edge. The card keeps its place and is never laid out again on the way.
TEST_F(ModelDetailOverlayTest, EntersAndLeavesAsItsLookDrawnScaled) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette green = host.palette();
  green.setColor(QPalette::Window, QColor(0, 255, 0));
  host.setPalette(green);
  host.resize(1100, 900);
  ModelLibraryDetailOverlay overlay(
      *model_, [] {}, ModelLibraryDetailOverlay::Geometry{}, &host);
  overlay.setGeometry(host.rect());
  overlay.setEntry(entry_, {entry_});
  overlay.setFadeDuration(0);
  overlay.fadeIn();
  host.show();
  core::test::drainEvents();
  const QRect place = overlay.card()->geometry();
  const double centreY = QRectF(overlay.rect()).center().y();
  const int x = overlay.width() / 2;
  overlay.setFadeDuration(180);
  ResizeCounter resizes(*overlay.card());

  for (const bool entering : {false, true}) {
    SCOPED_TRACE(entering ? "entrance" : "exit");
    entering ? overlay.fadeIn() : overlay.fadeOut();
    EXPECT_EQ(fadeOpacity(overlay), entering ? 0.0 : 1.0);
    int running = 0;
    for (auto* animation : overlay.findChildren<QAbstractAnimation*>()) {
      if (animation->state() != QAbstractAnimation::Running) continue;
      animation->setCurrentTime(animation->totalDuration() / 2);
      ++running;
    }
    ASSERT_GT(running, 0);
    const double shown = fadeOpacity(overlay);
    EXPECT_NEAR(shown, 0.5, 0.02);
    const double scale = 0.98 + 0.02 * shown;
    EXPECT_EQ(overlay.card()->geometry(), place);

    const QImage drawn = host.grab().toImage();
    const auto at = [&](int y) { return drawn.pixelColor(x, y); };
    EXPECT_TRUE(at(1).red() < 10 && at(1).green() > 250) << "the host shows above the look";
    EXPECT_TRUE(at(30).red() < 10 && at(30).green() > 210 && at(30).green() < 245)
        << "the faded backdrop: " << at(30).green();
    int cardTop = -1;
    for (int y = 0; y < place.center().y() && cardTop < 0; ++y)
      if (at(y).red() > 60) cardTop = y;
    EXPECT_NEAR(cardTop, centreY - (centreY - place.top()) * scale, 2.0);

    finishAnimations(overlay);
    EXPECT_EQ(overlay.isVisible(), entering);
    EXPECT_EQ(overlay.graphicsEffect(), nullptr);
    EXPECT_EQ(overlay.card()->geometry(), place);
  }
  EXPECT_EQ(resizes.count, 0) << "the card is not laid out again while it comes and goes";
}

TEST_F(ModelDetailOverlayTest, DeletionIsConfirmedBeforeOneCacheClear) {
  core::ModelDownloadCacheClearResponse cleared;
  cleared.modelRef = QStringLiteral("ref-a");
  cleared.removed = true;
  sidecar_->modelCacheClearScript.always(cleared);
  core::ModelCatalog catalog;
  sidecar_->catalogScript.always(catalog);

  ModelVariantRow* row = overlay_->rows().at(0);
  row->findChild<QAbstractButton*>(QStringLiteral("variantAction:delete"))->click();
  ASSERT_TRUE(overlay_->pendingDeletion());
  QWidget* layer = child<QWidget>(QStringLiteral("deleteConfirmation"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(child<QLabel>(QStringLiteral("deleteMessage"))->text(),
            localizedFormat(QStringLiteral("model_library.confirmation.delete_message_format"),
                            localizedString(QStringLiteral("ref-a"))));

  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(overlay_->pendingDeletion()) << "the grey layer has no tap action";
  EXPECT_EQ(closed_, 0);
  child(QStringLiteral("deleteCancel"))->click();
  EXPECT_FALSE(overlay_->pendingDeletion());
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("clearModelDownloadCache")), 0);

  row->findChild<QAbstractButton*>(QStringLiteral("variantAction:delete"))->click();
  child(QStringLiteral("deleteConfirm"))->click();
  EXPECT_FALSE(overlay_->pendingDeletion());
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("clearModelDownloadCache")), 1);
  EXPECT_EQ(closed_, 0) << "the overlay stays open";
}

// A confirmation left open when the overlay went is gone at the next showing, so its Delete
// cannot clear a variant of the entry shown then.
TEST_F(ModelDetailOverlayTest, ANewShowingStartsWithoutTheConfirmation) {
  overlay_->setFadeDuration(0);
  overlay_->rows().at(0)->findChild<QAbstractButton*>(QStringLiteral("variantAction:delete"))
      ->click();
  ASSERT_TRUE(overlay_->pendingDeletion());
  overlay_->fadeOut();
  ASSERT_TRUE(core::test::spinUntil([&] { return !overlay_->isVisible(); }));
  overlay_->fadeIn();
  EXPECT_FALSE(overlay_->pendingDeletion());
  core::test::drainEvents();
  EXPECT_EQ(child<QWidget>(QStringLiteral("deleteConfirmation")), nullptr);
}

// The confirmation's buttons lie at least 16 + 8 + 16 below the message (the column's spacing on
// both sides of the flexible space and the space's own floor) unless the card's 188-point
// maximum leaves less; then the card takes its maximum and the gap what is left.
TEST_F(ModelDetailOverlayTest, TheConfirmationKeepsItsSpaceAboveTheButtons) {
  overlay_->rows().at(0)->findChild<QAbstractButton*>(QStringLiteral("variantAction:delete"))
      ->click();
  QWidget* layer = child<QWidget>(QStringLiteral("deleteConfirmation"));
  ASSERT_NE(layer, nullptr);
  core::test::drainEvents();
  auto* message = child<QLabel>(QStringLiteral("deleteMessage"));
  QWidget* cancel = child(QStringLiteral("deleteCancel"));
  ASSERT_EQ(message->parentWidget(), cancel->parentWidget());
  const int gap = cancel->geometry().top() - (message->geometry().bottom() + 1);
  // The card takes its whole 440 x 188 in a layer that has room for it, centred.
  QWidget* card = cancel->parentWidget();
  EXPECT_EQ(card->size(), QSize(440, 188));
  EXPECT_EQ(card->geometry().center(), layer->rect().center());
  const int cardHeight = card->height();
  EXPECT_GT(gap, 16 + 8);
  EXPECT_LE(cancel->geometry().bottom() + 1 + 24, cardHeight);
  test::keepPicture(*layer, QStringLiteral("model_delete_confirmation.png"));
}

TEST_F(ModelDetailOverlayTest, MissingDataKeepsEveryBlock) {
  EXPECT_EQ(value("model_library.label.languages"),
            localizedString(QStringLiteral("model_library.label.not_listed")));
  EXPECT_EQ(child<QLabel>(QStringLiteral("detailSubtitle"))->text(),
            localizedString(entry_.familyPresentation().features))
      << "no scale summary: the features alone";

  core::ModelLibraryEntry many = entry_;
  many.variants.clear();
  for (const char* code :
       {"en", "de", "fr", "es", "it", "pt", "ja", "ko", "zh", "ru", "nl", "sv"}) {
    many.languages.append(QString::fromLatin1(code));
  }
  overlay_->setEntry(many, {many});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(overlay_->rows().isEmpty());
  // Without variants the variants card still shows its outline.
  QApplication::processEvents();
  const QList<QFrame*> cards = overlay_->findChildren<QFrame*>(QStringLiteral("detailSectionCard"));
  ASSERT_EQ(cards.size(), 2);
  for (const QFrame* card : cards) EXPECT_GE(card->height(), 2);
  const QList<QString> labels = languageLabels(many.languages);
  EXPECT_EQ(value("model_library.label.languages"),
            QStringList(labels.mid(0, 10)).join(QStringLiteral(", ")) + QStringLiteral(" +2"));
}

// The details scroll up and down only: in a narrow card a long name and its chip are laid out
// to the card's width, not scrolled sideways.
TEST_F(ModelDetailOverlayTest, ANarrowCardLaysTheDetailsOutToItsWidth) {
  core::ModelLibraryEntry named = entry_;
  named.displayName = QStringLiteral("A Model Family With A Rather Long Name For A Narrow Card");
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const test::StoredAppearance appearance(mode);
    overlay_->setEntry(named, {named});
    overlay_->resize(560, 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::test::drainEvents();
    auto* scroll = overlay_->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_LT(scroll->viewport()->width(), 560);
    // The header's name, wider than the header, wraps and shows every line.
    auto* title = child<QLabel>(QStringLiteral("detailTitle"));
    ASSERT_NE(title, nullptr);
    const QFontMetrics titleMetrics(title->font());
    ASSERT_GT(titleMetrics.horizontalAdvance(named.displayName), title->width());
    EXPECT_GT(title->height(), titleMetrics.height());
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    // The name wraps; its chip stays in view beside it, one line high and centred on the name.
    auto* chip = child<QLabel>(QStringLiteral("detailTaskChip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_LE(chip->mapTo(scroll->viewport(), QPoint(chip->width(), 0)).x(),
              scroll->viewport()->width());
    QLabel* name = nullptr;
    for (auto* label : chip->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (label->text() == named.displayName) name = label;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_GT(name->height(), QFontMetrics(name->font()).height());
    EXPECT_EQ(chip->height(), chip->sizeHint().height());
    EXPECT_NEAR(chip->geometry().center().y(), name->geometry().center().y(), 1);
    test::keepPicture(*overlay_, QStringLiteral("model_detail_narrow_%1.png").arg(rawValue(mode)));
  }
}

TEST_F(ModelDetailOverlayTest, AVariantChangeRedrawsOnlyItsRow) {
  ASSERT_EQ(overlay_->rows().size(), 2);
  ModelVariantRow* first = overlay_->rows().at(0);
  ModelVariantRow* second = overlay_->rows().at(1);
  core::ModelLibraryEntry changed = entry_;
  core::ModelDownloadState download;
  download.jobID = QStringLiteral("job_b");
  download.modelRef = QStringLiteral("ref-b");
  download.status = core::JobStatus::processing;
  download.progress = 20;
  changed.variants[1].download = download;
  overlay_->setEntry(changed, {changed});
  ASSERT_EQ(overlay_->rows(), (QList<ModelVariantRow*>{first, second})) << "the rows are kept";
  EXPECT_EQ(first->redrawCount(), 1);
  EXPECT_EQ(second->redrawCount(), 2);
}

// The subtitle's scale follows the variants: a refresh that only adds or removes variants of
// another scale shows the new scale, while the rows of the kept variants stay.
TEST_F(ModelDetailOverlayTest, TheScaleFollowsAChangeOfTheVariantsAlone) {
  const QString features = localizedString(entry_.familyPresentation().features);
  const auto scaled = [&](const char* scale) {
    return localizedFormat(QStringLiteral("model_library.unit.scale"), QString::fromLatin1(scale)) +
           QString::fromUtf8(" \u2022 ") + features;
  };
  const struct {
    QList<const char*> refs;
    QString subtitle;
  } steps[] = {
      {{"custom-1.7b"}, scaled("1.7B")},
      {{"custom-1.7b", "custom-0.6b"}, scaled("0.6B+")},
      {{"custom-0.6b"}, scaled("0.6B")},
      {{}, features},
      {{"custom-1.7b"}, scaled("1.7B")},
  };
  QHash<QString, QPointer<ModelVariantRow>> shownRows;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.subtitle.toStdString());
    core::ModelLibraryEntry changed = entry_;
    changed.variants.clear();
    for (const char* ref : step.refs) changed.variants.append(detailVariant(ref));
    overlay_->setEntry(changed, {changed});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* subtitle = child<QLabel>(QStringLiteral("detailSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), step.subtitle);
    ASSERT_EQ(overlay_->rows().size(), step.refs.size());
    QHash<QString, QPointer<ModelVariantRow>> rows;
    for (ModelVariantRow* row : overlay_->rows()) {
      if (shownRows.contains(row->modelRef())) {
        EXPECT_EQ(shownRows.value(row->modelRef()).data(), row) << "a kept variant keeps its row";
      }
      rows.insert(row->modelRef(), row);
    }
    shownRows = rows;
  }
}

// The current chip comes and goes with the selection of the entry's task in the state, as the
// host passes the same entry again.
TEST_F(ModelDetailOverlayTest, TheCurrentChipFollowsTheSelection) {
  entry_.task = core::ModelLibraryTask::voiceClone;
  overlay_->setEntry(entry_, {entry_});
  EXPECT_EQ(child<QLabel>(QStringLiteral("detailCurrentChip")), nullptr);
  for (const bool selected : {true, false}) {
    SCOPED_TRACE(selected);
    core::SidecarDisplayState next = model_->state();
    next.selectedLibraryModelID = selected ? entry_.id() : QStringLiteral("other");
    model_->setState(std::move(next));
    overlay_->setEntry(entry_, {entry_});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(child<QLabel>(QStringLiteral("detailCurrentChip")) != nullptr, selected);
  }
}

// The header, the summary and the section cards take the tones of a new appearance.
TEST_F(ModelDetailOverlayTest, TheTonesFollowTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  overlay_ = std::make_unique<ModelLibraryDetailOverlay>(
      *model_, [this] { ++closed_; }, ModelLibraryDetailOverlay::Geometry{});
  overlay_->resize(1100, 900);
  overlay_->setEntry(entry_, {entry_});
  overlay_->show();
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::light);
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  EXPECT_EQ(child<QLabel>(QStringLiteral("detailTitle"))->palette().color(QPalette::WindowText),
            tones::ink(ColorScheme::dark, 0.86, 0.96));
  EXPECT_EQ(child<QLabel>(QStringLiteral("detailSubtitle"))->palette().color(QPalette::WindowText),
            tones::ink(ColorScheme::dark, 0.70, 0.66));
  const QList<QFrame*> cards = overlay_->findChildren<QFrame*>(QStringLiteral("detailSectionCard"));
  ASSERT_EQ(cards.size(), 2);
  for (const QFrame* card : cards) {
    const auto colors = continuousSurfaceColors(*card);
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->fill.color(), tones::ink(ColorScheme::dark, 0.028, 0.025));
  }
  // The variant rows, kept through the change, take its tones too.
  for (ModelVariantRow* row : overlay_->rows()) {
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("variantTitle"))
                  ->palette()
                  .color(QPalette::WindowText),
              tones::strongText(ColorScheme::dark));
  }
  // The task chip takes the secondary colour of the dark look, whatever palette the overlay
  // itself still holds.
  const QColor chipTint = tones::secondaryText(ColorScheme::dark);
  auto* chip = child<QLabel>(QStringLiteral("detailTaskChip"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->styleSheet().contains(styleSheetColor(chipTint)))
      << chip->styleSheet().toStdString();
  // The available variant's dot is drawn in the dark appearance's green.
  auto* dot = overlay_->rows().at(0)->findChild<QWidget*>(QStringLiteral("variantDot"));
  ASSERT_NE(dot, nullptr);
  const QImage drawn = dot->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).rgb(),
            QColor(48, 209, 88).rgb());
}

}  // namespace
}  // namespace ondara::app
