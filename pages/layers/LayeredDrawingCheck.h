#pragma once
#include <cstddef>
#include <string_view>

// What a layered drawing made outside the window's process (by the layering
// helper) may hold before the writer puts it into a file: the forms
// drawLayeredPage makes and nothing else, so that no byte of it reaches past
// its own object, names an object the writer did not number, or leaks out of
// the page's picture into the text layer drawn after it.
//
// An image object's dictionary holds only the keys the drawing writes, each
// once and with a value of the kind it writes (no strings, arrays, comments
// or references; sizes no larger than a page), /Length last and exactly its
// stream's. The page's content is
// numbers, the names of its images (/L0 ... in order) and the operators a
// layered page is drawn with, each with its own operands, every save
// restored within it.
namespace layered_drawing {

// Saves nested within the content: PDF/A-1 allows 28 in all, and the writer
// wraps the picture in a few of its own.
inline constexpr int maxNesting = 16;
bool plainImageObject(std::string_view body);
bool plainContent(std::string_view content, std::size_t imageCount);

}  // namespace layered_drawing
