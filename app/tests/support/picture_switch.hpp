#pragma once
// Pictures taken a second time after a change made while the screen is shown. Under
// ONDARA_SNAPSHOT_SWITCH=look a test's screens are built in the other appearance with another
// accent theme, and each picture is taken after the look the test asked for is stored; under
// ONDARA_SNAPSHOT_SWITCH=language they are built in English and each picture is taken after the
// language the test asked for (ONDARA_TEST_APP_LANGUAGE, else a stored one) is stored. The
// pictures are kept as <name>_switched.png, for scripts/app_screenshots.sh to compare with the
// pictures drawn in that look from the start.

#include <QImage>
#include <QString>
#include <QVariant>

namespace ondara::app::test {

enum class PictureSwitch { none, look, language };
PictureSwitch pictureSwitch();

// The value a StoredSetting stores for `key` when the test asks for `wanted`: under a switch the
// other look or English for the keys it changes (the asked value is remembered for the picture),
// else `wanted` itself.
QVariant storedUnderSwitch(const QString& key, const QVariant& wanted);
// What the test asked for `key`, for a StoredSetting to put back when it ends.
QVariant wantedUnderSwitch(const QString& key);
void restoreWanted(const QString& key, const QVariant& wanted);

// At a test's start and end (installed by the test main): stores the other look or English and
// remembers what was stored; the end puts it back.
void beginSwitchedTest();
void endSwitchedTest();

// Stores what the test asked for, so every shown screen changes while it is shown, and waits for
// the change and its animations to settle. When the asked look is already stored (a second
// picture), changes to the other first and back.
void switchToWanted();

// The share of pixels (0 to 1) in which two pictures differ by more than `tolerance` in a colour
// channel; pictures of different sizes differ in every pixel.
double pictureDifference(const QImage& first, const QImage& second, int tolerance = 8);

}  // namespace ondara::app::test
