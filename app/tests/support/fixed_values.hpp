#pragma once
// Values several tests pin their inputs to: one fixed instant, a quiet NaN and the folder the
// build puts its programs in.

#include <QDateTime>
#include <QString>
#include <limits>

namespace ondara::app::test {

// 2023-11-14 22:13:20 UTC.
inline const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const QString kBuildBin = QStringLiteral(ONDARA_BUILD_ROOT "/bin");

}  // namespace ondara::app::test
