#pragma once
// The transcription setup bar: the source media card (the import button or the chosen file's
// row), the model column, the language chooser and the transcribe button, laid out by the bar's
// fixed arithmetic. The screen owns the pieces' values and actions.

#include <QAbstractButton>
#include <QFrame>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/transcribe/logic/setup_bar_layout.hpp"
#include "app/ui_kit/surfaces.hpp"

class QLabel;

namespace ondara::app {

class TranscriptionSourcePlaybackButton;
class TranscriptionModelColumn;
class TranscriptionLanguageChooser;
class TranscribeButton;

// The dashed "import media" button shown while no source is chosen.
class ImportMediaButton final : public QAbstractButton {
  Q_OBJECT

 public:
  ImportMediaButton(std::function<void()> action, std::function<void(bool inside)> hoverChanged,
                    QWidget* parent = nullptr);
  void setHighlighted(bool highlighted);
  bool isHighlighted() const { return highlighted_; }
  QSize sizeHint() const override { return {260, 34}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Only the rounded rectangle takes presses.
  bool hitButton(const QPoint& pos) const override;

 private:
  std::function<void(bool)> hoverChanged_;
  bool highlighted_ = false;
};

// The chosen file: play/pause, its name on one line, the clear button.
class SelectedMediaRow final : public QFrame {
  Q_OBJECT

 public:
  SelectedMediaRow(std::function<void()> togglePreview, std::function<void()> requestClear,
                   QWidget* parent = nullptr);
  void setValues(const QUrl& url, bool isTranscribing, bool isPreviewing);
  QString fileName() const { return fileName_; }
  TranscriptionSourcePlaybackButton* playbackButton() const { return playback_; }
  QAbstractButton* clearButton() const { return clear_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString fileName_;
  TranscriptionSourcePlaybackButton* playback_;
  QLabel* name_;
  QAbstractButton* clear_;
};

class TranscriptionSetupBar final : public AppShellPanel {
  Q_OBJECT

 public:
  TranscriptionSetupBar(ImportMediaButton* importButton, SelectedMediaRow* selectedRow,
                        TranscriptionModelColumn* modelColumn,
                        TranscriptionLanguageChooser* languageChooser,
                        TranscribeButton* transcribeButton, QWidget* parent = nullptr);
  // Shows the import button without a source, else the selected-media row.
  void setHasSource(bool hasSource);
  // The widths of the last layout.
  const SetupBarWidths& widths() const { return widths_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  ImportMediaButton* import_;
  SelectedMediaRow* selected_;
  TranscriptionModelColumn* model_;
  TranscriptionLanguageChooser* language_;
  TranscribeButton* button_;
  SetupBarWidths widths_;
  QList<double> dividerXs_;
};

}  // namespace ondara::app
