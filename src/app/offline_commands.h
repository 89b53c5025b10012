#pragma once

// The offline URL commands and read_offline_asset, plugged into the command hooks.

#include <optional>
#include <string>

#include "app/dispatcher.h"

namespace veyo::app {

CommandResult offline_video_stream_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& asset_id,
                                       const std::optional<std::string>& filename);
CommandResult offline_bundle_entry_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& item_id);
// Reads the file on the runtime's blocking pool and answers the responder from there.
void read_offline_asset_task(CommandContext context, std::string lesson_id, std::string asset_id,
                             Responder responder);

// Plugs the three bodies into the hooks.
void install_offline_hooks(CommandHooks& hooks);

}  // namespace veyo::app
