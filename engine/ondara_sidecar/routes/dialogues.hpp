#pragma once
// The dialogue project routes under /v1/dialogue-projects and the helpers their handlers share.

#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/dialogues/repository.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"

namespace ondara::sidecar::routes {

// Registers the ten dialogue project routes: list, create, read, update, delete, cue edit,
// generate, takes, selection and export.
void register_dialogue_routes(http::Application& app,
                              const speech_common::SharedSpeechRouteDependencies& deps);

// A new store over the process's state store.
dialogues::DialogueRepository repository();
// The project's current record (its first 200 cues, which is the whole script) and its content.
std::pair<dialogues::Json, dialogues::DialogueContent> content_for(
    dialogues::DialogueRepository& repo, const std::string& project_id);
// 409 revision_conflict, then 409 selection_conflict (only when `selection_revision` is given).
void check_snapshot(const dialogues::Json& record, std::int64_t revision,
                    std::optional<std::int64_t> selection_revision = std::nullopt);

}  // namespace ondara::sidecar::routes
