/*
 * Turns a voice record into the data of its avatar picture, without drawing anything. The record
 * is flattened to a text, the text is hashed to a 64-bit seed, and the seed picks a palette, picks
 * one of four motifs and places that motif's layers. The source type enters only into the palette
 * choice, so it changes colours but not shapes. Equal records give equal layers, since the only
 * thing kept between calls is the constant palette table. Hash, shifts, table order and layer
 * constants together fix the result, so changing any of these can alter the avatars of existing
 * voices.
 */
#include "app/ui_kit/voice_avatar_seed.hpp"

#include <array>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {
namespace {

using Layer = AvatarLayer;
using Shape = AvatarLayer::Shape;
using Effect = AvatarLayer::Effect;

// Each row holds 0xRRGGBB values in the field order of VoiceAvatarPalette, primary to badgeFill,
// because catalog() copies them by position. The row number is the palette index: moving a row
// recolours voices, and the row count must match the 32 in avatarPaletteIndex().
constexpr std::array<std::array<quint32, 9>, 32> kPalettes{{
    {{0x6A8EDC, 0x9DC1EE, 0xD8E7F7, 0xEEF5FD, 0xBFD8F6, 0x7EA9DA, 0x9AB7E7, 0x3A527A,
      0x17202C}},  // 0
    {{0x3E6F8E, 0x74A8C8, 0xB4D8EA, 0xE7F6FB, 0xA9D8F0, 0x527FA4, 0x84A9D3, 0x24394D,
      0x16202A}},  // 1
    {{0x4B7B86, 0x7DB9C2, 0xC7E7E6, 0xEFF9F7, 0xAEE7E4, 0x67A8B0, 0x90C3CF, 0x28464B,
      0x162123}},  // 2
    {{0x5F8D80, 0x95C9B8, 0xD3EDE2, 0xF3FAF4, 0xBFE8D8, 0x77B39D, 0x9BCFC4, 0x315248,
      0x18221F}},  // 3
    {{0x546B54, 0x9CB18F, 0xD4D3BE, 0xF0EDE1, 0xD8DFC6, 0x7F9572, 0xB7B79F, 0x384536,
      0x211F1A}},  // 4
    {{0x4C7A6A, 0x8EC7B0, 0xD6EAD9, 0xF2F7E8, 0xBEE8D3, 0x78B495, 0x96C4AF, 0x29463E,
      0x18231E}},  // 5
    {{0x8E7FB5, 0xC0B7E2, 0xE7E2F5, 0xF6F2FB, 0xD9D1F0, 0xA79ED9, 0xBFB8E8, 0x544D7C,
      0x1F1D2B}},  // 6
    {{0x555FA6, 0x8698E7, 0xC8D3FB, 0xEEF1FF, 0xB1C2FD, 0x6A7AD6, 0x92A5F1, 0x313A73,
      0x171B2D}},  // 7
    {{0x365A78, 0x5B87AF, 0x9FC6DE, 0xDCECF5, 0x92C7E2, 0x4C7B98, 0x7899BF, 0x203244,
      0x141C24}},  // 8
    {{0x2E4A66, 0x587D98, 0x95B6C8, 0xD5E4ED, 0x88AFC7, 0x44657E, 0x6D8BA6, 0x1D2B39,
      0x121921}},  // 9
    {{0xCF8357, 0xF1B07B, 0xF7D7B4, 0xFFF0DB, 0xFFD8A7, 0xF2A271, 0xE8BE8A, 0x7A4324,
      0x2A1A15}},  // 10
    {{0xB77A65, 0xDCA898, 0xF0D7CC, 0xFAEEE8, 0xE6C1AE, 0xCF907C, 0xD8B0A2, 0x6A3D31,
      0x231715}},  // 11
    {{0xC85B2E, 0xF08B4A, 0xF7C07A, 0xFFE6BE, 0xFFC86D, 0xF06E32, 0xE9A154, 0x7A331A,
      0x26140F}},  // 12
    {{0xB24A2A, 0xE37A3E, 0xF3B16B, 0xFFE0B2, 0xFFB95E, 0xDC6230, 0xD99152, 0x702C18,
      0x24130F}},  // 13
    {{0xB94B4B, 0xE37A71, 0xF4B3A0, 0xFCE3D8, 0xF8B08D, 0xD75B52, 0xE08B72, 0x712929,
      0x251313}},  // 14
    {{0xA83C4F, 0xD96A74, 0xF0A4A0, 0xF9DDD9, 0xEE9A87, 0xC94D5E, 0xDC7B78, 0x682432,
      0x221217}},  // 15
    {{0x983B5C, 0xCC6E8A, 0xE9AEC0, 0xF8DFE8, 0xD786A5, 0xB14F73, 0xC884A3, 0x5C2238,
      0x211217}},  // 16
    {{0x8A2F52, 0xBD5F80, 0xE09BB1, 0xF4D7E1, 0xCB7594, 0xA34667, 0xBE7598, 0x531C31,
      0x1E1015}},  // 17
    {{0xC58B9B, 0xE2B7C2, 0xF2DDE0, 0xFBF0F2, 0xEECFD5, 0xD7A2B4, 0xD8B5CA, 0x744352,
      0x26171D}},  // 18
    {{0xAD7688, 0xD7A8B8, 0xEDD3D8, 0xF9ECEF, 0xE6C3CF, 0xC98EA4, 0xD2AECB, 0x673D4D,
      0x23161B}},  // 19
    {{0x7A3450, 0xB06586, 0xD6A0B2, 0xF1D8E0, 0xCA7F95, 0x9A4769, 0xB57D9E, 0x491D31,
      0x1F1218}},  // 20
    {{0x6C2E46, 0x9C5F7D, 0xCAA0AF, 0xEAD7DE, 0xB56A87, 0x86405C, 0xA26B8F, 0x401A2B,
      0x1C1117}},  // 21
    {{0x766E88, 0xA9A3BE, 0xD8D5E2, 0xF1EFF5, 0xC5C1D7, 0x8C85A5, 0xB0ABCA, 0x474356,
      0x1B1A21}},  // 22
    {{0x6C657E, 0x9E97B5, 0xD0CDDC, 0xEDEAF3, 0xB9B4CC, 0x847D9B, 0xA7A2C0, 0x403B4E,
      0x19181E}},  // 23
    {{0x8A776C, 0xC6B1A6, 0xE8D9D2, 0xF7EFEA, 0xE8D0C7, 0xB99A8D, 0xD5BBB3, 0x56433B,
      0x241B18}},  // 24
    {{0x7A665F, 0xB59E97, 0xDFD2CC, 0xF3ECE7, 0xD8C3BB, 0xA78982, 0xC7B1AA, 0x4B3A34,
      0x211917}},  // 25
    {{0x6E7043, 0xA6A86F, 0xD8D4A5, 0xF1EBCF, 0xCFC98E, 0x9A995A, 0xB9B37C, 0x444425,
      0x1D1B14}},  // 26
    {{0x7B6B3D, 0xB09761, 0xDBC899, 0xF1E4C1, 0xC7B172, 0x9F844D, 0xC0A06D, 0x4B3F24,
      0x1F1A13}},  // 27
    {{0x3F6F67, 0x68A79A, 0xA8D0C6, 0xDDF1EA, 0x8DC8B7, 0x4F8E83, 0x76B2A8, 0x234740,
      0x14201D}},  // 28
    {{0x56756A, 0x82A999, 0xBAD5C8, 0xE6F2EA, 0x9EC8B6, 0x638B7F, 0x8FB4A6, 0x31473F,
      0x17201D}},  // 29
    {{0x234D63, 0x3D7B95, 0x78B2C6, 0xCAE5EF, 0x5B9FBB, 0x2E647E, 0x4D8AAC, 0x142C39,
      0x10191F}},  // 30
    {{0x1F3F55, 0x386A84, 0x6FA3BB, 0xC0DCE8, 0x518FAE, 0x28556C, 0x447692, 0x122631,
      0x0F171D}},  // 31
}};

// Red is taken without a mask, so the top byte has to be zero. 0x6A8EDC gives red 106, green 142,
// blue 220.
QColor rgb(quint32 value) {
  return QColor::fromRgb(value >> 16, (value >> 8) & 0xFF, value & 0xFF);
}

QColor white(double opacity) { return withAlpha(Qt::white, opacity); }
QColor black(double opacity) { return withAlpha(Qt::black, opacity); }
// Fully transparent end stop. Qt's gradients blend premultiplied colours by default, so a fade to
// it loses opacity without turning black on the way.
const QColor kClear = QColor(0, 0, 0, 0);

// Gradient ends as fractions of a layer's own frame, y pointing down; they turn with the layer
// when it is rotated.
const QPointF kTopLeft(0, 0);
const QPointF kBottomRight(1, 1);
const QPointF kLeft(0, 0.5);
const QPointF kRight(1, 0.5);
const QPointF kBottomLeft(0, 1);
const QPointF kTopRight(1, 0);

// Base builder for the layers. It leaves the effect at none and the opacity at 1, which
// withEffect() can then replace; width, height and offsets are fractions of the avatar's side.
Layer linear(Shape shape, QPointF start, QPointF end, QList<QColor> stops, double width,
             double height, std::optional<double> rotation, double offsetX, double offsetY) {
  Layer layer;
  layer.shape = shape;
  layer.start = start;
  layer.end = end;
  layer.stops = std::move(stops);
  layer.width = width;
  layer.height = height;
  layer.rotation = rotation;
  layer.offsetX = offsetX;
  layer.offsetY = offsetY;
  return layer;
}

// The layer is taken by value, so calls can be nested around linear(). The painting code reads
// `opacity` only for Effect::opacity; with multiply or screen the strength comes from the alpha of
// the stops.
Layer withEffect(Layer layer, Effect effect, double opacity = 1) {
  layer.effect = effect;
  layer.opacity = opacity;
  return layer;
}

// The radius is a fraction of the avatar's side, not of the layer's height: 0.18 on a side of 96
// asks for 17.28.
Layer rounded(Layer layer, double radius) {
  layer.shape = Shape::roundedRectangle;
  layer.cornerRadius = radius;
  return layer;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QList<VoiceAvatarPalette>& VoiceAvatarPalette::catalog() {
  static const QList<VoiceAvatarPalette> palettes = [] {
    QList<VoiceAvatarPalette> all;
    for (const auto& p : kPalettes) {
      all.push_back({rgb(p[0]), rgb(p[1]), rgb(p[2]), rgb(p[3]), rgb(p[4]), rgb(p[5]), rgb(p[6]),
                     rgb(p[7]), rgb(p[8])});
    }
    return all;
  }();
  return palettes;
}

// An absent language or gender leaves an empty field but keeps its "#", so the later fields hold
// their places: a voice "Ann" with no language, gender "female" and tags "calm" and "low" gives
// "Ann##female#calm|low". Renaming a voice or reordering its tags changes the text and so the
// seed.
QString avatarSeedText(const core::VoiceAsset& voice) {
  return voice.displayName() + QLatin1Char('#') + voice.primaryLanguage().value_or(QString()) +
         QLatin1Char('#') + voice.gender().value_or(QString()) + QLatin1Char('#') +
         QStringList(voice.styleTags()).join(QLatin1Char('|'));
}

// The sum is kept unsigned because overflow is expected on longer texts and is undefined for
// signed integers. Converting to UCS-4 first makes a surrogate pair count as one step. "ab" gives
// 97 × 31 + 98 = 3105; an empty text gives 0.
qint64 avatarSeed(const QString& seedText) {
  quint64 h = 0;
  for (const char32_t scalar : seedText.toUcs4()) h = h * 31u + scalar;
  return static_cast<qint64>(h);
}

qint64 avatarSeed(const core::VoiceAsset& voice) { return avatarSeed(avatarSeedText(voice)); }

// Negation is done on the unsigned bits (invert, add one), since negating INT64_MIN as a signed
// value would overflow. For -3 the inverted bits are 2, plus one is 3; INT64_MIN gives 2^63.
quint64 unsignedMagnitude(qint64 value) {
  const auto bits = static_cast<quint64>(value);
  return value < 0 ? ~bits + 1u : bits;
}

// The enumerator's numeric value goes into the sum, so reordering VoiceSourceType recolours
// voices. Seed 3105 with a source type of value 1 gives 3156, and 3156 mod 32 is palette 20.
int avatarPaletteIndex(qint64 seed, core::VoiceSourceType sourceType) {
  const auto s = static_cast<quint64>(static_cast<int>(sourceType));
  const auto sum = static_cast<qint64>(static_cast<quint64>(seed) + 51u * s);
  return static_cast<int>(unsignedMagnitude(sum) % 32u);
}

// The index is within 0 to 31 for every seed, which is what at() needs on a table of 32 rows.
VoiceAvatarPalette avatarPalette(const core::VoiceAsset& voice) {
  return VoiceAvatarPalette::catalog().at(
      avatarPaletteIndex(avatarSeed(voice), voice.sourceType()));
}

// Seed 3105 gives 1, the second motif.
int motifIndex(qint64 seed) { return static_cast<int>(unsignedMagnitude(seed) % 4u); }

// The result runs from 0 to 0.9999 and never reaches 1. The clamp keeps the shift defined for a
// 64-bit value, and a negative seed keeps its sign while shifting, before the magnitude is taken.
// Seed 3105 at shift 2 gives 776, so 0.0776. High shifts leave few bits: at 50 the result is at
// most 0.8192, and at 63 it is 0 or 0.0001.
double unitValue(qint64 seed, int shift) {
  const qint64 shifted = seed >> std::clamp(shift, 0, 63);
  return static_cast<double>(unsignedMagnitude(shifted) % 10000u) / 10000.0;
}

QList<AvatarLayer> avatarMotifLayers(const core::VoiceAsset& voice) {
  return avatarMotifLayers(avatarSeed(voice), avatarPalette(voice));
}

// The list order is the painting order, so a layer moved within a motif covers or blends with
// different ones. Sizes above 1 are intended to be cut at the face by the painter.
QList<AvatarLayer> avatarMotifLayers(qint64 seed, const VoiceAvatarPalette& p) {
  // Within a motif each seeded angle or offset reads the seed at its own shift, in the form lowest
  // + span × u(k).
  const auto u = [seed](int shift) { return unitValue(seed, shift); };
  const auto o = withAlpha;
  QList<Layer> layers;
  switch (motifIndex(seed)) {
    case 0: {
      // Between -38 and just under 38 degrees; u(11) = 0.25 gives -19. The dark band below turns
      // by 0.7 of it, here -13.3, so it leans the same way as the large highlight.
      const double a = -38 + 76 * u(11);
      layers = {
          linear(Shape::ellipse, kTopLeft, kBottomRight,
                 {o(p.highlight, 0.92), white(0.18), o(p.cool, 0.48), o(p.secondary, 0.14), kClear},
                 0.96, 1.08, a, -0.26 + 0.42 * u(2), -0.18 + 0.38 * u(7)),
          withEffect(
              linear(Shape::ellipse, kLeft, kRight,
                     {o(p.coolSecondary, 0.82), o(p.glow, 0.34), o(p.highlight, 0.12), kClear},
                     0.92, 0.82, -52 + 104 * u(23), -0.18 + 0.40 * u(15), -0.18 + 0.36 * u(19)),
              Effect::opacity, 0.82),
          withEffect(linear(Shape::ellipse, kLeft, kRight,
                            {kClear, white(0.14), o(p.highlight, 0.16), white(0.10), kClear}, 1.16,
                            0.20, -36 + 72 * u(35), -0.14 + 0.28 * u(27), -0.10 + 0.28 * u(31)),
                     Effect::opacity, 0.72),
          withEffect(linear(Shape::ellipse, kLeft, kRight, {black(0), black(0.12), black(0)}, 0.96,
                            0.28, 0.7 * a, -0.16 + 0.32 * u(39), -0.08 + 0.26 * u(43)),
                     Effect::multiply),
      };
      // Start and end stay empty because a radial gradient runs from the layer's centre. Its end
      // radius of 0.3 lies just outside the circle's own 0.27, so about a tenth of the 0.24
      // opacity is left at the rim.
      Layer glint = linear(Shape::circle, {}, {}, {white(0.24), kClear}, 0.54, 0.54, std::nullopt,
                           -0.16 + 0.28 * u(47), -0.16 + 0.28 * u(51));
      glint.radial = true;
      glint.radialEndRadius = 0.3;
      layers.push_back(glint);
      break;
    }
    case 1: {
      // Angle and offset of the thin cool band, shared with the pale bar above it, which turns by
      // -0.8 of the angle and shifts by -0.4 of dx so that the two cross. With b = 21 the bar
      // stands at -16.8 degrees.
      const double b = -42 + 84 * u(20);
      const double dx = -0.10 + 0.24 * u(25);
      const double dy = -0.12 + 0.28 * u(30);
      layers = {
          linear(Shape::ellipse, kTopLeft, kBottomRight,
                 {o(p.highlight, 0.86), white(0.14), o(p.secondary, 0.18), kClear}, 0.92, 1.08,
                 -26 + 52 * u(15), -0.24 + 0.42 * u(5), -0.14 + 0.32 * u(10)),
          linear(Shape::ellipse, kLeft, kRight,
                 {o(p.coolSecondary, 0.78), o(p.cool, 0.30), o(p.glow, 0.10), kClear}, 0.84, 0.78,
                 std::nullopt, -0.18 + 0.40 * u(35), -0.18 + 0.36 * u(40)),
          linear(Shape::ellipse, kLeft, kRight,
                 {kClear, o(p.cool, 0.54), white(0.12), o(p.cool, 0.24), kClear}, 1.12, 0.22, b, dx,
                 dy),
          rounded(linear(Shape::roundedRectangle, kLeft, kRight,
                         {white(0.16), o(p.highlight, 0.10), kClear}, 0.72, 0.16, -0.8 * b,
                         -0.4 * dx, -0.08),
                  0.18),
      };
      break;
    }
    case 2: {
      // Turns the light bar; the dark ellipse over it takes -0.6 of the angle and -0.5 of dx, so c
      // = 24 gives it -14.4 degrees. The two large ellipses keep fixed tilts and only their
      // offsets follow the seed.
      const double c = -48 + 96 * u(23);
      const double dx = -0.12 + 0.24 * u(28);
      layers = {
          linear(Shape::ellipse, kLeft, kRight, {o(p.coolSecondary, 0.82), o(p.cool, 0.24), kClear},
                 0.94, 0.54, -24, -0.16 + 0.34 * u(3), -0.22 + 0.24 * u(8)),
          linear(Shape::ellipse, kTopLeft, kBottomRight,
                 {o(p.highlight, 0.82), white(0.12), o(p.cool, 0.24), kClear}, 1.00, 0.60, 22,
                 -0.18 + 0.34 * u(13), 0.04 + 0.18 * u(18)),
          rounded(linear(Shape::roundedRectangle, kLeft, kRight,
                         {kClear, white(0.14), o(p.cool, 0.24), o(p.highlight, 0.10), kClear}, 1.08,
                         0.24, c, dx, -0.10 + 0.24 * u(33)),
                  0.2),
          withEffect(linear(Shape::ellipse, kLeft, kRight, {black(0.10), kClear}, 0.84, 0.28,
                            -0.6 * c, -0.5 * dx, 0.18),
                     Effect::multiply),
      };
      break;
    }
    // Motif 3, the one value of motifIndex() left over. Written as the default, it ensures that
    // the list is filled on every path.
    default:
      layers = {
          linear(Shape::ellipse, kTopLeft, kBottomRight,
                 {o(p.highlight, 0.86), white(0.14), o(p.secondary, 0.12), kClear}, 0.82, 1.02, -18,
                 -0.24 + 0.22 * u(4), -0.18 + 0.30 * u(9)),
          linear(Shape::ellipse, kBottomLeft, kTopRight,
                 {o(p.cool, 0.76), o(p.coolSecondary, 0.34), o(p.glow, 0.10), kClear}, 0.78, 0.98,
                 22, 0.02 + 0.22 * u(14), -0.10 + 0.32 * u(19)),
          rounded(linear(Shape::roundedRectangle, kLeft, kRight,
                         {kClear, white(0.16), o(p.highlight, 0.10), kClear}, 1.18, 0.16,
                         -34 + 68 * u(24), 0, -0.08 + 0.26 * u(29)),
                  0.18),
          withEffect(
              rounded(linear(Shape::roundedRectangle, kLeft, kRight, {black(0.12), kClear}, 0.92,
                             0.22, -28 + 56 * u(34), -0.16 + 0.32 * u(39), 0.02 + 0.20 * u(44)),
                      0.2),
              Effect::multiply),
      };
      break;
  }
  // Shared by all four motifs and appended last, so it lies on top of them. Screen blending can
  // only lighten what is below, and the clear stops at both ends keep the band from showing a hard
  // edge there.
  layers.push_back(withEffect(
      linear(Shape::ellipse, kLeft, kRight, {white(0), white(0.06), o(p.highlight, 0.06), white(0)},
             1.24, 0.34, -26 + 52 * u(57), -0.10 + 0.20 * u(61), -0.10 + 0.20 * u(63)),
      Effect::screen));
  return layers;
}

}  // namespace ondara::app
