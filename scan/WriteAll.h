#pragma once
#include <string_view>

// Writes all of the bytes, retrying short writes; the outcome is not reported
// because no caller could do anything useful with it.
void writeAllTo(int fd, std::string_view bytes);
