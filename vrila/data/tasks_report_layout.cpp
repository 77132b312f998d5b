/*
 * Lays out a printable checklist of task rows on 297 mm tall pages as lists of named boxes (text,
 * frames, lines, crosses), all in millimetres. ChecklistBuilder keeps a running top position FY:
 * NewPage puts the credit line on each page, AddHeader puts the title, generated time and rule
 * once, and AddRow wraps each row's note and tags, sizes its band and breaks pages. Text is
 * measured in Arial at 1200 dpi on a one-pixel image and converted with MmPerDot. ReportBoxFont
 * and ReportLineRect let a painter redraw each box's lines from the stored size, weight and line
 * height without measuring again.
 */
#include "tasks_report_layout.h"

#include "qor_version.h"
#include "tasks_dates.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// ReportFont builds every report font from this family, so drawing uses the same face as
// measuring.
const char *const ChecklistFontFamily = "Arial";

namespace {

// The template was drawn at 96 pixels per inch; frame widths and text padding are in those pixels.
constexpr double Px = 25.4 / 96.0;
// Padding inside each text box: two template pixels across (about 0.53 mm) and one down (about
// 0.26 mm).
constexpr double GapX = 2 * Px;
constexpr double GapY = 1 * Px;

// Page geometry in millimetres: the band runs from 10 to 200, the page header takes 11, the list
// header 18, and a row at least 14.
constexpr double PageMargin = 10.0;
constexpr double BandWidth = 190.0;
constexpr double PageHeaderHeight = 11.0;
constexpr double HeaderHeight = 18.0;
constexpr double RowHeight = 14.0;

// LightGrey is used for the credit line; Grey for notes and tags.
const QColor LightGrey(204, 204, 204);
const QColor Grey(128, 128, 128);

// Text is measured at printer resolution so hinting does not skew the widths.
constexpr double MeasureDpi = 1200.0;
// One measured dot is 25.4 / 1200, about 0.0212 mm.
constexpr double MmPerDot = 25.4 / MeasureDpi;

// Built once as a function-local static; 1200 dpi is round(1200 / 0.0254) = 47244 dots per metre,
// so metrics tied to it come back in 1200-dpi dots.
const QImage &MeasureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(MeasureDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QFont ReportFont(double pointSize, bool bold)
{
    QFont font(QString::fromLatin1(ChecklistFontFamily));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setKerning(false); // the same advance everywhere a line is drawn
    return font;
}

// Fonts and their metrics once per run, not per row.
struct Measure
{
    // The metrics are bound to the measure device; size and isBold are kept so TextBox can store
    // them in each box.
    Measure(double pointSize, bool bold)
        : font(ReportFont(pointSize, bold)), metrics(font, &MeasureDevice()), size(pointSize), isBold(bold)
    {
    }
    // Converts dots to millimetres, e.g. a spacing of 100 dots gives about 2.12 mm.
    double LineHeight() const { return metrics.lineSpacing() * MmPerDot; }
    double Width(const QString &text) const { return metrics.horizontalAdvance(text) * MmPerDot; }

    QFont font;
    QFontMetricsF metrics;
    double size;
    bool isBold;
};

// CRLF is tried first so it counts as one break, not two.
QStringList Paragraphs(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

// Word wrap; a word wider than the box is broken where it must be.
QStringList WrapText(const QString &text, const Measure &measure, double width)
{
    // Empty text gives no lines, while an empty paragraph inside the text gives a blank line.
    QStringList lines;
    if (text.isEmpty())
        return lines;
    for (const QString &paragraph : Paragraphs(text)) {
        if (paragraph.isEmpty()) {
            lines << QString(); // empty lines are kept
            continue;
        }
        QTextLayout layout(paragraph, measure.font, &MeasureDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width arrives in millimetres and is turned into dots; the lines are never
            // positioned, only their text spans are used.
            line.setLineWidth(width / MmPerDot);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            // The wrap leaves the breaking space at the end of a line; it is dropped so widths and
            // alignment ignore it.
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            lines << piece;
        }
        layout.endLayout();
    }
    return lines;
}

// The longest start of the first line that fits the width. With markCut, a text that is not shown
// whole ends with "…".
QString CutToWidth(const QString &text, const Measure &measure, double width, bool markCut = false)
{
    // Far more than a line of any box holds; measuring all of a huge text would take seconds.
    constexpr qsizetype MaxMeasured = 1024;
    // Only the first 1025 characters are split, and the first paragraph is capped at 1024.
    const QString line = Paragraphs(text.left(MaxMeasured + 1)).value(0).left(MaxMeasured);
    // Whole means only whitespace follows the first line: "abc\n" is whole, "abc\ndef" is not.
    const bool whole = QStringView(text).mid(line.size()).trimmed().isEmpty();
    if (measure.Width(line) <= width && (whole || !markCut))
        return line;
    const QString mark = markCut ? QString(QChar(0x2026)) : QString();
    // Binary search for the longest prefix that fits with the mark; mid rounds up so setting low =
    // mid always moves. If even the mark alone does not fit, low ends at 0 and only the mark is
    // returned.
    int low = 0, high = int(line.size());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (measure.Width(line.left(mid) + mark) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    QString cut = line.left(low);
    // A cut between the two halves of a surrogate pair would leave half a character.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    // Spaces before the ellipsis are dropped so it follows the last word.
    if (markCut)
        while (cut.endsWith(QLatin1Char(' ')))
            cut.chop(1);
    return cut + mark;
}

// Line height, point size and weight come from the Measure, which lets ReportLineRect and
// ReportBoxFont draw the box later.
TtasksReportBox TextBox(const QString &name, const QRectF &rect, const QStringList &lines, const Measure &measure,
                        const QColor &color, Qt::Alignment align)
{
    TtasksReportBox box;
    box.kind = TtasksReportBoxKind::Text;
    box.name = name;
    box.rect = rect;
    box.lines = lines;
    box.lineHeight = measure.LineHeight();
    box.pointSize = measure.size;
    box.bold = measure.isBold;
    box.color = color;
    box.align = align;
    return box;
}

// A shape needs only its rect and pen width; the text fields keep their defaults.
TtasksReportBox ShapeBox(TtasksReportBoxKind kind, const QString &name, const QRectF &rect, double penWidth)
{
    TtasksReportBox box;
    box.kind = kind;
    box.name = name;
    box.rect = rect;
    box.penWidth = penWidth;
    return box;
}

// n lines plus top and bottom padding; zero lines still give 2 * GapY, about 0.53 mm.
double TextHeight(int lines, const Measure &measure)
{
    return lines * measure.LineHeight() + 2 * GapY;
}

class ChecklistBuilder
{
public:
    // Point sizes: credit 9, title 18, generated time 12, row title 10, note 8, due time 9 bold,
    // tags 9.
    ChecklistBuilder() : FCredit(9, false), FTitle(18, false), FGenerated(12, false), FSummary(10, false),
                         FNote(8, false), FDue(9, true), FTags(9, false) {}

    // NewPage must come first because Page() needs a page; the header goes on the first page only.
    TtasksReportLayout Build(const QVector<TtasksReportRow> &rows, const QDateTime &generatedAt)
    {
        FLayout.title = QStringLiteral("TODO list");
        NewPage();
        AddHeader(generatedAt);
        for (const TtasksReportRow &row : rows)
            AddRow(row);
        return FLayout;
    }

private:
    // The bottom is 287. Row titles sit 1.3 below the row top and notes and tags 7.3 below it on a
    // row's first band, but 1.3 below on continuation bands. The right column for due time and
    // tags starts at 155.
    static constexpr double PageBottom = 297.0 - PageMargin;
    static constexpr double DescTop = 7.3;
    static constexpr double TextWidth = 141.0;
    static constexpr double RightWidth = 35.0;

    // Requires at least one page.
    TtasksReportPage &Page() { return FLayout.pages.last(); }

    void NewPage()
    {
        FLayout.pages.append(TtasksReportPage());
        const double top = PageMargin;
        const QRectF rect(PageMargin, top, 189.0, 5.0);
        Page().boxes << TextBox(QStringLiteral("Memo2"), rect,
                                {CutToWidth(ChecklistCreditLine(), FCredit, rect.width() - 2 * GapX)}, FCredit, LightGrey,
                                Qt::AlignLeft | Qt::AlignVCenter);
        // FPageFirstRowTop marks a page with no rows yet, which AddRow checks.
        FY = top + PageHeaderHeight;
        FPageFirstRowTop = FY;
    }

    void AddHeader(const QDateTime &generatedAt)
    {
        const double top = FY;
        Page().boxes << TextBox(QStringLiteral("Memo1"), QRectF(PageMargin, top, 93.0, 9.0), {QStringLiteral("TODO list")},
                                FTitle, Qt::black, Qt::AlignLeft | Qt::AlignBottom);
        // Right-aligned so its right edge meets the band's right edge at 200.
        const QRectF generated(PageMargin + BandWidth - 97.0, top, 97.0, 9.0);
        Page().boxes << TextBox(QStringLiteral("SysMemo1"), generated,
                                {CutToWidth(ChecklistGeneratedText(generatedAt), FGenerated, generated.width() - 2 * GapX)},
                                FGenerated, Qt::black, Qt::AlignRight | Qt::AlignBottom);
        Page().boxes << ShapeBox(TtasksReportBoxKind::Line, QStringLiteral("Line1"),
                                 QRectF(PageMargin, top + 11.0, BandWidth, 0.0), 2 * Px);
        // On the first page rows start at 10 + 11 + 18 = 39.
        FY = top + HeaderHeight;
        FPageFirstRowTop = FY;
    }

    // A row's band grows with its note and tags; when even a fresh page cannot hold it, the
    // rest of the note and tags continues on the next page rather than being lost.
    void AddRow(const TtasksReportRow &row)
    {
        QStringList note = WrapText(row.description, FNote, TextWidth - 2 * GapX);
        QStringList tags = WrapText(row.tags, FTags, RightWidth - 2 * GapX);
        bool first = true;
        for (;;) {
            // The first pass always places a band, even with no note and no tags.
            if (!first && note.isEmpty() && tags.isEmpty())
                return;
            const double textTop = first ? DescTop : 1.3;
            const double height = BandHeight(textTop, note.size(), tags.size());
            // Only a page that already has rows is left; on an empty page a new page would not
            // help.
            if (FY + height > PageBottom && FY > FPageFirstRowTop) {
                NewPage();
                continue;
            }
            if (FY + height <= PageBottom) {
                PlaceBand(row, first, textTop, note, tags, height);
                return;
            }
            // Taller than a whole page: fill this one and carry the rest over.
            const double room = PageBottom - FY - textTop - 2 * GapY;
            const int noteFits = std::max(1, int(std::floor(room / FNote.LineHeight())));
            const int tagsFits = std::max(1, int(std::floor(room / FTags.LineHeight())));
            // The band takes the rest of the page.
            PlaceBand(row, first, textTop, note.mid(0, noteFits), tags.mid(0, tagsFits), PageBottom - FY);
            note = note.mid(noteFits);
            tags = tags.mid(tagsFits);
            first = false;
            NewPage();
        }
    }

    // Each column is at least 6 tall and the band at least 14: with 7.3 and no lines, 7.3 + 6 =
    // 13.3 becomes 14.
    double BandHeight(double textTop, int noteLines, int tagLines) const
    {
        const double note = std::max(6.0, TextHeight(noteLines, FNote));
        const double tags = std::max(6.0, TextHeight(tagLines, FTags));
        return std::max(RowHeight, textTop + std::max(note, tags));
    }

    // Only the first band gets the check frame, the cross when done, the title cut to one line
    // with an ellipsis, and the first wrapped due line.
    void PlaceBand(const TtasksReportRow &row, bool first, double textTop, const QStringList &note,
                   const QStringList &tags, double height)
    {
        const double left = PageMargin;
        const double top = FY;
        auto &boxes = Page().boxes;
        if (first) {
            boxes << ShapeBox(TtasksReportBoxKind::Frame, QStringLiteral("Shape1"), QRectF(left + 4.0, top + 1.3, 6.0, 6.0),
                              2 * Px);
            if (row.done)
                boxes << ShapeBox(TtasksReportBoxKind::Cross, QStringLiteral("CheckBox2"),
                                  QRectF(left + 5.1, top + 2.1, 4.0, 4.0), 1.5 * Px);
            boxes << TextBox(QStringLiteral("frxUserDataSet1title"), QRectF(left + 14.0, top + 1.3, TextWidth, 5.0),
                             {CutToWidth(row.title, FSummary, TextWidth - 2 * GapX, true)}, FSummary, Qt::black,
                             Qt::AlignLeft | Qt::AlignTop);
            boxes << TextBox(QStringLiteral("frxUserDataSet1duedatetime"),
                             QRectF(left + 155.0, top + 1.3, RightWidth, 4.0),
                             WrapText(row.duedatetime, FDue, RightWidth - 2 * GapX).mid(0, 1), FDue, Qt::black,
                             Qt::AlignLeft | Qt::AlignTop);
        }
        // The note reaches down to the row's bottom once the row's height is settled.
        boxes << TextBox(QStringLiteral("frxUserDataSet1description"),
                         QRectF(left + 14.0, top + textTop, TextWidth, height - textTop), note, FNote, Grey,
                         Qt::AlignLeft | Qt::AlignTop);
        // The tags box is sized by its own lines, not by the band.
        boxes << TextBox(QStringLiteral("frxUserDataSet1tags"),
                         QRectF(left + 155.0, top + textTop, RightWidth, std::max(6.0, TextHeight(tags.size(), FTags))),
                         tags, FTags, Grey, Qt::AlignLeft | Qt::AlignTop);
        FY = top + height;
    }

    Measure FCredit, FTitle, FGenerated, FSummary, FNote, FDue, FTags;
    TtasksReportLayout FLayout;
    double FY = 0;
    double FPageFirstRowTop = 0;
};

} // namespace

// The tagline comes from the VRILA_TAGLINE macro.
QString ChecklistCreditLine()
{
    return QStringLiteral("generated by VRILA - %1 - vrila.example").arg(QStringLiteral(VRILA_TAGLINE));
}

QString ChecklistGeneratedText(const QDateTime &now)
{
    return QStringLiteral("generated on %1").arg(LocalDateTimeText(now));
}

// A fresh builder each call, so layouts share no state.
TtasksReportLayout LayoutChecklist(const QVector<TtasksReportRow> &rows, const QDateTime &generatedAt)
{
    return ChecklistBuilder().Build(rows, generatedAt);
}

// Same font as was measured, rebuilt from the size and weight stored in the box.
QFont ReportBoxFont(const TtasksReportBox &box)
{
    return ReportFont(box.pointSize, box.bold);
}

// Line i is placed inside the padded rect; the block of all lines is aligned top, bottom or centre
// by box.align.
QRectF ReportLineRect(const TtasksReportBox &box, int i)
{
    const QRectF inner = box.rect.adjusted(GapX, GapY, -GapX, -GapY);
    const double block = box.lines.size() * box.lineHeight;
    double top = inner.top();
    if (box.align & Qt::AlignBottom)
        top = inner.bottom() - block;
    else if (box.align & Qt::AlignVCenter)
        top = inner.center().y() - block / 2;
    return QRectF(inner.left(), top + i * box.lineHeight, inner.width(), box.lineHeight);
}

// Names repeat once per row, so several boxes can match; they come back in page order.
QVector<TtasksReportBox> BoxesNamed(const TtasksReportPage &page, const QString &name)
{
    QVector<TtasksReportBox> found;
    for (const TtasksReportBox &box : page.boxes)
        if (box.name == name)
            found << box;
    return found;
}
