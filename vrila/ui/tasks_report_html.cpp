/*
 * Turns a laid-out checklist report into one HTML document that places every box absolutely, in
 * millimetres, one page div per page of TtasksReportLayout. Text lines become positioned divs, and
 * rules become thin black divs. Frames and crosses are drawn by PaintReportPage into PNG images
 * embedded as base64 data addresses, cached by kind and size. WriteChecklistHTML encodes the
 * document as UTF-8, writes it through WriteFileWhole, and throws EqorWriteError when fewer bytes
 * are written than given.
 */
#include "tasks_report_html.h"

#include "tasks_csv.h"
#include "tasks_report_paint.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QtMath>

namespace {

// Two decimals and a unit, so 12.5 becomes "12.50mm".
QString Mm(double value)
{
    return QString::number(value, 'f', 2) + QLatin1String("mm");
}

// The CSS position and size of a rectangle given in millimetres.
QString Placement(const QRectF &rect)
{
    return QStringLiteral("left:%1;top:%2;width:%3;height:%4").arg(Mm(rect.left()), Mm(rect.top()), Mm(rect.width()),
                                                                    Mm(rect.height()));
}

// A frame or cross drawn as the PDF draws it, as a PNG data address; equal boxes share one.
class Pictures
{
public:
    QString Of(const TtasksReportBox &box)
    {
        // Position is not part of the key, so frames of one kind and size at different places
        // share a single image.
        const QString key = QStringLiteral("%1:%2x%3").arg(int(box.kind)).arg(box.rect.width()).arg(box.rect.height());
        auto found = FCache.constFind(key);
        if (found != FCache.constEnd())
            return *found;
        // 300 dots per inch, about 11.81 dots per millimetre.
        constexpr double dotsPerMm = 300 / 25.4;
        // Room for half the pen outside the box on every side.
        const double pad = box.penWidth;
        // For example, a 5 mm wide box with a 0.3 mm pen gives (5 + 0.6) × 11.81 ≈ 66.1, rounded
        // up to 67 pixels.
        const QSize size(qCeil((box.rect.width() + 2 * pad) * dotsPerMm), qCeil((box.rect.height() + 2 * pad) * dotsPerMm));
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Stores the resolution in the image (about 11811 dots per metre) so the PNG carries its
        // 300 dpi.
        image.setDotsPerMeterX(qRound(dotsPerMm * 1000));
        image.setDotsPerMeterY(qRound(dotsPerMm * 1000));
        TtasksReportPage page;
        TtasksReportBox local = box;
        // Moves the copy to (pad, pad) so it is drawn inside the padded image rather than at its
        // page position.
        local.rect.moveTopLeft(QPointF(pad, pad));
        page.boxes << local;
        QPainter painter(&image);
        PaintReportPage(painter, page, dotsPerMm);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString address = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        FCache.insert(key, address);
        return address;
    }

private:
    QHash<QString, QString> FCache;
};

} // namespace

QString ChecklistToHTML(const TtasksReportLayout &layout)
{
    Pictures pictures;
    QString html;
    html += QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n<title>%1</title>\n"
                "<meta name=\"generator\" content=\"%2\" />\n<style>\n"
                "body{margin:0;padding:5mm;background:#808080}\n"
                ".page{position:relative;overflow:hidden;background:#fff;margin:0 0 5mm 0;box-shadow:0 0 2mm #404040;"
                "width:%3;height:%4}\n"
                ".page div,.page img{position:absolute;box-sizing:border-box;margin:0;padding:0}\n"
                ".t{white-space:pre;overflow:visible;font-family:Arial,\"Liberation Sans\",Helvetica,sans-serif}\n"
                "</style>\n</head>\n<body>\n")
                .arg(layout.title.toHtmlEscaped(), QString::fromLatin1(ChecklistProgramName), Mm(layout.pageSize.width()),
                     Mm(layout.pageSize.height()));
    for (const TtasksReportPage &page : layout.pages) {
        html += QLatin1String("<div class=\"page\">\n");
        for (const TtasksReportBox &box : page.boxes) {
            switch (box.kind) {
            case TtasksReportBoxKind::Text: {
                // Only AlignRight gives "right"; centred and every other alignment become "left".
                const QString align = box.align & Qt::AlignRight ? QStringLiteral("right") : QStringLiteral("left");
                // Each non-empty line gets its own div at ReportLineRect(box, i). Empty lines are
                // skipped, but their index still keeps their place for the lines after them.
                for (int i = 0; i < box.lines.size(); ++i) {
                    if (box.lines[i].isEmpty())
                        continue;
                    html += QStringLiteral("<div class=\"t\" style=\"%1;font-size:%2pt;font-weight:%3;color:%4;"
                                           "text-align:%5;line-height:%6\">%7</div>\n")
                                .arg(Placement(ReportLineRect(box, i)), QString::number(box.pointSize),
                                     box.bold ? QStringLiteral("bold") : QStringLiteral("normal"), box.color.name(), align,
                                     Mm(box.lineHeight), box.lines[i].toHtmlEscaped());
                }
                break;
            }
            case TtasksReportBoxKind::Line:
                // A div one pen width tall, centred on the rectangle's top edge: top 10 mm with a
                // 0.4 mm pen spans 9.8 to 10.2 mm.
                html += QStringLiteral("<div style=\"%1;background:#000\"></div>\n")
                            .arg(Placement(QRectF(box.rect.left(), box.rect.top() - box.penWidth / 2, box.rect.width(),
                                                  box.penWidth)));
                break;
            case TtasksReportBoxKind::Frame:
            case TtasksReportBoxKind::Cross: {
                // Grows by the pen width on each side, the same padding Pictures::Of adds, so the
                // image's millimetre size matches its placement.
                const QRectF area = box.rect.adjusted(-box.penWidth, -box.penWidth, box.penWidth, box.penWidth);
                html += QStringLiteral("<img style=\"%1\" alt=\"%2\" src=\"%3\" />\n")
                            .arg(Placement(area),
                                 box.kind == TtasksReportBoxKind::Cross ? QStringLiteral("done") : QString(),
                                 pictures.Of(box));
                break;
            }
            }
        }
        html += QLatin1String("</div>\n");
    }
    html += QLatin1String("</body>\n</html>\n");
    return html;
}

// Converts the whole document to UTF-8 first, then writes it in one call inside WriteFileWhole.
void WriteChecklistHTML(const TtasksReportLayout &layout, const QString &fileName)
{
    const QByteArray bytes = ChecklistToHTML(layout).toUtf8();
    WriteFileWhole(fileName, [&](QIODevice &out) {
        if (out.write(bytes) != bytes.size())
            throw EqorWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, out.errorString()));
    });
}
