/*
 * Pairs each notice style with its symbol, tint and two border opacities, asking system_colors for
 * the tint at every call.
 */
#include "app/ui_kit/notice_look.hpp"

#include "app/ui_kit/jobs_rows.hpp"

namespace ondara::app {

NoticeStyleLook noticeStyleLook(OndaraAppNotice::Style style) {
  switch (style) {
    case OndaraAppNotice::Style::success:
      return {QStringLiteral("checkmark.circle.fill"), system_colors::green(), 0.28, 0.35};
    case OndaraAppNotice::Style::info:
      return {QStringLiteral("info.circle.fill"), system_colors::blue(), 0.24, 0.32};
    case OndaraAppNotice::Style::warning:
      return {QStringLiteral("exclamationmark.triangle.fill"), system_colors::orange(), 0.30,
              0.38};
    // Leaves the switch for the final return, which also serves a value outside the enumerators.
    case OndaraAppNotice::Style::error:
      break;
  }
  return {QStringLiteral("xmark.octagon.fill"), system_colors::red(), 0.28, 0.36};
}

}  // namespace ondara::app
