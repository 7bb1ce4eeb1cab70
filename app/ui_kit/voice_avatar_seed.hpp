#pragma once
// The deterministic inputs of a voice's avatar: the seed computed from the voice record, the
// palette and motif it picks, the unit values that place the motif's layers, and the layers
// themselves in units of the avatar's side. Pure functions; nothing is stored.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

#include "core/api/voice_records.hpp"

namespace ondara::app {

struct VoiceAvatarPalette {
  QColor primary;
  QColor secondary;
  QColor tertiary;
  QColor highlight;
  QColor glow;
  QColor cool;
  QColor coolSecondary;
  QColor shadow;
  QColor badgeFill;

  // The 32 palettes, indices 0 to 31.
  static const QList<VoiceAvatarPalette>& catalog();
};

// Name, primary language, gender and the style tags joined by "|", joined by "#".
QString avatarSeedText(const core::VoiceAsset& voice);
// h × 31 + c over the seed text's code points, wrapping in 64 bits, read as signed.
qint64 avatarSeed(const QString& seedText);
qint64 avatarSeed(const core::VoiceAsset& voice);
// |h + 51·s| mod 32 with s the source type's position; the sum wraps and the magnitude is
// unsigned, so every seed has a palette.
int avatarPaletteIndex(qint64 seed, core::VoiceSourceType sourceType);
VoiceAvatarPalette avatarPalette(const core::VoiceAsset& voice);
// |h| mod 4.
int motifIndex(qint64 seed);
// |h >> k| mod 10000 / 10000, for k of 2 to 63.
double unitValue(qint64 seed, int shift);

// The magnitude of a signed 64-bit value as an unsigned one (INT64_MIN included).
quint64 unsignedMagnitude(qint64 value);

// One layer of the motif stack. Sizes and offsets are fractions of the avatar's side S.
struct AvatarLayer {
  enum class Shape { ellipse, circle, roundedRectangle };
  enum class Effect { none, opacity, multiply, screen };

  Shape shape = Shape::ellipse;
  // Corner radius of a rounded rectangle, in S.
  double cornerRadius = 0;
  // A linear gradient from `start` to `end` (unit points of the layer's frame), or a radial one
  // centred in the layer from 1 point to `radialEndRadius` × S.
  bool radial = false;
  QPointF start;
  QPointF end;
  double radialEndRadius = 0;
  QList<QColor> stops;
  double width = 0;
  double height = 0;
  // Degrees clockwise; none for an unrotated layer.
  std::optional<double> rotation;
  double offsetX = 0;
  double offsetY = 0;
  Effect effect = Effect::none;
  double opacity = 1;
};

// The chosen motif's layers followed by the sheen, first layer at the bottom.
QList<AvatarLayer> avatarMotifLayers(const core::VoiceAsset& voice);
QList<AvatarLayer> avatarMotifLayers(qint64 seed, const VoiceAvatarPalette& palette);

}  // namespace ondara::app
