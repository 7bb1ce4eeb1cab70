/*
 * Shows the speech queue and the history as one column of rows, each with its own playback and
 * action controls. refresh compares a signature and stored records with the present state, then
 * either moves progress bars and removal controls in place or calls rebuild. rebuild makes the
 * rows anew and refills the maps and snapshots that the next comparison and the progress timer
 * depend on. Apart from that, scroll, resize and show events lead to a check that asks the
 * inspector for more history when the last loaded row comes into view.
 */
#include "app/speech_inspector/generations_tab.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/speech_inspector/generations_timeline.hpp"
#include "app/speech_inspector/inspector_operations.hpp"
#include "app/speech_inspector/queue_progress.hpp"
#include "app/speech_inspector/role_voice_controls.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_speech_workspace.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::SpeechGenerationQueueItem;
using core::SpeechGenerationQueueStatus;
using core::SpeechHistoryEntry;

// The platform's secondary label colour of the present scheme.
QColor secondaryTone() { return tones::secondaryText(currentColorScheme()); }

// Both colour callbacks look the colours up when they run. A colour worked out beforehand and
// captured would stay that of the look in which the chip was made.
QLabel* generationChip(const QString& text, bool highlighted, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent, false);
  label->setObjectName(QStringLiteral("metaChip"));
  label->setProperty("highlighted", highlighted);
  label->setFont(kitFont(label->font(), 10, QFont::Bold));
  // In the present scheme and accent, again after every change.
  followAppearance(*label, [label, highlighted] {
    const QColor text_ =
        highlighted ? currentAccentColor() : tones::mutedText(currentColorScheme());
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; padding: 4px 7px; }").arg(styleSheetColor(text_)));
  });
  setContinuousSurface(*label, 8, [highlighted](const QWidget&) {
    return SurfaceColors{highlighted ? withOpacity(currentAccentColor(), 0.14)
                                     : tones::hoverFill(currentColorScheme()),
                         Qt::transparent};
  });
  return label;
}

// A row's small action: the glyph and the bold title in the neutral ink on a faint rounded fill
// (the title shrinks to 80 % before it is cut), or, confirming, the title alone in red on red.
class CompactActionPill : public QPushButton {
 public:
  CompactActionPill(const QString& glyph, const QString& title, QWidget* parent)
      : QPushButton(title, parent), glyph_(glyph) {
    setFont(kitFont(font(), kTitlePoints, QFont::Bold));
    setProperty("symbol", glyph_);
    // The pill never grows past its size hint but may shrink to the minimum hint, which is the
    // width of the title at 80 %.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, modalControlHover(8));
    repaintOnLookChange(*this);
  }

  void setConfirming(bool confirming) {
    confirming_ = confirming;
    // Confirming drops the glyph and widens the padding from 9 to 12, so the layout has to ask for
    // the size again; a repaint alone would squeeze the new look into the old width.
    updateGeometry();
    update();
  }
  bool isConfirming() const { return confirming_; }

  QSize sizeHint() const override { return sizeAt(1.0); }
  QSize minimumSizeHint() const override { return sizeAt(0.8); }

 protected:
  // A press counts by the rounded shape, with the same radius of 8 as the painted fill, and not by
  // the whole rectangle.
  bool hitButton(const QPoint& pos) const override { return insideRoundedShape(*this, pos, 8); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const QColor red = system_colors::red();
    const QColor ink = confirming_ ? red : tones::mutedText(scheme);
    const QColor fill = confirming_ ? withOpacity(red, scheme == ColorScheme::light ? 0.10 : 0.16)
                                    : tones::hoverFill(scheme);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill);
    // The fill is already painted at this point, so a disabled pill fades only its glyph and
    // title.
    if (!isEnabled()) painter.setOpacity(0.5);
    const int padding = horizontalPadding();
    int left = padding;
    if (showsGlyph()) {
      painter.drawPixmap(left, (height() - kGlyph) / 2,
                         symbolPixmap(glyph_, kGlyph, ink, QFont::DemiBold));
      left += kGlyph + kSpacing;
    }
    // A pill narrower than its padding and glyph would give a negative width, hence the floor of
    // 0.
    const int room = std::max(0, width() - left - padding);
    QFont shown = font();
    // 100 %, 95 %, ... 80 %, in whole steps (a sum of 0.05s falls short of 0.8).
    for (int step = 0; step <= 4; ++step) {
      shown = titleFont(1.0 - 0.05 * step);
      // The first size that fits with room to spare is kept. With a room of 50, a title 54 wide
      // measures about 51 at 95 % and 49 at 90 %, so the third step is used. If no step fits, the
      // loop leaves the 80 % font and elidedText cuts the title.
      if (QFontMetricsF(shown).horizontalAdvance(text()) < room) break;
    }
    painter.setFont(shown);
    painter.setPen(ink);
    painter.drawText(QRect(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(shown).elidedText(text(), Qt::ElideRight, room));
  }

 private:
  static constexpr int kGlyph = 10;
  static constexpr int kSpacing = 5;
  static constexpr double kTitlePoints = 11;

  bool showsGlyph() const { return !confirming_ && !glyph_.isEmpty(); }
  int horizontalPadding() const { return confirming_ ? 12 : 9; }
  QFont titleFont(double scale) const { return kitFont(font(), kTitlePoints * scale, QFont::Bold); }
  // The extra point keeps the title strictly narrower than its room, as the test in paintEvent
  // demands. A title 60 wide with a glyph gives 18 + 15 + 61 = 94; painting then has 94 - 24 - 9 =
  // 61 of room, and 60 < 61 keeps the full size. Without it, a pill at its own hint would already
  // shrink its title.
  QSize sizeAt(double scale) const {
    const QFontMetricsF metrics(titleFont(scale));
    const int glyph = showsGlyph() ? kGlyph + kSpacing : 0;
    const int title = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 1;
    return {2 * horizontalPadding() + glyph + title,
            12 + std::max(QFontMetrics(font()).height(), kGlyph)};
  }

  QString glyph_;
  bool confirming_ = false;
};

// The text key doubles as the object name, so a button can be found by the same name in every
// language.
QPushButton* generationPill(const char* icon, const QString& key, QWidget* parent) {
  auto* button = new CompactActionPill(QString::fromLatin1(icon), localizedString(key), parent);
  button->setObjectName(key);
  return button;
}

// The 28-point round playback button: a white glyph on the colour `fill` gives for the look.
class RowPlaybackButton final : public QPushButton {
 public:
  RowPlaybackButton(const QString& glyph, std::function<QColor()> fill, QWidget* parent)
      : QPushButton(parent), glyph_(glyph), fill_(std::move(fill)) {
    setFixedSize(28, 28);
    setProperty("glyph", glyph_);
    // The fill function is called here and again in every paint, long after the constructor, so it
    // must capture values and not references to the caller's locals.
    followLook(*this, [this] {
      setProperty("fill", fill_());
      update();
    });
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::circle(), 0.04, 0.12, 1.0, 0.12});
  }

 protected:
  bool hitButton(const QPoint& pos) const override { return insideCircleShape(*this, pos); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(circlePath(QRectF(rect())), fill_());
    constexpr int side = 11;
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                       symbolPixmap(glyph_, side, Qt::white, QFont::Bold));
  }

 private:
  QString glyph_;
  std::function<QColor()> fill_;
};

// A row's title: bold, at most two lines, in the strong ink.
QLabel* rowTitle(const QString& text, QWidget* parent) {
  auto* title = new ElidingLabel(text, parent);
  title->setObjectName(QStringLiteral("rowTitle"));
  title->setFont(kitFont(title->font(), 13, QFont::Bold));
  title->setMaximumLineCount(2);
  setLookTextColor(*title, currentStrongText);
  return title;
}

// A row's time line: medium weight in the tertiary ink.
QLabel* rowTime(const QString& text, QWidget* parent) {
  QLabel* time = plainTextLabel(text, parent, false);
  time->setObjectName(QStringLiteral("rowTime"));
  time->setFont(kitFont(time->font(), 11, QFont::Medium));
  setLookTextColor(*time, inspectorTertiaryText);
  return time;
}

// Searches the models of the present state one by one; an id that is not among them is shown
// itself, so the chip is never left without a text for a known id.
QString modelName(const core::AppViewModel& vm, const QString& modelID) {
  for (const core::TTSModelOption& model :
       core::viewModelPart<core::AppViewModelBase>(vm).state().models) {
    if (model.id == modelID) return model.displayName;
  }
  return modelID;
}

// A wrapping row of small widgets below the others of `column`.
WrapLayout* wrapRow(QVBoxLayout& column, double spacing, QWidget* parent) {
  auto* area = new QWidget(parent);
  auto* row = new WrapLayout(spacing, area);
  column.addWidget(area);
  return row;
}

// The history remove control: armed by a first press, confirmed by a second, disarmed when the
// pointer leaves it. Its armed and removing states follow the inspector in place: a rebuild
// inside the press would hide it under the pointer, and the Leave that follows would disarm it.
class HistoryRemoveButton final : public CompactActionPill {
 public:
  HistoryRemoveButton(InspectorView& inspector, SpeechHistoryEntry entry, QWidget* parent)
      : CompactActionPill(QStringLiteral("xmark"),
                          localizedString(QStringLiteral("speech.inspector.remove")), parent),
        inspector_(&inspector),
        entry_(std::move(entry)) {
    setObjectName(QStringLiteral("historyRemove"));
    // Taken up at once, so that a button made by a rebuild shows an arming or a removal that is
    // already under way.
    followInspector();
    connect(this, &QPushButton::clicked, this, [this] { press(); });
  }

  // Shows the inspector's present armed and removing states for this entry.
  void followInspector() {
    if (!inspector_) return;
    // A running removal outranks the arming: while the entry is being removed the control is
    // disabled and shows the plain title, even if its id is still the pending one.
    const bool removing = inspector_->removingSpeechHistoryIDs().contains(entry_.id);
    const bool armed = !removing && inspector_->pendingSpeechHistoryRemovalID() == entry_.id;
    // Set ahead of the early return because it can change while the armed state does not. After a
    // failed removal the armed state is false before and after, yet the button must become enabled
    // again.
    setEnabled(!removing);
    // The property does not exist on the first call, so that call always goes on and gives the
    // button its title. Later calls with the same state leave text and geometry alone.
    if (property("armed").isValid() && property("armed").toBool() == armed) return;
    setProperty("armed", armed);
    setText(localizedString(armed ? QStringLiteral("speech.inspector.confirm")
                                  : QStringLiteral("speech.inspector.remove")));
    setConfirming(armed);
  }

 protected:
  void leaveEvent(QEvent* event) override {
    QPushButton::leaveEvent(event);
    // A hidden control (its row going) was not left by the pointer.
    if (!isVisible()) return;
    // Withdraws only this entry's own arming. One that belongs to another row stays, and a removal
    // already running is not touched.
    if (inspector_ && inspector_->pendingSpeechHistoryRemovalID() == entry_.id &&
        !inspector_->removingSpeechHistoryIDs().contains(entry_.id)) {
      inspector_->setPendingSpeechHistoryRemovalID(std::nullopt);
    }
  }

 private:
  void press() {
    if (!inspector_) return;
    // Judged by the state the button shows, so the press means what its title says at that moment.
    // The first press only records the entry as pending; the title changes when followInspector
    // next runs.
    if (!property("armed").toBool()) {
      inspector_->setPendingSpeechHistoryRemovalID(entry_.id);
      return;
    }
    // Local copies carry the rest of the method, so nothing below reads a member of this button
    // even if the inspector replaces its rows in answer to these calls.
    QPointer<InspectorView> host = inspector_;
    const SpeechHistoryEntry entry = entry_;
    host->setPendingSpeechHistoryRemovalID(std::nullopt);
    host->setSpeechHistoryRemoving(entry.id, true);
    // The coroutine gets its data as parameters, which are copied into its frame. Captures would
    // live in the temporary lambda, which is gone at the end of this statement while the deletion
    // may still be waiting.
    [](QPointer<InspectorView> view, SpeechHistoryEntry removed) -> QCoro::Task<void> {
      if (!view) co_return;
      auto deletion = core::viewModelPart<core::HistoryWorkspaceModel>(view->viewModel())
                          .deleteSpeechHistoryEntryFromInspector(removed);
      const bool deleted = co_await deletion;
      // The view can be destroyed during the wait, so the pointer is tested again before each
      // further use of the view begins.
      if (!view) co_return;
      view->setSpeechHistoryRemoving(removed.id, false);
      // After a deletion the first page is read again under the source mode in force now, which
      // may differ from the one at the time of the press. After a failure the entry stays and its
      // control goes back to the unarmed state.
      if (deleted) {
        view->refreshSpeechHistoryFirstPage(view->inputs().speechHistorySourceMode);
      } else {
        view->setPendingSpeechHistoryRemovalID(std::nullopt);
      }
    }(host, entry);
  }

  QPointer<InspectorView> inspector_;
  SpeechHistoryEntry entry_;
};

// The loading row: a small indeterminate indicator beside the text, centred.
QWidget* makeLoadingRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("loadingRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(8);
  line->addStretch(1);
  // The kit's small indeterminate indicator, in the secondary colour of the present scheme.
  auto* indicator = new ProgressArc(14, QColor(), row);
  indicator->setObjectName(QStringLiteral("loadingIndicator"));
  line->addWidget(indicator, 0, Qt::AlignVCenter);
  QLabel* text = plainTextLabel(localizedString(QStringLiteral("speech.inspector.loading_history")),
                                row, false);
  text->setObjectName(QStringLiteral("loadingHistory"));
  setLookTextColor(*text, secondaryTone);
  line->addWidget(text);
  line->addStretch(1);
  return row;
}

// The empty state: the symbol in an accent-tinted circle, the bold title and the hint below.
QWidget* makeEmptyState(QWidget* parent) {
  auto* empty = new QWidget(parent);
  empty->setObjectName(QStringLiteral("emptyGenerations"));
  auto* column = new QVBoxLayout(empty);
  column->setContentsMargins(12, 36, 12, 36);
  column->setSpacing(8);
  auto* badge = new QLabel(empty);
  badge->setObjectName(QStringLiteral("emptyGenerationsBadge"));
  badge->setFixedSize(48, 48);
  badge->setAlignment(Qt::AlignCenter);
  // A pixmap carries its colour in its pixels, so it has to be drawn again whenever the scheme or
  // the accent changes.
  followLook(*badge, [badge] {
    badge->setPixmap(symbolPixmap(QStringLiteral("waveform.badge.plus"), 22, currentAccentColor(),
                                  QFont::Normal));
  });
  // The capsule of a square: the circle.
  setContinuousSurface(*badge, kCapsuleRadius, [](const QWidget&) {
    return SurfaceColors{withOpacity(currentAccentColor(), 0.14), Qt::transparent};
  });
  column->addWidget(badge, 0, Qt::AlignHCenter);
  QLabel* title =
      plainTextLabel(localizedString(QStringLiteral("speech.inspector.no_generations")), empty);
  title->setFont(kitFont(title->font(), 14, QFont::Bold));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  QLabel* hint =
      plainTextLabel(localizedString(QStringLiteral("speech.inspector.generate_to_see")), empty);
  hint->setObjectName(QStringLiteral("emptyGenerationsHint"));
  hint->setAlignment(Qt::AlignCenter);
  setLookTextColor(*hint, secondaryTone);
  column->addWidget(hint);
  return empty;
}

// A row's action line: the wrapping pills, then room, then what the caller puts at the end.
std::pair<WrapLayout*, QHBoxLayout*> actionRow(QVBoxLayout& column, QWidget* parent) {
  auto* line = new QHBoxLayout();
  line->setSpacing(8);
  auto* area = new QWidget(parent);
  // The pills take what the end control leaves and wrap within it.
  area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* pills = new WrapLayout(8, area);
  // The stretch of 1 gives the pills all spare width, so whatever the caller adds to the line
  // afterwards ends up at its trailing edge.
  line->addWidget(area, 1, Qt::AlignTop);
  column.addLayout(line);
  return {pills, line};
}

// rows() recognises a row by this object name, and the id carries the prefix "queue:" or
// "history:" so the two kinds cannot clash. The result is always an InspectorCard, which is what
// makes the static casts in the row builders valid.
QWidget* makeCard(const QString& id, QWidget* parent) {
  auto* card = new InspectorCard(parent, InspectorCard::Surface::highlight);
  card->setObjectName(QStringLiteral("timelineRow"));
  card->setProperty("timelineID", id);
  card->content().setSpacing(10);
  return card;
}

}  // namespace

// An item of two or more segments gets a smoothed value that depends on the time passed in, so
// repeated calls can move its bar between real steps. Any other item uses its own progress, or the
// shared speech progress when it has none. An empty result means that there is nothing to show,
// and makeQueueRow then adds no bar.
std::optional<double> queueRowProgress(InspectorView& inspector,
                                       const SpeechGenerationQueueItem& item, const QDateTime& at) {
  if (item.speechSegments && item.speechSegments->itemsTotal >= 2) {
    return displayedQueueProgress(
        inspector.queueSegmentProgressSmoothing(),
        core::viewModelPart<core::AppViewModelBase>(inspector.viewModel()).state(), item, at);
  }
  return item.progress ? item.progress
                       : core::viewModelPart<core::AppViewModelBase>(inspector.viewModel())
                             .speechProgressDisplay()
                             .progress();
}

// Not a number has to be caught before the clamp, which would pass it on to a rounding with no
// defined result. Halves round away from zero: 49.5 gives 50, while 120 is clamped to 100.
int progressBarValue(double percent) {
  // Not a number counts as done; infinities are clamped.
  const double shown = std::isnan(percent) ? 100.0 : std::clamp(percent, 0.0, 100.0);
  return static_cast<int>(std::lround(shown));
}

namespace {

// Builds the card from the item as it is now. Later only the bar's value and the colours move in
// place; other changes to the item need a new row. The click handlers hold copies of the item or
// its id, but the view model by reference, so it must outlive the card.
QWidget* makeQueueRow(InspectorView& inspector, const SpeechGenerationQueueItem& item,
                      QWidget* parent) {
  core::AppViewModel& vm = inspector.viewModel();
  auto* card = static_cast<InspectorCard*>(makeCard(QStringLiteral("queue:") + item.id, parent));
  auto* main = new QHBoxLayout();
  main->setSpacing(10);
  const bool active = isActive(item.status);
  const bool completed = item.status == SpeechGenerationQueueStatus::completed;
  const bool playing =
      completed &&
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).isPlayingSpeechGenerationQueueItem(item);
  // The first true case wins, so the order matters: a completed item shows pause only while it
  // plays. The last glyph serves any status that is neither active, completed nor failed.
  const char* glyph = active                                               ? "waveform"
                      : playing                                            ? "pause.fill"
                      : completed                                          ? "play.fill"
                      : item.status == SpeechGenerationQueueStatus::failed ? "exclamationmark"
                                                                           : "xmark";
  const bool isFailed = item.status == SpeechGenerationQueueStatus::failed;
  // The flags are captured by value because the button calls this function at later paints and
  // look changes, after this method has returned.
  const auto fill = [active, completed, isFailed] {
    const QColor accent = currentAccentColor();
    return active      ? withOpacity(accent, 0.82)
           : completed ? accent
           : isFailed  ? system_colors::red()
                       : secondaryTone();
  };
  auto* play = new RowPlaybackButton(QString::fromLatin1(glyph), fill, card);
  play->setObjectName(QStringLiteral("queuePlayback"));
  play->setEnabled(completed);
  // The view model pauses the playing item and plays any other.
  QObject::connect(play, &QPushButton::clicked, card, [&vm, item] {
    core::viewModelPart<core::SpeechWorkspaceModel>(vm).playSpeechGenerationQueueItem(item);
  });
  main->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  texts->addWidget(rowTitle(queueItemTitle(item), card));
  WrapLayout* chips = wrapRow(*texts, 6, card);
  // Status and mode chips complement each other: an active item shows only its status, a completed
  // one only its mode, and a failed one shows both.
  if (item.status != SpeechGenerationQueueStatus::completed) {
    chips->addWidget(generationChip(localizedString(queueStatusTextKey(item)), active, card));
  }
  if (!active) {
    const GenerationModeLabel mode = generationModeLabel(
        item.speechSegments,
        core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(item.speechSegments),
        item.displayMode);
    chips->addWidget(generationChip(localizedString(mode.key), mode.highlighted, card));
  }
  if (item.request.speakerDisplayName && !item.request.speakerDisplayName->isEmpty()) {
    chips->addWidget(generationChip(*item.request.speakerDisplayName, false, card));
  }
  chips->addWidget(generationChip(item.request.voiceDisplayName, true, card));
  chips->addWidget(generationChip(modelName(vm, item.request.modelID), false, card));
  if (item.request.language) {
    chips->addWidget(generationChip(
        voiceLanguageLabel(core::LanguageMetadata::displayName(*item.request.language)), false,
        card));
  }
  // The rate comes from the item's own result first. Only when that has none is the merged
  // artifact of its segments asked, and without either the chip is left out.
  std::optional<qint64> rate =
      item.speechResult ? item.speechResult->artifact.sampleRate : std::nullopt;
  if (!rate && item.speechSegments && item.speechSegments->mergedArtifact) {
    rate = item.speechSegments->mergedArtifact->sampleRate;
  }
  if (auto rateText = formatSampleRate(rate))
    chips->addWidget(generationChip(*rateText, false, card));
  const std::optional<qint64> failed = failedSegmentCount(item.speechSegments);
  // At most one of these three parts appears: the count of failed segments for a completed item,
  // the error for a failed one, or the bar for an active one. A completed item without failed
  // segments gets none of them.
  if (item.status == SpeechGenerationQueueStatus::completed && failed) {
    QWidget* warning = makeWarningLine(failedSegmentsText(*failed), card);
    warning->setObjectName(QStringLiteral("failedSegments"));
    texts->addWidget(warning);
  } else if (item.status == SpeechGenerationQueueStatus::failed && item.errorMessage) {
    const bool confirm = item.submissionNeedsConfirmation();
    // An item whose submission needs confirmation is shown under a fixed recoverable code in place
    // of its own, in orange and with a suggestion below. When no text is found for the code, the
    // raw message of the item is shown.
    const std::optional<QString> code =
        confirm ? std::optional<QString>(QStringLiteral("speech_script_submission_recoverable"))
                : item.errorCode;
    auto* error =
        new ElidingLabel(sidecarErrorText(code, QStringLiteral("message"), item.errorMessage)
                             .value_or(*item.errorMessage),
                         card);
    error->setObjectName(QStringLiteral("rowError"));
    error->setFont(kitFont(error->font(), 12, QFont::Medium));
    error->setMaximumLineCount(3);
    setLookTextColor(*error, [confirm] {
      return confirm ? system_colors::orange() : withOpacity(system_colors::red(), 0.9);
    });
    texts->addWidget(error);
    if (confirm) {
      QLabel* suggestion = plainTextLabel(
          localizedString(
              QStringLiteral("errors.sidecar.speech_script_submission_recoverable.suggestion")),
          card);
      suggestion->setObjectName(QStringLiteral("rowSuggestion"));
      suggestion->setFont(kitFont(suggestion->font(), 12, QFont::Medium));
      setLookTextColor(*suggestion, secondaryTone);
      texts->addWidget(suggestion);
    }
  } else if (active) {
    const std::optional<double> value =
        queueRowProgress(inspector, item, QDateTime::currentDateTimeUtc());
    // Whether a bar exists is settled here, when the row is built. signature() therefore records
    // whether progress values are present, so that the first value to arrive leads to a rebuild
    // that adds the bar.
    if (value) {
      auto* bar = new CapsuleProgressBar(
          [] {
            return CapsuleProgressBar::Colors{tones::hairline(currentColorScheme()),
                                              currentAccentColor()};
          },
          card);
      // rebuild finds the bar by this name and registers it for the in-place updates; under
      // another name it would stand still until the next rebuild.
      bar->setObjectName(QStringLiteral("rowProgress"));
      bar->setRange(0, 100);
      bar->setValue(progressBarValue(*value));
      bar->setFixedHeight(4);
      texts->addWidget(bar);
    }
  }
  // A running row shows when it was created, a settled one when it last changed. signature()
  // follows the same split, so a new update time alone does not rebuild a running row that keeps
  // its place.
  texts->addWidget(rowTime(formattedTimeOfDay(active ? item.createdAt : item.updatedAt), card));
  main->addLayout(texts, 1);
  card->content().addLayout(main);

  // The actions wrap onto a second line where their texts are long; the remove control keeps
  // to the line's trailing end.
  auto [actions, actionLine] = actionRow(card->content(), card);
  if (completed) {
    QPushButton* reuse =
        generationPill("arrow.uturn.left", QStringLiteral("speech.inspector.reuse"), card);
    QObject::connect(reuse, &QPushButton::clicked, card, [&vm, item] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).reuseSpeechGenerationQueueItem(item);
    });
    actions->addWidget(reuse);
    QPushButton* exportAudio =
        generationPill("square.and.arrow.up", QStringLiteral("speech.action.export"), card);
    // An item without audio of its own is refused by the view model ("audio_missing").
    QObject::connect(exportAudio, &QPushButton::clicked, card, [&vm, item] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).exportSpeechGenerationQueueItem(item);
    });
    actions->addWidget(exportAudio);
  }
  if (completed && item.speechSegments) {
    QPushButton* segments =
        generationPill("list.bullet.rectangle", QStringLiteral("speech.inspector.segments"), card);
    // The host is held by a guarded pointer and its callback is tested at the press, because
    // either may be absent by then.
    QObject::connect(segments, &QPushButton::clicked, card,
                     [host = QPointer<InspectorView>(&inspector), item] {
                       if (host && host->inputs().openEditableSpeechSegments) {
                         host->inputs().openEditableSpeechSegments(item.speechSegments);
                       }
                     });
    actions->addWidget(segments);
  }
  // Asked once, while the row is built. For running items signature() includes the same answer, so
  // the pill comes and goes through a rebuild.
  if (core::viewModelPart<core::SpeechWorkspaceModel>(vm).canCancelSpeechScriptQueueItem(item)) {
    QPushButton* cancel = generationPill("stop.fill", QStringLiteral("speech.action.cancel"), card);
    // Only the id is captured, as the view model finds the item itself. The returned task is
    // started and left to run, so the card may be replaced before it ends.
    QObject::connect(cancel, &QPushButton::clicked, card, [&vm, id = item.id] {
      startDetached(
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).cancelSpeechScriptQueueItem(id));
    });
    actions->addWidget(cancel);
  }
  if (item.canRetry()) {
    QPushButton* retry =
        generationPill("arrow.clockwise", QStringLiteral("speech.inspector.retry"), card);
    QObject::connect(retry, &QPushButton::clicked, card, [&vm, id = item.id] {
      startDetached(
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).retrySpeechGenerationQueueItem(id));
    });
    actions->addWidget(retry);
  }
  if (!active) {
    // This choice affects the title alone; under either title the press makes the same call. An
    // active item has no such control.
    const bool deletes =
        item.status == SpeechGenerationQueueStatus::failed && !item.submissionNeedsConfirmation();
    QPushButton* remove = generationPill("xmark",
                                         deletes ? QStringLiteral("speech.inspector.delete")
                                                 : QStringLiteral("speech.inspector.remove"),
                                         card);
    QObject::connect(remove, &QPushButton::clicked, card, [&vm, id = item.id] {
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).deleteSpeechGenerationQueueItem(id);
    });
    actionLine->addWidget(remove, 0, Qt::AlignTop);
  }
  return card;
}

// Counterpart of makeQueueRow for a stored entry, which is always settled: it has no status chip
// and no progress bar. The handlers copy the entry and hold the view model by reference in the
// same way.
QWidget* makeHistoryRow(InspectorView& inspector, const SpeechHistoryEntry& entry,
                        QWidget* parent) {
  core::AppViewModel& vm = inspector.viewModel();
  auto* card = static_cast<InspectorCard*>(makeCard(QStringLiteral("history:") + entry.id, parent));
  card->setProperty("historyID", entry.id);
  auto* main = new QHBoxLayout();
  main->setSpacing(10);
  // Without a file there is nothing that could be playing; testing the path first also keeps the
  // dereference below valid.
  const bool playing = entry.artifact.path &&
                       core::viewModelPart<core::PlaybackWorkspaceModel>(vm).isPlayingAudioArtifact(
                           *entry.artifact.path);
  const QString glyph = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
  auto* play = new RowPlaybackButton(glyph, currentAccentColor, card);
  play->setObjectName(QStringLiteral("historyPlayback"));
  // The entry's own file plays (or pauses) in the shared player, under the entry's display
  // title; without a file a press does nothing.
  if (entry.artifact.path) {
    // Path and title are taken when the row is built, so the handler does not depend on the entry
    // still being in the history at the time of the press.
    QObject::connect(play, &QPushButton::clicked, card,
                     [&vm, path = *entry.artifact.path,
                      name = core::HistorySpeechWorkspace::speechGenerationDisplayTitle(
                          entry.inputText, entry.speechSegments)] {
                       core::viewModelPart<core::PlaybackWorkspaceModel>(vm).toggleAudioArtifact(
                           path, name);
                     });
  }
  main->addWidget(play, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(5);
  texts->addWidget(rowTitle(speechHistoryEntryTitle(entry), card));
  WrapLayout* chips = wrapRow(*texts, 6, card);
  // A stored entry has no display mode to pass on, so the label is derived from the segments
  // alone.
  const GenerationModeLabel mode = generationModeLabel(
      entry.speechSegments,
      core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments),
      std::nullopt);
  chips->addWidget(generationChip(localizedString(mode.key), mode.highlighted, card));
  chips->addWidget(generationChip(entry.voiceDisplayName, true, card));
  chips->addWidget(generationChip(modelName(vm, entry.modelID), false, card));
  if (entry.artifact.durationSeconds) {
    chips->addWidget(
        generationChip(formatOptionalDuration(entry.artifact.durationSeconds), false, card));
  }
  if (auto rate = formatSampleRate(entry.artifact.sampleRate))
    chips->addWidget(generationChip(*rate, false, card));
  // The time line is left out for an entry without a creation time, just as the chips above are
  // for a missing duration or sample rate.
  if (entry.createdAt) {
    texts->addWidget(rowTime(formattedCompactDateTime(entry.createdAt), card));
  }
  if (auto failed = failedSegmentCount(entry.speechSegments)) {
    QWidget* warning = makeWarningLine(failedSegmentsText(*failed), card, WarningGlyph::centred);
    warning->setObjectName(QStringLiteral("failedSegments"));
    texts->addWidget(warning);
  }
  main->addLayout(texts, 1);
  card->content().addLayout(main);
  auto [actions, actionLine] = actionRow(card->content(), card);
  QPushButton* reuse =
      generationPill("arrow.uturn.left", QStringLiteral("speech.inspector.reuse"), card);
  QObject::connect(reuse, &QPushButton::clicked, card, [&vm, entry] {
    core::viewModelPart<core::HistoryWorkspaceModel>(vm).selectSpeechHistoryEntry(entry, false);
  });
  actions->addWidget(reuse);
  QPushButton* exportAudio =
      generationPill("square.and.arrow.up", QStringLiteral("speech.action.export"), card);
  QObject::connect(exportAudio, &QPushButton::clicked, card, [&vm, entry] {
    core::viewModelPart<core::PlaybackWorkspaceModel>(vm).exportSpeechHistoryEntry(entry);
  });
  actions->addWidget(exportAudio);
  if (entry.speechSegments) {
    QPushButton* segments =
        generationPill("list.bullet.rectangle", QStringLiteral("speech.inspector.segments"), card);
    // The segments are copied into the handler, while the inspector is watched by a guarded
    // pointer, so a press after the host has gone does nothing.
    QObject::connect(
        segments, &QPushButton::clicked, card,
        [host = QPointer<InspectorView>(&inspector), segmentsResult = entry.speechSegments] {
          if (host && host->inputs().openSpeechSegments) {
            host->inputs().openSpeechSegments(segmentsResult);
          }
        });
    actions->addWidget(segments);
  }
  // The pill exists only if the view model allowed a retry when the row was built.
  if (core::viewModelPart<core::HistoryWorkspaceModel>(vm).canRetrySpeechScriptHistoryEntry(
          entry)) {
    QPushButton* retry =
        generationPill("arrow.clockwise", QStringLiteral("speech.inspector.retry"), card);
    QObject::connect(retry, &QPushButton::clicked, card, [&vm, entry] {
      startDetached(
          core::viewModelPart<core::HistoryWorkspaceModel>(vm).retrySpeechScriptHistoryEntry(
              entry));
    });
    actions->addWidget(retry);
  }
  // Placed on the line itself and not among the wrapping pills, so it stays at the trailing end
  // when the others move to a second line.
  actionLine->addWidget(new HistoryRemoveButton(inspector, entry, card), 0, Qt::AlignTop);
  return card;
}

}  // namespace

// The scroll area may be null: the rows are then shown as usual, but checkAppearingRows returns
// early and no further history is requested from here.
SpeechGenerationsTab::SpeechGenerationsTab(InspectorView& inspector, QScrollArea* scroll,
                                           QWidget* parent)
    : QWidget(parent), inspector_(inspector), scroll_(scroll) {
  setObjectName(QStringLiteral("speechGenerationsTab"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  if (scroll_) {
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { checkAppearingRows(); });
    // A taller view or shorter rows bring the last row into view without scrolling.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { scheduleAppearingRowsCheck(); });
    // The viewport can change its height without moving the scroll bar, so its resize events are
    // watched as well.
    scroll_->viewport()->installEventFilter(this);
  }
  // Rows follow the look in place: a change of look keeps them, their hover and the scroll.
  // A running segmented item's bar creeps on between real steps.
  progressTimer_.setInterval(250);
  // The timer is only wired up here. rebuild starts it when an item of two or more segments is
  // running and stops it otherwise.
  connect(&progressTimer_, &QTimer::timeout, this, [this] { updateProgressBars(); });
}

// Reads the order from the layout, as a map by id does not give it. The loading row and the empty
// state have other object names, and the header is a nested layout whose item has no widget, so
// none of them is returned.
QList<QWidget*> SpeechGenerationsTab::rows() const {
  QList<QWidget*> ordered;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* widget = column_->itemAt(i)->widget();
    if (widget && widget->objectName() == QLatin1String("timelineRow")) ordered.append(widget);
  }
  return ordered;
}

// Describes as one string what decides whether the rows must be built again, apart from the
// records that shownRecordsChanged compares. Progress values are left out on purpose: only their
// presence counts, or each step would rebuild the column. A new piece of content on a running row
// has to be added here, or the row will not follow it.
QString SpeechGenerationsTab::signature() const {
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  // One string built in place: it is made at every change of the display state.
  QString signature;
  // A guess at the final length that avoids repeated growth: three queue items reserve 256 + 288 =
  // 544 characters. A longer string still works.
  signature.reserve(256 + 96 * state.speechGenerationQueue.size());
  // The separator after each part keeps neighbours apart; without it "ab" followed by "c" would
  // equal "a" followed by "bc".
  const auto add = [&signature](const QString& part) {
    signature += part;
    signature += QChar(0x1F);
  };
  const auto addNumber = [&signature](qint64 number) {
    signature += QString::number(number);
    signature += QChar(0x1F);
  };
  // The armed and removing history entries are not part of it: their controls follow in place.
  addNumber(state.isLoadingSpeechHistoryPage);
  // The mode filters the queue side: a switch while a page loads changes nothing else.
  const std::optional<QString>& mode = inspector_.inputs().speechHistorySourceMode;
  // Whether a mode is set is written separately, since an unset mode and an empty one would
  // otherwise add the same text.
  addNumber(mode.has_value());
  add(mode.value_or(QString()));
  const auto& speech = core::viewModelPart<core::SpeechWorkspaceModel>(inspector_.viewModel());
  const auto& playback = core::viewModelPart<core::PlaybackWorkspaceModel>(inspector_.viewModel());
  // In the order the rows show (the latest change first), so a reordering rebuilds them.
  QList<const SpeechGenerationQueueItem*> ordered;
  // Pointers are sorted in place of the items, which spares copying whole records. They refer to
  // the state's own list and are used only within this call.
  ordered.reserve(state.speechGenerationQueue.size());
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) ordered << &item;
  // Latest update first, then latest creation; the stable sort leaves full ties in queue order, so
  // equal times give the same string on every call.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SpeechGenerationQueueItem* a, const SpeechGenerationQueueItem* b) {
                     if (a->updatedAt != b->updatedAt) return a->updatedAt > b->updatedAt;
                     return a->createdAt > b->createdAt;
                   });
  for (const SpeechGenerationQueueItem* entry : ordered) {
    const SpeechGenerationQueueItem& item = *entry;
    add(item.id);
    add(core::rawWord(item.status));
    addNumber(item.progress.has_value());
    // A running row shows its start; its progress moves the bar in place.
    addNumber(isActive(item.status) ? 0 : item.updatedAt.toMSecsSinceEpoch());
    // A count of -1 stands for no segments at all, apart from a segment list whose total is 0. The
    // total also decides whether the bar is smoothed.
    addNumber(item.speechSegments ? item.speechSegments->itemsTotal : -1);
    // The playback glyph is fixed when the row is built, so starting or pausing an item must
    // change the signature.
    addNumber(speech.isPlayingSpeechGenerationQueueItem(item));
    // What a running row shows besides its bar; a settled row is compared whole
    // (shownRecordsChanged).
    if (isActive(item.status)) {
      add(queueItemTitle(item));
      add(item.request.speakerDisplayName.value_or(QString()));
      add(item.request.voiceDisplayName);
      add(item.request.modelID);
      add(item.request.language.value_or(QString()));
      addNumber(item.createdAt.toMSecsSinceEpoch());
      addNumber(speech.canCancelSpeechScriptQueueItem(item));
    }
  }
  // The history entries are compared whole (shownRecordsChanged); which entry plays is added.
  QString playingEntry;
  // The search is skipped when nothing plays, and it stops at the first entry whose file is
  // playing. The id then changes both when playback moves to another entry and when it ends.
  if (inspector_.viewModel().playbackSession().playbackState().isPlaying()) {
    for (const SpeechHistoryEntry& entry : state.recentSpeechHistory) {
      if (entry.artifact.path && playback.isPlayingAudioArtifact(*entry.artifact.path)) {
        playingEntry = entry.id;
        break;
      }
    }
  }
  add(playingEntry);
  addNumber(inspector_.isLoadingMoreSpeechHistory());
  // An item without progress of its own falls back to this shared value, so its appearance or loss
  // changes whether that row has a bar.
  addNumber(core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel())
                .speechProgressDisplay()
                .progress()
                .has_value());
  return signature;
}

// Compares the history and the settled queue items with the copies taken by the last rebuild.
// Running items are passed over because signature() covers them.
bool SpeechGenerationsTab::shownRecordsChanged() const {
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  // A list not written since the rows were built shares its data and compares at once.
  if (state.recentSpeechHistory != shownHistory_) return true;
  qsizetype settled = 0;
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    if (isActive(item.status)) continue;
    // Settled items are matched by position. With A and B stored, a queue of A, a running X and B
    // counts as unchanged; a newly settled C meets the end of the stored list and counts as a
    // change.
    if (settled >= shownSettledQueue_.size() || !(item == shownSettledQueue_.at(settled))) {
      return true;
    }
    ++settled;
  }
  // Catches items that have gone: if every remaining one matched but fewer were seen than stored,
  // the rows are out of date.
  return settled != shownSettledQueue_.size();
}

void SpeechGenerationsTab::refresh() {
  const QString now = signature();
  // The signature is tested first, so the comparison of whole records runs only when the strings
  // are equal.
  if (now == shownSignature_ && !shownRecordsChanged()) {
    // Only progress or a removal's state moved: they follow in place, nothing is rebuilt.
    updateProgressBars();
    followRemovalStates();
    return;
  }
  rebuild();
}

void SpeechGenerationsTab::followRemovalStates() {
  // The button class has no meta-object of its own, so the search goes by the base class and the
  // object name, and the cast then picks out the real type.
  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("historyRemove"))) {
    if (auto* remove = dynamic_cast<HistoryRemoveButton*>(button)) remove->followInspector();
  }
}

// Called both by refresh and by the timer. It changes values only; adding or removing a bar is
// left to rebuild.
void SpeechGenerationsTab::updateProgressBars() {
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  if (bars_.isEmpty()) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    // Items without a registered bar, such as settled ones or those hidden by the filter, give
    // null and are skipped.
    QProgressBar* bar = bars_.value(item.id);
    if (!bar) continue;
    const std::optional<double> value = queueRowProgress(inspector_, item, now);
    // With no value at hand the bar keeps its last position.
    if (value) bar->setValue(progressBarValue(*value));
  }
}

// Replaces the whole column. The signature and the copies of the records are taken from the same
// state as the rows, so the next refresh compares against exactly what was built.
void SpeechGenerationsTab::rebuild() {
  shownSignature_ = signature();
  clearLayout(*column_);
  // Both maps refer to widgets of the rows being cleared, so they are emptied before new rows
  // register. An old bar left here would receive the next progress step.
  rows_.clear();
  bars_.clear();
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  shownHistory_ = state.recentSpeechHistory;
  shownSettledQueue_.clear();
  // Keeps the settled items in queue order, which shownRecordsChanged relies on when it matches by
  // position. They come from the unfiltered queue, so a change to an item the filter hides also
  // leads to a rebuild.
  for (const SpeechGenerationQueueItem& item : state.speechGenerationQueue) {
    if (!isActive(item.status)) shownSettledQueue_.append(item);
  }
  // The queue has to be filtered first, because the choice of history entries takes the visible
  // queue items as its input.
  const QList<SpeechGenerationQueueItem> queue =
      visibleSpeechGenerationQueueItems(state.speechGenerationQueue, state.recentSpeechHistory,
                                        inspector_.inputs().speechHistorySourceMode);
  const QList<SpeechHistoryEntry> history =
      visibleSpeechHistoryEntries(queue, state.recentSpeechHistory);
  core::AppViewModel* vm = &inspector_.viewModel();
  if (showsClearFailedHeader(queue)) {
    auto* header = new QHBoxLayout();
    header->addStretch(1);
    QPushButton* clear =
        generationPill("trash", QStringLiteral("speech.inspector.clear_failed"), this);
    connect(clear, &QPushButton::clicked, this,
            [vm] { clearFailedSpeechGenerationQueueItems(*vm); });
    header->addWidget(clear);
    column_->addLayout(header);
  }
  const QList<SpeechGenerationTimelineEntry> entries =
      speechGenerationTimelineEntries(queue, history);
  bool segmentedRunning = false;
  for (const SpeechGenerationTimelineEntry& entry : entries) {
    QWidget* row = nullptr;
    if (const auto* item = entry.queueItem()) {
      row = makeQueueRow(inspector_, *item, this);
      // The lookup returns null for a row without a bar, so only rows that can move are
      // registered.
      if (auto* bar = row->findChild<QProgressBar*>(QStringLiteral("rowProgress"))) {
        bars_.insert(item->id, bar);
      }
      segmentedRunning |=
          isActive(item->status) && item->speechSegments && item->speechSegments->itemsTotal >= 2;
    } else {
      row = makeHistoryRow(inspector_, *entry.historyEntry(), this);
    }
    rows_.insert(entry.id(), row);
    column_->addWidget(row);
    // Shown at once: a rebuild before the layout's deferred show would leave the row hidden.
    row->show();
  }
  // The loading row appears below any rows already present. The empty state needs both no entries
  // and no page being loaded, so it does not flash up during the first load.
  if (state.isLoadingSpeechHistoryPage) {
    column_->addWidget(makeLoadingRow(this));
  } else if (entries.isEmpty()) {
    column_->addWidget(makeEmptyState(this));
  }
  // A running timer is left alone, as starting it again would restart its 250 ms interval, and
  // frequent rebuilds could then hold its next tick back.
  if (segmentedRunning && !progressTimer_.isActive()) progressTimer_.start();
  if (!segmentedRunning) progressTimer_.stop();
  // The new rows have no final geometry yet, so the check is queued and not made here.
  scheduleAppearingRowsCheck();
}

void SpeechGenerationsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleAppearingRowsCheck();
}

// The resize is only observed: the base class's answer is returned, so the viewport still handles
// the event itself.
bool SpeechGenerationsTab::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    scheduleAppearingRowsCheck();
  }
  return QWidget::eventFilter(watched, event);
}

// After the layout settles; several causes in one turn check once.
void SpeechGenerationsTab::scheduleAppearingRowsCheck() {
  // A check already waiting will see the newest geometry, so a second request adds nothing.
  if (checkScheduled_) return;
  checkScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the check, so that whatever the check sets off can queue another one.
        // With the flag still set, that request would be dropped.
        checkScheduled_ = false;
        checkAppearingRows();
      },
      Qt::QueuedConnection);
}

void SpeechGenerationsTab::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Being hidden counts as leaving the view, so when the tab is shown again its last row may ask
  // for more history once more.
  lastRowWasInView_ = false;
}

// Every row is built at once (a Qt layout has no lazily built rows); the paging hook watches the
// last loaded row coming into the scroll area's view instead.
void SpeechGenerationsTab::checkAppearingRows() {
  // Position says nothing about visibility while the tab is hidden, and without a scroll area
  // there is no view to test against.
  if (!isVisible() || !scroll_) {
    lastRowWasInView_ = false;  // shown again, the last row appears again
    return;
  }
  const core::SidecarDisplayState& state =
      core::viewModelPart<core::AppViewModelBase>(inspector_.viewModel()).state();
  if (state.recentSpeechHistory.isEmpty()) return;
  const QString lastID = state.recentSpeechHistory.last().id;
  // Rows exist only for the visible entries, so the lookup can fail for the last loaded one; the
  // remembered values then stay as they were.
  QWidget* row = rows_.value(QStringLiteral("history:") + lastID);
  if (!row) return;
  // Put into viewport coordinates, where the scroll position is already accounted for; a row that
  // shows only in part counts as in view.
  const QRect inViewport(row->mapTo(scroll_->viewport(), QPoint(0, 0)), row->size());
  const bool inView = inViewport.intersects(scroll_->viewport()->rect());
  // A row that stays in view asks once: after a failed page it asks again when it next appears.
  const qsizetype loaded = state.recentSpeechHistory.size();
  // Suppose 20 entries are loaded and the last one is in view: the first check asks, and later
  // checks with the same id and count do not. Scrolling it away and back asks again, and so does a
  // new page of entries if its last row is in view at once.
  const bool appeared =
      inView && (lastID != checkedLastID_ || loaded != checkedCount_ || !lastRowWasInView_);
  // Stored before the request below, so a check that follows from it compares with this one and
  // does not ask twice for the same row.
  checkedLastID_ = lastID;
  checkedCount_ = loaded;
  lastRowWasInView_ = inView;
  if (appeared) inspector_.loadMoreSpeechHistoryIfNeeded(lastID);
}

}  // namespace ondara::app
