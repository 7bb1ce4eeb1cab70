#pragma once
// Chrome of scrolling views and text editors, applied by the screens to their own widgets:
// scrollers that appear only while needed, no frame or insets, and optionally no background.

class QAbstractScrollArea;

namespace ondara::app {

// Scrollers as needed, zero insets; with `hideBackground` the area, its viewport and its
// content draw no background.
void configureScrollChrome(QAbstractScrollArea& area, bool hideBackground);
// A text editor's scroll area: no scrollers at all (content still scrolls), no background, no
// inset between text and edge.
void configureTextEditorChrome(QAbstractScrollArea& editor);

}  // namespace ondara::app
