#include "app/ui_kit/modal_sheet.hpp"

namespace ondara::app {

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
  if (made.card->layout()) {
    static_cast<QBoxLayout*>(made.card->layout())->addLayout(made.content);
  } else {
    made.card->setLayout(made.content);
  }
  return made;
}

}  // namespace ondara::app
