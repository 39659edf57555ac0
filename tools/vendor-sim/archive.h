#pragma once

#include <string>
#include <utility>
#include <vector>

// Builds a zip archive in memory from (entry name, content) pairs. Returns false with `error` set when
// libzip fails.
bool makeZip(const std::vector<std::pair<std::string, std::string>>& files, std::string& archive, std::string& error);
