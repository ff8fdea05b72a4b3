#pragma once
#include "pages/pdf/PdfLayeredPage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The page a layering helper is started on, as its command line gives it:
// rows of 8-bit grey or RGB, and the quality its photographs are coded at.
// The window starts no helper on a page outside the bounds, and the helper
// takes none.
struct LayeringPage {
    static constexpr int maxSide = 32768;
    static constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;
    static constexpr int maxDpi = 10000;

    int width = 0;
    int height = 0;
    int channels = 1;
    std::size_t bytesPerRow = 0;
    int dpi = 0;
    int jpegQuality = 75;
    std::size_t fileSize() const { return std::size_t(height) * bytesPerRow; }
};

// What the layering helper (korvi-scan-layers) answers on its standard
// output, once, for the one page it was started on. The helper splits the
// page and draws it as PDF images and a content stream; the window's writer
// numbers the images and names them (layeredResources), so the answer
// carries no resource dictionary.
//
// Every integer is little-endian and unsigned:
//   "KLA1"                        magic and version
//   u32 length                    of the payload that follows, <= 256 MiB
//   payload:
//     u32 status                  0: a drawing, 1: the helper could not split it
//     status 0:
//       u32 count                 images, <= 64, then each:
//         u32 length, bytes       a whole image object's body: its dictionary,
//                                 ending "/Length n >>", then "stream\n", n
//                                 bytes and "\nendstream"
//       u32 length, bytes         the page's content, <= 16 MiB, drawing
//                                 those images /L0, /L1, ...
//       u64 background, mask, photo bytes    of the coded images, by layer;
//                                 together no more than the images hold
//     status 1:
//       u32 length, bytes         the reason, <= 4096 bytes of UTF-8 without
//                                 control characters
// The payload is read whole: a byte more or less than it promises, any bound
// passed, or an image or content in any form but the plain ones
// pages/layers/LayeredDrawingCheck.h allows, is garbage. Whatever
// the helper does, the page loses only its layers and is saved as one picture.
namespace layering_protocol {

inline constexpr char answerMagic[4] = {'K', 'L', 'A', '1'};
inline constexpr std::size_t answerHeaderSize = 8;
inline constexpr std::uint32_t drawingStatus = 0;
inline constexpr std::uint32_t refusedStatus = 1;
inline constexpr std::size_t maxPayload = std::size_t{256} << 20;
inline constexpr std::size_t maxImages = 64;
inline constexpr std::size_t maxContent = std::size_t{16} << 20;
inline constexpr std::size_t maxReasonLength = 4096;

// The payload length from the answer's 8-byte header, or nothing (with why
// in error) when the header is not ours or promises too much.
std::optional<std::size_t> decodeAnswerHeader(const std::uint8_t* header, std::string& error);

struct DecodedAnswer {
    std::optional<PdfLayeredDrawing> drawing;  // resources left empty
    bool refused = false;                      // the helper said why it could not
    std::string reason;                        // the helper's, or why the answer is garbage
};
// A whole payload, after its header.
DecodedAnswer decodeAnswerPayload(const std::uint8_t* data, std::size_t size);

}  // namespace layering_protocol

// A drawing's answer, header included. A drawing the answer cannot carry
// (too many images, too long a content) is answered as a refusal saying so.
std::vector<std::uint8_t> encodeLayeringAnswer(const PdfLayeredDrawing& drawing);
// The reason is cut to the bound at a character's edge, its control
// characters made spaces.
std::vector<std::uint8_t> encodeLayeringRefusal(const std::string& reason);
// A whole answer, header and payload, as the helper writes it.
layering_protocol::DecodedAnswer decodeLayeringAnswer(const std::uint8_t* data, std::size_t size);
