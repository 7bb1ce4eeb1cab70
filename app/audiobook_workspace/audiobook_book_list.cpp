// The book column of the audiobook screen: its heading, the lazily built book rows with their
// menus, and the rename sheet.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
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

// Builds the column once, with bookList_ left empty: refreshBooks fills it from the model, and
// followLazyList adds rows as the list is scrolled. The import and new-book buttons do not touch
// the rows; they start their own flows, and a new book shows up here when refreshBooks next runs.
QWidget* DurableAudiobookView::buildBookColumn() {
  auto* column = new AudiobookColumn(0.28, 0.48, true, this);
  column->setObjectName(QStringLiteral("audiobookBookColumn"));
  column->setMinimumWidth(150);
  column->setMaximumWidth(190);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(14, 14, 14, 0);
  auto* title = plainTextLabel(audiobookText("speech.audiobook.books"), column, false);
  title->setFont(kitFont(title->font(), 16, QFont::Bold));
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  heading->addWidget(title);
  heading->addStretch(1);
  auto* import = audiobookIconButton(QStringLiteral("doc.badge.plus"), column);
  import->setObjectName(QStringLiteral("audiobookImportButton"));
  auto* add = audiobookIconButton(QStringLiteral("plus"), column);
  add->setObjectName(QStringLiteral("audiobookNewBookButton"));
  heading->addWidget(import);
  heading->addWidget(add);
  layout->addLayout(heading);
  connect(import, &QToolButton::clicked, this, [this] { chooseImportFile(); });
  connect(add, &QToolButton::clicked, this, [this] { setCreatingBook(true); });
  auto* scroll = new QScrollArea(column);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  bookList_ = new QVBoxLayout(list);
  bookList_->setContentsMargins(10, 0, 10, 12);
  bookList_->setSpacing(7);
  scroll->setWidget(list);
  clearScrollBackground(*scroll);
  // The second argument picks which list the scroll bar extends: true for the books, false for the
  // chapters.
  followLazyList(*scroll, true);
  layout->addWidget(scroll, 1);
  return column;
}

void DurableAudiobookView::refreshBooks() {
  // The rows are built again only when the books or their order changed; otherwise (a save, a
  // copy of settings, a change of the selection) the built rows are brought up to date in place,
  // so an open row menu, a press under way, the scroll position and the rows built so far stay.
  QStringList ids;
  // The ids are gathered in the model's order, so a moved book counts as a change just as an added
  // or removed one does, while a new title does not; updateBookRow deals with titles.
  for (const auto& book : model_.books()) ids << book.id;
  // bookRowIDs_ is unset until the first pass. Without that, an empty library would compare equal
  // to an empty list at once, and the stretch that addBookRow counts on would never be put in.
  if (bookRowIDs_ && ids == *bookRowIDs_) {
    // Only the first booksBuilt_ books have a row; the later ones read the model when
    // extendLazyList builds them.
    for (qsizetype index = 0; index < booksBuilt_; ++index) updateBookRow(index);
    return;
  }
  // As many rows as before are built again, so the list keeps its place.
  const qsizetype keep = booksBuilt_;
  bookRowIDs_ = ids;
  deleteLayoutItemsLater(bookList_);
  bookList_->addStretch(1);
  // The old rows are gone from the layout, so the count restarts at zero before extendLazyList,
  // which takes it as the index of the next row to build.
  booksBuilt_ = 0;
  extendLazyList(
      booksBuilt_, model_.books().size(), [this](qsizetype index) { addBookRow(index); }, keep);
}

// The book's symbol in the accent, dimmed unless the book is the selected one.
static void paintBookIcon(QLabel& icon, bool selected) {
  const double opacity = selected ? 1.0 : 0.75;
  icon.setPixmap(symbolPixmap(QStringLiteral("book.closed.fill"), designPixelSize(15),
                              withOpacity(currentAccentColor(), opacity), QFont::DemiBold));
  icon.setProperty("opacity", opacity);
}

// Brings one built row in line with its book. The layout index equals the book index, because the
// rows stand first and in model order, with the stretch behind them. The row's dynamic properties
// "title" and "selected" hold what it was last drawn with, and they are what is compared here.
void DurableAudiobookView::updateBookRow(qsizetype index) {
  const auto& books = model_.books();
  QLayoutItem* item = bookList_->itemAt(static_cast<int>(index));
  QWidget* row = item ? item->widget() : nullptr;
  // The trailing stretch is a layout item without a widget, and an index past the end has no item
  // at all; both end here.
  if (!row || index >= books.size()) return;
  const core::BookRecord& book = books[index];
  // A renamed book's row is built again: its menu's rename entry starts from the title.
  if (row->property("title").toString() != book.title) {
    // The new row goes in at the same index, so rows and books stay matched and booksBuilt_ needs
    // no change. The old one is hidden at once but deleted from the event loop, since this call
    // may come from a signal of the row itself. The selection needs no further step, as
    // buildBookRow reads it afresh.
    bookList_->removeWidget(row);
    row->hide();
    row->deleteLater();
    bookList_->insertWidget(static_cast<int>(index), buildBookRow(index));
    return;
  }
  const auto& selected = model_.book();
  const bool isSelected = selected && selected->id == book.id;
  if (row->property("selected").toBool() == isSelected) return;
  row->setProperty("selected", isSelected);
  paintRowSelection(*row, isSelected);
  if (auto* icon = row->findChild<QLabel*>(QStringLiteral("audiobookBookIcon")))
    paintBookIcon(*icon, isSelected);
  row->update();
}

void DurableAudiobookView::addBookRow(qsizetype index) {
  // Inserts just ahead of the stretch. With the stretch alone the count is 1 and the row lands at
  // 0; with 40 rows the count is 41 and it lands at 40, its own book index.
  bookList_->insertWidget(bookList_->count() - 1, buildBookRow(index));
}

QWidget* DurableAudiobookView::buildBookRow(qsizetype index) {
  const auto& selected = model_.book();
  // A copy, so the row does not hang on an element of the model's list; the handlers below capture
  // the id and title by value for the same reason.
  const core::BookRecord book = model_.books()[index];
  auto* row = new QWidget(bookList_->parentWidget());
  row->setObjectName(QStringLiteral("audiobookBookRow"));
  row->setProperty("bookID", book.id);
  row->setProperty("title", book.title);
  const bool isSelected = selected && selected->id == book.id;
  row->setProperty("selected", isSelected);
  paintRowSelection(*row, isSelected);
  OndaraHoverEffect::apply(*row, {OndaraHoverShape::rounded(kRowRadius), 0.035, 0, 1.0, 0});
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(4);
  auto* select = new AudiobookRowSelect(book.title, 13, row, kRowRadius);
  select->setObjectName(QStringLiteral("audiobookBookSelect"));
  auto* selectLayout = new QHBoxLayout(select);
  selectLayout->setContentsMargins(10, 9, 0, 9);
  selectLayout->setSpacing(9);
  auto* icon = symbolMark(QStringLiteral("book.closed.fill"), designPixelSize(15),
                          withOpacity(currentAccentColor(), isSelected ? 1.0 : 0.75),
                          QFont::DemiBold, select);
  icon->setObjectName(QStringLiteral("audiobookBookIcon"));
  icon->setProperty("opacity", isSelected ? 1.0 : 0.75);
  // The repaint reads the row's "selected" property instead of the isSelected computed above,
  // which would be out of date once updateBookRow has moved the selection.
  followLook(*icon, [icon, row] { paintBookIcon(*icon, row->property("selected").toBool()); });
  icon->setFixedWidth(20);
  icon->setAlignment(Qt::AlignCenter);
  selectLayout->addWidget(icon);
  selectLayout->addWidget(select->titleLabel(), 1);
  select->finish();
  layout->addWidget(select, 1);
  auto* menuButton = audiobookMenuButton(QStringLiteral("ellipsis"), row);
  menuButton->setObjectName(QStringLiteral("audiobookBookMenu"));
  menuButton->setAccessibleName(audiobookText("speech.audiobook.v2.book_actions"));
  auto* menu = new QMenu(menuButton);
  const QString id = book.id;
  const QString title = book.title;
  auto* rename = menu->addAction(audiobookText("speech.audiobook.rename_book"));
  rename->setObjectName(QStringLiteral("rename"));
  // A menu action has no destructive role in Qt: the entry reads as a plain one, and the
  // deletion asks for confirmation with a destructive button.
  auto* remove = menu->addAction(audiobookText("speech.audiobook.delete_book"));
  remove->setObjectName(QStringLiteral("delete"));
  openMenuOnClick(*menuButton, menu);
  layout->addWidget(menuButton);
  // The click carries the book's id and not its index, so it names the same book even if the
  // model's order has changed since the row was built.
  connect(select, &QAbstractButton::clicked, this,
          [this, id] { startDetached(model_.selectBook(id)); });
  connect(rename, &QAction::triggered, this, [this, id, title] { setRenamingBook(id, title); });
  connect(remove, &QAction::triggered, this, [this, id] { setDeletingBookID(id); });
  return row;
}

void DurableAudiobookView::extendLazyList(qsizetype& built, qsizetype total,
                                          const std::function<void(qsizetype)>& addRow,
                                          qsizetype atLeast) {
  // Rows are built near the visible part: a first batch at once (or `atLeast`), then a batch
  // whenever the list is scrolled to within a screenful of its last built row.
  constexpr qsizetype kBatch = 40;
  // The end is the larger of one more batch and atLeast, cut to the total. With 100 books the
  // passes stop at 40, 80 and 100. A rebuild that had 80 rows passes 80 and gets them in one go;
  // if only 55 books are left, it stops at 55.
  const qsizetype end = std::min(total, std::max(built + kBatch, atLeast));
  for (; built < end; ++built) addRow(built);
}

void DurableAudiobookView::followLazyList(QScrollArea& scroll, bool books) {
  const auto extend = [this, &scroll, books] {
    QScrollBar* bar = scroll.verticalScrollBar();
    // With a maximum of 2000 and a page of 600, rows are added from value 1400 on. A list too
    // short to scroll has maximum 0 and value 0, which also passes, so it goes on growing until it
    // fills the view or runs out of items.
    if (bar->value() < bar->maximum() - bar->pageStep()) return;
    if (books) {
      if (booksBuilt_ < model_.books().size()) {
        extendLazyList(booksBuilt_, model_.books().size(),
                       [this](qsizetype index) { addBookRow(index); });
      }
    } else if (chaptersBuilt_ < model_.chapters().size()) {
      extendLazyList(chaptersBuilt_, model_.chapters().size(),
                     [this](qsizetype index) { addChapterRow(index); });
    }
  };
  connect(scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, extend);
  // New rows change the range without moving the value, so this signal makes the check run again
  // after a batch that was still too short. It also covers a resized view.
  connect(scroll.verticalScrollBar(), &QScrollBar::rangeChanged, this, extend);
}

void DurableAudiobookView::showRenameSheet() {
  if (renameSheet_) renameSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookRenameSheet"), 370);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(22, 22, 22, 22);
  layout->setSpacing(16);
  auto* heading = kitTextLabel(audiobookText("speech.audiobook.rename_book"), 20, QFont::Bold,
                               currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* field = titleField(QStringLiteral("speech.audiobook.book_title"), renameBookTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* save =
      audiobookButton(audiobookText("speech.audiobook.action.save"), sheet, {}, PillStyle::primary);
  save->setObjectName(QStringLiteral("save"));
  // Set by hand for the starting title, because textChanged is connected further down and does not
  // report the text the field was created with.
  save->setEnabled(!trimmedTitle(renameBookTitle).isEmpty());
  row->addWidget(cancel);
  row->addWidget(save);
  layout->addLayout(row);
  // The sheet is the context object, so the handler goes away together with the save button it
  // points to.
  connect(field, &QLineEdit::textChanged, sheet, [this, save](const QString& text) {
    renameBookTitle = text;
    save->setEnabled(!trimmedTitle(text).isEmpty());
  });
  connect(cancel, &QAbstractButton::clicked, sheet,
          [this] { setRenamingBook(std::nullopt, QString()); });
  connect(save, &QAbstractButton::clicked, sheet, [this] {
    if (!renamingBookID_) return;
    // Id and title are copied before setRenamingBook is called with no book and an empty title;
    // the finished handler clears both members too, and the rename would otherwise start with
    // nothing.
    const QString id = *renamingBookID_;
    const QString title = trimmedTitle(renameBookTitle);
    if (title.isEmpty()) return;
    setRenamingBook(std::nullopt, QString());
    startDetached(model_.renameBook(id, title));
  });
  // Runs however the sheet ends, Escape included, so no book stays marked as being renamed.
  connect(sheet, &QDialog::finished, this, [this] {
    renamingBookID_.reset();
    renameBookTitle.clear();
  });
  renameSheet_ = sheet;
  sheet->open();
}

}  // namespace ondara::app
