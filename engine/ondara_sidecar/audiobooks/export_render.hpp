#pragma once
// Rendering of one claimed export: the fragments joined into one WAV, chapter marks, the encode
// through FFmpeg and the manifest beside the delivered file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/ffmpeg_runner.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::sidecar::audiobooks {

inline constexpr std::string_view MANIFEST_SCHEMA = "ondara.audiobook.v2";
inline constexpr std::size_t EXPORT_BLOCK_FRAMES = 8192;

// <artifact root>/audiobook-exports.
std::filesystem::path export_folder();

// A value for FFmpeg's metadata file: "\" doubled, "=", ";" and "#" escaped, line feeds made
// spaces.
std::string _ffmetadata_escape(std::string_view value);

// Seconds as whole milliseconds, halves to the even neighbour.
std::int64_t _milliseconds(double seconds);

// Joins the items' fragments in order and delivers them in the claim's format with a manifest,
// both in export_folder(). On any failure (cancellation included) every file of the render is
// removed before the failure is raised again.
RenderedExport render_export(const ExportClaim& claim, const std::vector<ExportItem>& items,
                             const ShouldContinue& should_continue = nullptr);

// Removes what renders that never finished left in export_folder(): every staging file (the
// joined WAV, the encoder output, the chapter metadata, FFmpeg's diagnostics) and every delivered
// file that no artifact row names. Only sound while no render runs: the engine calls it at start,
// before the export worker. Answers the files removed; logs and answers 0 when the folder cannot
// be read.
std::int64_t remove_unfinished_render_files(persistence::StateStore& store);

}  // namespace ondara::sidecar::audiobooks
