#pragma once

// The commands process_lesson_manifest and download_lesson_assets.

#include <string>

#include "app/command_table.h"
#include "lesson/manifest.h"

namespace veyo::app {

// Verifies, stores and announces a manifest; replies {lessonId, lessonTitle, assetCount,
// expiresAt}. A running download of the lesson is asked to stop once the new manifest is
// stored.
CommandResult process_lesson_manifest(const CommandContext& context,
                                      const lesson::ManifestApiResponse& response,
                                      const std::string& lesson_id);

// Starts the lesson's download on a thread of its own (it waits there for an earlier
// download of the lesson to let go) and answers the responder when it ends, after its
// last progress event.
void start_lesson_download(CommandContext context, std::string lesson_id, Responder responder);

// process_lesson_manifest and download_lesson_assets.
void register_lesson_download_commands(CommandTable& table);

}  // namespace veyo::app
