#include "pages/pdf/PdfPagePicture.h"

#include "pages/layers/HeldPage.h"
#include "pages/pdf/PdfLayeredPage.h"
#include "pages/pdf/PdfSyntax.h"

#include <vector>

namespace pdf_session {

bool layersCanHold(const ImageLayout& layout)
{
    return layout.depth == 8 && layout.lines > 0 && layout.pixelsPerLine > 0;
}

namespace {

// A held page without its layers, as one picture made from its rows.
bool writeHeldPicture(PdfSession& session, const HeldPage& held)
{
    session.layout = held.layout();
    if (!writeImageStart(session))
        return false;
    session.streamStart = session.output.offset();
    if (!session.image.begin(session.layout))
        return false;
    std::vector<std::uint8_t> row;
    for (int y = 0; y < session.layout.lines; ++y)
        if (!held.readRow(y, row) || !session.image.writeLine(row.data()))
            return false;
    return session.image.end() && writeImageEnd(session);
}

}  // namespace

bool writePagePicture(PdfSession& session, const WaitingPage& waiting, const std::string& width,
                      const std::string& height, PagePicture& picture)
{
    int imageObject = waiting.imageObject;
    if (waiting.held) {
        if (const PdfLayeredDrawing* layers = waiting.held->drawing()) {
            const int first = session.nextObject;
            for (const std::string& image : layers->images)
                if (session.writeNewObject(image) == 0)
                    return false;
            picture.resources = layeredResources(layers->images.size(), first);
            picture.drawing = layers->content;
            return true;
        }
        if (!writeHeldPicture(session, *waiting.held))
            return false;
        imageObject = session.imageObject;
    }
    picture.resources = "<< /Scan " + pdfReference(imageObject) + " >>";
    picture.drawing = width + " 0 0 " + height + " 0 0 cm /Scan Do";
    return true;
}


}  // namespace pdf_session
