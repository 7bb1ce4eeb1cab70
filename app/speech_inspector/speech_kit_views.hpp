#pragma once
// The inspector's small views: the card frame, the section card with its header, the collapsible
// section header, capsules, the accent button and the engine card.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

#include "app/speech_inspector/engine_readiness.hpp"

class QLayout;
class QVBoxLayout;
class QHBoxLayout;

namespace ondara::app {

// A rounded panel spanning the available width, its content at the leading edge.
class InspectorCard : public QFrame {
  Q_OBJECT

 public:
  explicit InspectorCard(QWidget* parent = nullptr);
  QVBoxLayout& content() const { return *content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* content_;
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
  enum class Style { plain, accent, variant, warning };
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

// Empties `layout`: its widgets leave the tree at once and are deleted later (one of them may be
// running the handler that asked for the rebuild).
void clearLayout(QLayout& layout);

// The 42-point engine avatar: a gradient square with a waveform symbol.
QWidget* makeEngineAvatar(const QString& symbolName, QWidget* parent);

}  // namespace ondara::app
