/*
 * Runs a test under a look or language other than the one it asked for, then changes to the asked
 * one while its screens are shown. Two maps keyed by setting hold the shared state: what the test
 * asked for, and what was stored before it began. beginSwitchedTest fills both and stores the
 * opposite values, storedUnderSwitch records later requests, switchToWanted writes the asked
 * values, and endSwitchedTest puts the first ones back. pictureDifference stands apart and
 * compares two finished pictures.
 */
#include "support/picture_switch.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMap>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app::test {
namespace {

using core::UserDefaults;

QMap<QString, QVariant>& wanted() {
  static QMap<QString, QVariant> values;
  return values;
}

QMap<QString, QVariant>& storedAtStart() {
  static QMap<QString, QVariant> values;
  return values;
}

// The keys the active switch changes. Without a switch the list is empty, so the loops over it
// store nothing.
QStringList switchedKeys() {
  switch (pictureSwitch()) {
    case PictureSwitch::look:
      return {QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode),
              QString::fromLatin1(core::OndaraSettingKeys::appTheme)};
    case PictureSwitch::language:
      return {QString::fromLatin1(core::OndaraSettingKeys::appLanguage)};
    case PictureSwitch::none:
      break;
  }
  return {};
}

// The stored value of `key`, invalid when nothing is stored.
QVariant storedValue(const QString& key) {
  return UserDefaults::standard().contains(key) ? UserDefaults::standard().value(key) : QVariant();
}

// An invalid value means the key was absent, so the key is removed instead of being written as an
// empty value. This mirrors storedValue.
void store(const QString& key, const QVariant& value) {
  if (value.isValid()) {
    UserDefaults::standard().setValue(key, value);
  } else {
    UserDefaults::standard().remove(key);
  }
}

// The look or language a screen is built in before the change to `value`.
QVariant otherThan(const QString& key, const QVariant& value) {
  if (key == QLatin1String(core::OndaraSettingKeys::appAppearanceMode)) {
    const bool dark = isDarkAppearance(appAppearanceModeFromRaw(value.toString()));
    return rawValue(dark ? AppAppearanceMode::light : AppAppearanceMode::dark);
  }
  if (key == QLatin1String(core::OndaraSettingKeys::appTheme)) {
    const AppTheme theme = appThemeFromRaw(value.toString());
    // Coral becomes ocean and every other theme becomes coral, so the result differs from the
    // asked theme.
    return rawValue(theme == AppTheme::coral ? AppTheme::ocean : AppTheme::coral);
  }
  // English stands in for each asked language, so a test that asks for English is built in English
  // too.
  return rawValue(AppLanguage::english);
}

// Lets the change reach every screen: queued calls, deferred deletions, timers and animations.
void settle() {
  // Ten rounds of 50 ms, since handling one event can queue another.
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
  }
}

}  // namespace

PictureSwitch pictureSwitch() {
  // The variable is read once per process; setting it later changes nothing.
  static const PictureSwitch mode = [] {
    const QString value = qEnvironmentVariable("ONDARA_SNAPSHOT_SWITCH");
    if (value == QLatin1String("look")) return PictureSwitch::look;
    if (value == QLatin1String("language")) return PictureSwitch::language;
    return PictureSwitch::none;
  }();
  return mode;
}

QVariant storedUnderSwitch(const QString& key, const QVariant& asked) {
  if (!switchedKeys().contains(key)) return asked;
  wanted()[key] = asked;
  return otherThan(key, asked);
}

QVariant wantedUnderSwitch(const QString& key) { return wanted().value(key); }

void restoreWanted(const QString& key, const QVariant& value) {
  if (switchedKeys().contains(key)) wanted()[key] = value;
}

void beginSwitchedTest() {
  wanted().clear();
  storedAtStart().clear();
  for (const QString& key : switchedKeys()) {
    const QVariant value = storedValue(key);
    storedAtStart()[key] = value;
    // Until a StoredSetting asks for something else, the test counts as wanting what was stored.
    wanted()[key] = value;
    store(key, otherThan(key, value));
  }
}

// Call this after each StoredSetting has ended: its destructor writes back the value it found,
// which under a switch is the opposite one.
void endSwitchedTest() {
  for (auto it = storedAtStart().cbegin(); it != storedAtStart().cend(); ++it) {
    store(it.key(), it.value());
  }
  storedAtStart().clear();
  wanted().clear();
}

void switchToWanted() {
  const QStringList keys = switchedKeys();
  const bool alreadyShown = std::all_of(keys.cbegin(), keys.cend(), [](const QString& key) {
    return storedValue(key) == wanted().value(key);
  });
  if (alreadyShown) {
    for (const QString& key : keys) store(key, otherThan(key, wanted().value(key)));
    settle();
  }
  for (const QString& key : keys) store(key, wanted().value(key));
  settle();
}

double pictureDifference(const QImage& first, const QImage& second, int tolerance) {
  if (first.size() != second.size()) return 1.0;
  // Sizes are equal here, so one null check covers both pictures and keeps the division below from
  // having a zero divisor.
  if (first.isNull()) return 0.0;
  const QImage a = first.convertToFormat(QImage::Format_ARGB32);
  const QImage b = second.convertToFormat(QImage::Format_ARGB32);
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = rowA[x];
      const QRgb q = rowB[x];
      const int channel =
          std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      // The largest channel difference decides, not the sum: with tolerance 8, greys 100 and 108
      // count as equal, 100 and 109 do not.
      if (channel > tolerance) ++differing;
    }
  }
  return double(differing) / (double(a.width()) * double(a.height()));
}

}  // namespace ondara::app::test
