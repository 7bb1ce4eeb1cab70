// The storage page's rows and cards: a path too long for a location row keeps its start and its
// end and loses its middle, and hovering it shows the whole path; the cards' tinted frames follow
// the appearance and accent shown.
#include "app/settings/storage/storage_rows.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <QVBoxLayout>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(StorageLocationRow, ALongPathLosesItsMiddleAndShowsWholeOnHover) {
  const QString tail = QStringLiteral("/voice-clone-recordings");
  QString path = QStringLiteral("/home/someone/.cache/Ondara");
  for (int i = 0; i < 12; ++i) path += QStringLiteral("/nested-folder-%1").arg(i);
  path += tail;
  StorageLocationRowValues values;
  values.icon = QStringLiteral("folder");
  values.title = QStringLiteral("Recordings");
  values.subtitle = QStringLiteral("Voice clone takes");
  values.path = path;
  values.displayPath = QStringLiteral("~") + path.mid(QStringLiteral("/home/someone").size());
  values.size = QStringLiteral("12 MB");
  values.modifiedLabel = QStringLiteral("Today");
  StorageLocationRow row(
      values, [] { return QColor(Qt::red); }, [] {}, [] {});
  row.resize(640, row.sizeHint().height());
  row.show();
  QCoreApplication::processEvents();

  auto* shown = row.findChild<ElidingLabel*>(QStringLiteral("StorageLocationPath"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), values.displayPath);
  ASSERT_TRUE(shown->isElided());
  const QString drawn = shown->shownText();
  const qsizetype ellipsis = drawn.indexOf(QChar(0x2026));
  ASSERT_GT(ellipsis, 0) << drawn.toStdString();
  EXPECT_LT(ellipsis, drawn.size() - 1) << drawn.toStdString();
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("~/.cache"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(tail.right(8))) << drawn.toStdString();
  EXPECT_EQ(shown->toolTip(), path);

  // A short path shows whole.
  values.displayPath = QStringLiteral("~/.cache/Ondara");
  StorageLocationRow shortRow(
      values, [] { return QColor(Qt::red); }, [] {}, [] {});
  shortRow.resize(640, shortRow.sizeHint().height());
  shortRow.show();
  QCoreApplication::processEvents();
  auto* whole = shortRow.findChild<ElidingLabel*>(QStringLiteral("StorageLocationPath"));
  ASSERT_NE(whole, nullptr);
  EXPECT_FALSE(whole->isElided());
  EXPECT_EQ(whole->shownText(), values.displayPath);
}

// Each row keeps at least its least gap between its texts and what ends it, even at its narrowest:
// a spacer of at least 8 with the row's spacing on both sides of it.
TEST(StorageRows, TheTextsKeepTheirLeastGapToTheTrailingSide) {
  test::UiFixture fixture;
  const StorageTint red = [] { return QColor(Qt::red); };
  StorageLocationRowValues location;
  location.icon = QStringLiteral("folder");
  location.title = QStringLiteral("Recordings");
  location.subtitle = QStringLiteral("Voice clone takes");
  location.path = location.displayPath = QStringLiteral("/tmp/recordings");
  location.size = QStringLiteral("12 MB");
  location.modifiedLabel = QStringLiteral("Today");
  StorageMaintenanceRowValues maintenance;
  maintenance.icon = QStringLiteral("trash");
  maintenance.title = QStringLiteral("Temporary files");
  maintenance.subtitle = QStringLiteral("Left behind by runs");
  maintenance.size = QStringLiteral("3 MB");
  maintenance.metaTitle = QStringLiteral("settings.storage.overview.modified");
  maintenance.metaValue = QStringLiteral("Today");
  maintenance.actionTitle = QStringLiteral("settings.storage.cleanup.clear_temporary");
  StorageShortcutRowValues shortcut;
  shortcut.icon = QStringLiteral("waveform");
  shortcut.title = QStringLiteral("Models");
  shortcut.subtitle = QStringLiteral("Downloaded voices");
  shortcut.actionTitle = QStringLiteral("settings.storage.related.open_model_library");
  StorageUsageRowValues usage;
  usage.id = QStringLiteral("models");
  usage.icon = QStringLiteral("shippingbox");
  usage.title = QStringLiteral("Models");
  usage.value = QStringLiteral("1.2 GB");
  const struct {
    const char* name;
    std::function<QWidget*()> make;
    QString title;
    int leastGap;
  } cases[] = {
      {"category header (row 12)",
       [&] {
         return new StorageOverviewGroup(QStringLiteral("tray.full"), QStringLiteral("App tasks"),
                                         QStringLiteral("Per task"), QStringLiteral("4 GB"), red);
       },
       QStringLiteral("App tasks"), 8 + 2 * 12},
      {"location row (row 14)", [&] { return new StorageLocationRow(location, red, {}, {}); },
       location.title, 8 + 2 * 14},
      {"maintenance row (row 14)", [&] { return new DiskJanitorRow(maintenance, red, {}); },
       maintenance.title, 8 + 2 * 14},
      {"shortcut row (row 14)", [&] { return new StorageShortcutRow(shortcut, red, {}); },
       shortcut.title, 8 + 2 * 14},
      {"usage row (row 10)", [&] { return new StorageUsageBreakdownRow(usage, red, true); },
       usage.title, 8 + 2 * 10},
  };
  for (const auto& c : cases) {
    std::unique_ptr<QWidget> row(c.make());
    row->resize(row->minimumSizeHint().width(), row->sizeHint().height());
    row->show();
    QCoreApplication::processEvents();
    const QLabel* title = nullptr;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
      if (label->text() == c.title) title = label;
    }
    ASSERT_NE(title, nullptr) << c.name;
    const int textsEnd = title->mapTo(row.get(), QPoint(title->width(), 0)).x();
    int trailing = row->width();
    for (const QWidget* each : row->findChildren<QWidget*>()) {
      const int left = each->mapTo(row.get(), QPoint(0, 0)).x();
      if (each->isVisible() && left >= textsEnd) trailing = std::min(trailing, left);
    }
    EXPECT_EQ(trailing - textsEnd, c.leastGap) << c.name;
  }
}

// The tinted frame of the split overview's cards is drawn in the appearance and accent shown:
// white at 0.34 in the light appearance, the foreground at 0.034 in the dark one, and a leading
// stripe in the accent; a change of either while it is shown reaches it without a rebuild.
TEST(StorageCategoryCards, TheFramesTakeTheAppearanceAndAccentShown) {
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  const auto drawn = [](QWidget& frame, QPoint at) {
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    frame.render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(at);
  };
  // How far a drawn colour is from `theme`'s accent.
  const auto offAccent = [](const QColor& pixel, AppTheme theme) {
    const QColor accent = accentColor(theme);
    return std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
           std::abs(pixel.blue() - accent.blue());
  };
  for (const auto mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const bool light = mode == AppAppearanceMode::light;
    SCOPED_TRACE(light ? "light" : "dark");
    const test::StoredAppearance look(mode);
    StorageCategoryFrame frame(storageAccentTint());
    frame.resize(160, 80);
    const QPoint centre(80, 40);
    const QPoint stripe(1, 40);
    for (const bool switched : {false, true}) {
      std::optional<test::StoredAppearance> other;
      if (switched) other.emplace(light ? AppAppearanceMode::dark : AppAppearanceMode::light);
      const bool isLight = AppearanceContext::shared().isLight();
      const QColor fill = drawn(frame, centre);
      EXPECT_NEAR(fill.alphaF(), isLight ? 0.34 : 0.034, 0.01) << switched;
      if (isLight) {
        EXPECT_EQ(fill.rgb(), QColor(Qt::white).rgb());
      } else {
        // The dark appearance's foreground is white.
        EXPECT_GT(fill.lightness(), 200);
      }
    }
    const QColor coralStripe = drawn(frame, stripe);
    EXPECT_LT(offAccent(coralStripe, AppTheme::coral), offAccent(coralStripe, AppTheme::ocean));
    {
      const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme,
                                      rawValue(AppTheme::ocean));
      const QColor oceanStripe = drawn(frame, stripe);
      EXPECT_LT(offAccent(oceanStripe, AppTheme::ocean), offAccent(oceanStripe, AppTheme::coral));
    }

    // The model cache card above the app-task group, as the split overview shows them: bars
    // from an empty one (a 4-point stub) to a full one.
    QWidget host;
    const auto paintHost = [&host] {
      applyLook(host, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    };
    paintHost();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &host, paintHost);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(new StoragePrimaryCategoryCard(
        {QStringLiteral("externaldrive"), QStringLiteral("Model cache"),
         QStringLiteral("Downloaded model snapshots, kept until removed."),
         QStringLiteral("8.2 GB"), QStringLiteral("92% of Ondara"), QStringLiteral("3.1% of disk"),
         0.4},
        storageAccentTint(), &host));
    auto* group = new StorageOverviewGroup(
        QStringLiteral("tray.full"), QStringLiteral("App tasks"),
        QStringLiteral("Everything Ondara keeps apart from the models."), QStringLiteral("700 MB"),
        storageAccentTint(0.82), &host);
    for (const double fraction : {0.0, 0.35, 1.0}) {
      auto* row = new StorageUsageBreakdownRow(
          {QStringLiteral("row"), QStringLiteral("waveform"), QStringLiteral("Generated audio"),
           QStringLiteral("%1 MB").arg(static_cast<int>(fraction * 700)), std::nullopt,
           std::nullopt, fraction},
          storageAccentTint(0.88), true, group);
      row->setContentsMargins(0, 8, 0, 8);
      group->content().addWidget(row);
    }
    column->addWidget(group);
    column->addStretch(1);
    host.resize(640, host.sizeHint().height());
    host.show();
    QCoreApplication::processEvents();
    test::keepPicture(host, light ? QStringLiteral("storage_category_cards_light.png")
                                  : QStringLiteral("storage_category_cards.png"));
  }
}

// A tint given at an opacity of its own (the app-task group's accent at 0.82) lowers the frame's
// stripe and the header's figure by it too, as it does the outline.
TEST(StorageCategoryCards, ATintsOwnOpacityCarriesIntoTheStripeAndTheFigure) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  for (const double alpha : {1.0, 0.82, 0.5}) {
    SCOPED_TRACE(alpha);
    StorageCategoryFrame frame(storageAccentTint(alpha));
    frame.resize(160, 80);
    QImage image(frame.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    frame.render(&image, {}, {}, QWidget::DrawChildren);
    // The stripe (3 wide at the leading edge) over the light fill of white at 0.34.
    const double stripe = 0.82 * alpha;
    EXPECT_NEAR(image.pixelColor(1, 40).alphaF(), stripe + 0.34 * (1 - stripe), 0.02);

    StorageOverviewGroup group(QStringLiteral("tray.full"), QStringLiteral("App tasks"),
                               QStringLiteral("Everything else"), QStringLiteral("700 MB"),
                               storageAccentTint(alpha));
    group.ensurePolished();
    auto* figure = group.findChild<QLabel*>(QStringLiteral("StorageCategoryFigure"));
    ASSERT_NE(figure, nullptr);
    figure->ensurePolished();
    EXPECT_NEAR(figure->palette().color(QPalette::WindowText).alphaF(), 0.95 * alpha, 0.01);
  }
}

}  // namespace
}  // namespace ondara::app
