#pragma once
// The kit's sheet frame: window-modal dialogs over a window, filled with the window backdrop of
// the present scheme and drawn in the application palette; and the sheet holding one modal card,
// the frame of the confirmation sheets.

#include <QDialog>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

// Puts `dialog` on the sheet frame: window-modal, its background the backdrop of the present
// scheme, again at every appearance change.
void useSheetFrame(QDialog& dialog);
// A new dialog over `parent` on the sheet frame, named `objectName`.
QDialog* makeSheetDialog(QWidget* parent, const QString& objectName = {});
// The same holding `content` edge to edge.
QDialog* makeSheetDialog(QWidget* parent, QWidget* content, const QString& objectName = {});

struct ModalCardSheet {
  QDialog* sheet = nullptr;
  AppModalCard* card = nullptr;
  // The card's content column: spacing 16, margins 24.
  QVBoxLayout* content = nullptr;
};

// A sheet over `window` with an AppModalCard of at most maxWidth × maxHeight.
ModalCardSheet makeModalCardSheet(QWidget* window, int maxWidth, int maxHeight);

}  // namespace ondara::app
