#pragma once
// The voice cards of the library: the page's full card and the overlay's compact card, with the
// hover cluster of circular buttons that a deferred hover state shows, and the tag row of the
// full card. The page computes every fact and carries out every action.

#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/voice_common/deferred_hover_state.hpp"
#include "core/api/voice_records.hpp"

class QLabel;
class QHBoxLayout;

class QVariantAnimation;

namespace ondara::app {

class SymbolButton;
struct SymbolButtonLook;

struct VoiceCardFacts {
  core::VoiceAsset voice;
  bool isSelected = false;
  bool isFavorite = false;
  bool canPreviewVoice = false;
  bool canUseVoice = false;  // full card only
  QList<QString> tags{};
  QString language{};  // full card
  QString subtitle{};  // compact card
  std::optional<QString> summary{};
  std::optional<QString> detail{};
  QString previewIcon = QStringLiteral("play.fill");
};

struct VoiceCardActions {
  std::function<void()> onSelect;
  std::function<void()> onPreview;
  std::function<void()> onToggleFavorite;
  std::function<void()> onEdit;
  std::function<void()> onDelete;
};

// A row of tag chips on one line; the chips shorten when the row is too narrow.
class FlowTagLayout final : public QWidget {
  Q_OBJECT

 public:
  enum class ChipSize { regular, small };
  FlowTagLayout(const QList<QString>& tags, ChipSize size, double spacing,
                QWidget* parent = nullptr);
};

class VoiceLibraryCard : public QFrame {
  Q_OBJECT

 public:
  enum class Kind { full, compact };
  VoiceLibraryCard(Kind kind, VoiceCardFacts facts, VoiceCardActions actions, core::Clock& clock,
                   QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  const VoiceCardFacts& facts() const { return facts_; }
  DeferredHoverState& hoverState() { return hoverState_; }
  // The hover cluster's buttons by name ("preview", "use", "favorite", "edit", "delete").
  SymbolButton* clusterButton(const QString& name) const;
  bool isClusterVisible() const;
  bool isCheckmarkVisible() const;
  // New facts of the same voice: flags restyle in place, new texts rebuild the card's body.
  void setFacts(VoiceCardFacts facts);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  // The avatar, names, texts and tags under the cluster.
  void buildBody();
  void buildCluster();
  // The names of the cluster's buttons the facts ask for, in their order.
  QList<QString> clusterButtonNames() const;
  // The look of a cluster button in the current appearance and accent.
  SymbolButtonLook clusterLook(const QString& name) const;
  void restyleCluster();
  void placeCluster();
  void followHover();

  Kind kind_;
  VoiceCardFacts facts_;
  VoiceCardActions actions_;
  core::Clock& clock_;
  DeferredHoverState hoverState_;
  QWidget* body_ = nullptr;
  QWidget* cluster_ = nullptr;
  QList<QString> clusterNames_;
  QLabel* checkmark_ = nullptr;
  QLabel* favoriteStar_ = nullptr;
  bool clusterShown_ = false;
  // How far the compact card's hover fill and border are in, eased over 0.15 s.
  double hoverAmount_ = 0;
  ::QVariantAnimation* hoverEase_ = nullptr;
};

}  // namespace ondara::app
