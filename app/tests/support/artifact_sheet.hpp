#pragma once
// Checks of an artifact sheet over the real engine: waiting for its record, and what the loaded
// sheet shows of the file the record names.

#include <gtest/gtest.h>

#include <QString>

class QWidget;

#include "support/qt_print.hpp"

namespace ondara::app {
class ArtifactDetailOverlay;
}

namespace ondara::app::test {

// Waits until the sheet has loaded a record; a failed lookup fails with the sheet's message.
::testing::AssertionResult sheetLoadsRecord(ArtifactDetailOverlay& sheet);

enum class SheetFile { audio, other, missing };

// The loaded sheet describes the file at `path`: the record names that path and the artifact id
// of the lookup; the chips show the file state, its size (and for audio its duration); the grid
// shows the file's name and a readable creation time; play is offered only for audio on disk;
// reveal is always offered.
void expectSheetDescribes(ArtifactDetailOverlay& sheet, const QString& path, SheetFile file);

// Puts fixed texts in place of what changes from one engine run to the next in the labels under
// `root`: the random request, job and artifact ids, measured durations and the engine's port.
void fixRunTexts(QWidget& root);
// Keeps a picture of `shown` (laid out, then grabbed) with those texts fixed, as keepPicture does.
void keepRunPicture(QWidget& shown, const QString& name);

}  // namespace ondara::app::test
