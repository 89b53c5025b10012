#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyo::lesson {

// The content type a stored file is served with: the manifest's own type when it names
// a media, text or script type, else one guessed from the file name's extension, else
// audio for an asset id with "_audio_", else the stored text as it is.
std::string resolve_content_type(std::string_view stored_type, std::string_view asset_id,
                                 std::optional<std::string_view> file_name);

}  // namespace veyo::lesson
