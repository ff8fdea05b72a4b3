#pragma once
#include <string>
#include <vector>

// The file formats a scan can be saved in, and how the window names them.
enum class ImageFormat { Png, Jpeg, Tiff, Pdf };

// What the window offers first: the file size most people accept for a page.
inline constexpr int defaultJpegQuality = 75;

std::string extensionFor(ImageFormat format);
std::string displayNameFor(ImageFormat format);
const std::vector<ImageFormat>& allImageFormats();
