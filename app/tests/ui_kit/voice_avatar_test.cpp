/*
 * Pins down how a voice becomes an avatar, from text through a number to a picture. Name, primary
 * language, gender and style tags are joined into a seed text, which is hashed into a signed
 * 64-bit seed; the seed then chooses palette, motif and layer positions, and the source type
 * shifts the palette only. The expected numbers are written out, so a change in the hash or in the
 * way values are drawn from it fails here before it alters the look of existing voices. The last
 * tests cover the initials and the drawing itself.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <limits>

#include "app/ui_kit/voice_avatar_seed.hpp"
#include "app/ui_kit/voice_avatar_view.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceSourceType;

// Builds a voice with a fixed id, so that two voices from here differ only in the four fields that
// make up the seed text. Omitted arguments leave their field empty.
VoiceAsset voice(const QString& name, std::optional<QString> language = std::nullopt,
                 std::optional<QString> gender = std::nullopt, QList<QString> tags = {}) {
  VoiceAsset asset = core::test::edited(core::test::voiceAsset(QStringLiteral("voice-1")),
                                        [&](core::test::VoiceFields& f) {
                                          f.displayName = name;
                                          f.primaryLanguage = std::move(language);
                                          f.gender = std::move(gender);
                                          f.styleTags = std::move(tags);
                                        });
  return asset;
}

TEST(VoiceAvatarSeed, SeedTextJoinsTheFourParts) {
  // The gender as the voice stores it, canonical.
  EXPECT_EQ(avatarSeedText(voice("Ava", "en", "female", {"warm", "calm"})),
            QStringLiteral("Ava#en#Female#warm|calm"));
  // Missing parts keep their separators, so a value cannot slide into its neighbour's place: a
  // lone language and a lone gender give different texts.
  EXPECT_EQ(avatarSeedText(voice("Ava")), QStringLiteral("Ava###"));
}

TEST(VoiceAvatarSeed, WorkedSeeds) {
  const QString precomposed = QStringLiteral("Zo") + QChar(0x00EB) + QStringLiteral("#de##");
  const QString combining = QStringLiteral("Zoe") + QChar(0x0308) + QStringLiteral("#de##");
  // The seeds follow from h = h * 31 + character, starting at 0. For "###", with # being 35: 35,
  // then 1120, then 34755. The two spellings of Zoë give different seeds, so the text is not
  // normalised before hashing.
  const struct {
    QString seedText;
    qint64 seed;
    std::array<int, 4> palettes;
    int motif;
  } cases[] = {
      {"Ava###", 1972794775, {23, 10, 29, 16}, 3},
      {"Ava#en#female#warm|calm", 8131606901299794242, {2, 21, 8, 27}, 2},
      {"Studio Narrator#en#male#calm|deep", -6222171661725319651, {3, 16, 29, 10}, 3},
      {"###", 34755, {3, 22, 9, 28}, 3},
      {precomposed, 2581411429582, {14, 1, 20, 7}, 2},
      {combining, 79925983029484, {12, 31, 18, 5}, 0},
  };
  const VoiceSourceType types[] = {VoiceSourceType::preset, VoiceSourceType::factory,
                                   VoiceSourceType::designed, VoiceSourceType::cloned};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seedText.toStdString());
    const qint64 h = avatarSeed(c.seedText);
    EXPECT_EQ(h, c.seed);
    // The type's position s adds 51 * s to the seed before the sign is dropped, and the remainder
    // by 32 is the index. For 34755 that gives 3, 22, 9 and 28. The motif is the remainder by 4,
    // here 3.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(avatarPaletteIndex(h, types[s]), c.palettes[s]);
    EXPECT_EQ(motifIndex(h), c.motif);
  }
  // The seed is shifted right by the second argument, keeping its sign; the last four decimal
  // digits of the magnitude then become the fraction. Here the shift by 11 gives 3970511182275290,
  // hence 0.5290. A negative seed shifted by 63 is -1, hence 0.0001, while a small positive one
  // gives 0.
  EXPECT_NEAR(unitValue(8131606901299794242, 11), 0.529, 1e-9);
  EXPECT_NEAR(unitValue(-6222171661725319651, 11), 0.1817, 1e-9);
  EXPECT_NEAR(unitValue(-6222171661725319651, 63), 0.0001, 1e-12);
  EXPECT_EQ(unitValue(34755, 63), 0);
}

TEST(VoiceAvatarSeed, ExtremeSeedsStayInRange) {
  constexpr qint64 minimum = std::numeric_limits<qint64>::min();
  constexpr qint64 maximum = std::numeric_limits<qint64>::max();
  // The smallest qint64 has no positive counterpart in its own type, so its magnitude must be
  // formed as unsigned.
  EXPECT_EQ(unsignedMagnitude(minimum), quint64{1} << 63);
  for (const qint64 h : {minimum, maximum, qint64{-1}}) {
    EXPECT_GE(motifIndex(h), 0);
    EXPECT_LT(motifIndex(h), 4);
    for (const auto type : {VoiceSourceType::preset, VoiceSourceType::cloned}) {
      const int index = avatarPaletteIndex(h, type);
      EXPECT_GE(index, 0);
      EXPECT_LT(index, 32);
    }
    // 63 is the largest shift a 64-bit value allows.
    for (int k = 2; k <= 63; ++k) {
      EXPECT_GE(unitValue(h, k), 0);
      EXPECT_LE(unitValue(h, k), 0.9999);
    }
  }
  // h + 51·3 wraps past the largest value and is taken unsigned.
  EXPECT_EQ(avatarPaletteIndex(maximum, VoiceSourceType::cloned),
            static_cast<int>(unsignedMagnitude(minimum + 152) % 32));
}

TEST(VoiceAvatarSeed, OnlyTheFiveFieldsTakePart) {
  auto first = voice("Ava", "en", "female", {"warm", "calm"});
  auto second = core::test::edited(first, [&](core::test::VoiceFields& f) {
    f.id = QStringLiteral("other");
    f.languages = {QStringLiteral("de")};
  });
  EXPECT_EQ(avatarSeed(first), avatarSeed(second));
  // The same tags in another order give another seed text, and so another avatar.
  second = core::test::edited(second, [&](core::test::VoiceFields& f) {
    f.styleTags = {QStringLiteral("calm"), QStringLiteral("warm")};
  });
  EXPECT_NE(avatarSeed(first), avatarSeed(second));
  // The size has to match the 32 in the palette index, or an index could point past the end.
  EXPECT_EQ(VoiceAvatarPalette::catalog().size(), 32);
  EXPECT_EQ(VoiceAvatarPalette::catalog().at(31).badgeFill, QColor(0x0F, 0x17, 0x1D));
}

TEST(VoiceAvatarMotif, LayersOfSeed34755) {
  const auto layers = avatarMotifLayers(34755, VoiceAvatarPalette::catalog().at(3));
  // Fatal, because the loop below indexes five layers.
  ASSERT_EQ(layers.size(), 5);  // motif 3 and the sheen
  // Offsets are fractions of the face's side; this scales them to a face of side 100.
  const double s = 100;
  const struct {
    double rotation, x, y;
  } expected[] = {
      {-18, -19.2216, -17.799}, {22, 2.0044, -10}, {-34, 0, -8}, {-28, -16, 2}, {-26, -10, -10}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(layers[i].rotation.has_value());
    EXPECT_NEAR(*layers[i].rotation, expected[i].rotation, 1e-9);
    EXPECT_NEAR(layers[i].offsetX * s, expected[i].x, 1e-9);
    EXPECT_NEAR(layers[i].offsetY * s, expected[i].y, 1e-9);
  }
  EXPECT_EQ(layers[3].effect, AvatarLayer::Effect::multiply);
  EXPECT_EQ(layers[4].effect, AvatarLayer::Effect::screen);
  EXPECT_EQ(layers[2].shape, AvatarLayer::Shape::roundedRectangle);
}

TEST(VoiceAvatarView, Initials) {
  // At most two words count, and a hyphen does not split one. ASCII letters are raised to
  // capitals, while é stays as written. A blank name gives no value instead of an empty string.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {"ava", "A"},
      {"ava bob carl", "AB"},
      {"Ava-Marie", "A"},
      {"élan vital", "éV"},
      {"42 voices", "4V"},
      {"   ", std::nullopt},
      {"  zoë  ", "Z"},
      // Unicode white space separates words too: no-break, ideographic and line separators.
      {QStringLiteral("Ava\u00a0Bob"), "AB"},
      {QStringLiteral("ava\u3000bob"), "AB"},
      {QStringLiteral("ava\u2028bob"), "AB"},
      {QStringLiteral("\u00a0\u2003"), std::nullopt},
  };
  for (const auto& [name, initials] : cases)
    EXPECT_EQ(avatarInitials(name), initials) << name.toStdString();
}

TEST(VoiceAvatarView, DrawsTheSameVoiceAlikeAtEverySize) {
  const auto narrator = voice("Studio Narrator", "en", "male", {"calm", "deep"});
  QImage large(96, 96, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the corner check at the end relies on starting from
  // transparent ones.
  large.fill(Qt::transparent);
  {
    QPainter painter(&large);
    paintVoiceAvatar(painter, QRectF(0, 0, 96, 96), narrator, 24, false);
  }
  QImage small(24, 24, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::transparent);
  {
    QPainter painter(&small);
    paintVoiceAvatar(painter, QRectF(0, 0, 24, 24), narrator, 6, false);
  }
  // The centre colour of the face agrees at both sizes, whatever the drawing detail.
  const QColor a =
      large.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(4, 20);
  const QColor b = small.pixelColor(4, 20);
  // The tolerance is wide because one side was averaged down from blocks of 4 by 4 pixels and the
  // other drawn directly at 24.
  EXPECT_NEAR(a.red(), b.red(), 40);
  EXPECT_NEAR(a.green(), b.green(), 40);
  EXPECT_NEAR(a.blue(), b.blue(), 40);
  // Without the badge nothing is drawn outside the rounded face's corners.
  EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace ondara::app
