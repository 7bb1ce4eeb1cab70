// The creation sheets and the import review of the audiobook screen: the new-book and
// new-chapter forms, reading the chosen file, and the review sheet with its chapter list and
// editor.
#include <qcoro/qcorofuture.h>

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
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
namespace {

// Makes books and chapters from a typed title, or from a chosen file by way of a review sheet.
// chooseImportFile starts readImportFile, which reads on a worker thread and hands the bytes to
// startImportPreview; syncImportSheet shows the preview the model then holds. Edits in the sheet
// copy that preview, change the copy and set it back, and fillImportSheet brings the title, totals
// and built rows in line with it. The selected chapter is the view's own state, so choosing a row
// refills the list and the editor directly. The coroutines check that the view still exists before
// they use it after a wait.
struct ImportRead {
  // Empty when `error` is set, but also for an empty file that was read without trouble, so only
  // `error` tells the two apart.
  QByteArray data;
  std::optional<QString> error;
};

// Runs on a worker thread, so it works only on its own copy of the path and reports failure in the
// result instead of touching the view or the model.
ImportRead readImportBytes(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
  // One byte past the limit is enough to tell: a file of exactly the limit comes back whole and is
  // accepted, while a longer one comes back as limit + 1 bytes and is refused by the caller, with
  // the rest never read.
  QByteArray data = file.read(audiobookImportByteLimit + 1);
  // A failed read can return an empty array just as an empty file does, so the file's error state
  // is asked as well.
  if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
  return {std::move(data), std::nullopt};
}

}  // namespace

// Shows the form for a new book or a new chapter, replacing a creation sheet that is still up. The
// typed text lives in `newTitle`, outside the sheet, so a form closed without Cancel or Create
// opens again with it.
void DurableAudiobookView::showCreationSheet(bool isBook) {
  if (creationSheet_) {
    // Cuts the old sheet's `finished` handler before closing it; otherwise that handler would
    // clear a creating flag while the new sheet is being set up.
    creationSheet_->disconnect(this);
    creationSheet_->close();
  }
  QDialog* sheet = makeSheet(QStringLiteral("audiobookCreationSheet"), 360);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  // Headline: 13 bold.
  auto* heading = kitTextLabel(
      audiobookText(isBook ? "speech.audiobook.new_book" : "speech.audiobook.v2.add_chapter"),
      kBodyTextSize, QFont::Bold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  heading->setAlignment(Qt::AlignHCenter);
  layout->addWidget(heading);
  auto* field = titleField(isBook ? QStringLiteral("speech.audiobook.book_title")
                                  : QStringLiteral("speech.audiobook.chapter_title"),
                           newTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* create = audiobookButton(audiobookText("speech.audiobook.action.create"), sheet);
  create->setObjectName(QStringLiteral("create"));
  // The field got its text before `textChanged` is connected below, so the first enabled state has
  // to be set by hand. A title of spaces alone counts as empty.
  create->setEnabled(!trimmedTitle(newTitle).isEmpty());
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(create);
  layout->addLayout(row);
  connect(field, &QLineEdit::textChanged, sheet, [this, create](const QString& text) {
    newTitle = text;
    create->setEnabled(!trimmedTitle(text).isEmpty());
  });
  // Cancel drops the typed title, unlike closing the sheet in another way, which goes through the
  // `finished` handler alone.
  connect(cancel, &QAbstractButton::clicked, sheet, [this] {
    newTitle.clear();
    creatingBook_ = creatingChapter_ = false;
    if (creationSheet_) creationSheet_->close();
  });
  connect(create, &QAbstractButton::clicked, sheet, [this, isBook] {
    // The trimmed copy is taken first because `newTitle` is cleared before the model is called.
    const QString title = trimmedTitle(newTitle);
    if (title.isEmpty()) return;
    creatingBook_ = creatingChapter_ = false;
    newTitle.clear();
    if (creationSheet_) creationSheet_->close();
    // The sheet is already closing here; the model's task runs detached and depends on no widget
    // of the form.
    if (isBook)
      startDetached(model_.createBook(title));
    else
      startDetached(model_.addChapter(title));
  });
  // Closed by the user: only its own flag clears (the typed title stays).
  connect(sheet, &QDialog::finished, this, [this, isBook] {
    if (isBook)
      creatingBook_ = false;
    else
      creatingChapter_ = false;
  });
  creationSheet_ = sheet;
  sheet->open();
}

void DurableAudiobookView::chooseImportFile() {
  // A presenter set on the view takes precedence over the shared one.
  core::OpenPanelPresenter& panel = openPanel_ ? *openPanel_ : openPanelPresenter();
  core::OpenPanelRequest request;
  request.allowsAudio = false;
  request.allowsVideo = false;
  request.namePatterns = {QStringLiteral("*.txt"), QStringLiteral("*.md"),
                          QStringLiteral("*.markdown"), QStringLiteral("*.epub")};
  const auto path = panel.runOpenPanel(request);
  // Nothing chosen, or an empty path, ends the import here without an error message.
  if (!path || path->isEmpty()) return;
  startDetached(readImportFile(*path));
}

// Takes the path by value: the coroutine outlives the caller's local string, so it needs its own
// copy across the wait.
QCoro::Task<void> DurableAudiobookView::readImportFile(QString path) {
  // The view can be destroyed while the file is being read. This pointer turns null then, and it
  // is tested before any member is used again.
  QPointer<DurableAudiobookView> self(this);
  const QFileInfo info(path);
  // Fault fixed: the file is read whole into memory, so a file of any size (a disk image
  // chosen by mistake) could exhaust the memory and end the app. Past the engine's own limit,
  // which the engine refuses anyway, the file is turned away unread.
  if (info.isFile() && info.size() > audiobookImportByteLimit) {
    model_.setError(audiobookText("speech.audiobook.v2.import_too_large"));
    co_return;
  }
  // Read off the main thread (the future is a named local: no temporary lives across the
  // suspension); a file that grew past the limit meanwhile is refused too.
  QFuture<ImportRead> reading = QtConcurrent::run(&readImportBytes, path);
  const ImportRead read = co_await reading;
  if (!self) co_return;
  if (read.error) {
    model_.setError(*read.error);
    co_return;
  }
  // Also catches what the size check above lets through, such as a path that is not a regular
  // file; the bounded read returns at most limit + 1 bytes for it.
  if (read.data.size() > audiobookImportByteLimit) {
    model_.setError(audiobookText("speech.audiobook.v2.import_too_large"));
    co_return;
  }
  // `read` is const, so its bytes cannot be moved out. The copy shares the same buffer, and it is
  // the copy that is moved on.
  QByteArray data = read.data;
  const QString filename = info.fileName();
  co_await startImportPreview(std::move(data), filename);
}

// Has the model parse the bytes, then selects the first chapter. With no preview or no chapters
// the selection is cleared, and the editor shows its placeholder.
QCoro::Task<void> DurableAudiobookView::startImportPreview(QByteArray data, QString filename) {
  QPointer<DurableAudiobookView> self(this);
  co_await model_.previewImport(std::move(data), std::move(filename));
  if (!self) co_return;
  const auto& preview = model_.importPreview();
  if (preview && !preview->chapters.isEmpty())
    selectedImportChapterID = preview->chapters.first().id;
  else
    selectedImportChapterID.reset();
  // A sheet that exists by now was filled before the selection above was made, so both halves are
  // filled again. Without one, syncImportSheet uses the selection when it builds the sheet.
  if (importSheet_) {
    fillImportSheet();
    fillImportEditor();
  }
}

void DurableAudiobookView::setImportChaptersIncluded(bool included) {
  // A copy of the whole optional, not a reference: the model takes the changed preview back only
  // through setImportPreview.
  auto preview = model_.importPreview();
  if (!preview) return;
  for (auto& chapter : preview->chapters) chapter.included = included;
  model_.setImportPreview(std::move(preview));
}

// Brings the sheet in line with the model's preview and may be called at any time: no preview
// closes the sheet, a preview with the sheet open refreshes it, and a preview without a sheet
// builds one.
void DurableAudiobookView::syncImportSheet() {
  const auto& preview = model_.importPreview();
  if (!preview) {
    if (importSheet_) {
      // The preview is already gone, so the `finished` handler has nothing to dismiss. It is cut
      // off, and the pointers it would clear are cleared below.
      importSheet_->disconnect(this);
      importSheet_->close();
    }
    importTitle_ = nullptr;
    importList_ = nullptr;
    return;
  }
  if (importSheet_) {
    // Edits come from the sheet itself: only the parts that follow them change.
    fillImportSheet();
    return;
  }
  QDialog* sheet = makeSheetDialog(this, QStringLiteral("audiobookImportSheet"));
  // The sheet deletes itself and its widgets once closed, which is why the plain pointers into it
  // are set to null on both ways of closing.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // At least 760 by 520, growing with its content.
  sheet->setMinimumSize(760, 520);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(22, 22, 22, 22);
  layout->setSpacing(14);
  auto* heading = kitTextLabel(audiobookText("speech.audiobook.v2.import_review"), 17,
                               QFont::DemiBold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* titleRow = new QHBoxLayout();
  importTitle_ = titleField(QStringLiteral("speech.audiobook.book_title"), preview->title, sheet);
  importTitle_->setObjectName(QStringLiteral("bookTitle"));
  importTotals_ =
      kitTextLabel(QString(), 10, QFont::Normal, audiobookSecondaryText(), sheet, false);
  importTotals_->setObjectName(QStringLiteral("totals"));
  setLookTextColor(*importTotals_, audiobookSecondaryText);
  titleRow->addWidget(importTitle_, 1);
  titleRow->addWidget(importTotals_);
  layout->addLayout(titleRow);
  // `textEdited` fires for the user's typing only. fillImportSheet's own setText does not emit it,
  // so a refresh never writes back into the preview.
  connect(importTitle_, &QLineEdit::textEdited, this, [this](const QString& text) {
    auto copy = model_.importPreview();
    if (!copy) return;
    copy->title = text;
    model_.setImportPreview(std::move(copy));
  });
  auto* selection = new QWidget(sheet);
  selection->setObjectName(QStringLiteral("selectionRow"));
  auto* selectionLayout = new QHBoxLayout(selection);
  selectionLayout->setContentsMargins(0, 0, 0, 0);
  selectionLayout->setSpacing(10);
  // The bordered pill at the small control size: 11 points, padded 10 by 6.
  PillLook small = pillLook(PillStyle::secondary);
  small.textPoints = 11;
  small.horizontalPadding = 10;
  small.verticalPadding = 6;
  const auto smallButton = [&](const char* key) {
    auto* button = new PillButton(PillStyle::secondary, small, QString(), QString(), selection);
    button->setText(audiobookText(key));
    return button;
  };
  auto* all = smallButton("speech.audiobook.v2.import_select_all");
  all->setObjectName(QStringLiteral("selectAll"));
  auto* none = smallButton("speech.audiobook.v2.import_deselect_all");
  none->setObjectName(QStringLiteral("deselectAll"));
  selectionLayout->addWidget(all);
  selectionLayout->addWidget(none);
  selectionLayout->addStretch(1);
  layout->addWidget(selection);
  connect(all, &QAbstractButton::clicked, this, [this] { setImportChaptersIncluded(true); });
  connect(none, &QAbstractButton::clicked, this, [this] { setImportChaptersIncluded(false); });
  auto* split = new QSplitter(Qt::Horizontal, sheet);
  auto* listScroll = new QScrollArea(split);
  listScroll->setWidgetResizable(true);
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setMinimumWidth(240);
  auto* list = new QWidget(listScroll);
  importList_ = new QVBoxLayout(list);
  importList_->setContentsMargins(0, 0, 0, 0);
  importList_->setSpacing(5);
  // LazyRows puts each row before this last item: with 3 rows and the stretch the layout counts 4,
  // so the next row goes in at 3. The stretch also keeps a short list at the top.
  importList_->addStretch(1);
  listScroll->setWidget(list);
  // The chapter rows are built as the list is scrolled to them.
  importRowIDs_.clear();
  // LazyRows builds nothing until `reset`. With the remembered ids just cleared, the
  // fillImportSheet call below finds them different from the preview's and resets it; a preview
  // without chapters simply leaves the list empty. The scroll area owns the object, so it goes
  // away with the sheet.
  importRows_ =
      new LazyRows(*listScroll, *importList_, [this](qsizetype i) { return buildImportRow(i); });
  split->addWidget(listScroll);
  // Only an empty pane with a layout here; fillImportEditor puts either the editor or the
  // placeholder into it.
  importEditorHost_ = new QWidget(split);
  auto* editorPane = new QVBoxLayout(importEditorHost_);
  editorPane->setContentsMargins(0, 0, 0, 0);
  editorPane->setSpacing(8);
  split->addWidget(importEditorHost_);
  // The list starts 280 wide; the editor takes the rest.
  split->setSizes({280, 1000});
  layout->addWidget(split, 1);
  for (const QString& key : importWarningKeys(preview->warnings)) {
    layout->addWidget(captionSymbolLabel(QStringLiteral("exclamationmark.triangle"),
                                         localizedString(key), &system_colors::orange,
                                         QStringLiteral("warning"), sheet));
  }
  auto* actions = new QWidget(sheet);
  actions->setObjectName(QStringLiteral("actionRow"));
  auto* actionLayout = new QHBoxLayout(actions);
  actionLayout->setContentsMargins(0, 0, 0, 0);
  auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), actions);
  cancel->setObjectName(QStringLiteral("cancel"));
  importCurrent_ = audiobookButton(audiobookText("speech.audiobook.v2.import_current"), actions);
  importCurrent_->setObjectName(QStringLiteral("importCurrent"));
  importNew_ = audiobookButton(audiobookText("speech.audiobook.v2.import_new"), actions, {},
                               PillStyle::primary);
  importNew_->setObjectName(QStringLiteral("importNew"));
  actionLayout->addWidget(cancel);
  actionLayout->addStretch(1);
  actionLayout->addWidget(importCurrent_);
  actionLayout->addWidget(importNew_);
  layout->addWidget(actions);
  // Cancel speaks to the model only. The sheet itself is closed by syncImportSheet once there is
  // no preview.
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_.dismissImport(); });
  connect(importCurrent_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.applyImport(false)); });
  connect(importNew_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.applyImport(true)); });
  // Runs when the user closes the sheet. The pointers are cleared before the dismissal, so a
  // refresh it sets off finds no list and returns early. The test skips the dismissal when the
  // preview has already gone.
  connect(sheet, &QDialog::finished, this, [this] {
    importTitle_ = nullptr;
    importList_ = nullptr;
    selectedImportChapterID.reset();
    if (model_.importPreview()) model_.dismissImport();
  });
  // Must be set before the fill, since fillImportSheet returns at once while there is no sheet.
  importSheet_ = sheet;
  fillImportSheet();
  fillImportEditor();
  sheet->open();
}

// Writes the preview into the open sheet, touching only what differs. It leaves the editor alone,
// so typing there is not interrupted by the refresh that an edit brings.
void DurableAudiobookView::fillImportSheet() {
  const auto& preview = model_.importPreview();
  // `importTitle_` is used below without a test of its own: it is set and cleared together with
  // `importList_`.
  if (!importSheet_ || !preview || !importList_) return;
  // setText moves the cursor to the end. After a letter typed in the middle of the title the
  // preview already holds the same text, so the field is left as it is.
  if (importTitle_->text() != preview->title) importTitle_->setText(preview->title);
  const ImportTotals totals = importTotals(*preview);
  // One text of the tables: the two counts, each followed by its word.
  importTotals_->setText(localizedFormat(
      QStringLiteral("%lld %@ \u00B7 %lld %@"), static_cast<long long>(totals.chapters),
      localizedString(QStringLiteral("speech.audiobook.v2.chapter_count")),
      static_cast<long long>(totals.scalars),
      localizedString(QStringLiteral("speech.audiobook.v2.chars"))));
  // The two rows are found by the object names given in syncImportSheet and used without a null
  // test, so the names must stay the same in both places.
  importSheet_->findChild<QWidget*>(QStringLiteral("selectionRow"))->setEnabled(!model_.busy());
  importSheet_->findChild<QWidget*>(QStringLiteral("actionRow"))->setEnabled(!model_.busy());
  importCurrent_->setVisible(model_.book().has_value());
  // This combines with the row's state above: a button enabled here still stays disabled while the
  // model is busy, because its parent row is.
  importCurrent_->setEnabled(totals.chapters > 0);
  importNew_->setEnabled(totals.chapters > 0);
  // The list: rebuilt only when its shape changed, so a field being typed in keeps focus.
  QList<QUuid> ids;
  for (const auto& chapter : preview->chapters) ids.append(chapter.id);
  // The pointer is null once the scroll area has taken the rows object with it, hence the test
  // that follows.
  auto* rows = static_cast<LazyRows*>(importRows_.data());
  if (!rows) return;
  // Ids are compared in order, so an added, removed or moved chapter rebuilds the list, while an
  // edited title or a ticked box does not.
  if (ids != importRowIDs_) {
    importRowIDs_ = ids;
    rows->reset(ids.size());
    return;  // built rows are filled as they are built
  }
  // Only built rows need this: of 20 chapters perhaps 8 have one, and the others read the preview
  // when they are built. Equal ids guarantee that row `i` belongs to chapter `i`.
  for (qsizetype i = 0; i < rows->built(); ++i)
    if (QWidget* row = rows->row(i)) fillImportRow(*row, preview->chapters[i]);
}

// LazyRows calls this for one row at a time, at times from a queued scroll signal, when the list
// or preview may have gone or become shorter. The null result makes it stop at the rows it has.
QWidget* DurableAudiobookView::buildImportRow(qsizetype index) {
  const auto& preview = model_.importPreview();
  if (!importList_ || !preview || index >= preview->chapters.size()) return nullptr;
  const core::BookImportChapter& chapter = preview->chapters[index];
  auto* row = new QWidget(importList_->parentWidget());
  row->setObjectName(QStringLiteral("importChapterRow"));
  row->setProperty("chapterID", chapter.id);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(8, 8, 8, 8);
  // Whether the chapter is imported: a check box without a label, named by its chapter.
  auto* check = new QCheckBox(row);
  check->setObjectName(QStringLiteral("included"));
  check->setAccessibleName(chapter.title);
  pointingCursor(*check);
  auto* select = new AudiobookRowSelect(chapter.title, 13, row);
  select->setObjectName(QStringLiteral("select"));
  auto* selectLayout = new QHBoxLayout(select);
  selectLayout->setContentsMargins(0, 0, 0, 0);
  selectLayout->addWidget(select->titleLabel());
  // Replaces the bold 13-point font from the button's constructor with the row's ordinary one.
  select->titleLabel()->setFont(row->font());
  select->finish();
  // The title button as wide as its title (cut where the row is narrower); the space after it
  // selects nothing.
  select->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The constructor gave the label an Ignored width, which adds nothing to the button's preferred
  // width. Only the horizontal part changes; the rest of the policy is kept.
  QSizePolicy titlePolicy = select->titleLabel()->sizePolicy();
  titlePolicy.setHorizontalPolicy(QSizePolicy::Preferred);
  select->titleLabel()->setSizePolicy(titlePolicy);
  rowLayout->addWidget(check);
  rowLayout->addWidget(select);
  rowLayout->addStretch(1);
  // The selected chapter sits on a faint wash of the platform's accent, asked at each paint so
  // it follows a change of appearance or accent while the sheet is open.
  setContinuousSurface(*row, 8, [](const QWidget& shown) {
    return SurfaceColors{shown.property("selected").toBool()
                             ? withOpacity(platformAccentColor(), 0.14)
                             : QColor(Qt::transparent),
                         Qt::transparent};
  });
  // The handlers keep the id, not `chapter`: that reference points into the preview, which is
  // replaced with every edit.
  const QUuid id = chapter.id;
  connect(check, &QAbstractButton::toggled, this, [this, id](bool on) {
    auto copy = model_.importPreview();
    if (!copy) return;
    for (auto& entry : copy->chapters)
      if (entry.id == id) {
        // The preview already agrees with the box, so nothing is written and no needless refresh
        // follows.
        if (entry.included == on) return;
        entry.included = on;
        model_.setImportPreview(std::move(copy));
        return;
      }
  });
  // Selecting changes nothing in the preview, so the list's washes and the editor are refreshed
  // from here.
  connect(select, &QAbstractButton::clicked, this, [this, id] {
    selectedImportChapterID = id;
    fillImportSheet();
    fillImportEditor();
  });
  // Comes after the box and the title button exist under their names, because fillImportRow looks
  // them up by name.
  fillImportRow(*row, chapter);
  return row;
}

void DurableAudiobookView::fillImportRow(QWidget& row, const core::BookImportChapter& chapter) {
  auto* check = row.findChild<QCheckBox*>(QStringLiteral("included"));
  if (check->isChecked() != chapter.included) {
    // Without the blocker, setting the box would emit `toggled` and run the handler that writes to
    // the preview in the middle of a refresh.
    const QSignalBlocker blocker(check);
    check->setChecked(chapter.included);
  }
  // AudiobookRowSelect has no Q_OBJECT of its own to be looked up by, so the search is for its
  // base class. The cast relies on buildImportRow giving the name "select" to this type only.
  auto* select =
      static_cast<AudiobookRowSelect*>(row.findChild<QAbstractButton*>(QStringLiteral("select")));
  if (select->title() != chapter.title) select->setTitle(chapter.title);
  // With nothing selected the optional is empty and equals no id, so every row comes out
  // unselected.
  const bool selected = selectedImportChapterID == chapter.id;
  // A new row has no such property, which reads as false. The surface asks for the property when
  // it paints, so a change needs a repaint.
  if (row.property("selected").toBool() != selected) {
    row.setProperty("selected", selected);
    row.update();
  }
}

// Builds the right pane anew for the selected chapter. It is called when the selection or the
// whole preview changes, not for each edit, since rebuilding would take the field being typed in
// away from the user.
void DurableAudiobookView::fillImportEditor() {
  if (!importEditorHost_) return;
  QLayout* layout = importEditorHost_->layout();
  deleteLayoutItemsLater(layout);
  const auto& preview = model_.importPreview();
  // Stays null when nothing is selected or the selected id is no longer in the preview; both lead
  // to the placeholder. The pointer is good only until the preview is replaced.
  const core::BookImportChapter* chapter = nullptr;
  if (preview && selectedImportChapterID)
    for (const auto& entry : preview->chapters)
      if (entry.id == *selectedImportChapterID) chapter = &entry;
  // The leading 12 and the 420 minimum are the editor column's; the placeholder
  // fills the pane with its own 18 on every side.
  layout->setContentsMargins(chapter ? 12 : 0, 0, 0, 0);
  importEditorHost_->setMinimumWidth(chapter ? 420 : 0);
  if (!chapter) {
    layout->addWidget(placeholderBlock(QStringLiteral("doc.text"),
                                       audiobookText("speech.audiobook.v2.choose_chapter"),
                                       QString(), importEditorHost_));
    return;
  }
  const QUuid id = chapter->id;
  auto* title = titleField(QStringLiteral("speech.audiobook.chapter_title"), chapter->title,
                           importEditorHost_);
  title->setObjectName(QStringLiteral("chapterTitle"));
  auto* text = new QPlainTextEdit(chapter->text, importEditorHost_);
  text->setObjectName(QStringLiteral("chapterText"));
  layout->addWidget(title);
  layout->addWidget(text);
  // Shared by both fields: finds the chapter by id in a fresh copy of the preview, applies the
  // change and sets the copy back. If the preview or the chapter is gone, the edit is dropped.
  // Each handler holds its own copy of this lambda, as it outlives this call.
  const auto write = [this, id](const std::function<void(core::BookImportChapter&)>& change) {
    auto copy = model_.importPreview();
    if (!copy) return;
    for (auto& entry : copy->chapters)
      if (entry.id == id) {
        change(entry);
        model_.setImportPreview(std::move(copy));
        return;
      }
  };
  connect(title, &QLineEdit::textEdited, this, [write](const QString& value) {
    write([&value](core::BookImportChapter& entry) { entry.title = value; });
  });
  // `textChanged` also fires for changes made by code, but the text was passed to the constructor
  // before this connection, so opening a chapter writes nothing back.
  connect(text, &QPlainTextEdit::textChanged, this, [write, text] {
    const QString value = text->toPlainText();
    write([&value](core::BookImportChapter& entry) { entry.text = value; });
  });
}

}  // namespace ondara::app
