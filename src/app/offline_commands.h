#pragma once

// The commands of a lesson kept for offline use: its stored manifest, its status, the
// URLs of its files and whole-file reads.

#include <optional>
#include <string>

#include "app/command_table.h"

namespace veyo::app {

CommandResult offline_video_stream_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& asset_id,
                                       const std::optional<std::string>& filename);
CommandResult offline_bundle_entry_url(const CommandContext& context, const std::string& lesson_id,
                                       const std::string& item_id);
// Reads the file on the runtime's blocking pool and answers the responder from there.
void read_offline_asset_task(CommandContext context, std::string lesson_id, std::string asset_id,
                             Responder responder);

// get_stored_lesson_manifest, get_lesson_offline_status, the offline URL commands and
// read_offline_asset.
void register_offline_commands(CommandTable& table);

}  // namespace veyo::app
