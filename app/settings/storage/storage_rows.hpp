#pragma once
// The storage page's rows and cards: the proportional usage bar with its row, the group card
// and the large category card with their tinted frame, and the location, maintenance and
// shortcut rows. They show ready-made texts and call back; they keep no state.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "app/settings/storage/storage_page_model.hpp"

namespace ondara::app {

class SettingsLinkButton;

// A tint as a function of the look, read again at each change of appearance or accent.
using StorageTint = std::function<QColor()>;
// The current theme's accent at `alpha`.
StorageTint storageAccentTint(double alpha = 1);

// A 6 px capsule track with a tinted fill of `fraction` of its width, never narrower than 4 px;
// the fraction is not clamped.
class StorageUsageBar final : public QWidget {
 public:
  StorageUsageBar(double fraction, StorageTint tint, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  void setFraction(double fraction);
  // The fill's width for a track of `width`.
  static double fillWidth(double fraction, double width);
  QSize sizeHint() const override { return {120, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  StorageTint tint_;
};

class StorageUsageBreakdownRow final : public QWidget {
 public:
  StorageUsageBreakdownRow(const StorageUsageRowValues& values, StorageTint tint, bool showsTitleRow,
                           QWidget* parent = nullptr);
};

// The rounded tinted frame with an accent stripe on its leading edge.
class StorageCategoryFrame : public QFrame {
 public:
  StorageCategoryFrame(StorageTint tint, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StorageTint tint_;
};

// A category header above a framed card; rows go into content().
class StorageOverviewGroup final : public QWidget {
 public:
  StorageOverviewGroup(const QString& icon, const QString& title, const QString& subtitle,
                       const QString& total, const StorageTint& tint, QWidget* parent = nullptr);
  QVBoxLayout& content() const { return *content_; }

 private:
  QVBoxLayout* content_;
};

class StoragePrimaryCategoryCard final : public StorageCategoryFrame {
 public:
  StoragePrimaryCategoryCard(const StoragePrimaryCardValues& values, const StorageTint& tint,
                             QWidget* parent = nullptr);
};

class StorageLocationRow final : public QWidget {
 public:
  StorageLocationRow(const StorageLocationRowValues& values, StorageTint accent,
                     std::function<void()> onCopyPath, std::function<void()> onReveal,
                     QWidget* parent = nullptr);
};

class DiskJanitorRow final : public QWidget {
 public:
  DiskJanitorRow(const StorageMaintenanceRowValues& values, StorageTint tint,
                 std::function<void()> action, QWidget* parent = nullptr);
};

class StorageShortcutRow final : public QWidget {
 public:
  StorageShortcutRow(const StorageShortcutRowValues& values, StorageTint tint,
                     std::function<void()> action, QWidget* parent = nullptr);
};

// An icon tile in `tint`, coloured again at each change of the look.
QLabel* storageIconBadge(const QString& symbol, StorageTint tint, QWidget* parent);
// A label showing `symbol` at `pointSize` and `weight` in `tint`, drawn again at each change.
QLabel* storageSymbol(const QString& symbol, int pointSize, StorageTint tint, QFont::Weight weight,
                      QWidget* parent);

// A label of plain text at `pointSize` and `weight`: below full `opacity` in the ink at that
// opacity (from 0.75) or the platform's secondary label colour, at full opacity in the text
// colour; `elides`: one that ends in an ellipsis where it is cut.
QLabel* storageText(const QString& text, int pointSize, QFont::Weight weight, double opacity,
                    QWidget* parent, bool elides = false);
// The same one-line label with its digits in cells of one width, for figures that change.
QLabel* storageFigure(const QString& text, int pointSize, QFont::Weight weight, double opacity,
                      QWidget* parent);
// A column of a small title over a value.
QWidget* settingsStatColumn(const QString& title, const QString& value, QWidget* parent);

}  // namespace ondara::app
