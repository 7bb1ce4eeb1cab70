/*
 * Builds the fixed table that maps a voice or dialogue tool name to the HTTP method, path,
 * capability and async flag of its request. SOUND_ACTIONS fills it once, on first use; find
 * searches it, and at turns a miss into an exception. Placeholders in the paths stay unfilled
 * here.
 */
#include "ondara_sidecar/mcp/sound_actions.hpp"

#include <stdexcept>

namespace ondara::sidecar::mcp {

const SoundAction* SoundActions::find(const std::string& name) const {
  // The binding must be a reference: the address returned points into rows_ and stays valid as
  // long as the table lives. If a name occurred twice, the first row would win.
  for (const auto& [key, action] : rows_)
    if (key == name) return &action;
  return nullptr;
}

const SoundAction& SoundActions::at(const std::string& name) const {
  if (const SoundAction* action = find(name)) return *action;
  throw std::out_of_range("no sound action " + name);
}

const SoundActions& SOUND_ACTIONS() {
  static const SoundActions table = [] {
    std::vector<SoundActions::Row> rows = {
        {"clone_voice", {"POST", "/voices/clones/import", "voice.clone", false}},
        {"design_voice", {"POST", "/v1/jobs/voices/design", "tts.voice_design", true}},
        {"save_voice_candidate",
         {"POST", "/voices/designs/candidates/{candidate_id}/save", "tts.voice_design", false}},
        {"get_voice", {"GET", "/voices/{voice_id}", "voice.read", false}},
        {"generate_dialogue",
         {"POST", "/v1/jobs/audio/speech-segments", "tts.speech_segments", true}},
    };
    struct Project {
      const char* name;
      const char* method;
      const char* suffix;
      bool async;
    };
    const Project projects[] = {
        {"create_dialogue_project", "POST", "", false},
        {"list_dialogue_projects", "GET", "", false},
        {"get_dialogue_project", "GET", "/{project_id}", false},
        {"update_dialogue_project", "PATCH", "/{project_id}", false},
        {"delete_dialogue_project", "DELETE", "/{project_id}", false},
        {"edit_dialogue_cue", "POST", "/{project_id}/cues", false},
        {"generate_dialogue_project", "POST", "/{project_id}/generate", true},
        {"list_dialogue_takes", "GET", "/{project_id}/cues/{cue_id}/takes", false},
        {"select_dialogue_take", "POST", "/{project_id}/selection", false},
        {"export_dialogue_project", "POST", "/{project_id}/export", true},
    };
    // Joins the shared path prefix and the row's suffix: edit_dialogue_cue becomes POST
    // /v1/dialogue-projects/{project_id}/cues. These rows follow the voice rows, and iteration
    // keeps that order.
    for (const Project& p : projects)
      rows.push_back({p.name,
                      {p.method, std::string("/v1/dialogue-projects") + p.suffix,
                       "audio.dialogue.project", p.async}});
    return SoundActions(std::move(rows));
  }();
  return table;
}

}  // namespace ondara::sidecar::mcp
