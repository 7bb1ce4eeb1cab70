#include "app/ui_kit/scroll_chrome.hpp"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QScrollArea>

namespace ondara::app {
namespace {

void clearBackground(QWidget& widget) {
  widget.setAutoFillBackground(false);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Window, Qt::transparent);
  widget.setPalette(palette);
}

void removeInsets(QAbstractScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  area.setContentsMargins(0, 0, 0, 0);
}

}  // namespace

void configureScrollChrome(QAbstractScrollArea& area, bool hideBackground) {
  removeInsets(area);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (!hideBackground) return;
  clearBackground(area);
  if (QWidget* viewport = area.viewport()) clearBackground(*viewport);
  if (auto* scroll = qobject_cast<QScrollArea*>(&area); scroll && scroll->widget())
    clearBackground(*scroll->widget());
}

void configureTextEditorChrome(QAbstractScrollArea& editor) {
  removeInsets(editor);
  editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  clearBackground(editor);
  if (QWidget* viewport = editor.viewport()) clearBackground(*viewport);
}

}  // namespace ondara::app
