#pragma once
// The audiobook screen: the book list, the chapter list and the chapter editor with its run
// panel, the error and conflict banner, and every sheet and confirmation of the screen. Bound to
// the application's audiobook model and view model; every action sets a view field or starts a
// task that awaits one model operation. Main thread only.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/audiobook_workspace/audiobook_rules.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "core/export/open_panel_presenter.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/support/task_holder.hpp"

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class PlaybackWorkspaceModel;
class SpeechWorkspaceModel;
class AudiobookWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class PillButton;

class DurableAudiobookView final : public QWidget {
  Q_OBJECT

 public:
  DurableAudiobookView(core::AudiobookWorkspaceModel& model, core::AppViewModel& app,
                       QWidget* parent = nullptr);
  ~DurableAudiobookView() override;

  // The panels used for import and saving (the application's own by default).
  void setOpenPanelPresenter(core::OpenPanelPresenter* presenter) { openPanel_ = presenter; }
  void setSavePanelPresenter(core::SavePanelPresenter* presenter) { savePanel_ = presenter; }

  // View state.
  QString newTitle;
  bool creatingBook() const { return creatingBook_; }
  bool creatingChapter() const { return creatingChapter_; }
  std::optional<QUuid> selectedImportChapterID;
  QString splitTitle;
  TextRange editorSelection;
  const std::optional<QString>& renamingBookID() const { return renamingBookID_; }
  QString renameBookTitle;
  const std::optional<QString>& deletingBookID() const { return deletingBookID_; }

  void setCreatingBook(bool value);
  void setCreatingChapter(bool value);
  void setRenamingBook(std::optional<QString> bookID, QString title);
  void setDeletingBookID(std::optional<QString> bookID);
  void openSplitSheet();
  void setReloadConfirmation(bool value);
  void setMergeConfirmation(bool value);
  void setDeleteConfirmation(bool value);

  bool hasNextChapter() const;
  std::optional<qint64> suggestedSplitOffset() const;
  // Whether the header and the editor's action bar show their compact arrangement: each is wide
  // while its wide arrangement fits the width it has.
  bool compact() const { return compact_; }
  bool actionBarCompact() const { return actionBarCompact_; }

  // The import action: an open panel for one text, Markdown or EPUB file, then the preview.
  void chooseImportFile();
  QCoro::Task<void> startImportPreview(QByteArray data, QString filename);
  void setImportChaptersIncluded(bool included);
  // Saves a finished export and its manifest where the user chooses.
  void saveExport(const core::BookExportRecord& record);

  // The open sheet or dialog, for tests.
  QDialog* activeSheet() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildEmptyState();
  QWidget* buildBookColumn();
  QWidget* buildChapterColumn();
  QWidget* buildWorkspace();
  void refreshAll();
  void refreshBanner();
  void refreshBooks();
  void refreshChapters();
  void addBookRow(qsizetype index);
  QWidget* buildBookRow(qsizetype index);
  void updateBookRow(qsizetype index);
  void addChapterRow(qsizetype index);
  QWidget* buildChapterRow(qsizetype index);
  void updateChapterRow(qsizetype index);
  void extendLazyList(qsizetype& built, qsizetype total,
                      const std::function<void(qsizetype)>& addRow, qsizetype atLeast = 0);
  void followLazyList(QScrollArea& scroll, bool books);
  void refreshWorkspace();
  void refreshEditorState();
  void refreshRunPanel();
  // What the run panel holds (its controls, notes and rows), apart from the values a poll changes.
  QString runPanelShape() const;
  void refreshMainArea();
  void applyCompact(bool header, bool actionBar);
  // Gives copy-settings, chapter actions or save its wide or compact plain button in place of
  // the one shown.
  void placePlainButtons(bool header, bool actionBar);
  PillButton* renewPlainButton(PillButton* old, QBoxLayout& layout, const char* key,
                               const QString& symbol, int verticalPadding, bool compact,
                               bool hovers);
  void followWidth();
  void startConnect();
  QCoro::Task<void> connectTask(QUrl url, core::CancelToken token);
  QCoro::Task<void> leaveTask();
  QCoro::Task<void> copySettingsTask();
  QCoro::Task<void> playContinuousTask();
  QCoro::Task<void> readImportFile(QString path);

  // Sheets bound to model values.
  void syncImportSheet();
  void syncPlanSheet();
  void syncTakesSheet();
  QDialog* makeSheet(const QString& objectName, int width, int height = 0);
  void showCreationSheet(bool isBook);
  void showRenameSheet();
  void showSplitSheet();
  QMessageBox* confirmation(const QString& titleKey, const QString& buttonKey, bool destructive,
                            std::function<void()> accept, std::function<void()> closed);
  void fillImportSheet();
  void fillImportEditor();
  void fillTakesSheet();
  QWidget* buildTakeRow(qsizetype k);
  QWidget* buildImportRow(qsizetype index);
  void fillImportRow(QWidget& row, const core::BookImportChapter& chapter);

  core::AudiobookWorkspaceModel& model_;
  core::SpeechWorkspaceModel& speech_;
  core::PlaybackWorkspaceModel& playback_;
  core::OpenPanelPresenter* openPanel_ = nullptr;
  core::SavePanelPresenter* savePanel_ = nullptr;

  bool creatingBook_ = false;
  bool creatingChapter_ = false;
  bool reloadConfirmation_ = false;
  bool splittingChapter_ = false;
  bool mergeConfirmation_ = false;
  bool deleteConfirmation_ = false;
  std::optional<QString> renamingBookID_;
  std::optional<QString> deletingBookID_;
  bool compact_ = false;
  bool actionBarCompact_ = false;
  bool updatingEditor_ = false;

  core::TaskHolder connect_;
  QUrl connectedURL_;
  bool shown_ = false;

  QStackedWidget* mainArea_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* bookColumn_ = nullptr;
  QWidget* chapterColumn_ = nullptr;
  QLabel* editorTitle_ = nullptr;
  QWidget* reconnectButton_ = nullptr;
  QWidget* workspace_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  PillButton* copyDraftButton_ = nullptr;
  PillButton* reloadButton_ = nullptr;
  QVBoxLayout* bookList_ = nullptr;
  qsizetype booksBuilt_ = 0;
  // The books, in order, the book rows were built for; none before the first build.
  std::optional<QStringList> bookRowIDs_;
  qsizetype chaptersBuilt_ = 0;
  // The book and the chapter order the chapter rows were built for.
  QString chapterRowsBook_;
  QStringList chapterRowIDs_;
  QLabel* chapterHeading_ = nullptr;
  QLabel* chapterSummary_ = nullptr;
  QStackedWidget* chapterContent_ = nullptr;
  QVBoxLayout* chapterList_ = nullptr;
  PillButton* generateRemaining_ = nullptr;
  QBoxLayout* headerLayout_ = nullptr;
  QHBoxLayout* headerButtons_ = nullptr;
  QWidget* savingSpinner_ = nullptr;
  QLabel* settingsSummary_ = nullptr;
  PillButton* copySettingsButton_ = nullptr;
  QStackedWidget* editorArea_ = nullptr;
  QLineEdit* titleField_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* inclusionLabel_ = nullptr;
  QLabel* saveStateLabel_ = nullptr;
  // The symbols beside the count, the inclusion and the save state.
  QLabel* countIcon_ = nullptr;
  QLabel* inclusionIcon_ = nullptr;
  QLabel* saveStateIcon_ = nullptr;
  OndaraStableTextEditor* textEditor_ = nullptr;
  QLabel* placeholder_ = nullptr;
  // The bar's stack and its row of the menu, save, the space and (wide) the generate button.
  QBoxLayout* actionBar_ = nullptr;
  QHBoxLayout* actionRow_ = nullptr;
  QWidget* actionSpace_ = nullptr;
  PillButton* actionsMenu_ = nullptr;
  PillButton* saveButton_ = nullptr;
  QMenu* chapterActions_ = nullptr;
  // The widths the wide buttons ask for, kept while they are shown compact.
  int wideCopyWidth_ = 0;
  int wideActionsWidth_ = 0;
  int wideSaveWidth_ = 0;
  PillButton* generateChapter_ = nullptr;
  QVBoxLayout* runPanel_ = nullptr;
  QWidget* runPanelHost_ = nullptr;
  // The shape the run panel was built for and the updates that set its values in place.
  QString runPanelShape_;
  std::vector<std::function<void()>> runPanelUpdates_;

  QPointer<QDialog> creationSheet_;
  QPointer<QDialog> renameSheet_;
  QPointer<QDialog> splitSheet_;
  QPointer<QDialog> importSheet_;
  QPointer<QDialog> planSheet_;
  QPointer<QDialog> takesSheet_;
  QPointer<QMessageBox> dialog_;
  // Parts of the open import sheet.
  QLineEdit* importTitle_ = nullptr;
  QLabel* importTotals_ = nullptr;
  QVBoxLayout* importList_ = nullptr;
  QWidget* importEditorHost_ = nullptr;
  PillButton* importCurrent_ = nullptr;
  PillButton* importNew_ = nullptr;
  QVBoxLayout* takesList_ = nullptr;
  // The lazily built rows of the takes list and of the import review's chapter list.
  QPointer<QObject> takesRows_;
  QPointer<QObject> importRows_;
  QList<QUuid> importRowIDs_;
  QLabel* planError_ = nullptr;
  QWidget* planButtons_ = nullptr;
};

}  // namespace ondara::app
