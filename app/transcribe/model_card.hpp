#pragma once
// The model column of the transcription setup bar (the model button with its status line and
// chips, the runtime install control, the installing card) and the language chooser menu. They
// take plain values; the screen derives them and performs the actions.

#include <QFrame>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/transcribe/logic/setup_rules.hpp"

class QLabel;
class QMenu;
class QStackedLayout;
class QHBoxLayout;

namespace ondara::app {

class AppModalCompactActionControl;
class IndeterminateLinearBar;

// The platform's blue of the appearance shown (install status, installing card).
QColor platformBlue();

struct ModelColumnValues {
  // The entry's display name; none shows "transcribe.model.none" / "choose_to_enable".
  std::optional<QString> displayName;
  QString statusText;
  QColor statusColor;
  std::optional<QString> variantLabel;
  QString languageLabel;
  bool canInstallRuntime = false;
  bool hasActiveInstallJob = false;
  bool isTranscribing = false;
  bool isHovered = false;

  bool operator==(const ModelColumnValues&) const = default;
};

struct ModelColumnActions {
  std::function<void()> modelCardTapped;
  std::function<void()> installRuntimeTapped;
  // The pointer entered (true) or left (false) the model button.
  std::function<void(bool inside)> hoverChanged;
};

class TranscriptionModelColumn final : public QWidget {
  Q_OBJECT

 public:
  explicit TranscriptionModelColumn(ModelColumnActions actions, QWidget* parent = nullptr);
  void setValues(const ModelColumnValues& values);
  const ModelColumnValues& values() const { return values_; }
  // The installing card shows while a runtime the model can install is being installed.
  bool showsInstallingCard() const;
  QAbstractButton* modelButton() const { return modelButton_; }
  QAbstractButton* installControl() const;
  QString titleText() const;
  QString subtitleText() const;
  // The chips shown on the status line (variant, then language).
  QStringList chipTexts() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildInstallControl();
  // The colours of the appearance shown now.
  void applyLook();

  ModelColumnActions actions_;
  ModelColumnValues values_;
  QStackedLayout* stack_;
  QPushButton* modelButton_;
  QWidget* modelCard_;
  QHBoxLayout* modelCardLayout_;
  QLabel* title_;
  QLabel* statusDot_;
  QLabel* status_;
  QLabel* subtitle_;
  QLabel* variantChip_;
  QLabel* languageChip_;
  AppModalCompactActionControl* install_ = nullptr;
  QString installTitleKey_;
  QWidget* installingPage_;
  QFrame* installingCard_;
  IndeterminateLinearBar* installingBar_;
};

// The language menu: one entry per option with a check mark on the selected one. 150 pt wide.
class TranscriptionLanguageChooser final : public QPushButton {
  Q_OBJECT

 public:
  explicit TranscriptionLanguageChooser(std::function<void(const QString& code)> choose,
                                        QWidget* parent = nullptr);
  void setOptions(const QList<TranscribeLanguageOption>& options,
                  const TranscribeLanguageOption& selected, bool isTranscribing);
  const QList<TranscribeLanguageOption>& options() const { return options_; }
  const TranscribeLanguageOption& selected() const { return selected_; }
  QMenu* languageMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Only the rounded rectangle takes presses.
  bool hitButton(const QPoint& pos) const override;

 private:
  std::function<void(const QString&)> choose_;
  QString nameText_;
  QList<TranscribeLanguageOption> options_;
  TranscribeLanguageOption selected_;
  QMenu* menu_;
};

}  // namespace ondara::app
