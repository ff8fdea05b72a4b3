// The made pages of the layering tests: a letter on tinted paper (red
// heading, blue ink, a table of 6-point print between thin rules), a leaflet
// (coloured heading, white words on a band, a photograph with text beside
// it), a page that is one photograph, a grey scan and a colour scan of a page
// without colour.
#include "layered_pages.h"

namespace made {
namespace {

const QColor kBlack(25, 25, 30);
const QColor kRed(190, 30, 40);
const QColor kBlueInk(30, 50, 150);

void body(QPainter& painter, Drawn kind, int top, int lines = 3)
{
    for (int i = 0; i < lines; ++i)
        text(painter, kind, font("DejaVu Serif", 11), kBlack,
             QRect(px(12), px(top + i * 14), px(96), px(14)), kParagraph);
}

Page letter()
{
    Sheet sheet;
    sheet.paper = QColor(244, 236, 212);
    sheet.print = [](QPainter& painter, Drawn kind, Page& page) {
        const QRect heading(px(12), px(10), px(96), px(12));
        page.coloured = {{heading, kRed}, {QRect(px(70), px(134), px(40), px(10)), kBlueInk}};
        text(painter, kind, font("DejaVu Sans", 22, true), kRed, heading, "Ihr Schreiben");
        body(painter, kind, 26);
        // A table in 6-point print between thin rules.
        const QRect table(px(12), px(72), px(96), px(24));
        page.fine.push_back(table);
        for (int row = 0; row <= 4; ++row)
            rule(painter, kind, kBlack, QLineF(table.left(), table.top() + row * px(6), table.right(),
                                                table.top() + row * px(6)),
                 row % 2 ? 1.5 : 3);
        for (int column = 0; column <= 3; ++column)
            rule(painter, kind, kBlack, QLineF(table.left() + column * px(32), table.top(),
                                                table.left() + column * px(32), table.bottom()),
                 1.5);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                text(painter, kind, font("DejaVu Sans", 6), kBlack,
                     QRect(table.left() + column * px(32) + px(1), table.top() + row * px(6) + px(1), px(30),
                           px(5)),
                     QString("Posten %1.%2 — 12,50 €").arg(row + 1).arg(column + 1));
        body(painter, kind, 102, 1);
        // Blue ink: a signature's stroke and a written note.
        if (kind != Drawn::Plate) {
            QPainterPath signature;
            signature.moveTo(px(20), px(140));
            for (int i = 1; i <= 30; ++i)
                signature.lineTo(px(20 + i * 1.6), px(140 - 4 * std::sin(i * 0.9)));
            painter.setPen(QPen(kind == Drawn::Ink ? QColor(Qt::black) : kBlueInk, 5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(signature);
        }
        text(painter, kind, font("DejaVu Sans", 12), kBlueInk, QRect(px(70), px(134), px(40), px(10)),
             "erledigt");
    };
    return make("letter", sheet);
}

Page leaflet()
{
    Sheet sheet;
    sheet.print = [](QPainter& painter, Drawn kind, Page& page) {
        const QRect heading(px(12), px(8), px(96), px(12));
        const QColor green(20, 100, 60);
        page.coloured = {{heading, green}};
        text(painter, kind, font("DejaVu Sans", 24, true), green, heading, "Sommerfest");
        const QRect band(px(8), px(24), px(104), px(16));
        if (kind != Drawn::Ink)
            painter.fillRect(band, QColor(30, 70, 140));
        page.lightWords = QRect(px(14), px(28), px(90), px(9));
        text(painter, kind, font("DejaVu Sans", 16, true), QColor(250, 250, 250), page.lightWords,
             "Samstag ab 14 Uhr");
        const QRect picture(px(12), px(48), px(60), px(45));
        page.photos.push_back(picture);
        if (kind != Drawn::Ink)
            photograph(painter, picture);
        text(painter, kind, font("DejaVu Serif", 10), kBlack, QRect(px(78), px(48), px(32), px(45)),
             "Musik, Kuchen und ein Flohmarkt im Hof der alten Schule.");
        body(painter, kind, 100, 3);
    };
    return make("leaflet", sheet);
}

Page onePhotograph()
{
    Sheet sheet;
    sheet.print = [](QPainter& painter, Drawn kind, Page& page) {
        const QRect picture(px(3), px(3), px(114), px(154));
        page.photos.push_back(picture);
        page.onePicture = true;
        if (kind != Drawn::Ink)
            photograph(painter, picture);
    };
    return make("one photograph", sheet);
}

Page greyPage()
{
    Sheet sheet;
    sheet.paper = QColor(222, 222, 222);
    sheet.greyScan = true;
    sheet.print = [](QPainter& painter, Drawn kind, Page& page) {
        const QRect heading(px(12), px(10), px(96), px(12));
        page.coloured = {{heading, QColor(70, 70, 70)}};
        text(painter, kind, font("DejaVu Sans", 22, true), QColor(70, 70, 70), heading, "Mitteilung");
        body(painter, kind, 26, 5);
    };
    return make("grey page", sheet);
}

Page colourlessScan()
{
    Sheet sheet;
    sheet.paper = QColor(243, 243, 243);
    sheet.print = [](QPainter& painter, Drawn kind, Page& page) {
        page.grey = true;
        text(painter, kind, font("DejaVu Sans", 18, true), kBlack, QRect(px(12), px(10), px(96), px(12)),
             "Formular 7");
        body(painter, kind, 26, 6);
    };
    return make("colourless colour scan", sheet);
}

}  // namespace

const std::vector<Page>& pages()
{
    static const std::vector<Page> all = {letter(), leaflet(), onePhotograph(), greyPage(), colourlessScan()};
    return all;
}

}  // namespace made
