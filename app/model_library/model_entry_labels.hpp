#pragma once
// Short texts and colours the model library's cards, detail card and variant rows share: the
// task tile colour, a variant's title, language labels, the detail lines of a variant and an
// entry's short family title. Pure functions of their arguments, the interface language and the
// string tables.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "app/model_library/library_status_color.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

QColor taskTileColor(core::ModelLibraryTask task);
// The colour of a status dot or text: the theme's accent or a system colour.
QColor libraryStatusColor(LibraryStatusColor color);
// "whisper" variants by their display name; others by scale and quantisation, else the name.
QString variantTitle(const core::ModelVariant& variant, const core::ModelLibraryEntry& entry);
// The display label of each language code, in order.
QList<QString> languageLabels(const QList<QString>& codes);
// The download's detail text, then its current file where the status shows one.
QString variantDownloadDetailLine(const core::ModelDownloadState& download);
// Scale, quantisation and trade-off tags joined by " \u2022 "; empty without any.
QString variantPresentationDetailLine(const core::ModelLibraryVariantPresentation& presentation);

}  // namespace ondara::app
