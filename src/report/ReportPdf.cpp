#include "ReportModule.h"

#include "SPdfGen.h"
#include "SStringList.h"

namespace {

SString held(const char* text)
{
    SString out;
    if (text)
        out.append(text);
    return out;
}

bool writePage(const ZentrimReportPage& page)
{
    SPdfGen pdf;
    pdf.fontPath = held(page.fontFolder);
    pdf.init("P", "A4", "mm");
    const SString title = held(page.title);
    pdf.setTitle(title);
    pdf.setCreator("Zentrim");
    pdf.addPage();
    pdf.setAutoPageBreak(0);
    pdf.setFont("helvetica", "B", 16);
    pdf.text(20, 25, title);
    // The figures, as the text report gives them.
    pdf.setFont("helvetica", "", 11);
    SStringList lines;
    lines.split(held(page.figures), "\n");
    float y = 36;
    for (int i = 0; i < lines.getCount(); ++i) {
        if (lines.getAt(i).isEmpty())
            continue;
        pdf.text(20, y, lines.getAt(i));
        y += 6;
    }

    // Good and failed boards per hour.
    float top = y + 8;
    pdf.setFont("helvetica", "B", 12);
    pdf.text(20, top, held(page.perHour));
    const float chartLeft = 32;
    const float chartTop = top + 6;
    const float chartHeight = 70;
    const float chartWidth = 158;
    const int most = page.most > 0 ? page.most : 1;
    pdf.setDrawColor(0);
    pdf.setLineWidth(0.3f);
    pdf.line(chartLeft, chartTop, chartLeft, chartTop + chartHeight);
    pdf.line(chartLeft, chartTop + chartHeight, chartLeft + chartWidth, chartTop + chartHeight);
    pdf.setFont("helvetica", "", 8);
    SString mostText;
    mostText.format("%d", most);
    pdf.text(chartLeft - 2 - pdf.getStringWidth(mostText), chartTop + 3, mostText);
    pdf.text(chartLeft - 2 - pdf.getStringWidth("0"), chartTop + chartHeight, "0");
    if (page.barCount > 0 && page.bars) {
        const float slot = chartWidth / float(page.barCount);
        const float bar = slot * 0.7f;
        for (int i = 0; i < page.barCount; ++i) {
            const ZentrimReportBar& hour = page.bars[i];
            const float x = chartLeft + slot * float(i) + (slot - bar) / 2;
            const float goodHeight = chartHeight * float(hour.good) / float(most);
            const float failedHeight = chartHeight * float(hour.failed) / float(most);
            pdf.setFillColor(40, 160, 60);
            if (hour.good > 0)
                pdf.rect(x, chartTop + chartHeight - goodHeight, bar, goodHeight, "F");
            pdf.setFillColor(200, 40, 40);
            if (hour.failed > 0)
                pdf.rect(x, chartTop + chartHeight - goodHeight - failedHeight, bar, failedHeight, "F");
            const SString label = held(hour.label);
            if (!label.isEmpty())
                pdf.text(x + bar / 2 - pdf.getStringWidth(label) / 2, chartTop + chartHeight + 4, label);
        }
    }
    // The legend.
    const float legend = chartTop + chartHeight + 9;
    pdf.setFillColor(40, 160, 60);
    pdf.rect(chartLeft, legend - 3, 4, 3, "F");
    pdf.text(chartLeft + 6, legend, held(page.goodLabel));
    pdf.setFillColor(200, 40, 40);
    pdf.rect(chartLeft + 30, legend - 3, 4, 3, "F");
    pdf.text(chartLeft + 36, legend, held(page.failedLabel));

    // The stop words by count, as bars across.
    top = legend + 12;
    pdf.setFont("helvetica", "B", 12);
    pdf.text(20, top, held(page.stopWords));
    pdf.setFont("helvetica", "", 10);
    int mostStops = 1;
    for (int i = 0; i < page.stopCount; ++i)
        mostStops = page.stops[i].count > mostStops ? page.stops[i].count : mostStops;
    float row = top + 6;
    for (int i = 0; i < page.stopCount && page.stops; ++i) {
        if (row > 280)
            break;
        pdf.setTextColor(0);
        pdf.text(20, row + 4, held(page.stops[i].word));
        pdf.setFillColor(200, 40, 40);
        const float width = 110 * float(page.stops[i].count) / float(mostStops);
        pdf.rect(50, row, width, 5, "F");
        SString number;
        number.format("%d", page.stops[i].count);
        pdf.text(52 + width, row + 4, number);
        row += 8;
    }
    if (page.stopCount <= 0)
        pdf.text(20, row + 4, held(page.noFailures));
    return pdf.output(held(page.file), 0);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char zentrim_report_version[] = ZENTRIM_MODULE_VERSION;

extern "C" __attribute__((visibility("default"))) int zentrim_report_pdf(int interfaceVersion,
                                                                        const ZentrimReportPage* page)
{
    if (interfaceVersion != ZENTRIM_REPORT_INTERFACE || !page)
        return -1;
    return writePage(*page) ? 1 : 0;
}
