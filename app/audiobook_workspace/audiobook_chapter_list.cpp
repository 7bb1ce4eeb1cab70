// The chapter column of the audiobook screen: its heading, the chapter rows with their number,
// size, inclusion mark and menu, and the generate-remaining button under them.

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/color_dot.hpp"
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

// Builds the column once and keeps pointers to the parts that change: heading, summary, page
// stack, row layout and generate button. Heading and summary start empty; refreshChapters fills
// them and dereferences all of these pointers unchecked, so this must have run before the first
// refresh.
QWidget* DurableAudiobookView::buildChapterColumn() {
  auto* column = new AudiobookColumn(0.16, 0.30, false, this);
  column->setObjectName(QStringLiteral("audiobookChapterColumn"));
  column->setMinimumWidth(135);
  column->setMaximumWidth(215);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(14, 14, 14, 0);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  // One line, cut at the end: a long book title leaves room for the add button.
  chapterHeading_ = new ElidingLabel(column);
  chapterHeading_->setObjectName(QStringLiteral("audiobookChapterHeading"));
  chapterHeading_->setFont(kitFont(chapterHeading_->font(), 16, QFont::Bold));
  chapterSummary_ =
      audiobookLookLabel(QString(), 11, QFont::Medium, &audiobookSecondaryText, column);
  chapterSummary_->setObjectName(QStringLiteral("audiobookChapterSummary"));
  titles->addWidget(chapterHeading_);
  titles->addWidget(chapterSummary_);
  heading->addLayout(titles);
  heading->addStretch(1);
  auto* add = audiobookIconButton(QStringLiteral("plus"), column);
  add->setObjectName(QStringLiteral("audiobookAddChapterButton"));
  heading->addWidget(add);
  layout->addLayout(heading);
  connect(add, &QToolButton::clicked, this, [this] { setCreatingChapter(true); });

  // The order in which pages are added is a contract with refreshChapters, which picks them by
  // number: 0 is the no-book caption, 1 the no-chapters placeholder, 2 the scrolling list. A page
  // inserted between them needs the indices there changed too.
  chapterContent_ = new QStackedWidget(column);
  auto* noBook = new QWidget(chapterContent_);
  auto* noBookLayout = new QVBoxLayout(noBook);
  noBookLayout->setContentsMargins(0, 0, 0, 0);
  auto* caption = audiobookLookLabel(audiobookText("speech.audiobook.no_book_selected"), 10,
                                     QFont::Normal, &audiobookSecondaryText, noBook, true);
  caption->setObjectName(QStringLiteral("audiobookNoBookCaption"));
  noBookLayout->addWidget(caption);
  noBookLayout->addStretch(1);
  chapterContent_->addWidget(noBook);
  chapterContent_->addWidget(placeholderBlock(
      QStringLiteral("text.badge.plus"), audiobookText("speech.audiobook.v2.no_chapters"),
      audiobookText("speech.audiobook.v2.no_chapters_body"), chapterContent_));
  auto* scroll = new QScrollArea(chapterContent_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  // The layout belongs to the scroll area's content widget, and buildChapterRow takes that widget
  // back through parentWidget() as the parent of new rows. The trailing stretch is not added here
  // but on each rebuild in refreshChapters.
  chapterList_ = new QVBoxLayout(list);
  chapterList_->setContentsMargins(10, 0, 10, 12);
  chapterList_->setSpacing(6);
  scroll->setWidget(list);
  // Must follow setWidget, because it clears the fill of the content widget as well as that of the
  // viewport, and the content is only found once it is set.
  clearScrollBackground(*scroll);
  followLazyList(*scroll, false);
  chapterContent_->addWidget(scroll);
  layout->addWidget(chapterContent_, 1);

  // The accent at 14 %, bold 12, 10 above and below, radius 12, its own hover.
  const PillLook remainingLook = generateButtonLook(PillStyle::accentTint, 0, 7, 12, 0.035, 0.14);
  generateRemaining_ = new PillButton(PillStyle::accentTint, remainingLook, QString(),
                                      QStringLiteral("waveform.badge.plus"), column);
  // The text is already looked up, so it goes in through setText rather than the constructor, as
  // audiobookButton does.
  generateRemaining_->setText(audiobookText("speech.audiobook.generate_remaining"));
  generateRemaining_->setObjectName(QStringLiteral("audiobookGenerateRemaining"));
  generateRemaining_->setFillsWidth(true);
  auto* foot = new QHBoxLayout();
  foot->setContentsMargins(12, 12, 12, 12);
  foot->addWidget(generateRemaining_);
  layout->addLayout(foot);
  connect(generateRemaining_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.prepare(true, false)); });
  return column;
}

// Brings the column in line with the model. Heading, summary, page and button are set on every
// call; the rows are then either updated in place or rebuilt, depending on whether the book and
// the ordered chapter IDs still match those remembered from the last build.
void DurableAudiobookView::refreshChapters() {
  const auto& book = model_.book();
  const auto& chapters = model_.chapters();
  chapterHeading_->setText(book ? book->title : audiobookText("speech.audiobook.v2.chapters"));
  chapterSummary_->setText(
      audiobookCountText(QStringLiteral("v2.chapter_summary"), chapters.size()));
  // The missing book is tested first, so page 0 wins whatever the chapter list holds. A book with
  // 0 chapters gives page 1, a book with 3 gives page 2.
  chapterContent_->setCurrentIndex(!book ? 0 : chapters.isEmpty() ? 1 : 2);
  generateRemaining_->setVisible(!chapters.isEmpty());
  generateRemaining_->setEnabled(
      generateRemainingEnabled(model_.busy(), model_.active(), model_.settingsSummary()));
  // The rows are built again only when the book or the order of its chapters changed; otherwise
  // (a run's poll, a change of busy or of the selection) the built rows are brought up to date
  // in place, so an open row menu, the scroll position and the rows built so far stay.
  QStringList ids;
  for (const auto& chapter : chapters) ids << chapter.id;
  const QString bookID = book ? book->id : QString();
  // The comparison is by order as well as content: a, b, c against b, a, c counts as changed and
  // rebuilds. A new title or inclusion leaves the IDs equal and is caught row by row in
  // updateChapterRow.
  if (bookID == chapterRowsBook_ && ids == chapterRowIDs_) {
    // Only rows already built are visited; later ones read the model when they are created, so
    // they need no update.
    for (qsizetype index = 0; index < chaptersBuilt_; ++index) updateChapterRow(index);
    return;
  }
  // In the same book as many rows as before are built again, so the list keeps its place.
  const qsizetype keep = bookID == chapterRowsBook_ ? chaptersBuilt_ : 0;
  chapterRowsBook_ = bookID;
  chapterRowIDs_ = ids;
  deleteLayoutItemsLater(chapterList_);
  // The stretch goes in before any row because addChapterRow inserts just ahead of the last item.
  // It also keeps a short list at the top.
  chapterList_->addStretch(1);
  chaptersBuilt_ = 0;
  extendLazyList(
      chaptersBuilt_, chapters.size(), [this](qsizetype index) { addChapterRow(index); }, keep);
}

// The content of a chapter row other than its selection: a row whose chapter changed it in
// any of these is built again in its place.
static QString chapterRowShape(const core::BookChapterRecord& chapter) {
  // The separator keeps neighbouring fields from running together: title "A1" with 23 characters
  // and title "A" with 123 would otherwise both read "A123". The move actions' enabled state is
  // left out, since it depends only on position and count, and a change of either alters the ID
  // list and rebuilds all rows.
  return QStringList{chapter.title, QString::number(chapter.scalarCount),
                     QString::number(chapter.isIncluded())}
      .join(QChar(0x1F));
}

// Relies on layout position and chapter index being the same number, which holds because rows are
// added in order with only the stretch after them.
void DurableAudiobookView::updateChapterRow(qsizetype index) {
  const auto& chapters = model_.chapters();
  QLayoutItem* item = chapterList_->itemAt(static_cast<int>(index));
  QWidget* row = item ? item->widget() : nullptr;
  // The item is null past the end of the layout and has no widget when it is the stretch; in both
  // cases there is no row to update.
  if (!row || index >= chapters.size()) return;
  const core::BookChapterRecord& chapter = chapters[index];
  if (row->property("rowShape").toString() != chapterRowShape(chapter)) {
    // Taking the old row out first lets the new one go in at the same index without shifting its
    // neighbours. removeWidget neither hides nor deletes the row, which stays a child of the list,
    // hence the two calls that follow.
    chapterList_->removeWidget(row);
    row->hide();
    // Deletion waits for the event loop, so a row is not destroyed while one of its own signals
    // may still be running.
    row->deleteLater();
    chapterList_->insertWidget(static_cast<int>(index), buildChapterRow(index));
    return;
  }
  const auto& selected = model_.chapter();
  const bool isSelected = selected && selected->id == chapter.id;
  // The property remembers what was last painted. When the selection moves from one row to
  // another, just those two are painted again.
  if (row->property("selected").toBool() != isSelected) {
    row->setProperty("selected", isSelected);
    paintRowSelection(*row, isSelected);
    row->update();
  }
}

void DurableAudiobookView::addChapterRow(qsizetype index) {
  // With only the stretch present the count is 1 and the row goes to 0; the next finds a count of
  // 2 and goes to 1, so the stretch stays last.
  chapterList_->insertWidget(chapterList_->count() - 1, buildChapterRow(index));
}

// Creates a complete row without placing it; the callers insert it. The index is not checked here,
// so it must be below the model's chapter count.
QWidget* DurableAudiobookView::buildChapterRow(qsizetype index) {
  const auto& chapters = model_.chapters();
  const auto& selected = model_.chapter();
  {
    const core::BookChapterRecord chapter = chapters[index];
    auto* row = new QWidget(chapterList_->parentWidget());
    row->setObjectName(QStringLiteral("audiobookChapterRow"));
    row->setProperty("chapterID", chapter.id);
    // Stored for updateChapterRow, which compares it with the chapter's current shape to decide
    // whether this row must be replaced.
    row->setProperty("rowShape", chapterRowShape(chapter));
    const bool isSelected = selected && selected->id == chapter.id;
    row->setProperty("selected", isSelected);
    paintRowSelection(*row, isSelected);
    OndaraHoverEffect::apply(*row, {OndaraHoverShape::rounded(kRowRadius), 0.03, 0, 1.0, 0});
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(6);
    auto* select = new AudiobookRowSelect(chapter.title, 12, row, kRowRadius);
    select->setObjectName(QStringLiteral("audiobookChapterSelect"));
    auto* selectLayout = new QVBoxLayout(select);
    selectLayout->setContentsMargins(8, 7, 0, 7);
    selectLayout->setSpacing(5);
    selectLayout->addWidget(select->titleLabel());
    auto* facts = new QHBoxLayout();
    facts->setSpacing(5);
    // Numbers shown start at 1, so index 0 gets badge 1. The badge is never renumbered in place; a
    // changed order rebuilds the rows.
    facts->addWidget(chapterNumberBadge(index + 1, select));
    auto* size =
        audiobookLookLabel(audiobookCountText(QStringLiteral("count.chars"), chapter.scalarCount),
                           10, QFont::Medium, &audiobookSecondaryText, select);
    size->setObjectName(QStringLiteral("audiobookChapterSize"));
    facts->addWidget(size);
    // Whether the chapter takes part in generation: green when it does, faded when not.
    const bool isIncluded = chapter.isIncluded();
    // The inclusion is fixed when the row is built, but the colour is worked out on each call, so
    // the dot can follow a change of look. A change of inclusion arrives as a new row.
    const auto tint = [isIncluded] {
      return isIncluded ? system_colors::green() : withOpacity(audiobookSecondaryText(), 0.35);
    };
    auto* inclusion = new ColorDot(tint(), 7, select);
    inclusion->setObjectName(QStringLiteral("audiobookChapterInclusion"));
    followLook(*inclusion, [inclusion, tint] {
      inclusion->setColor(tint());
      inclusion->setProperty("tint", tint());
    });
    // Named for assistive technology only; the dot shows no text.
    inclusion->setAccessibleName(audiobookText(
        chapter.isIncluded() ? "speech.audiobook.v2.included" : "speech.audiobook.v2.excluded"));
    facts->addWidget(inclusion, 0, Qt::AlignVCenter);
    facts->addStretch(1);
    selectLayout->addLayout(facts);
    select->finish();
    layout->addWidget(select, 1);
    // The button is a sibling of the select area, not its child, so opening the menu does not also
    // select the chapter.
    auto* menuButton = audiobookMenuButton(QStringLiteral("ellipsis"), row);
    menuButton->setObjectName(QStringLiteral("audiobookChapterMenu"));
    menuButton->setAccessibleName(audiobookText("speech.audiobook.v2.chapter_actions"));
    auto* menu = new QMenu(menuButton);
    // Decides both the action's wording and the value sent on trigger: an included chapter offers
    // exclusion and sends false. Once the inclusion changes, the row's shape differs and a refresh
    // replaces the row, so the two stay in step.
    const bool included = chapter.isIncluded();
    auto* include = menu->addAction(
        audiobookText(included ? "speech.audiobook.v2.exclude" : "speech.audiobook.v2.include"));
    include->setObjectName(QStringLiteral("include"));
    auto* up = menu->addAction(audiobookText("speech.audiobook.v2.move_up"));
    up->setObjectName(QStringLiteral("moveUp"));
    up->setEnabled(canMoveUp(index));
    auto* down = menu->addAction(audiobookText("speech.audiobook.v2.move_down"));
    down->setObjectName(QStringLiteral("moveDown"));
    down->setEnabled(canMoveDown(index, chapters.size()));
    openMenuOnClick(*menuButton, menu);
    layout->addWidget(menuButton);
    // The handlers keep the ID instead of the index or a reference into the model's list, so they
    // still name the same chapter after the list has changed.
    const QString id = chapter.id;
    connect(select, &QAbstractButton::clicked, this,
            [this, id] { startDetached(model_.selectChapter(id)); });
    connect(include, &QAction::triggered, this,
            [this, id, included] { startDetached(model_.setIncluded(!included, id)); });
    // The offset is relative to the chapter's place: -1 is one up, 1 one down. The row does not
    // move itself; the next refresh sees the new ID order and rebuilds the list.
    connect(up, &QAction::triggered, this,
            [this, id] { startDetached(model_.moveChapter(id, -1)); });
    connect(down, &QAction::triggered, this,
            [this, id] { startDetached(model_.moveChapter(id, 1)); });
    return row;
  }
}

}  // namespace ondara::app
