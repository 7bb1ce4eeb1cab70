#pragma once
// The symbol, tint and border of a notice banner and an alert sheet, by notice style.

#include <QColor>
#include <QString>

#include "app/shell/shell_state.hpp"

namespace ondara::app {

// The look a notice style gives a banner and an alert sheet: its symbol, its tint (the standard
// green, blue, orange or red of the current appearance, so read it again when the appearance
// changes) and the opacity of the tinted border in each colour scheme.
struct NoticeStyleLook {
  QString symbol;
  QColor tint;
  double lightBorderOpacity;
  double darkBorderOpacity;
  double borderOpacity(bool lightScheme) const {
    return lightScheme ? lightBorderOpacity : darkBorderOpacity;
  }
};
NoticeStyleLook noticeStyleLook(OndaraAppNotice::Style style);

}  // namespace ondara::app
