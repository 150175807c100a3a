// Content types of the files the server sends, chosen by extension.
#pragma once

#include <filesystem>
#include <string_view>

namespace qel::http {

// "text/html; charset=utf-8" for .html ...; "application/octet-stream" when unknown.
std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace qel::http
