/*
 * Puts the caller's chat and configured check into the shared task slots, with one chat object
 * serving three slots.
 */
#include "ondara_sidecar/text_ai/textai_facade.hpp"

#include <utility>

namespace ondara::sidecar::textai_facade {

void configure_dependencies(std::shared_ptr<const ChatFunction> chat_func,
                            std::shared_ptr<const IsConfiguredFunction> is_configured_func) {
  textai_shared::TaskSlots& slots = textai_shared::task_slots();
  if (chat_func) {
    slots.voice_titles_chat.store(chat_func);
    slots.script_split_chat.store(chat_func);
    // Only this last store may move the pointer; an earlier move could leave later slots null.
    slots.trim_plans_chat.store(std::move(chat_func));
  }
  // Tested separately from the chat, so either can be replaced alone.
  if (is_configured_func) slots.voice_titles_is_configured.store(std::move(is_configured_func));
}

}  // namespace ondara::sidecar::textai_facade
