// The takes sheet of the audiobook screen: the takes of one run item, lazily built, numbered down.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

// Brings the sheet in line with the model's takes in one of three ways. Without takes, an open
// sheet is closed; with takes and no sheet, one is built and opened; with takes and a sheet
// already up, the widgets stay and fillTakesSheet starts the rows over. It runs on takesChanged
// and from refreshAll, so it has to cope with being called when nothing has changed.
void DurableAudiobookView::syncTakesSheet() {
  const auto& takes = model_.takes();
  if (!takes) {
    if (takesSheet_) {
      // Cut off first, because close() makes the dialog emit finished, whose handler below stands
      // for a dismissal by the user. That handler would also have cleared takesList_, so it is
      // cleared here by hand.
      takesSheet_->disconnect(this);
      takesSheet_->close();
    }
    takesList_ = nullptr;
    return;
  }
  if (!takesSheet_) {
    QDialog* sheet = makeSheet(QStringLiteral("audiobookTakesSheet"), 460, 430);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = kitTextLabel(audiobookText("speech.audiobook.v2.takes_title"), 17,
                               QFont::DemiBold, currentStrongText(), sheet);
    auto* body = kitTextLabel(audiobookText("speech.audiobook.v2.takes_body"), 10, QFont::Normal,
                              audiobookSecondaryText(), sheet);
    titles->addWidget(title);
    titles->addWidget(body);
    // The header and the rows' marks take an appearance chosen while the sheet is open.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, sheet, [this, title, body] {
      setTextColor(*title, currentStrongText());
      setTextColor(*body, audiobookSecondaryText());
      // A row's mark is a pixmap tinted when the row was built, so new colours need new rows.
      fillTakesSheet();
    });
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = audiobookButton(audiobookText("speech.action.close"), sheet);
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close);
    layout->addLayout(header);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    takesList_ = new QVBoxLayout(list);
    takesList_->setContentsMargins(0, 0, 0, 0);
    takesList_->setSpacing(8);
    takesList_->addStretch(1);
    scroll->setWidget(list);
    // The rows are built as the list is scrolled to them.
    takesRows_ =
        new LazyRows(*scroll, *takesList_, [this](qsizetype k) { return buildTakeRow(k); });
    layout->addWidget(scroll, 1);
    // The button clears the takes in the model; the sheet closes when syncTakesSheet next finds
    // none.
    connect(close, &QAbstractButton::clicked, this, [this] { model_.dismissTakes(); });
    // Also reached when the dialog closes itself, as on Escape: the model then still holds the
    // takes and has to drop them. takesList_ goes first, so that buildTakeRow makes no more rows
    // for a list about to be deleted.
    connect(sheet, &QDialog::finished, this, [this] {
      takesList_ = nullptr;
      if (model_.takes()) model_.dismissTakes();
    });
    takesSheet_ = sheet;
    sheet->open();
  }
  fillTakesSheet();
}

// LazyRows is told just the number of rows; each row reads its take from the model when it is
// built.
void DurableAudiobookView::fillTakesSheet() {
  if (!takesRows_ || !model_.takes()) return;
  static_cast<LazyRows*>(takesRows_.data())->reset(model_.takes()->data.size());
}

// Makes row k, or returns null when the list or the takes are gone or k lies past the end. k must
// not be negative.
QWidget* DurableAudiobookView::buildTakeRow(qsizetype k) {
  if (!takesList_ || !model_.takes() || k >= model_.takes()->data.size()) return nullptr;
  // A reference into the model, good for this call alone: the click handlers below copy the path,
  // the ordinal and the id, since the model may hold other takes by the time a button is pressed.
  const core::BookTakeList& takes = *model_.takes();
  const qsizetype count = takes.data.size();
  const auto& take = takes.data[k];
  PanelStyle panel{.cornerRadius = 14,
                   .fill = std::nullopt,
                   .strokeOpacity = 0.08,
                   .shadowOpacity = std::nullopt,
                   .shadowRadius = 24,
                   .shadowYOffset = 14};
  auto* row = new AppShellPanel(panel, takesList_->parentWidget());
  row->setObjectName(QStringLiteral("audiobookTakeRow"));
  row->setProperty("takeID", take.id);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  auto* mark = new QLabel(row);
  mark->setObjectName(QStringLiteral("mark"));
  mark->setProperty(
      "symbol", take.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
  const QColor tint = take.selected ? system_colors::green() : audiobookSecondaryText();
  mark->setProperty("tint", tint);
  mark->setPixmap(symbolPixmap(mark->property("symbol").toString(), 16, tint, QFont::Normal));
  layout->addWidget(mark);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  // Numbered down from the count: of five takes, row 0 reads 5 and row 4 reads 1.
  auto* number = plainTextLabel(formatText(audiobookText("speech.audiobook.v2.take_number"),
                                           {FormatArgument(static_cast<long long>(count - k))}),
                                row, false);
  number->setFont(kitFont(number->font(), 13, QFont::DemiBold));
  number->setObjectName(QStringLiteral("number"));
  texts->addWidget(number);
  // A take without a duration gets no second line; 12.34 seconds reads 12.3 s.
  if (take.durationSeconds)
    texts->addWidget(kitTextLabel(
        QString::asprintf("%.1f s", *take.durationSeconds), 10,
        QFont::Normal, audiobookSecondaryText(), row));
  layout->addLayout(texts);
  layout->addStretch(1);
  auto* play = audiobookIconButton(QStringLiteral("play.fill"), row, OndaraHoverShape::circle(),
                                   QFont::Normal);
  play->setObjectName(QStringLiteral("play"));
  play->setFixedSize(28, 28);
  const QString path = take.audioPath;
  // The book is looked up at the click, so its title is the present one; with no book the sheet's
  // own title stands in.
  connect(play, &QToolButton::clicked, this, [this, path] {
    playback_.toggleAudioArtifact(
        path,
        model_.book() ? model_.book()->title : audiobookText("speech.audiobook.v2.takes_title"),
        true);
  });
  layout->addWidget(play);
  if (!take.selected) {
    auto* use =
        audiobookButton(audiobookText("speech.audiobook.v2.use_take"), row, {}, PillStyle::primary);
    use->setObjectName(QStringLiteral("useTake"));
    const qint64 ordinal = takes.ordinal;
    const QString id = take.id;
    // The ordinal belongs to the list and the id to the take. Nothing here touches the mark: it is
    // redrawn when takesChanged brings a refill.
    connect(use, &QAbstractButton::clicked, this,
            [this, ordinal, id] { startDetached(model_.selectTake(ordinal, id)); });
    layout->addWidget(use);
  }
  return row;
}

}  // namespace ondara::app
