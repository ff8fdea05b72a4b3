#pragma once
#include "pages/pdf/PdfSession.h"

#include <string>

namespace pdf_session {

// Pages split into layers are those a scanner's grey or colour makes; line
// art is already its own mask, and 16-bit pages are kept whole on purpose.
bool layersCanHold(const ImageLayout& layout);

// What a page shows under its text: the scan's one picture, or its layers,
// each image an object of its own, drawn over the page's box of `width` ×
// `height` points. A held page whose layers are not in is its one picture,
// written now from its rows.
struct PagePicture {
    std::string resources;  // the /XObject dictionary
    std::string drawing;
};

bool writePagePicture(PdfSession& session, const WaitingPage& waiting, const std::string& width,
                      const std::string& height, PagePicture& picture);

}  // namespace pdf_session
