#pragma once
// The speech language control (a button showing the flag and name that opens a list of the
// model's languages), the language picker overlay over the OmniVoice catalogue, and the voice
// selection section that hosts the control and opens the OmniVoice picker for "600+".

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "app/speech_inspector/language_options.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ondara::app {

struct SpeechLanguageControlSource {
  QList<SpeechLanguageMenuOption> options;
  std::optional<QString> selectedLanguage;
  bool allowsAutoSelection = false;
  bool isOmniVoiceModel = false;
  std::function<void()> selectAuto;
  std::function<void(const QString&)> selectLanguage;
};

// One 36-point row of the language list: a checkmark column, the flag (or sparkles for the
// automatic row) and the name; the accent with white content under the pointer, a light tint
// while selected.
class SpeechLanguagePickerRow final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SpeechLanguagePickerRow(const SpeechLanguagePickerRowModel& row, QWidget* parent = nullptr);
  const SpeechLanguagePickerRowModel& row() const { return row_; }
  QSize sizeHint() const override;

 protected:
  // Presses count inside the rounded row only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  SpeechLanguagePickerRowModel row_;
};

// The popover of the control: the rows stacked in a scrolling column, 224 points wide and at
// most 620 high, on a rounded gradient with a thin border under an arrow that points at the
// control; a press on the control closes it.
class SpeechLanguagePickerPopover final : public QFrame {
  Q_OBJECT

 public:
  SpeechLanguagePickerPopover(const QList<SpeechLanguagePickerRowModel>& rows,
                              std::function<void(const SpeechLanguagePickerRowModel&)> choose,
                              QWidget* parent = nullptr);
  QList<SpeechLanguagePickerRow*> rows() const { return rows_; }
  // The arrow's tip on the top edge under the screen column `globalX` (the control's middle),
  // wherever the window system puts the popover.
  void setArrowTarget(int globalX);
  int arrowX() const;
  static constexpr int kArrow = 7;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QList<SpeechLanguagePickerRow*> rows_;
  std::optional<int> arrowTarget_;
};

// The control's face on its own: the flag (when there is one), the title on one line and an
// up-down chevron in the secondary colour, on a small rounded fill with a thin border.
class SpeechLanguageControlLabel final : public QWidget {
  Q_OBJECT

 public:
  SpeechLanguageControlLabel(QString title, std::optional<QString> flag,
                             QWidget* parent = nullptr);
  // The flag and the title as drawn, one blank apart.
  QString text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  std::optional<QString> flag_;
};

// The compact button: the label above; a click inside its rounded fill opens the popover below.
class SpeechSelectorLanguageControl final : public QToolButton {
  Q_OBJECT

 public:
  explicit SpeechSelectorLanguageControl(SpeechLanguageControlSource source,
                                         QWidget* parent = nullptr);
  const SpeechLanguageControlTitle& shown() const { return shown_; }
  // Opens the list; it closes after every choice (the action runs first).
  void showPicker();
  SpeechLanguagePickerPopover* picker() const { return picker_; }
  QSize sizeHint() const override;

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void choose(const SpeechLanguagePickerRowModel& row);

  SpeechLanguageControlSource source_;
  SpeechLanguageControlTitle shown_;
  SpeechLanguageControlLabel* label_;
  SpeechLanguagePickerPopover* picker_;
};

struct LanguagePickerOverlayInputs {
  QString title;
  QString selectedLanguage;
  std::function<void(const QString&)> onSelect;
  std::function<void()> close;
  QList<OmniVoiceLanguageOption> options;
  std::optional<QString> sectionTitle;
  bool allowsAutomaticSelection = false;
  std::optional<QString> automaticDescription;
  QString automaticSelectionValue;
  int gridSpacing = 12;
};

// A searchable grid of languages; a choice calls onSelect with the language's display name (or
// the automatic value), then close.
class LanguagePickerOverlay final : public QDialog {
  Q_OBJECT

 public:
  explicit LanguagePickerOverlay(LanguagePickerOverlayInputs inputs, QWidget* parent = nullptr);
  QLineEdit* searchField() const { return search_; }
  QList<OmniVoiceLanguageOption> filteredOptions() const;
  // The cells shown now, in order.
  QList<QAbstractButton*> cells() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildGrid();
  void choose(const QString& value);

  LanguagePickerOverlayInputs inputs_;
  QLineEdit* search_;
  QScrollArea* gridScroll_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QFrame* empty_;
};

// The OmniVoice configuration of the picker.
LanguagePickerOverlay* makeOmniVoiceLanguagePickerOverlay(
    const QString& selectedLanguage, std::function<void(const QString&)> onSelect,
    std::function<void()> close, QWidget* parent);

// A section card titled for voices, with the language control in its header; "600+" of the
// OmniVoice model opens the OmniVoice picker instead of choosing a language.
class SpeechVoiceSelectionSection final : public SpeechSectionCard {
  Q_OBJECT

 public:
  SpeechVoiceSelectionSection(const QString& title, int spacing,
                              const std::optional<QString>& modelID,
                              const QList<QString>& languages,
                              const std::optional<QString>& selectedLanguage,
                              std::function<void(const std::optional<QString>&)> selectLanguage,
                              QWidget* parent = nullptr);
  SpeechSelectorLanguageControl* languageControl() const { return control_; }
  LanguagePickerOverlay* omniVoicePicker() const { return picker_.data(); }
  // Opens the OmniVoice picker over the window (what "600+" does); at most one at a time.
  void showOmniVoicePicker();

 private:

  std::optional<QString> selectedLanguage_;
  std::function<void(const std::optional<QString>&)> selectLanguage_;
  SpeechSelectorLanguageControl* control_;
  QPointer<LanguagePickerOverlay> picker_;
};

}  // namespace ondara::app
