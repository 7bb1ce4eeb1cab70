#pragma once
// The inspector's small views: the card frame, the section card with its header, the collapsible
// section header, capsules, the accent button, the engine card, the voice preview button, the
// quick-pick and browse-all chips and the selected-voice card.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

#include "app/speech_inspector/engine_readiness.hpp"
#include "app/ui_kit/hover.hpp"

class QLayout;
class QVBoxLayout;
class QHBoxLayout;

namespace ondara::app {

// The platform's tertiary label colour of the present scheme: black 26 % (light), white 25 %
// (dark).
QColor inspectorTertiaryText();

// A rounded panel spanning the available width, its content at the leading edge.
class InspectorCard : public QFrame {
  Q_OBJECT

 public:
  // The panel surface of the settings cards, or the highlight surface of the timeline's.
  enum class Surface { panel, highlight };
  explicit InspectorCard(QWidget* parent = nullptr, Surface surface = Surface::panel);
  QVBoxLayout& content() const { return *content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* content_;
  Surface surface_;
};

// A card with an icon and title row, an optional trailing header action and a content column.
class SpeechSectionCard : public InspectorCard {
  Q_OBJECT

 public:
  SpeechSectionCard(const QString& icon, const QString& title, QWidget* parent = nullptr);
  // Puts `action` at the trailing end of the header (the card takes it over).
  void setHeaderAction(QWidget* action);
  QVBoxLayout& body() const { return *body_; }

 private:
  QHBoxLayout* header_;
  QVBoxLayout* body_;
};

// A small rounded tag.
class SpeechCapsule final : public QLabel {
  Q_OBJECT

 public:
  enum class Style { plain, accent, variant, warning, neutralStatus };
  SpeechCapsule(const QString& title, Style style, QWidget* parent = nullptr);
  Style capsuleStyle() const { return style_; }

 private:
  Style style_;
};

// The filled accent-coloured button of the speech sections.
class SpeechAccentButton final : public QPushButton {
  Q_OBJECT

 public:
  SpeechAccentButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

 protected:
  // Presses count inside the rounded fill only.
  bool hitButton(const QPoint& pos) const override;
};

// The header of a collapsible section: icon, bold title and a chevron that points right while
// collapsed. A click toggles the flag it reports.
class InspectorSectionHeader final : public QAbstractButton {
  Q_OBJECT

 public:
  InspectorSectionHeader(const QString& icon, const QString& titleKey, bool collapsed,
                         QWidget* parent = nullptr);
  bool isCollapsed() const { return collapsed_; }
  void setCollapsed(bool collapsed);
  QSize sizeHint() const override;

 Q_SIGNALS:
  void collapsedChanged(bool collapsed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  QString title_;
  bool collapsed_;
  double angle_;
};

// The engine card: name and action button, then the avatar beside the capsules and the status
// message.
class SpeechEngineInfoCard final : public QWidget {
  Q_OBJECT

 public:
  SpeechEngineInfoCard(SpeechEngineInfoCardContent content, std::function<void()> buttonAction,
                       QWidget* avatar, QWidget* parent = nullptr);
  const SpeechEngineInfoCardContent& content() const { return content_; }
  QPushButton* button() const { return button_; }

 private:
  SpeechEngineInfoCardContent content_;
  QPushButton* button_;
};

// The round 34-point voice preview button: play or pause, white on the accent while enabled.
class SpeechVoicePreviewButton final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SpeechVoicePreviewButton(bool isPlaying, std::function<void()> action, QWidget* parent = nullptr);
  QString symbolName() const;
  QSize sizeHint() const override { return {34, 34}; }

 protected:
  // Presses count inside the circle only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool playing_;
};

// A 40-point chip: `leading` and the title on a rounded fill, the accent's while selected (the
// chip's checked state, which only the caller sets). The title shrinks to 78 % before it is cut.
class SpeechVoiceQuickPickChip final : public HoverTrackingButton {
  Q_OBJECT

 public:
  SpeechVoiceQuickPickChip(bool isSelected, const QString& title, std::function<void()> action,
                           QWidget* leading, QWidget* parent = nullptr);
  // The title as drawn at the present width, and the point size it is drawn at.
  QString shownTitle() const;
  double shownTitleSize() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Presses count inside the capsule only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int titleLeft() const;

  QWidget* leading_;
};

// The chip that opens the whole voice library: its title and a chevron in the accent.
class SpeechBrowseAllVoiceChip final : public HoverTrackingButton {
  Q_OBJECT

 public:
  explicit SpeechBrowseAllVoiceChip(std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  // Presses count inside the capsule only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
};

// A rounded panel of `radius` in the present scheme's panel highlight and shade.
class SpeechRoundedPanel final : public QFrame {
  Q_OBJECT

 public:
  explicit SpeechRoundedPanel(double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
};

// The selected voice: avatar, title over subtitle, and the trailing control, on a rounded panel
// in the given fill and stroke.
class SpeechSelectedVoiceInfoCard final : public QFrame {
  Q_OBJECT

 public:
  // Filled with `fill` and outlined in `stroke`, both asked again at every paint so that they
  // follow the appearance.
  SpeechSelectedVoiceInfoCard(const QString& title, const QString& subtitle,
                              std::function<QColor()> fill, std::function<QColor()> stroke,
                              QWidget* avatar, QWidget* trailing, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QColor()> fill_;
  std::function<QColor()> stroke_;
};

// Turns a chevron: runs `step` with the angle going from `from` to `to` over `milliseconds`, eased
// in and out, on an animation `owner` holds; with `to` at once while the kit's animations are off.
void animateChevronTurn(QWidget& owner, double from, double to, int milliseconds,
                        std::function<void(double)> step);

// Empties `layout`: its widgets leave the tree at once and are deleted later (one of them may be
// running the handler that asked for the rebuild).
void clearLayout(QLayout& layout);

// The 42-point engine avatar: a gradient square from an accent to purple with the symbol. The
// engine card of the selection view starts from the platform's accent, the inspector's own engine
// section from the theme's.
enum class EngineAvatarAccent { platform, theme };
QWidget* makeEngineAvatar(const QString& symbolName, QWidget* parent,
                          EngineAvatarAccent accent = EngineAvatarAccent::platform);

}  // namespace ondara::app
