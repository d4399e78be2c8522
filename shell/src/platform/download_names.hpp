// Where a download is saved: the page's suggested name made safe as one file
// name, and a free name beside the files already there, numbered as browsers
// do ("export.json", "export (1).json", "export (2).json"...). A download
// never replaces an earlier file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// One file name from the page's suggestion: path separators and control
// characters become "_", surrounding blanks and dots go, at most 240 bytes
// (the extension kept), "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `dir`/`name`, or the first numbered form of it that `taken` does not claim;
// nullopt when even the numbered forms are all taken.
std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& dir, const std::string& name,
                                                        const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace tw::platform
