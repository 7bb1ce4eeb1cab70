/*
 * Builds window-modal dialogs in two forms. The plain one goes through useSheetFrame, which fills
 * it with the backdrop and refills it at each appearance change, and it can take a content widget
 * without margins. The card form skips that fill: its window is translucent around the card.
 */
#include "app/ui_kit/modal_sheet.hpp"

#include <QPalette>

#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

void fillWithBackdrop(QDialog& dialog) {
  // Starts from the dialog's present palette so that only the Window role changes.
  QPalette palette = dialog.palette();
  palette.setColor(QPalette::Window, backdropColor(currentColorScheme()));
  dialog.setPalette(palette);
}

}  // namespace

void useSheetFrame(QDialog& dialog) {
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAutoFillBackground(true);
  fillWithBackdrop(dialog);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &dialog,
                   [&dialog] { fillWithBackdrop(dialog); });
}

QDialog* makeSheetDialog(QWidget* parent, const QString& objectName) {
  auto* dialog = new QDialog(parent);
  if (!objectName.isEmpty()) dialog->setObjectName(objectName);
  useSheetFrame(*dialog);
  return dialog;
}

QDialog* makeSheetDialog(QWidget* parent, QWidget* content, const QString& objectName) {
  QDialog* dialog = makeSheetDialog(parent, objectName);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // The dialog owns `content` from here and deletes it with itself.
  content->setParent(dialog);
  layout->addWidget(content);
  return dialog;
}

ModalCardSheet makeModalCardSheet(QWidget* window, int maxWidth, int maxHeight) {
  ModalCardSheet made;
  made.sheet = new QDialog(window, Qt::Sheet);
  made.sheet->setWindowModality(Qt::WindowModal);
  made.sheet->setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(made.sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  made.card = new AppModalCard(maxWidth, maxHeight, made.sheet);
  outer->addWidget(made.card);
  made.content = new QVBoxLayout();
  made.content->setContentsMargins(24, 24, 24, 24);
  made.content->setSpacing(16);
  // A widget holds one layout only, so the column is nested when the card already has one; the
  // cast relies on that one being a QBoxLayout.
  if (made.card->layout()) {
    static_cast<QBoxLayout*>(made.card->layout())->addLayout(made.content);
  } else {
    made.card->setLayout(made.content);
  }
  return made;
}

}  // namespace ondara::app
