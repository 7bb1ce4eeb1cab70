// The connection row layout (side by side or stacked, measured once) and the agent logos.

#include "app/agent/agent_connection_layout.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include "app/agent/agent_skill_logo_view.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using T = core::OndaraAgentSkillTarget;

// Leading 300 x 40 ideal; its height doubles below 300. Trailing 100 x 30, 50 when stacked.
double heights(int index, double width) {
  // Both comparisons are strict, so a leading view at exactly 300 stays 40 high and a trailing one
  // at exactly 100 stays 30. A trailing view squeezed to width 0 also gives 30, which the negative
  // width case relies on.
  if (index == 0) return width < 300 ? 80 : 40;
  return width > 100 ? 50 : 30;
}

// The row stays side by side while the width holds the smaller of minimum and ideal leading width,
// plus spacing and trailing width: 240 + 12 + 100 = 352, or 300 + 12 + 100 = 412 without a
// minimum. At 352 the leading view gets 240, so it is 80 high and the trailing one is centred at
// (80 - 30) / 2 = 25. At 351 the trailing view starts at 40 + 12 = 52 and the total is 102.
TEST(AgentConnectionLayout, FramesForWidths) {
  const QList<QSizeF> ideal{{300, 40}, {100, 30}};
  const double s = 12;
  const struct {
    const char* name;
    std::optional<double> width;
    std::optional<double> minimum;
    QList<QRectF> frames;
    QSizeF size;
  } cases[] = {
      {"unspecified: ideal side by side",
       std::nullopt,
       240,
       {QRectF(0, 0, 300, 40), QRectF(312, 5, 100, 30)},
       QSizeF(412, 40)},
      {"exactly M + s + T",
       352,
       240,
       {QRectF(0, 0, 240, 80), QRectF(252, 25, 100, 30)},
       QSizeF(352, 80)},
      {"one point less stacks",
       351,
       240,
       {QRectF(0, 0, 351, 40), QRectF(0, 52, 351, 50)},
       QSizeF(351, 102)},
      {"no minimum: one point below the ideal stacks",
       411,
       std::nullopt,
       {QRectF(0, 0, 411, 40), QRectF(0, 52, 411, 50)},
       QSizeF(411, 102)},
      {"no minimum: the ideal row",
       412,
       std::nullopt,
       {QRectF(0, 0, 300, 40), QRectF(312, 5, 100, 30)},
       QSizeF(412, 40)},
      {"minimum above the ideal has no effect",
       411,
       500,
       {QRectF(0, 0, 411, 40), QRectF(0, 52, 411, 50)},
       QSizeF(411, 102)},
      {"wider rows give the leading view the rest",
       600,
       240,
       {QRectF(0, 0, 488, 40), QRectF(500, 5, 100, 30)},
       QSizeF(600, 40)},
      {"negative width is zero",
       -20,
       240,
       {QRectF(0, 0, 0, 80), QRectF(0, 92, 0, 30)},
       QSizeF(0, 122)},
  };
  for (const auto& c : cases) {
    // Heights come from the callback at the width each view really gets, not from the ideal sizes.
    // The width -20 is clamped to 0, giving 80 + 12 + 30 = 122.
    const auto result = connectionFrames(c.width, ideal, s, c.minimum, heights);
    EXPECT_EQ(result.frames, c.frames) << c.name;
    EXPECT_EQ(result.size, c.size) << c.name;
  }
  // The row is defined for exactly two views. One or three sizes give no frames and a zero size,
  // even with plenty of width.
  for (const QList<QSizeF>& sizes :
       {QList<QSizeF>{{10, 10}}, QList<QSizeF>{{1, 1}, {1, 1}, {1, 1}}}) {
    const auto result = connectionFrames(500, sizes, s, 240, heights);
    EXPECT_TRUE(result.frames.isEmpty());
    EXPECT_EQ(result.size, QSizeF(0, 0));
  }
}

TEST(AgentConnectionLayout, PlacesRealWidgetsAndMeasuresOnce) {
  QWidget row;
  auto* layout = new AgentConnectionLayout(12, 240, &row);
  auto* leading = new QWidget;
  // A bare QWidget has no valid size hint, so the fixed sizes supply the ideals of the table
  // above.
  leading->setFixedSize(300, 40);
  auto* trailing = new QWidget;
  trailing->setFixedSize(100, 30);
  layout->addWidget(leading);
  layout->addWidget(trailing);
  EXPECT_EQ(layout->sizeHint(), QSize(412, 40));
  // The count is read after the first size hint, so the test fixes no absolute number, just that
  // later queries add nothing.
  const int measured = layout->idealMeasurements();
  // One width gives a row and the other a stack; both must be answered from the ideals already
  // measured.
  layout->heightForWidth(600);
  layout->heightForWidth(351);
  EXPECT_EQ(layout->idealMeasurements(), measured);
  layout->setGeometry(QRect(10, 20, 600, 40));
  // The leading frame is 488 wide here, but the fixed size holds the widget at 300, so just its
  // corner is compared. Frames are shifted by the rectangle's origin: the trailing x is 10 + 600 -
  // 100 = 510 and its y is 20 + (40 - 30) / 2 = 25.
  EXPECT_EQ(leading->geometry().topLeft(), QPoint(10, 20));
  EXPECT_EQ(trailing->geometry(), QRect(510, 25, 100, 30));
  // Invalidating drops the stored ideals, and the next hint costs one measurement for the whole
  // pair, not one per widget.
  layout->invalidate();
  layout->sizeHint();
  EXPECT_EQ(layout->idealMeasurements(), measured + 1);

  QWidget three;
  auto* extra = new AgentConnectionLayout(12, 240, &three);
  for (int i = 0; i < 3; ++i) extra->addWidget(new QWidget);
  EXPECT_EQ(extra->sizeHint(), QSize(0, 0));
}

// A monogram: the tile's middle holds both the tile colour and the letters' ink, and every
// logo differs from the others.
TEST(AgentSkillLogo, LogosAreMonogramsOnTheirTiles) {
  const QString bundle = appResourceBundle();
  QList<QImage> seen;
  for (bool dark : {false, true}) {
    for (T target : core::agent_targets::allCases()) {
      SCOPED_TRACE(core::agent_targets::rawValue(target).toStdString());
      const auto image = agentLogoImage(target, dark, bundle);
      ASSERT_TRUE(image);
      // A common size and pixel format let the images be compared pixel by pixel and make the
      // sampled square the same middle part of each logo.
      const QImage scaled = image->scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
      QSet<QRgb> colours;
      for (int y = 16; y < 48; ++y) {
        for (int x = 16; x < 48; ++x) {
          const QRgb pixel = scaled.pixel(x, y);
          // Half-transparent edge pixels are skipped, and the mask keeps the upper four bits of
          // each channel, so close shades merge: 0x12345F and 0x1F3A50 both become 0x103050.
          if (qAlpha(pixel) == 255) colours.insert(pixel & 0xF0F0F0);
        }
      }
      EXPECT_GE(colours.size(), 2);
      // In the dark pass just pi is compared, since a logo drawn from the same file in both
      // appearances would match its own light image.
      if (!dark || target == T::pi) {
        EXPECT_FALSE(seen.contains(scaled));
        seen.push_back(scaled);
      }
    }
  }
}

TEST(AgentSkillLogo, ImagesDarkVariantAndFallback) {
  const QString bundle = appResourceBundle();
  for (T target : core::agent_targets::allCases()) {
    const auto path = agentLogoPath(target, false, bundle);
    ASSERT_TRUE(path) << core::agent_targets::rawValue(target).toStdString();
    // The bundle path ends with its own slash, while the temporary folder's path below has none;
    // the lookup takes both forms.
    EXPECT_TRUE(path->startsWith(bundle + "AgentLogos/"));
    EXPECT_TRUE(agentLogoImage(target, false, bundle)) << path->toStdString();
  }
  EXPECT_TRUE(agentLogoPath(T::pi, true, bundle)->endsWith("/pi-dark.svg"));
  EXPECT_TRUE(agentLogoPath(T::pi, false, bundle)->endsWith("/pi.svg"));
  EXPECT_TRUE(agentLogoPath(T::cursor, true, bundle)->endsWith("/cursor.png"));

  QTemporaryDir empty;
  EXPECT_EQ(agentLogoImage(T::codex, false, empty.path()), std::nullopt);
  EXPECT_EQ(agentLogoFallbackSymbol(T::codex), "cpu");
  EXPECT_EQ(agentLogoFallbackSymbol(T::sharedAgents), "folder.badge.gearshape");
  // A top-level file counts when the folder has none; an unreadable one gives nothing.
  QFile top(empty.filePath("hermes.svg"));
  ASSERT_TRUE(top.open(QIODevice::WriteOnly));
  top.write("not an image");
  top.close();
  // The path lookup goes by the file's presence, so it still names a file that cannot be decoded;
  // the failure shows up when the image is loaded.
  EXPECT_EQ(agentLogoPath(T::hermesAgent, false, empty.path()), empty.filePath("hermes.svg"));
  EXPECT_EQ(agentLogoImage(T::hermesAgent, false, empty.path()), std::nullopt);

  // A drawing that is not square keeps its proportions.
  ASSERT_TRUE(QDir(empty.path()).mkpath("AgentLogos"));
  QFile wide(empty.filePath("AgentLogos/openclaw.svg"));
  ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
  wide.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="64">)"
             R"(<rect width="128" height="64" fill="#3a7"/></svg>)");
  wide.close();
  const auto drawn = agentLogoImage(T::openClaw, false, empty.path());
  ASSERT_TRUE(drawn);
  // The ratio is compared, not the size, so the logo may be rendered at another scale than 128 x
  // 64.
  EXPECT_EQ(drawn->width(), 2 * drawn->height());

  AgentSkillLogoView view(T::openClaw, 28);
  EXPECT_EQ(view.sizeHint(), QSize(28, 28));
  EXPECT_TRUE(view.showsImage());
  view.grab();
  // Without an image: the symbol, in both appearances.
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // The folder now holds Hermes and OpenClaw files but none for Codex, so this view has to use
    // its symbol.
    AgentSkillLogoView fallback(T::codex, 44, nullptr, empty.path());
    applyLook(fallback, AppTheme::coral, mode);
    EXPECT_FALSE(fallback.showsImage());
    EXPECT_EQ(fallback.isDark(), mode == AppAppearanceMode::dark);
    test::keepPicture(fallback, QStringLiteral("agent_logo_fallback_%1.png").arg(rawValue(mode)));
  }
}

}  // namespace
}  // namespace ondara::app
