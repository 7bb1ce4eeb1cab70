#pragma once
// A window-modal sheet holding one modal card: the frame of the confirmation sheets.

#include <QDialog>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

struct ModalCardSheet {
  QDialog* sheet = nullptr;
  AppModalCard* card = nullptr;
  // The card's content column: spacing 16, margins 24.
  QVBoxLayout* content = nullptr;
};

// A sheet over `window` with an AppModalCard of at most maxWidth × maxHeight.
ModalCardSheet makeModalCardSheet(QWidget* window, int maxWidth, int maxHeight);

}  // namespace ondara::app
