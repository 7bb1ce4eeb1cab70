/*
 * Checks the shared voice helpers and widgets: how language names are recognised, keyed and
 * flagged, where a button takes presses and places its label, how the flow layout wraps, and when
 * a delayed hover becomes active. The button tests click real widgets and read rendered pixels,
 * while the layout tests compare positions with sums over children of fixed size. The hover tests
 * run on the fixture's clock, which moves only when a test advances it, so their delays take no
 * real waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "app/voice_common/deferred_hover_state.hpp"
#include "app/voice_common/flow_layout.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_common/voice_language.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(VoiceLanguage, KnownLanguages) {
  // Absent, empty and blank values count as known, and case and outer blanks are ignored.
  // "automatic" shows that beginning with "auto" is not enough.
  const struct {
    std::optional<QString> language;
    bool known;
  } cases[] = {
      {std::nullopt, true},
      {QString(), true},
      {QStringLiteral("   "), true},
      {QStringLiteral(" Auto "), true},
      {QStringLiteral("Chinese"), true},
      {QStringLiteral("chinese"), true},
      {QStringLiteral("Portuguese "), true},
      {QStringLiteral("Klingonese"), false},
      {QStringLiteral("automatic"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isKnownVoiceLanguage(c.language), c.known)
        << c.language.value_or("<none>").toStdString();
  }
}

TEST(VoiceLanguage, KnowsANameOnlyTheOmniVoiceCatalogueLists) {
  // Some OmniVoice language that neither Qwen3 nor VoxCPM list.
  EXPECT_TRUE(isKnownVoiceLanguage(QStringLiteral("Ghotuo")));
  EXPECT_TRUE(isKnownVoiceLanguage(QStringLiteral("welsh romani")));
}

TEST(VoiceLanguage, LocalizationKeys) {
  EXPECT_EQ(voiceLanguageLocalizationKey(QStringLiteral("AUTO")),
            QStringLiteral("voices.language.automatic"));
  // A code and a name for the same language must share one key, whichever form is stored.
  EXPECT_EQ(voiceLanguageLocalizationKey(QStringLiteral("zh")),
            voiceLanguageLocalizationKey(QStringLiteral("Chinese")));
  EXPECT_EQ(voiceLanguageLocalizationKey(QStringLiteral("Chinese")),
            QStringLiteral("voices.language.chinese"));
  EXPECT_EQ(voiceLanguageLocalizationKey(QStringLiteral("en")),
            voiceLanguageLocalizationKey(QStringLiteral("english")));
  // An empty name is not turned into "automatic" here, although it counts as known above: the
  // result is the bare prefix.
  EXPECT_EQ(voiceLanguageLocalizationKey(QString()), QStringLiteral("voices.language."));
}

TEST(VoiceLanguage, Flags) {
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("auto")), QStringLiteral("🌐"));
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("en")), QStringLiteral("🇺🇸"));
  // A name without a flag of its own gets the white flag, not the globe used for automatic.
  EXPECT_EQ(voiceLanguageFlag(QStringLiteral("Nowhereish")), QStringLiteral("🏳️"));
}

// A child of a fixed size hint.
QWidget* sized(QWidget& parent, int width, int height) {
  auto* child = new QWidget(&parent);
  child->setFixedSize(width, height);
  return child;
}

// A press lands on the painted shape only: not in a corner the shape cuts off, nor in the room
// above or below the surface; a look that asks for it is pressed anywhere in its rectangle.
TEST(SymbolButtonPress, LandsOnThePaintedShapeOnly) {
  const auto look = [](OndaraHoverShape shape, int margin = 0, bool whole = false) {
    SymbolButtonLook look;
    look.text = QStringLiteral("Go");
    look.fill = Qt::gray;
    look.shape = shape;
    look.surfaceMargin = margin;
    look.pressesWholeRect = whole;
    return look;
  };
  const struct {
    const char* name;
    SymbolButtonLook look;
    QSize size;
    // Inside the button's rectangle but off the painted shape. For the 120 by 34 capsule the end
    // arc has radius 17 around (17, 17), and (3, 2) lies about 20.5 from there. For the circle,
    // (3, 3) is about 15.6 from the centre with a radius of 14.
    QPoint outside;
    bool outsidePresses;
  } cases[] = {
      {"rounded", look(OndaraHoverShape::rounded(10)), {120, 40}, {1, 1}, false},
      {"capsule", look(OndaraHoverShape::capsule()), {120, 34}, {3, 2}, false},
      {"circle", look(OndaraHoverShape::circle()), {28, 28}, {3, 3}, false},
      {"room above the surface", look(OndaraHoverShape::capsule(), 3), {120, 40}, {60, 1}, false},
      {"whole rectangle", look(OndaraHoverShape::rounded(10), 0, true), {120, 40}, {1, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int presses = 0;
    SymbolButton button(c.look, [&presses] { ++presses; });
    button.setFixedSize(c.size);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, c.outside);
    EXPECT_EQ(presses, c.outsidePresses ? 1 : 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    // The count carries on from the first click, so the press in the centre makes it 2 where the
    // outside point already counted, otherwise 1.
    EXPECT_EQ(presses, c.outsidePresses ? 2 : 1);
  }
}

// A label wider than its button keeps the insets on both sides and stays centred, whether it
// only shrinks or is also cut; one that fits is centred too.
TEST(SymbolButtonLabel, StaysCentredInsideTheInsets) {
  const struct {
    const char* name;
    QString text;
    // 0 means that the width is worked out below from the label's own size hint.
    int width;
  } cases[] = {
      {"fits", QStringLiteral("Calm"), 160},
      {"shrinks", QStringLiteral("Professional"), 0},
      {"shrinks and is cut", QStringLiteral("Professional narrator voice"), 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SymbolButtonLook look;
    look.text = c.text;
    look.foreground = Qt::black;
    look.fill = Qt::white;
    look.outline = Qt::transparent;
    look.fontPoints = 11;
    look.horizontalInset = 10;
    look.verticalInset = 7;
    look.minimumScale = 0.82;
    SymbolButton button(look, {});
    // "shrinks": narrower than the text at full size, wide enough for it at 0.82.
    const int full = button.sizeHint().width() - 2 * look.horizontalInset;
    // With a full text width of 100, say, the label gets 90 plus 20 of insets, so the button is
    // 110 wide. The text must shrink, but at 0.82 it needs about 82 and is not cut.
    const int width = c.width > 0 ? c.width : 2 * look.horizontalInset + full * 9 / 10;
    button.setFixedSize(width, button.sizeHint().height());
    const QImage image = button.grab().toImage();
    // Both start out of range, so an image without any text pixel leaves right below left and
    // stops at the assertion before any distance is measured.
    int left = image.width();
    int right = -1;
    // The rows around the middle, clear of the rounded corners and the shape's edge.
    for (int y = image.height() / 2 - 5; y <= image.height() / 2 + 5; ++y) {
      for (int x = 2; x < image.width() - 2; ++x) {
        const QRgb pixel = image.pixel(x, y);
        // The label is black on a white fill with a transparent outline, so an opaque, fairly dark
        // pixel in these rows belongs to the text.
        if (qAlpha(pixel) > 128 && qGray(pixel) < 160) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    ASSERT_GE(right, left);
    // grab() renders in device pixels, while the insets are in widget units; dividing by the ratio
    // makes them comparable on a high-density screen.
    const double scale = image.devicePixelRatio();
    EXPECT_GE(left / scale, look.horizontalInset - 1);
    EXPECT_LE(right / scale, width - look.horizontalInset + 1);
    // Compares the free space left of the text with that on its right, allowing 3 units for
    // rounding and for the side bearings of the glyphs.
    EXPECT_LE(std::abs(left - (image.width() - 1 - right)) / scale, 3);
  }
}

TEST(FlowLayout, MeasuresAndPlacesLikeTheArrangement) {
  QWidget host;
  auto* layout = new SpacedFlowLayout(16, 8, &host);
  QWidget* a = sized(host, 60, 20);
  QWidget* b = sized(host, 60, 30);
  QWidget* c = sized(host, 60, 20);
  for (QWidget* w : {a, b, c}) layout->addWidget(w);
  // Three fit in 212: one line, 16 apart.
  EXPECT_EQ(layout->heightForWidth(212), 30);
  // The hint is the unwrapped line: 60 + 16 + 60 + 16 + 60 = 212 wide and as high as the tallest
  // child.
  EXPECT_EQ(layout->sizeHint(), QSize(212, 30));
  // Narrower than two plus the gap: every child on its own line, 8 below the tallest.
  EXPECT_EQ(layout->heightForWidth(130), 20 + 8 + 30 + 8 + 20);
  // The rectangle's corner offsets every child: the second starts at x = 10 + 60 + 16 = 86, and
  // the third at y = 5 + 30 + 8 = 43.
  layout->setGeometry(QRect(10, 5, 140, 200));
  EXPECT_EQ(a->geometry().topLeft(), QPoint(10, 5));
  // Two fit in 140 (60 + 16 + 60); the third wraps 8 below the taller of them.
  EXPECT_EQ(b->geometry().topLeft(), QPoint(86, 5));
  EXPECT_EQ(c->geometry().topLeft(), QPoint(10, 43));
}

TEST(FlowLayout, AnOversizeChildTakesALineOfItsOwn) {
  QWidget host;
  auto* layout = new SpacedFlowLayout(10, 10, &host);
  QWidget* wide = sized(host, 300, 20);
  QWidget* small = sized(host, 40, 20);
  layout->addWidget(wide);
  layout->addWidget(small);
  layout->setGeometry(QRect(0, 0, 100, 100));
  // The child keeps its 300 although 100 is available, and no empty line is put before it. The
  // next one starts at 20 + 10 = 30, which makes 50 in total.
  EXPECT_EQ(wide->geometry(), QRect(0, 0, 300, 20));
  EXPECT_EQ(small->geometry().topLeft(), QPoint(0, 30));
  EXPECT_EQ(layout->heightForWidth(100), 50);
}

TEST(FlowLayout, WithoutChildrenHasNoSize) {
  QWidget host;
  auto* layout = new SpacedFlowLayout(10, 10, &host);
  EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
  EXPECT_EQ(layout->heightForWidth(100), 0);
}

class DeferredHover : public testing::Test {
 protected:
  // The scroll record is one shared object, so a scroll left over from another test would lengthen
  // the delays read here.
  void SetUp() override { VoiceLibraryScrollRecord::shared().reset(); }
  void TearDown() override { VoiceLibraryScrollRecord::shared().reset(); }
  test::UiFixture fixture_;
};

TEST_F(DeferredHover, ActivatesOnALaterTurnNeverInsideTheCall) {
  DeferredHoverState state(fixture_.clock());
  EXPECT_EQ(voiceLibraryHoverActivationDelay(fixture_.clock()), 0.0);
  // Even a delay of 0 only schedules the activation; it runs when the clock is advanced, be it by
  // 0 ms.
  state.updateHover(true, 0);
  EXPECT_FALSE(state.isActive());
  EXPECT_TRUE(state.hasPendingActivation());
  fixture_.advance(std::chrono::milliseconds(0));
  EXPECT_TRUE(state.isActive());
  EXPECT_FALSE(state.hasPendingActivation());
  // Entering an active card changes nothing and announces nothing.
  QSignalSpy notices(&state, &DeferredHoverState::willChange);
  state.updateHover(true, 0);
  EXPECT_FALSE(state.hasPendingActivation());
  EXPECT_EQ(notices.count(), 0);
}

TEST_F(DeferredHover, DelaysFollowTheLastScroll) {
  auto& record = VoiceLibraryScrollRecord::shared();
  record.recordScroll(fixture_.clock().now());
  fixture_.advance(std::chrono::milliseconds(100));
  // The delay is a fixed 0.12 s while the scroll is recent, not the time remaining: 100 ms after
  // it the full 0.12 applies, and 200 ms after it nothing.
  EXPECT_EQ(voiceLibraryHoverActivationDelay(fixture_.clock()), 0.12);
  fixture_.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(voiceLibraryHoverActivationDelay(fixture_.clock()), 0.0);

  record.recordScroll(fixture_.clock().now());
  DeferredHoverState state(fixture_.clock());
  state.updateHover(true, voiceLibraryHoverActivationDelay(fixture_.clock()));
  // 100 of the 120 ms have passed, so the activation is still waiting; the next 20 ms complete it.
  fixture_.advance(std::chrono::milliseconds(100));
  EXPECT_FALSE(state.isActive());
  fixture_.advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(state.isActive());
}

TEST_F(DeferredHover, LeavingOrCancellingBeforeTheActivationKeepsItInactive) {
  DeferredHoverState state(fixture_.clock());
  state.updateHover(true, 0.12);
  state.updateHover(false, 0);
  // 200 ms is well past the 120 ms delay, so an activation that had not been dropped would have
  // shown by now.
  fixture_.advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(state.isActive());

  state.updateHover(true, 0.12);
  // Created after the entry, so that the count covers the cancel alone.
  QSignalSpy notices(&state, &DeferredHoverState::willChange);
  state.cancel();
  EXPECT_EQ(notices.count(), 1);  // announced although it was already inactive
  fixture_.advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(state.isActive());
}

TEST_F(DeferredHover, ASecondEntryRestartsTheDelay) {
  DeferredHoverState state(fixture_.clock());
  state.updateHover(true, 0.12);
  fixture_.advance(std::chrono::milliseconds(100));
  // The first entry would have fired at 120 ms, while this one, made at 100 ms, is due at 220. The
  // checks at 150 and 220 ms tell the two apart.
  state.updateHover(true, 0.12);
  fixture_.advance(std::chrono::milliseconds(50));
  EXPECT_FALSE(state.isActive());  // the first activation was replaced
  fixture_.advance(std::chrono::milliseconds(70));
  EXPECT_TRUE(state.isActive());
}

TEST_F(DeferredHover, AReleasedStateIgnoresItsPendingActivation) {
  auto state = std::make_unique<DeferredHoverState>(fixture_.clock());
  state->updateHover(true, 0.12);
  // Destroys the state while its activation is still scheduled; nothing remains to compare, so the
  // test merely lets the clock run past the due time.
  state.reset();
  fixture_.advance(std::chrono::milliseconds(200));  // the activation finds no state
  SUCCEED();
}

}  // namespace
}  // namespace ondara::app
