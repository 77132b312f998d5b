/*
 * Draws a laid-out checklist onto any paged Qt device and writes it as a PDF. PaintChecklist sets
 * the device to the layout's paper with no margins, starts one QPainter, and hands each page to
 * PaintReportPage. PaintReportPage scales every box from millimetres to device dots and draws it
 * as text lines, a frame, a rule or a cross. WriteChecklistPDF sets up a QPdfWriter with the
 * title, the creator, XMP metadata and 1200 dpi, then runs the same painting path. The file-name
 * overload passes its stream to the stream overload through WriteFileWhole.
 */
#include "tasks_report_paint.h"

#include "tasks_csv.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

const char *const ChecklistProgramName = "Vrila";

namespace {

// Every coordinate and size is multiplied by the same factor. At 1200 dpi, dotsPerMm is about
// 47.24, so a box 10 mm wide becomes about 472 dots.
QRectF Scaled(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

// Flat caps and mitre joins keep line ends and frame corners exactly on the box edges, instead of
// rounded ends reaching half a pen width past them.
QPen Pen(double widthMm, double dotsPerMm)
{
    QPen pen(Qt::black);
    pen.setWidthF(widthMm * dotsPerMm);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// PDF readers show the author from XMP; Qt's document information has no author entry.
QByteArray XmpMetadata(const QString &title)
{
    const QString program = QString::fromLatin1(ChecklistProgramName).toHtmlEscaped();
    // The title and the program name are both HTML-escaped before they go into the XML, so a title
    // containing & or < stays well-formed. %2 occurs three times and each one gets the same
    // program name.
    const QString text = QStringLiteral(
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
        "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
        "<xmp:CreatorTool>%2</xmp:CreatorTool>\n"
        "<pdf:Producer>%2</pdf:Producer>\n"
        "</rdf:Description>\n"
        "</rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end='w'?>").arg(title.toHtmlEscaped(), program);
    return text.toUtf8();
}

} // namespace

void PaintReportPage(QPainter &painter, const TtasksReportPage &page, double dotsPerMm)
{
    // save and restore give the caller's painter state back unchanged, since each box sets its own
    // pen and font.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const TtasksReportBox &box : page.boxes) {
        const QRectF rect = Scaled(box.rect, dotsPerMm);
        switch (box.kind) {
        case TtasksReportBoxKind::Text: {
            painter.setFont(ReportBoxFont(box));
            painter.setPen(box.color);
            // Only the horizontal part of the box's alignment is kept. Each line is top-aligned in
            // its own rectangle from ReportLineRect, so vertical placement comes from the layout.
            const Qt::Alignment horizontal = box.align & Qt::AlignHorizontal_Mask;
            for (int i = 0; i < box.lines.size(); ++i)
                painter.drawText(Scaled(ReportLineRect(box, i), dotsPerMm), int(horizontal | Qt::AlignTop | Qt::TextSingleLine),
                                 box.lines[i]);
            break;
        }
        case TtasksReportBoxKind::Frame:
            painter.setPen(Pen(box.penWidth, dotsPerMm));
            painter.drawRect(rect);
            break;
        case TtasksReportBoxKind::Line:
            painter.setPen(Pen(box.penWidth, dotsPerMm));
            // A line box is drawn along the top edge of its rectangle; the rectangle's height is
            // not used.
            painter.drawLine(rect.topLeft(), rect.topRight());
            break;
        case TtasksReportBoxKind::Cross:
            // Lines, not a glyph: no font here has to carry a check mark.
            painter.setPen(Pen(box.penWidth, dotsPerMm));
            painter.drawLine(rect.topLeft(), rect.bottomRight());
            painter.drawLine(rect.bottomLeft(), rect.topRight());
            break;
        }
    }
    painter.restore();
}

bool PaintChecklist(const TtasksReportLayout &layout, QPagedPaintDevice &device)
{
    // FuzzyMatch lets a size close to a standard paper take that paper's id. Zero margins put the
    // device origin at the paper's corner, which PaintReportPage expects.
    device.setPageLayout(QPageLayout(QPageSize(layout.pageSize, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Logical dots per inch divided by 25.4 mm; for example, 1200 dpi gives 47.24 dots per mm.
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    for (int i = 0; i < layout.pages.size(); ++i) {
        // A successful begin already provides the first page, so a new page is asked for only
        // before the second and later pages.
        if (i > 0 && !device.newPage())
            return false;
        PaintReportPage(painter, layout.pages[i], dotsPerMm);
    }
    // end() reports failure too, so a device that could not finish the document gives false here.
    return painter.end();
}

void WriteChecklistPDF(const TtasksReportLayout &layout, QIODevice &out)
{
    QPdfWriter writer(&out);
    writer.setTitle(layout.title);
    writer.setCreator(QString::fromLatin1(ChecklistProgramName));
    writer.setDocumentXmpMetadata(XmpMetadata(layout.title));
    // At 1200 dpi one dot is about 0.02 mm, so millimetre positions lose almost nothing when
    // rounded to device coordinates.
    writer.setResolution(1200);
    // The stream's own error text is appended, so the message shows why the output failed.
    if (!PaintChecklist(layout, writer))
        throw EqorWriteError(QStringLiteral("Cannot write the PDF document. %1").arg(out.errorString()));
}

void WriteChecklistPDF(const TtasksReportLayout &layout, const QString &fileName)
{
    // Whatever the inner write throws passes out through the lambda to WriteFileWhole's caller.
    WriteFileWhole(fileName, [&](QIODevice &out) { WriteChecklistPDF(layout, out); });
}
