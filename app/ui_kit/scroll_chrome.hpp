#pragma once
// Chrome of scrolling views and text editors, applied by the screens to their own widgets:
// overlay scrollers that show only while in use, no frame or insets, and optionally no background;
// and the house scroll bar every scroll area of the application draws. A Qt scroll area is the
// screen's own widget, not one a framework makes behind the view, so the screens hand it over
// instead of the kit searching the widget tree for it; the passes run at once, as nothing
// restores the settings afterwards.

class QAbstractScrollArea;
class QStyle;

namespace ondara::app {

// Overlay scrollers (over the content, shown while it scrolls, the pointer is on them or they are
// dragged, then fading out), zero insets; the area, its viewport and its content fill no
// background, as the platform's scroll view draws none, and with `hideBackground` neither does the
// scroll area it lies in (the controls inside keep theirs).
void configureScrollChrome(QAbstractScrollArea& area, bool hideBackground);
// A text editor's scroll area: no scrollers at all (content still scrolls), no background, no
// inset between text and edge.
void configureTextEditorChrome(QAbstractScrollArea& editor);

// The thickness of the house scroll bar, in points.
inline constexpr int kHouseScrollBarExtent = 10;
// The application's style with the house scroll bar: a thin rounded handle in the palette's
// text colour on a clear track, without arrow buttons. Takes `base`.
QStyle* makeHouseScrollBarStyle(QStyle* base);
// Puts the house scroll bar over the application's present style, once.
void installHouseScrollBars();

}  // namespace ondara::app
