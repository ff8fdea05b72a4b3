#pragma once
#include "pages/codecs/BufferedOutput.h"
#include "pages/pdf/PdfEncoder.h"
#include "pages/pdf/PdfImageStream.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the PDF writer holds while a file is being written: the objects'
// places, the pages waiting for their text, the page being scanned. Its own
// and its page drawing's (pages/pdf/PdfPagePicture), no one else's.
namespace pdf_session {

// Objects 1 and 2 are the catalog and the page tree, written last (the
// catalog names the language most of the pages were read in); the
// others are numbered as they are written. A page writes its image first,
// while it scans, then the image's length, and at its end whatever else it
// carries (its text), its drawing and the page itself.
enum PdfObject { kCatalog = 1, kPageTree, kFirstFreeObject };

// A page whose image is in the file and whose page object is not yet: it
// waits for its text, or for the image being written to end.
struct WaitingPage {
    ImageLayout layout;
    int imageObject = 0;
    std::size_t order = 0;  // its place among the pages
    bool answered = false;
    std::optional<RecognizedPage> text;
    PageTurn turn;
    // Its rows, while it is drawn from its layers or from them as one picture.
    std::shared_ptr<HeldPage> held;
};

struct PdfSession {
    PdfSession(PdfWriter::Sink&& sink, int quality, const ItemCut& itemCut, PdfWriter::PageHolder&& pageHolder)
        : output(std::move(sink)),
          image([this](const std::uint8_t* data, std::size_t size) { return output.append(data, size); }, quality),
          cut(itemCut),
          holder(std::move(pageHolder)),
          jpegQuality(quality)
    {
    }

    BufferedOutput output;
    PdfImageStream image;
    ItemCut cut;
    PdfWriter::PageHolder holder;
    int jpegQuality;
    // The page being scanned, when it is held for its layers.
    std::shared_ptr<HeldPage> held;
    ImageLayout layout;
    bool pageOpen = false;
    int pages = 0;
    bool imageEnded = false;
    std::deque<WaitingPage> waiting;
    // Where each object starts; index 0 is the free entry.
    std::vector<std::uint64_t> offsets {0, 0, 0};
    int nextObject = kFirstFreeObject;
    std::vector<int> pageObjects;
    // How many pages were read in each language, in the order first seen.
    std::vector<std::pair<std::string, int>> languages;
    int imageObject = 0;
    int imageLengthObject = 0;
    std::uint64_t streamStart = 0;
    std::uint64_t pageStart = 0;
    int pageFirstObject = kFirstFreeObject;

    int newObject() { return nextObject++; }

    // Writes the object under the next number, which it gives; 0 on failure.
    int writeNewObject(const std::string& body)
    {
        const int object = newObject();
        return writeObject(object, body) ? object : 0;
    }

    bool startObject(int object)
    {
        if (offsets.size() <= static_cast<std::size_t>(object))
            offsets.resize(static_cast<std::size_t>(object) + 1);
        offsets[static_cast<std::size_t>(object)] = output.offset();
        return output.append(std::to_string(object) + " 0 obj\n");
    }

    bool writeObject(int object, const std::string& body)
    {
        return startObject(object) && output.append(body) && output.append("\nendobj\n");
    }
};

inline bool writeImageStart(PdfSession& session)
{
    session.imageObject = session.newObject();
    session.imageLengthObject = session.newObject();
    return session.startObject(session.imageObject)
        && session.output.append(PdfImageStream::dictionary(session.layout, session.imageLengthObject));
}

inline bool writeImageEnd(PdfSession& session)
{
    BufferedOutput& output = session.output;
    const std::uint64_t imageLength = output.offset() - session.streamStart;
    return output.append("\nendstream\nendobj\n")
        && session.writeObject(session.imageLengthObject, std::to_string(imageLength));
}

}  // namespace pdf_session
