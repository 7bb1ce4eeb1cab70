#pragma once
// The generated picture of a voice: a rounded tile in the voice's palette with its motif, the
// voice's initials and, at the top-trailing corner, a disc telling the kind of voice. Everything
// follows from the voice record.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/api/voice_records.hpp"

namespace ondara::app {

// One or two initials of a display name; none for a blank name.
std::optional<QString> avatarInitials(const QString& displayName);
// The badge symbol and accent colour of a source type.
QString avatarBadgeSymbol(core::VoiceSourceType sourceType);
QColor avatarBadgeAccent(core::VoiceSourceType sourceType);

// Draws the avatar with its face in `face` (a square of side S). With the badge, the disc
// reaches 0.08·S beyond the face's top and trailing edges.
void paintVoiceAvatar(QPainter& painter, const QRectF& face, const core::VoiceAsset& voice,
                      double cornerRadius, bool withBadge);

class VoiceAvatarView final : public QWidget {
  Q_OBJECT

 public:
  enum class BadgePlacement { corner, none };

  VoiceAvatarView(core::VoiceAsset voice, double size, double cornerRadius,
                  BadgePlacement badgePlacement, QWidget* parent = nullptr);

  const core::VoiceAsset& voice() const { return voice_; }
  double avatarSize() const { return size_; }
  // The face's square inside the widget (the widget leaves room above and beside it for the
  // badge).
  QRectF faceRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  core::VoiceAsset voice_;
  double size_;
  double cornerRadius_;
  BadgePlacement badgePlacement_;
};

}  // namespace ondara::app
