/*
 * Resolves both folders from the environment lookup passed in, keeping no state between calls.
 */
#include "app/app_folders.h"

#include "veyo/build_config.h"

namespace veyo::app {

lesson::StateFolders resolve_state_folders(const platform::EnvLookup& env) {
    return {platform::resolve_app_data_dir(build_config::kAppIdentifier, env),
            platform::resolve_documents_dir(env)};
}

}  // namespace veyo::app
